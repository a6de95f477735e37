// Distortion: twirl, lens, sine waves, diffusion, displacement by a map and twist. Every one computes a source
// position per target pixel and reads it from a full copy of the layer, so nothing reads what it has written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/dmath.h"
#include "engine/random.h"
#include "ops/operations.h"
#include "ops/pixel.h"
#include "ops/sampler.h"

namespace ombrel::ops {

namespace {

using dmath::atan2f;
using dmath::cosf;
using dmath::sinf;

constexpr float kPi = 3.1415927f;

// A pixel's polar position about the integer centre (W / 2, H / 2): A = sqrtf(float(dx * dx + dy * dy)) and
// B = atan2f(float(dx), float(dy)), the horizontal offset first, so B is 0 straight down.
struct Polar {
  float radius;
  float angle;
};

Polar PolarAboutCentre(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  const int32_t dx = static_cast<int32_t>(x) - static_cast<int32_t>(width / 2);
  const int32_t dy = static_cast<int32_t>(y) - static_cast<int32_t>(height / 2);
  return {std::sqrt(static_cast<float>(dx * dx + dy * dy)),
          atan2f(static_cast<float>(dx), static_cast<float>(dy))};
}

}  // namespace

// Rotates by angle = (m - min(A, m)) * w / m + B with w = sinf(A / m * per * 2 * PI) * amp, so the turn fades out
// at the radius m = W * 0.5, and reads from (sinf(angle) * A + cx, cosf(angle) * A + cy) about the half-pixel
// centre cx = W * 0.5 - 0.5, cy = H * 0.5 - 0.5.
void Twirl(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amplitude, int32_t periods) {
  const float amp = static_cast<float>(amplitude) / 10;
  const float per = static_cast<float>(periods) / 100;
  const float m = static_cast<float>(width) * 0.5f;
  const float cx = static_cast<float>(width) * 0.5f - 0.5f;
  const float cy = static_cast<float>(height) * 0.5f - 0.5f;
  ResampleWrapped(pixels, width, height, [&](uint32_t x, uint32_t y) {
    const Polar p = PolarAboutCentre(x, y, width, height);
    const float w = sinf(p.radius / m * per * 2 * kPi) * amp;
    const float angle = (m - std::min(p.radius, m)) * w / m + p.angle;
    return std::pair{sinf(angle) * p.radius + cx, cosf(angle) * p.radius + cy};
  });
}

// Within the radius m = W * 0.5 the source radius is A + sinf(A / m * PI) * k with k = (W * (1 / 256)) * Amplitude;
// outside it the source radius is A. Source (sinf(B) * r + m, cosf(B) * r + H * 0.5).
void Lens(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amplitude) {
  const float k = (static_cast<float>(width) * (1.0f / 256)) * static_cast<float>(amplitude);
  const float m = static_cast<float>(width) * 0.5f;
  const float hh = static_cast<float>(height) * 0.5f;
  ResampleWrapped(pixels, width, height, [&](uint32_t x, uint32_t y) {
    const Polar p = PolarAboutCentre(x, y, width, height);
    float r = p.radius;
    if (!(p.radius > m)) r = r + sinf(p.radius / m * kPi) * k;
    return std::pair{sinf(p.angle) * r + m, cosf(p.angle) * r + hh};
  });
}

// Row y moves sideways by cosf((float(X Offset) * fx + y) * v) * tx, column x moves down by
// sinf((x + float(Y Offset) * fy) * w) * ty, with fx = W / 256, v = 3.1459265 / (2^(X Period) * fx) and likewise
// w. The constant is 3.1459265, not pi; stored documents depend on it.
void Sinedistort(uint32_t* pixels, uint32_t width, uint32_t height, int32_t xPeriod, int32_t xOffset,
                 int32_t xTurbulence, int32_t yPeriod, int32_t yOffset, int32_t yTurbulence) {
  const float fx = static_cast<float>(width) * (1.0f / 256);
  const float fy = static_cast<float>(height) * (1.0f / 256);
  const float tx = static_cast<float>(xTurbulence) * fx;
  const float ty = static_cast<float>(yTurbulence) * fy;
  const float v = 3.1459265f / (static_cast<float>(1 << xPeriod) * fx);
  const float w = 3.1459265f / (static_cast<float>(1 << yPeriod) * fy);
  ResampleWrapped(pixels, width, height, [&](uint32_t x, uint32_t y) {
    const float cx = cosf((static_cast<float>(xOffset) * fx + static_cast<float>(y)) * v) * tx;
    const float sn = sinf((static_cast<float>(x) + static_cast<float>(yOffset) * fy) * w);
    return std::pair{cx + static_cast<float>(x), sn * ty + static_cast<float>(y)};
  });
}

// Each pixel, row by row, takes the old pixel at (x + dx, y + dy) wrapped, where dy and then dx are drawn as
// (NextRandom mod (2 * r + 1)) - r with r = max(1, size >> 8). Exactly 2 * W * H draws.
void Diffuse(uint32_t* pixels, uint32_t width, uint32_t height, RandomState* random) {
  const uint32_t ry = std::max(1u, height >> 8);
  const uint32_t rx = std::max(1u, width >> 8);
  Layer scratch(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t dy = NextRandom(random) % (2 * ry + 1) - ry;
      const uint32_t dx = NextRandom(random) % (2 * rx + 1) - rx;
      // Unsigned wrap: x + dx + W is x - rx + W ... x + rx + W, reduced modulo W.
      const uint32_t sx = (x + dx + width) % width;
      const uint32_t sy = (y + dy + height) % height;
      scratch[y * width + x] = pixels[sy * width + sx];
    }
  }
  std::copy(scratch.begin(), scratch.end(), pixels);
}

