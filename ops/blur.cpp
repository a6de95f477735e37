// Blur and sharpen.
// Placeholder bodies until the family is written; every one of them leaves the layer unchanged.
#include "ops/operations.h"

namespace ombrel::ops {

void AreaBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius) {
  (void)pixels;
}

void Sharpen(uint32_t* pixels, uint32_t width, uint32_t height, int32_t factor) {
  (void)pixels;
}

void MotionBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius, int32_t angle) {
  (void)pixels;
}

void RadialBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius, int32_t variant) {
  (void)pixels;
}

void Maximum(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius) {
  (void)pixels;
}

void GaussianBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius) {
  (void)pixels;
}

}  // namespace ombrel::ops
