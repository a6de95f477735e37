// Distortion.
// Placeholder bodies until the family is written; every one of them leaves the layer unchanged.
#include "ops/operations.h"

namespace ombrel::ops {

void Twirl(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amplitude, int32_t periods) {
  (void)pixels;
}

void Lens(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amplitude) {
  (void)pixels;
}

void Sinedistort(uint32_t* pixels, uint32_t width, uint32_t height, int32_t xPeriod, int32_t xOffset, int32_t xTurbulence, int32_t yPeriod, int32_t yOffset, int32_t yTurbulence) {
  (void)pixels;
}

void Diffuse(uint32_t* pixels, uint32_t width, uint32_t height, RandomState* random) {
  (void)pixels;
}

void MapDistort(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mapLayer, int32_t mapChannel, int32_t xAmplitude, int32_t yAmplitude) {
  (void)pixels;
}

void Twist(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amplitude) {
  (void)pixels;
}

}  // namespace ombrel::ops
