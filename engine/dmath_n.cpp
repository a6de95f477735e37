// The array forms of the deterministic float functions: one scalar call per element.
#include "engine/dmath.h"

namespace ombrel::dmath {

void sinf_n(const float* x, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = sinf(x[i]);
}

void cosf_n(const float* x, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = cosf(x[i]);
}

void sincosf_n(const float* x, float* sines, float* cosines, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const float v = x[i];
    sines[i] = sinf(v);
    cosines[i] = cosf(v);
  }
}

void expf_n(const float* x, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = expf(x[i]);
}

void powf_n(const float* x, const float* y, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = powf(x[i], y[i]);
}

void atan2f_n(const float* y, const float* x, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = atan2f(y[i], x[i]);
}

}  // namespace ombrel::dmath
