// Generators.
// Placeholder bodies until the family is written; every one of them leaves the layer unchanged.
#include "ops/operations.h"

namespace ombrel::ops {

void EnvironmentMap(uint32_t* pixels, uint32_t width, uint32_t height, int32_t size, uint32_t applyTo) {
  (void)pixels;
}

void Sineplasma(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t xPeriod, int32_t xOffset, int32_t yPeriod, int32_t yOffset) {
  (void)pixels;
}

void Subplasma(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t blockSize, RandomState* random) {
  (void)pixels;
}

void Fractalplasma(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t grain, int32_t decrease, RandomState* random) {
  (void)pixels;
}

void LensFlare(uint32_t* pixels, uint32_t width, uint32_t height, int32_t linear, int32_t gauss, int32_t mix, int32_t ringSize, int32_t ringWidth) {
  (void)pixels;
}

void Noise(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amount, int32_t turbulence, RandomState* random) {
  (void)pixels;
}

void Brick(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t horizontal, int32_t vertical, int32_t spacing, int32_t edgeGrain, int32_t shift, RandomState* random) {
  (void)pixels;
}

void Crystallize(uint32_t* pixels, uint32_t width, uint32_t height, int32_t cells, RandomState* random) {
  (void)pixels;
}

void Cells(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t amount, int32_t intensity, RandomState* random) {
  (void)pixels;
}

void MandelbrotFractal(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t zoom, int32_t positionX, int32_t positionY) {
  (void)pixels;
}

}  // namespace ombrel::ops
