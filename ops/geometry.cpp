// Geometry: offset, flips, quarter and half turns, free rotation, tiling, and the wrapped bilinear sampler that the
// free rotation, the preview's offset, the blurs and the distortions share.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/dmath.h"
#include "ops/operations.h"
#include "ops/sampler.h"

namespace ombrel::ops {

namespace {

// Brings a float coordinate into [0, size): add size while negative, then fmodf. The operations only pass
// positions within a few layer sizes of the layer; a position that is not finite, or so far below 0 that adding
// the size no longer changes it, would otherwise never leave the loop (or reach an undefined conversion), so it is
// taken as 0 or reduced by the remainder first.
float WrapCoordinate(float s, uint32_t size) {
  const float fsize = static_cast<float>(size);
  if (!std::isfinite(s)) return 0;
  while (s < 0) {
    if (s + fsize == s) s = std::fmod(s, fsize);
    s += fsize;
  }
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


// The document (256 x 256) moves by whole pixels, ((x + X) AND 255, (y + Y) AND 255). Any other size samples at
// x + float(X * W) * (1 / 256), so the preview shows the same fraction of the layer, interpolated.
void Offset(uint32_t* pixels, uint32_t width, uint32_t height, int32_t xOffset, int32_t yOffset) {
  if (width == 256 && height == 256) {
    const Layer copy = CopyOf(pixels, width, height);
    for (uint32_t y = 0; y < 256; ++y) {
      for (uint32_t x = 0; x < 256; ++x) {
        pixels[y * 256 + x] = copy[((y + yOffset) & 255) * 256 + ((x + xOffset) & 255)];
      }
    }
    return;
  }
  const float ox = static_cast<float>(static_cast<uint32_t>(xOffset) * width) * (1.0f / 256);
  const float oy = static_cast<float>(static_cast<uint32_t>(yOffset) * height) * (1.0f / 256);
  ResampleWrapped(pixels, width, height, [&](uint32_t x, uint32_t y) {
    return std::pair{static_cast<float>(x) + ox, static_cast<float>(y) + oy};
  });
}

// Swaps columns k and W - 1 - k of every row, for k below W / 2.
void FlipX(uint32_t* pixels, uint32_t width, uint32_t height) {
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t* row = pixels + static_cast<size_t>(y) * width;
    for (uint32_t k = 0; k < width / 2; ++k) std::swap(row[k], row[width - 1 - k]);
  }
}

// Swaps rows i and H - 1 - i for i below H / 2; the middle row of an odd height stays.
void FlipY(uint32_t* pixels, uint32_t width, uint32_t height) {
  for (uint32_t i = 0; i < height / 2; ++i) {
    std::swap_ranges(pixels + static_cast<size_t>(i) * width, pixels + static_cast<size_t>(i + 1) * width,
                     pixels + static_cast<size_t>(height - 1 - i) * width);
  }
}

// New pixel (x, y) = old pixel (y, W - 1 - x). Square layers only; any other shape is left as it is, because the
// turned picture would not fit the buffer.
void Rotate90Clockwise(uint32_t* pixels, uint32_t width, uint32_t height) {
  if (width != height) return;
  const Layer copy = CopyOf(pixels, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) pixels[y * width + x] = copy[(width - 1 - x) * width + y];
  }
}

// New pixel (x, y) = old pixel (W - 1 - y, x). Square layers only, as for the clockwise turn.
void Rotate90AntiClockwise(uint32_t* pixels, uint32_t width, uint32_t height) {
  if (width != height) return;
  const Layer copy = CopyOf(pixels, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) pixels[y * width + x] = copy[x * width + (width - 1 - y)];
  }
}

// Reverses the order of all W * H pixels in place.
void Rotate180(uint32_t* pixels, uint32_t width, uint32_t height) {
  std::reverse(pixels, pixels + static_cast<size_t>(width) * height);
}

// Turns about (W * 0.5, H * 0.5): a = float(Angle) * 0.017453292, and the target offset (dx, dy) from the centre,
// accumulated in float by steps of 1.0, reads from (dx * c + dy * s + hw, dy * c - dx * s + hh).
void Rotate(uint32_t* pixels, uint32_t width, uint32_t height, int32_t angle) {
  const float a = static_cast<float>(angle) * 0.017453292f;
  const float s = dmath::sinf(a);
  const float c = dmath::cosf(a);
  const float hw = static_cast<float>(width) * 0.5f;
  const float hh = static_cast<float>(height) * 0.5f;
  const Layer copy = CopyOf(pixels, width, height);
  float dy = -hh;
  for (uint32_t y = 0; y < height; ++y, dy += 1.0f) {
    float dx = -hw;
    for (uint32_t x = 0; x < width; ++x, dx += 1.0f) {
      const float sx = (dx * c + dy * s) + hw;
      const float sy = (dy * c - dx * s) + hh;
      pixels[y * width + x] = SampleWrapped(copy.data(), width, height, sx, sy);
    }
  }
}

// T copies of every T-th pixel, in unsigned 32-bit arithmetic. Side by side (direction 0): source (x * T,
// y + (((x * T) / W) * S * H) >> 8). Stacked (direction 1): source (x + ((((y * T) / H) * S * W) >> 8), y * T).
// The positions are whole numbers, so the sampler copies pixels exactly.
void Tile(uint32_t* pixels, uint32_t width, uint32_t height, int32_t tiles, int32_t shift, int32_t direction) {
  const uint32_t t = static_cast<uint32_t>(tiles);
  const uint32_t s = static_cast<uint32_t>(shift);
  ResampleWrapped(pixels, width, height, [&](uint32_t x, uint32_t y) {
    uint32_t sx, sy;
    if (direction == 0) {
      sx = x * t;
      sy = y + ((((x * t) / width) * s * height) >> 8);
    } else {
      sx = x + ((((y * t) / height) * s * width) >> 8);
      sy = y * t;
    }
    return std::pair{static_cast<float>(sx), static_cast<float>(sy)};
  });
}

}  // namespace ombrel::ops
