// Geometry: offset, flips, quarter and half turns, free rotation, tiling, and the wrapped bilinear sampler that the
// free rotation, the preview's offset, the blurs and the distortions share.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dmath.h"
#include "ops/operations.h"
#include "ops/sampler.h"

namespace ombrel::ops {

namespace {

// Brings a float coordinate into [0, size): add size while negative, then fmodf.
float WrapCoordinate(float s, uint32_t size) {
  const float fsize = static_cast<float>(size);
  while (s < 0) s += fsize;
  return std::fmod(s, fsize);
}

// The neighbour after index i, wrapping to 0 past the last one.
uint32_t NextWrapped(uint32_t i, uint32_t size) {
  uint32_t next = i + 1;
  if (next > size) next -= size;
  return next % size;
}

// ((b00 * (1 - tx)) * (1 - ty) + (b10 * tx) * (1 - ty)) + (b01 * (1 - tx)) * ty + (b11 * tx) * ty, summed in float
// left to right, truncated toward zero.
uint32_t BlendByte(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t shift, float tx, float ty) {
  const float b00 = static_cast<float>((p00 >> shift) & 0xFFu);
  const float b10 = static_cast<float>((p10 >> shift) & 0xFFu);
  const float b01 = static_cast<float>((p01 >> shift) & 0xFFu);
  const float b11 = static_cast<float>((p11 >> shift) & 0xFFu);
  float v = (b00 * (1 - tx)) * (1 - ty) + (b10 * tx) * (1 - ty);
  v = v + (b01 * (1 - tx)) * ty;
  v = v + (b11 * tx) * ty;
  return static_cast<uint32_t>(v);
}

}  // namespace

uint32_t SampleWrapped(const uint32_t* source, uint32_t width, uint32_t height, float sx, float sy) {
  const float rx = WrapCoordinate(sx, width);
  const float ry = WrapCoordinate(sy, height);
  const float ix = std::floor(rx);
  const float iy = std::floor(ry);
  const float tx = rx - ix;
  const float ty = ry - iy;
  const uint32_t x0 = static_cast<uint32_t>(ix);
  const uint32_t y0 = static_cast<uint32_t>(iy);
  const uint32_t x1 = NextWrapped(x0, width);
  const uint32_t y1 = NextWrapped(y0, height);
  const uint32_t p00 = source[y0 * width + x0];
  const uint32_t p10 = source[y0 * width + x1];
  const uint32_t p01 = source[y1 * width + x0];
  const uint32_t p11 = source[y1 * width + x1];
  uint32_t result = 0;
  for (uint32_t shift : {24u, 16u, 8u, 0u}) result |= BlendByte(p00, p10, p01, p11, shift, tx, ty) << shift;
  return result;
}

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
