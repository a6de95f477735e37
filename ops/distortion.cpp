// Distortion: twirl, lens, sine waves, diffusion, displacement by a map and twist. Every one computes a source
// position per target pixel and reads it from a full copy of the layer, so nothing reads what it has written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dmath.h"
#include "engine/fine_random.h"
#include "engine/layers.h"
#include "engine/random.h"
#include "engine/thread_pool.h"
#include "ops/lanes.h"
#include "ops/operations.h"
#include "ops/pixel.h"
#include "ops/sampler.h"

namespace ombrel::ops {

namespace {

using dmath::cosf;

constexpr float kPi = 3.1415927f;

// A row's polar positions about the integer centre (W / 2, H / 2): radius[x] = sqrtf(float(dx * dx + dy * dy)) and
// angle[x] = atan2f(float(dx), float(dy)), the horizontal offset first, so the angle is 0 straight down.
//
// Column 2 * (W / 2) - x has the opposite offset of column x, the same radius and the opposite angle (the correctly
// rounded arctangent is odd), so only the columns up to W / 2 are computed; Mirror copies such values across.
void PolarRow(uint32_t y, uint32_t width, uint32_t height, float* radius, float* angle) {
  const int32_t dy = static_cast<int32_t>(y) - static_cast<int32_t>(height / 2);
  const uint32_t half = width / 2 + 1;  // columns 0 .. W / 2
  std::vector<float> dxs(half);
  const std::vector<float> dys(half, static_cast<float>(dy));
  for (uint32_t x = 0; x < width; ++x) {
    const int32_t dx = static_cast<int32_t>(x) - static_cast<int32_t>(width / 2);
    radius[x] = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    if (x < half) dxs[x] = static_cast<float>(dx);
  }
  dmath::atan2f_n(dxs.data(), dys.data(), angle, std::min(half, width));
  for (uint32_t x = half; x < width; ++x) angle[x] = -angle[2 * (width / 2) - x];
}

// Sets the values of the columns beyond W / 2 from their mirror columns 2 * (W / 2) - x: sign times the mirror's
// value.
void Mirror(float* values, uint32_t width, float sign) {
  for (uint32_t x = width / 2 + 1; x < width; ++x) values[x] = sign * values[2 * (width / 2) - x];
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
  ResampleWrapped(pixels, width, height, 40, [&](uint32_t y, float* sx, float* sy) {
    std::vector<float> radius(width), angle(width), turn(width);
    PolarRow(y, width, height, radius.data(), angle.data());
    const uint32_t half = std::min(width / 2 + 1, width);
    for (uint32_t x = 0; x < half; ++x) turn[x] = radius[x] / m * per * 2 * kPi;
    dmath::sinf_n(turn.data(), turn.data(), half);
    Mirror(turn.data(), width, 1.0f);
    for (uint32_t x = 0; x < width; ++x) {
      const float w = turn[x] * amp;
      turn[x] = (m - std::min(radius[x], m)) * w / m + angle[x];
    }
    dmath::sincosf_n(turn.data(), sx, sy, width);
    for (uint32_t x = 0; x < width; ++x) {
      sx[x] = sx[x] * radius[x] + cx;
      sy[x] = sy[x] * radius[x] + cy;
    }
  });
}

// Within the radius m = W * 0.5 the source radius is A + sinf(A / m * PI) * k with k = (W * (1 / 256)) * Amplitude;
// outside it the source radius is A. Source (sinf(B) * r + m, cosf(B) * r + H * 0.5).
void Lens(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amplitude) {
  const float k = (static_cast<float>(width) * (1.0f / 256)) * static_cast<float>(amplitude);
  const float m = static_cast<float>(width) * 0.5f;
  const float hh = static_cast<float>(height) * 0.5f;
  ResampleWrapped(pixels, width, height, 30, [&](uint32_t y, float* sx, float* sy) {
    std::vector<float> radius(width), angle(width), bulge(width);
    PolarRow(y, width, height, radius.data(), angle.data());
    const uint32_t half = std::min(width / 2 + 1, width);
    for (uint32_t x = 0; x < half; ++x) bulge[x] = radius[x] / m * kPi;
    dmath::sinf_n(bulge.data(), bulge.data(), half);
    Mirror(bulge.data(), width, 1.0f);
    dmath::sincosf_n(angle.data(), sx, sy, half);
    Mirror(sx, width, -1.0f);  // sinf(-B) = -sinf(B)
    Mirror(sy, width, 1.0f);
    for (uint32_t x = 0; x < width; ++x) {
      float r = radius[x];
      if (!(radius[x] > m)) r = r + bulge[x] * k;
      sx[x] = sx[x] * r + m;
      sy[x] = sy[x] * r + hh;
    }
  });
}

// Row y moves sideways by cosf((float(X Offset) * fx + y) * v) * tx, column x moves down by
// sinf((x + float(Y Offset) * fy) * w) * ty, with fx = W / 256, v = 3.1459265 / (2^(X Period) * fx) and likewise
// w. The constant is 3.1459265, not pi; stored documents depend on it.
//
// The sideways shift depends on the row alone and the vertical one on the column alone, so each is computed once.
void Sinedistort(uint32_t* pixels, uint32_t width, uint32_t height, int32_t xPeriod, int32_t xOffset,
                 int32_t xTurbulence, int32_t yPeriod, int32_t yOffset, int32_t yTurbulence) {
  const float fx = static_cast<float>(width) * (1.0f / 256);
  const float fy = static_cast<float>(height) * (1.0f / 256);
  const float tx = static_cast<float>(xTurbulence) * fx;
  const float ty = static_cast<float>(yTurbulence) * fy;
  const float v = 3.1459265f / (static_cast<float>(1 << xPeriod) * fx);
  const float w = 3.1459265f / (static_cast<float>(1 << yPeriod) * fy);
  std::vector<float> columnWave(width);
  for (uint32_t x = 0; x < width; ++x) columnWave[x] = (static_cast<float>(x) + static_cast<float>(yOffset) * fy) * w;
  dmath::sinf_n(columnWave.data(), columnWave.data(), width);
  ResampleWrapped(pixels, width, height, 1, [&](uint32_t y, float* sx, float* sy) {
    const float cx = cosf((static_cast<float>(xOffset) * fx + static_cast<float>(y)) * v) * tx;
    for (uint32_t x = 0; x < width; ++x) {
      sx[x] = cx + static_cast<float>(x);
      sy[x] = columnWave[x] * ty + static_cast<float>(y);
    }
  });
}

// Each pixel, row by row, takes the old pixel at (x + dx, y + dy) wrapped, where dy and then dx are drawn as
// (NextRandom mod (2 * r + 1)) - r with r = max(1, size >> 8). Exactly 2 * W * H draws.
void Diffuse(uint32_t* pixels, uint32_t width, uint32_t height, RandomState* random) {
  const uint32_t ry = std::max(1u, height >> 8);
  const uint32_t rx = std::max(1u, width >> 8);
  Layer scratch(static_cast<size_t>(width) * height);
  const DrawModulus aboveBelow(2 * ry + 1), across(2 * rx + 1);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t dy = aboveBelow(NextRandom(random)) - ry;
      const uint32_t dx = across(NextRandom(random)) - rx;
      // Unsigned wrap: x + dx + W is x - rx + W ... x + rx + W, reduced modulo W.
      const uint32_t sx = (x + dx + width) % width;
      const uint32_t sy = (y + dy + height) % height;
      scratch[y * width + x] = pixels[sy * width + sx];
    }
  }
  std::copy(scratch.begin(), scratch.end(), pixels);
}