// Moves each pixel's source by t = float(c - 128) times (W / 25600 * X-Amplitude, H / 25600 * Y-Amplitude), where
// c is the map channel's byte at the pixel's own position. The map is read at a position before the target is
// written there, so the map may be the target itself.
void MapDistort(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mapLayer, int32_t mapChannel,
                int32_t xAmplitude, int32_t yAmplitude) {
  const float gx = (static_cast<float>(width) / 25600) * static_cast<float>(xAmplitude);
  const float gy = (static_cast<float>(height) / 25600) * static_cast<float>(yAmplitude);
  const Layer copy = CopyOf(pixels, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const float t = static_cast<float>(static_cast<int32_t>(ChannelByte(mapLayer[i], mapChannel)) - 128);
      const float sx = t * gx + static_cast<float>(x);
      const float sy = t * gy + static_cast<float>(y);
      pixels[i] = SampleWrapped(copy.data(), width, height, sx, sy);
    }
  }
}

// Rotates about the half-pixel centre by an angle that is PI / (size * 0.5) * F, where
// F = (W - 1 - E) * (W - 1 - E) / W * amp and E = min(2 * distance, W - 1): largest at the centre, 0 from a distance
// of (W - 1) / 2 outwards. The source sums are taken left to right.
void Twist(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amplitude) {
  const float amp = static_cast<float>(amplitude) / 10;
  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  const float last = static_cast<float>(width - 1);
  const float ay0 = kPi / (fh * 0.5f);
  const float ax0 = kPi / (fw * 0.5f);
  ResampleWrapped(pixels, width, height, [&](uint32_t x, uint32_t y) {
    const float oy = static_cast<float>(y) - (fh * 0.5f - 0.5f);
    const float dx = static_cast<float>(x) - (fw * 0.5f - 0.5f);
    const float e = std::min(std::sqrt(dx * dx + oy * oy) * 2, last);
    const float f = (last - e) * (last - e) / fw * amp;
    const float ay = ay0 * f;
    const float ax = ax0 * f;
    const float sy = ((sinf(ay) * dx + cosf(ay) * oy) + fh * 0.5f) - 0.5f;
    const float sx = ((cosf(ax) * dx - sinf(ax) * oy) + fw * 0.5f) - 0.5f;
    return std::pair{sx, sy};
  });
}

}  // namespace ombrel::ops
