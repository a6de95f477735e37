// Geometry.
// Placeholder bodies until the family is written; every one of them leaves the layer unchanged.
#include "ops/operations.h"

namespace ombrel::ops {

void Offset(uint32_t* pixels, uint32_t width, uint32_t height, int32_t xOffset, int32_t yOffset) {
  (void)pixels;
}

void FlipX(uint32_t* pixels, uint32_t width, uint32_t height) {
  (void)pixels;
}

void FlipY(uint32_t* pixels, uint32_t width, uint32_t height) {
  (void)pixels;
}

void Rotate90Clockwise(uint32_t* pixels, uint32_t width, uint32_t height) {
  (void)pixels;
}

void Rotate90AntiClockwise(uint32_t* pixels, uint32_t width, uint32_t height) {
  (void)pixels;
}

void Rotate180(uint32_t* pixels, uint32_t width, uint32_t height) {
  (void)pixels;
}

void Rotate(uint32_t* pixels, uint32_t width, uint32_t height, int32_t angle) {
  (void)pixels;
}

void Tile(uint32_t* pixels, uint32_t width, uint32_t height, int32_t tiles, int32_t shift, int32_t direction) {
  (void)pixels;
}

}  // namespace ombrel::ops