// Scaled: every pixel of the layer takes a neighbour up to s pixels away (one pixel of the document, as the
// document's reach of max(1, W >> 8) already says), chosen by two fine draws, the row offset's first. The state
// skips the document's 2 * 256 * 256 draws.
void DiffuseScaled(uint32_t* pixels, uint32_t width, uint32_t height, RandomState* random) {
  const FineRandom fine(*random);
  SkipRandom(random, 2u * kLayerPixels);
  const uint32_t ry = std::max(1u, height >> 8);
  const uint32_t rx = std::max(1u, width >> 8);
  const Layer copy = CopyOf(pixels, width, height);
  const DrawModulus aboveBelow(2 * ry + 1), across(2 * rx + 1);
  const Modulus modW(width), modH(height);
  ParallelFor(height, RowGrain(width, 20), [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t dy = aboveBelow(fine.Draw(x, y, 0)) - ry;
        const uint32_t dx = across(fine.Draw(x, y, 1)) - rx;
        pixels[size_t{y} * width + x] = copy[size_t{modH(y + dy + height)} * width + modW(x + dx + width)];
      }
    }
  });
}

// Moves each pixel's source by t = float(c - 128) times (W / 25600 * X-Amplitude, H / 25600 * Y-Amplitude), where
// c is the map channel's byte at the pixel's own position. The map is read at a position before the target is
// written there, so the map may be the target itself.
//
// Each band of rows reads the map only in its own rows, before it writes them.
void MapDistort(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mapLayer, int32_t mapChannel,
                int32_t xAmplitude, int32_t yAmplitude) {
  const float gx = (static_cast<float>(width) / 25600) * static_cast<float>(xAmplitude);
  const float gy = (static_cast<float>(height) / 25600) * static_cast<float>(yAmplitude);
  ResampleWrapped(pixels, width, height, 1, [&](uint32_t y, float* sx, float* sy) {
    const uint32_t* map = mapLayer + static_cast<size_t>(y) * width;
    uint32_t x = 0;
#if defined(__wasm_simd128__)
    // 4 columns a step, the bytes taken out by ShiftRight (the compiler would shift the lanes one by one).
    using I = Lanes<4>::I;
    using F = Lanes<4>::F;
    const uint32_t shift = ChannelShift(mapChannel);
    for (; x + 4 <= width; x += 4) {
      const F t = Convert<F>(I(ShiftRight(LoadLanes<Lanes<4>::U>(map + x), shift) & 0xFFu) - 128);
      StoreLanes(sx + x, t * gx + Convert<F>(I{0, 1, 2, 3} + static_cast<int32_t>(x)));
      StoreLanes(sy + x, t * gy + static_cast<float>(y));
    }
#endif
    for (; x < width; ++x) {
      const float t = static_cast<float>(static_cast<int32_t>(ChannelByte(map[x], mapChannel)) - 128);
      sx[x] = t * gx + static_cast<float>(x);
      sy[x] = t * gy + static_cast<float>(y);
    }
  });
}

