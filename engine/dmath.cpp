// Interim: double-precision evaluation rounded to float. Replaced by the correctly rounded implementation.
#include "engine/dmath.h"

#include <cmath>

namespace ombrel::dmath {

float sinf(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float cosf(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float expf(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float powf(float x, float y) { return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))); }
float atan2f(float y, float x) {
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

}  // namespace ombrel::dmath