// Rotates about the half-pixel centre by an angle that is PI / (size * 0.5) * F, where
// F = (W - 1 - E) * (W - 1 - E) / W * amp and E = min(2 * distance, W - 1): largest at the centre, 0 from a distance
// of (W - 1) / 2 outwards. The source sums are taken left to right.
//
// On a square layer the two angles are the same number, so one sine and cosine serve both; the angles of column
// W - 1 - x are those of column x.
void Twist(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amplitude) {
  const float amp = static_cast<float>(amplitude) / 10;
  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  const float last = static_cast<float>(width - 1);
  const float ay0 = kPi / (fh * 0.5f);
  const float ax0 = kPi / (fw * 0.5f);
  ResampleWrapped(pixels, width, height, 30, [&](uint32_t y, float* sx, float* sy) {
    const float oy = static_cast<float>(y) - (fh * 0.5f - 0.5f);
    std::vector<float> dxs(width), ay(width), ax(width), sinY(width), cosY(width), sinX(width), cosX(width);
    for (uint32_t x = 0; x < width; ++x) {
      const float dx = static_cast<float>(x) - (fw * 0.5f - 0.5f);
      const float e = std::min(std::sqrt(dx * dx + oy * oy) * 2, last);
      const float f = (last - e) * (last - e) / fw * amp;
      dxs[x] = dx;
      ay[x] = ay0 * f;
      ax[x] = ax0 * f;
    }
    // Column W - 1 - x has the opposite dx, so the same angles.
    const uint32_t half = (width + 1) / 2;
    dmath::sincosf_n(ay.data(), sinY.data(), cosY.data(), half);
    if (ax0 == ay0) {
      sinX = sinY;
      cosX = cosY;
    } else {
      dmath::sincosf_n(ax.data(), sinX.data(), cosX.data(), half);
    }
    for (uint32_t x = half; x < width; ++x) {
      sinY[x] = sinY[width - 1 - x];
      cosY[x] = cosY[width - 1 - x];
      sinX[x] = sinX[width - 1 - x];
      cosX[x] = cosX[width - 1 - x];
    }
    for (uint32_t x = 0; x < width; ++x) {
      sy[x] = ((sinY[x] * dxs[x] + cosY[x] * oy) + fh * 0.5f) - 0.5f;
      sx[x] = ((cosX[x] * dxs[x] - sinX[x] * oy) + fw * 0.5f) - 0.5f;
    }
  });
}

}  // namespace ombrel::ops
