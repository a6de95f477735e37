// The operations that have a faster path (vector lanes, bands on several threads, or another way of computing the
// same thing), written the straightforward way, one pixel at a time on one thread, exactly as they are described:
// the reference that their faster paths are compared with, bit for bit. An operation that runs one way only has no
// copy here, since it would only be compared with itself; one that gains a faster path gets its reference here.
// Each family sits in its own namespace; ReferenceFunction(id) gives an operation's reference function (null when
// it has none) and ReferenceDescriptor(id) its descriptor bound to it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/dmath.h"
#include "engine/layers.h"
#include "engine/operation_call.h"
#include "engine/random.h"
#include "engine/registry.h"
#include "image/quantize.h"
#include "ops/pixel.h"

namespace ombrel::reference {

using ops::ChannelByte;
using ops::ChannelShift;
using ops::MaskedWrite;
using Layer = std::vector<uint32_t>;

inline Layer CopyOf(const uint32_t* pixels, uint32_t width, uint32_t height) {
  return Layer(pixels, pixels + static_cast<size_t>(width) * height);
}

// The wrapped bilinear sampler.
// Brings a float coordinate into [0, size): add size while negative, then fmodf. The operations only pass
// positions within a few layer sizes of the layer; a position that is not finite, or so far below 0 that adding
// the size no longer changes it, would otherwise never leave the loop (or reach an undefined conversion), so it is
// taken as 0 or reduced by the remainder first.
inline float WrapCoordinate(float s, uint32_t size) {
  const float fsize = static_cast<float>(size);
  if (!std::isfinite(s)) return 0;
  while (s < 0) {
    if (s + fsize == s) s = std::fmod(s, fsize);
    s += fsize;
  }
  return std::fmod(s, fsize);
}

// The neighbour after index i, wrapping to 0 past the last one.
inline uint32_t NextWrapped(uint32_t i, uint32_t size) {
  uint32_t next = i + 1;
  if (next > size) next -= size;
  return next % size;
}

// ((b00 * (1 - tx)) * (1 - ty) + (b10 * tx) * (1 - ty)) + (b01 * (1 - tx)) * ty + (b11 * tx) * ty, summed in float
// left to right, truncated toward zero.
inline uint32_t BlendByte(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t shift, float tx, float ty) {
  const float b00 = static_cast<float>((p00 >> shift) & 0xFFu);
  const float b10 = static_cast<float>((p10 >> shift) & 0xFFu);
  const float b01 = static_cast<float>((p01 >> shift) & 0xFFu);
  const float b11 = static_cast<float>((p11 >> shift) & 0xFFu);
  float v = (b00 * (1 - tx)) * (1 - ty) + (b10 * tx) * (1 - ty);
  v = v + (b01 * (1 - tx)) * ty;
  v = v + (b11 * tx) * ty;
  return static_cast<uint32_t>(v);
}

inline uint32_t SampleWrapped(const uint32_t* source, uint32_t width, uint32_t height, float sx, float sy) {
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

// Sets every target pixel to SampleWrapped(copy, W, H, position(x, y)), reading only the copy.
template <typename Position>
void ResampleWrapped(uint32_t* pixels, uint32_t width, uint32_t height, Position position) {
  const Layer copy = CopyOf(pixels, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto [sx, sy] = position(x, y);
      pixels[y * width + x] = SampleWrapped(copy.data(), width, height, sx, sy);
    }
  }
}

// --------------------------------------------------------------------------------------------------------------
// geometry
namespace geometry {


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






// New pixel (x, y) = old pixel (W - 1 - x, H - 1 - y).
void Rotate180(uint32_t* pixels, uint32_t width, uint32_t height) {
  const Layer copy = CopyOf(pixels, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) pixels[y * width + x] = copy[(height - 1 - y) * width + (width - 1 - x)];
  }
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

}  // namespace geometry

// --------------------------------------------------------------------------------------------------------------
// generators
namespace generators {
namespace {

constexpr float kPi = 3.1415927f;

// The mathematical modulo: the result lies in 0 to n - 1 for every v, negative ones included.
int32_t Wrap(int32_t v, int32_t n) {
  const int32_t r = v % n;
  return r < 0 ? r + n : r;
}

// Wrapped distance between two coordinates on an axis of length n: |a - b|, replaced by n - |a - b| when that is
// above n / 2 (integer halving).
int32_t WrappedDistance(int32_t a, int32_t b, int32_t n) {
  const int32_t d = std::abs(a - b);
  return d > n / 2 ? n - d : d;
}

// A W x H grid of integers with wrapping access, the scratch array of the plasmas.
class WrappingGrid {
 public:
  WrappingGrid(uint32_t width, uint32_t height)
      : width_(static_cast<int32_t>(width)), height_(static_cast<int32_t>(height)), cells_(size_t{width} * height, 0) {}

  int32_t& At(int32_t x, int32_t y) { return cells_[size_t(Wrap(y, height_)) * width_ + Wrap(x, width_)]; }

  // Fills the size x size block whose top-left corner is (x, y), wrapping at the edges.
  void FillBlock(int32_t x, int32_t y, int32_t size, int32_t v) {
    for (int32_t by = 0; by < size; ++by) {
      for (int32_t bx = 0; bx < size; ++bx) At(x + bx, y + by) = v;
    }
  }

  // Masked write of every cell into the pixel at the same position.
  void WriteTo(uint32_t* pixels, uint32_t applyTo) const {
    for (size_t i = 0; i < cells_.size(); ++i) pixels[i] = MaskedWrite(pixels[i], uint32_t(cells_[i]), applyTo);
  }

 private:
  int32_t width_;
  int32_t height_;
  std::vector<int32_t> cells_;
};

// Fractalplasma's blend of a random value with the mean of four neighbours:
// min(255, trunc(r * g + ((sum of the four, unsigned) >> 2) * w)), product and sum in float.
int32_t CombinePlasma(uint32_t r, float g, float w, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const float v = float(r) * g + float((a + b + c + d) >> 2) * w;
  return std::min(255, int32_t(v));
}

// Lens Flare's angular noise at lattice point n: the integer hash of k = n * 71 mapped to (-1, 1] in double.
// k = k ^ (k << 13); h = (k * (k * k * 15731 + 789221) - 771171059) & 0x7FFFFFFF, all wrapping 32-bit.
double StreakLattice(int32_t n) {
  uint32_t k = uint32_t(n) * 71u;
  k = k ^ (k << 13);
  const uint32_t h = (k * (k * k * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
  return 1.0 - double(h) / 1073741824.0;
}

// Lens Flare's angular streaks at offset (dx, dy) from the centre and scaled distance d: value noise over the
// angle, ten lattice cells per radian, sharpened by the fifth power and fading with the distance.
float Streak(float dx, float dy, float d) {
  const float a = dmath::atan2f(dx, dy) + kPi;  // dx first
  const double q = double(a * 10.0f);           // multiplied in float, then widened
  const int32_t n = int32_t(std::floor(q));
  const double r1 = StreakLattice(n);
  const double r2 = StreakLattice(n + 1);
  const float noise = float((r2 - r1) * (q - double(n)) + r1);
  const float m = std::fmod(noise + (a / kPi * 17.0f + 1.0f), 1.0f);
  const float p = dmath::powf(std::fabs((m - 0.5f) * 2.0f), 5.0f);
  // Numerator and denominator in float, their quotient in double, stored as float.
  return float(double(p * 0.1f) / double(d * 0.15f + 1.0f));
}

// The per-row table of Cells and Crystallize: squared wrapped vertical distances from row y to every point.
void RowDistances(const std::vector<int32_t>& pointY, int32_t y, int32_t height, std::vector<int32_t>& out) {
  for (size_t i = 0; i < pointY.size(); ++i) {
    const int32_t d = WrappedDistance(y, pointY[i], height);
    out[i] = d * d;
  }
}

// Index of the nearest point to column x (squared wrapped distance, dyy from RowDistances), and that distance. The
// search starts from W * H and takes a point only when it is strictly nearer, so the earlier point wins a tie. On
// square layers every point is nearer than W * H; on a layer whose one side is more than 2 + sqrt(3) times the
// other none may be, and then the index is the point count.
struct Nearest {
  size_t index;
  int32_t distance;
};
Nearest FindNearest(const std::vector<int32_t>& pointX, const std::vector<int32_t>& dyy, int32_t x, int32_t width,
                    int32_t height) {
  Nearest best{pointX.size(), width * height};
  for (size_t i = 0; i < pointX.size(); ++i) {
    const int32_t dx = WrappedDistance(x, pointX[i], width);
    const int32_t dist = dx * dx + dyy[i];
    if (dist < best.distance) best = {i, dist};
  }
  return best;
}

}  // namespace


void Sineplasma(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t xPeriod,
                int32_t xOffset, int32_t yPeriod, int32_t yOffset) {
  const int32_t fx = 1 << (xPeriod - 1);  // whole cycles across the layer
  const int32_t fy = 1 << (yPeriod - 1);
  for (uint32_t y = 0; y < height; ++y) {
    // c = cosf(float((Y Offset + y) * fy) * PI / (H * 0.5)) * 127.5
    const float c = dmath::cosf(float((yOffset + int32_t(y)) * fy) * kPi / (float(height) * 0.5f)) * 127.5f;
    for (uint32_t x = 0; x < width; ++x) {
      const float s = dmath::sinf(float((xOffset + int32_t(x)) * fx) * kPi / (float(width) * 0.5f));
      // The blend is the one step in double: trunc((s * 127.5 + c) * 0.5 + 127.5).
      const int32_t v = int32_t((double(s) * 127.5 + double(c)) * 0.5 + 127.5);
      uint32_t& p = pixels[size_t{y} * width + x];
      p = MaskedWrite(p, uint32_t(v), applyTo);
    }
  }
}

void Subplasma(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t blockSize,
               RandomState* random) {
  // L = floor(log2(W)): how often W halves before it reaches 1 (8 for 256, 6 for the 64-wide preview). On layers
  // narrower than 256 the exponent falls back to Block Size itself once L - 8 + Block Size is not above 0.
  int32_t halvings = 0;
  for (uint32_t w = width; w > 1; w /= 2) ++halvings;
  const int32_t exponent = halvings - 8 + blockSize > 0 ? halvings - 8 + blockSize : blockSize;
  int32_t step = 1 << exponent;

  const int32_t w = int32_t(width);
  const int32_t h = int32_t(height);
  WrappingGrid grid(width, height);
  // Seeding: one draw per block, row by row.
  for (int32_t y = 0; y < h; y += step) {
    for (int32_t x = 0; x < w; x += step) grid.FillBlock(x, y, step, int32_t(NextRandom(random) & 0xFFu));
  }
  // Smoothing at halving distances, in place: the left and upper neighbours already hold this pass's values.
  for (step /= 2; step >= 1; step /= 2) {
    for (int32_t y = 0; y < h; y += step) {
      for (int32_t x = 0; x < w; x += step) {
        const int32_t sum =
            grid.At(x - step, y) + grid.At(x + step, y) + grid.At(x, y - step) + grid.At(x, y + step);
        grid.FillBlock(x, y, step, sum >> 2);
      }
    }
  }
  grid.WriteTo(pixels, applyTo);
}

void Fractalplasma(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t grain,
                   int32_t decrease, RandomState* random) {
  float g = float(grain) / 100.0f;  // the random share of a new point
  const float dec = float(decrease) / 100.0f;
  float w = 1.0f - g;  // the share of its neighbours' mean

  const int32_t wd = int32_t(width);
  const int32_t ht = int32_t(height);
  WrappingGrid grid(width, height);
  auto at = [&grid](int32_t x, int32_t y) { return uint32_t(grid.At(x, y)); };
  grid.At(0, 0) = int32_t(NextRandom(random) & 0xFFu);
  grid.At(wd / 2, 0) = int32_t(NextRandom(random) & 0xFFu);
  grid.At(0, ht / 2) = int32_t(NextRandom(random) & 0xFFu);
  grid.At(wd / 2, ht / 2) = int32_t(NextRandom(random) & 0xFFu);

  // One step s (from the width) serves both directions. Three full passes per level, one draw per square each.
  for (int32_t s = wd / 2; s > 1; s /= 2) {
    const int32_t h = s / 2;
    for (int32_t y = 0; y < ht; y += s) {  // centres
      for (int32_t x = 0; x < wd; x += s) {
        const uint32_t r = NextRandom(random) & 0xFFu;
        grid.At(x + h, y + h) = CombinePlasma(r, g, w, at(x, y), at(x + s, y), at(x, y + s), at(x + s, y + s));
      }
    }
    for (int32_t y = 0; y < ht; y += s) {  // left edges: this pass takes the draw modulo 255
      for (int32_t x = 0; x < wd; x += s) {
        const uint32_t r = NextRandom(random) % 255u;
        grid.At(x, y + h) = CombinePlasma(r, g, w, at(x + h, y + h), at(x - h, y + h), at(x, y + s), at(x, y));
      }
    }
    for (int32_t y = 0; y < ht; y += s) {  // top edges
      for (int32_t x = 0; x < wd; x += s) {
        const uint32_t r = NextRandom(random) & 0xFFu;
        grid.At(x + h, y) = CombinePlasma(r, g, w, at(x + s, y), at(x + h, y + h), at(x + h, y - h), at(x, y));
      }
    }
    g = g * dec;
    w = 1.0f - g;
  }
  grid.WriteTo(pixels, applyTo);
}

void LensFlare(uint32_t* pixels, uint32_t width, uint32_t height, int32_t linear, int32_t gauss, int32_t mix,
               int32_t ringSize, int32_t ringWidth) {
  const float lin = float(linear) * 0.01f;
  const float gau = float(gauss) * 0.001f;
  const float mx = float(mix) * 0.01f;
  const float rs = float(ringSize);
  const float rw = float(ringWidth) * 0.1f;
  const float inner = rs - rw;
  const float outer = rw + rs;
  const float sx = float(256u / width);  // unsigned integer divisions
  const float sy = float(256u / height);
  const float cx = float(width >> 1);
  const float cy = float(height >> 1);

  for (uint32_t y = 0; y < height; ++y) {
    const float dy = (cy - float(y)) * sy;
    for (uint32_t x = 0; x < width; ++x) {
      const float dx = (float(x) - cx) * sx;
      const float d = std::sqrt(dx * dx + dy * dy) * 0.2f;

      // Glow: a Gaussian core U and a linear falloff Lf.
      const float u = dmath::expf(-(d * d * gau)) * mx * 2.0f;
      const float lf = dmath::expf(-(d * lin)) * (1.0f - mx);
      const float bigY = lf + u;
      const float bigX = lf * 0.4f + u;

      // Ring: a smoothstep bump of half-width rw around rs. A ring of width 0 adds nothing (|d - rs| / rw would be
      // 0 / 0 where d equals rs).
      float ring = 0.0f;
      if (ringWidth != 0 && d >= inner && d <= outer) {
        const float t = std::fabs(d - rs) / rw;
        ring = (1.0f - (3.0f - 2.0f * t) * t * t) * 0.5f;
      }

      const float streak = Streak(dx, dy, d);

      // The ring's colour factors 80/255, 20/255 and 10/255 are double constants.
      const float ringR = float(double(ring) * (80.0 / 255.0));
      const float ringG = float(double(ring) * (20.0 / 255.0));
      const float ringB = float(double(ring) * (10.0 / 255.0));
      const uint32_t red = uint32_t(std::min(255, int32_t((ringR + bigY + streak) * 255.0f)));
      const uint32_t green = uint32_t(std::min(255, int32_t((ringG + bigX + streak) * 255.0f)));
      const uint32_t blue = uint32_t(std::min(255, int32_t((ringB + u + streak) * 255.0f)));
      pixels[size_t{y} * width + x] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
  }
}

void Noise(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amount, int32_t turbulence,
           RandomState* random) {
  if (turbulence == 0) return;
  // count = (W * ((W * Amount) / 256)) / 256, signed, rounding toward zero: exactly Amount points on 256 columns.
  const int32_t w = int32_t(width);
  const int32_t count = (w * ((w * amount) / 256)) / 256;
  const uint32_t spread = uint32_t(std::abs(turbulence));
  for (int32_t i = 0; i < count; ++i) {
    // Three draws per point, in this order: column, row, offset.
    const uint32_t x = NextRandom(random) % width;
    const uint32_t y = NextRandom(random) % height;
    int32_t o = int32_t(NextRandom(random) % spread);
    if (turbulence < 0) o = -o;
    uint32_t& p = pixels[size_t{y} * width + x];
    uint32_t result = p & 0xFF000000u;  // alpha stays
    for (uint32_t shift : {16u, 8u, 0u}) {
      const int32_t c = std::clamp(int32_t((p >> shift) & 0xFFu) + o, 0, 255);
      result |= uint32_t(c) << shift;
    }
    p = result;
  }
}

void Brick(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t horizontal, int32_t vertical,
           int32_t spacing, int32_t edgeGrain, int32_t shift, RandomState* random) {
  const float bh = float(height) / float(vertical);  // brick height
  const float bw = float(width) / float(horizontal);  // brick width
  // K = 255 / (bh / (float((100 - Spacing) & 0xFF) * 0.1)), one bevel slope for both directions. Spacing 100 makes
  // the divisor 0 and K 0 (255 / infinity), written out so that no division by zero happens.
  const float joint = float((100 - spacing) & 0xFF) * 0.1f;
  const float k = joint == 0.0f ? 0.0f : 255.0f / (bh / joint);
  const float sh = float((256 - shift) & 0xFF);
  const float shiftStep = 1.0f / 256.0f;

  auto grain = [&]() { return float(NextRandom(random) % uint32_t(edgeGrain)); };
  for (uint32_t y = 0; y < height; ++y) {
    const int32_t row = int32_t(float(y) / bh);
    // Distance from the nearest horizontal joint, scaled.
    const float ey = std::fabs(std::fmod(float(y) + bh * 0.5f, bh) - bh * 0.5f) * k;
    for (uint32_t x = 0; x < width; ++x) {
      // With Edge Grain two draws per pixel: the vertical term's first, then the horizontal one's.
      float vy = ey;
      if (edgeGrain != 0) vy = ey + grain();
      vy = std::min(vy, 255.0f);
      float fx = float(x) + bw * 0.5f;
      if (row % 2 == 0) fx = fx + sh * bw * shiftStep;
      float vx = std::fabs(std::fmod(fx, bw) - bw * 0.5f) * k;
      if (edgeGrain != 0) vx = vx + grain();
      vx = std::min(vx, 255.0f);
      const int32_t v = int32_t(vx * vy * shiftStep);
      uint32_t& p = pixels[size_t{y} * width + x];
      p = MaskedWrite(p, uint32_t(v), applyTo);
    }
  }
}

void Crystallize(uint32_t* pixels, uint32_t width, uint32_t height, int32_t cells, RandomState* random) {
  const size_t n = size_t(std::max(cells, 1));
  const int32_t w = int32_t(width);
  const int32_t h = int32_t(height);
  // Every centre's colour is read before any pixel is written.
  std::vector<int32_t> cx(n), cy(n);
  std::vector<uint32_t> colour(n);
  for (size_t i = 0; i < n; ++i) {
    cx[i] = RandomScaled(random, w);
    cy[i] = RandomScaled(random, h);
    colour[i] = pixels[size_t(cy[i]) * width + size_t(cx[i])];
  }
  std::vector<int32_t> dyy(n);
  for (int32_t y = 0; y < h; ++y) {
    RowDistances(cy, y, h, dyy);
    for (int32_t x = 0; x < w; ++x) {
      const size_t nearest = FindNearest(cx, dyy, x, w, h).index;
      if (nearest < n) pixels[size_t(y) * width + size_t(x)] = colour[nearest];  // no centre near enough: unchanged
    }
  }
}

void Cells(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t amount, int32_t intensity,
           RandomState* random) {
  const int32_t n = amount == 0 ? 1 : amount;
  const float sc = std::sqrt(float(n));
  const float f = 65536.0f / (float(height) * float(height) + float(width) * float(width));
  const float g = sc * float(intensity) * (1.0f / 4096.0f);
  const int32_t w = int32_t(width);
  const int32_t h = int32_t(height);
  const size_t count = size_t(n);
  std::vector<int32_t> px(count), py(count);
  for (size_t i = 0; i < count; ++i) {
    px[i] = RandomScaled(random, w);  // x first, then y
    py[i] = RandomScaled(random, h);
  }
  std::vector<int32_t> dyy(count);
  for (int32_t y = 0; y < h; ++y) {
    RowDistances(py, y, h, dyy);
    for (int32_t x = 0; x < w; ++x) {
      const Nearest nearest = FindNearest(px, dyy, x, w, h);
      // t = float(dist) * f for the nearest point (0 if none is nearer than W * H); v = min(255, trunc(t * g)).
      const float t = nearest.index < count ? float(nearest.distance) * f : 0.0f;
      const int32_t v = std::min(255, int32_t(t * g));
      uint32_t& p = pixels[size_t(y) * width + size_t(x)];
      p = MaskedWrite(p, uint32_t(v), applyTo);
    }
  }
}

void MandelbrotFractal(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t zoom,
                       int32_t positionX, int32_t positionY) {
  const float z = float(zoom);
  const float g = 1.0f / (z * 0.0001f * z + 1.0f);  // the view's half-extent
  const float ox = float(positionX) * 0.00002f;
  const float oy = float(positionY) * 0.00002f;
  for (uint32_t y = 0; y < height; ++y) {
    const float ci = (float(y) * 2.0f / float(height) - 1.0f) * g + oy;  // float division, not integer
    for (uint32_t x = 0; x < width; ++x) {
      const float cr = (float(x) * 2.0f / float(width) - 1.0f) * g + ox;
      float zr = 0.0f;
      float zi = 0.0f;
      uint32_t value = 0;
      for (uint32_t k = 0;;) {
        const float nextZi = zi * zr * 2.0f + ci;
        zr = zr * zr - zi * zi + cr;
        zi = nextZi;
        if (zr * zr + zi * zi > 4.0f) {
          value = k;  // 0 when the point escapes on the first step
          break;
        }
        if (++k == 255) break;  // never escaped: inside, value 0
      }
      uint32_t& p = pixels[size_t{y} * width + x];
      p = MaskedWrite(p, value, applyTo);
    }
  }
}

}  // namespace generators

// --------------------------------------------------------------------------------------------------------------
// blur
namespace blur {
namespace {

// Byte k of a pixel, k = 0 blue, 1 green, 2 red, 3 alpha.
inline uint32_t ByteOf(uint32_t pixel, int k) { return (pixel >> (8 * k)) & 0xFFu; }

// Four byte values (blue, green, red, alpha order) packed as 0xAARRGGBB; each must already be 0-255.
inline uint32_t Pack(const uint32_t bytes[4]) {
  return (bytes[3] << 24) | (bytes[2] << 16) | (bytes[1] << 8) | bytes[0];
}

// Adds the four bytes of a pixel to four unsigned sums.
inline void AddBytes(uint32_t sums[4], uint32_t pixel) {
  for (int k = 0; k < 4; ++k) sums[k] += ByteOf(pixel, k);
}

// Each byte = sum / n, unsigned and truncating.
inline uint32_t PackAverage(const uint32_t sums[4], uint32_t n) {
  uint32_t bytes[4];
  for (int k = 0; k < 4; ++k) bytes[k] = sums[k] / n;
  return Pack(bytes);
}

// Mathematical modulo of a signed coordinate, for the operations that only say "wrapping".
inline uint32_t WrapSigned(int64_t v, uint32_t size) {
  const int64_t m = v % static_cast<int64_t>(size);
  return static_cast<uint32_t>(m < 0 ? m + size : m);
}

// Area Blur's sampling step: 1 for radius 0-4, 2 for 5-9, 3 for 10-16, 4 for 17-25, 5 from 26 on. It keeps the
// samples per pixel at 13 x 13 or fewer.
uint32_t AreaBlurStep(uint32_t radius) {
  if (radius <= 4) return 1;
  if (radius <= 9) return 2;
  if (radius <= 16) return 3;
  if (radius <= 25) return 4;
  return 5;
}

}  // namespace

// Area Blur (id 15) and Blur (id 16, radius 1): for sx = x - r, x - r + step ... <= x + r (outer) and sy likewise
// (inner), the four bytes of the copy's pixel ((sx + W) mod W, (sy + H) mod H) in unsigned 32-bit arithmetic are
// added to four sums and counted; each byte = min(sum / n, 255).
void AreaBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius) {
  const uint32_t r = static_cast<uint32_t>(radius);
  const uint32_t step = AreaBlurStep(r);
  const Layer copy = CopyOf(pixels, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t sums[4] = {0, 0, 0, 0};
      uint32_t n = 0;
      for (int32_t sx = int32_t(x) - radius; sx <= int32_t(x) + radius; sx += int32_t(step)) {
        for (int32_t sy = int32_t(y) - radius; sy <= int32_t(y) + radius; sy += int32_t(step)) {
          const uint32_t cx = (uint32_t(sx) + width) % width;
          const uint32_t cy = (uint32_t(sy) + height) % height;
          AddBytes(sums, copy[size_t(cy) * width + cx]);
          ++n;
        }
      }
      uint32_t bytes[4];
      for (int k = 0; k < 4; ++k) bytes[k] = std::min(sums[k] / n, 255u);
      pixels[size_t(y) * width + x] = Pack(bytes);
    }
  }
}

// Sharpen (id 17): unsharp masking against the 3 x 3 mean. g = ((float(Factor) * 0.1f) * float(W)) * (1 / 256);
// m = (sum of the byte over the nine wrapped neighbours) / 9; new byte = clamp(m + trunc(float(old - m) * g), 0, 255).
void Sharpen(uint32_t* pixels, uint32_t width, uint32_t height, int32_t factor) {
  const float g = static_cast<float>(factor) * 0.1f * static_cast<float>(width) * (1.0f / 256.0f);
  const Layer copy = CopyOf(pixels, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t rows[3] = {WrapSigned(int64_t{y} - 1, height), y, WrapSigned(int64_t{y} + 1, height)};
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t columns[3] = {WrapSigned(int64_t{x} - 1, width), x, WrapSigned(int64_t{x} + 1, width)};
      uint32_t sums[4] = {0, 0, 0, 0};
      for (uint32_t row : rows) {
        for (uint32_t column : columns) AddBytes(sums, copy[static_cast<size_t>(row) * width + column]);
      }
      const uint32_t old = copy[static_cast<size_t>(y) * width + x];
      uint32_t bytes[4];
      for (int k = 0; k < 4; ++k) {
        const int32_t m = static_cast<int32_t>(sums[k] / 9);
        const int32_t delta = static_cast<int32_t>(ByteOf(old, k)) - m;
        const int32_t v = m + static_cast<int32_t>(static_cast<float>(delta) * g);
        bytes[k] = static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
      pixels[static_cast<size_t>(y) * width + x] = Pack(bytes);
    }
  }
}

// Motion Blur (id 18): the average of 2R + 1 samples along the line through the pixel at Angle degrees.
// a = (float(Angle) * 3.1415927f) / 180; R = ((Radius * W) >> 8) AND 0xFF; sample l (from -R to R) lies at
// bx = float(l) * cosf(a) + x, by = y - float(l) * sinf(a). Up to R = 8 the samples are bilinear (SampleWrapped);
// beyond, whole pixels at (trunc(bx) mod W, trunc(by) mod H) with both truncated values taken as unsigned 32-bit.
void MotionBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius, int32_t angle) {
  const float a = static_cast<float>(angle) * 3.1415927f / 180.0f;
  const float c = dmath::cosf(a);
  const float s = dmath::sinf(a);
  const int32_t reach = static_cast<int32_t>(((static_cast<uint32_t>(radius) * width) >> 8) & 0xFFu);
  const uint32_t n = 2 * static_cast<uint32_t>(reach) + 1;
  const bool bilinear = reach <= 8;
  const Layer copy = CopyOf(pixels, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t sums[4] = {0, 0, 0, 0};
      for (int32_t l = -reach; l <= reach; ++l) {
        const float bx = static_cast<float>(l) * c + static_cast<float>(x);
        const float by = static_cast<float>(y) - static_cast<float>(l) * s;
        uint32_t sample;
        if (bilinear) {
          sample = SampleWrapped(copy.data(), width, height, bx, by);
        } else {
          const uint32_t sx = static_cast<uint32_t>(static_cast<int32_t>(bx)) % width;
          const uint32_t sy = static_cast<uint32_t>(static_cast<int32_t>(by)) % height;
          sample = copy[static_cast<size_t>(sy) * width + sx];
        }
        AddBytes(sums, sample);
      }
      pixels[static_cast<size_t>(y) * width + x] = PackAverage(sums, n);
    }
  }
}

// Radial Blur (variant 0) and Zoom Blur (variant 1), ids 19 and 20: the average of whole-pixel samples on a circle
// arc (radial) or along the ray from the centre (zoom) through the pixel. d = int32(W * Radius) / 256; C runs from
// -d to d by 1 (d <= 16), 2 (d <= 32) or 4. With dx = x - (W * 0.5f - 0.5f), dy likewise, A = atan2f(dx, dy) and
// B = sqrtf(dx * dx + dy * dy):
//   radial  sx = trunc(sinf(float(C) / W * PI + A) * B + W * 0.5f), sy the same with cosf and H;
//   zoom    F = float(C) + B, sx = trunc(sinf(A) * F + W * 0.5f), sy = trunc(cosf(A) * F + H * 0.5f);
// the sample is the copy's pixel at (sx mod W, sy mod H) with both taken as unsigned 32-bit numbers.
void RadialBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius, int32_t variant) {
  constexpr float kPi = 3.1415927f;
  const int32_t d = static_cast<int32_t>(width * static_cast<uint32_t>(radius)) / 256;
  const int32_t step = d <= 16 ? 1 : (d <= 32 ? 2 : 4);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float halfW = w * 0.5f;
  const float halfH = h * 0.5f;
  const float centreX = halfW - 0.5f;
  const float centreY = halfH - 0.5f;
  const Layer copy = CopyOf(pixels, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    const float dy = static_cast<float>(y) - centreY;
    for (uint32_t x = 0; x < width; ++x) {
      const float dx = static_cast<float>(x) - centreX;
      const float A = dmath::atan2f(dx, dy);
      const float B = std::sqrt(dx * dx + dy * dy);
      const float sinA = variant == 0 ? 0.0f : dmath::sinf(A);
      const float cosA = variant == 0 ? 0.0f : dmath::cosf(A);
      uint32_t sums[4] = {0, 0, 0, 0};
      uint32_t count = 0;
      for (int32_t C = -d; C <= d; C += step) {
        int32_t sx, sy;
        if (variant == 0) {
          const float fc = static_cast<float>(C);
          sx = static_cast<int32_t>(dmath::sinf(fc / w * kPi + A) * B + halfW);
          sy = static_cast<int32_t>(dmath::cosf(fc / h * kPi + A) * B + halfH);
        } else {
          const float F = static_cast<float>(C) + B;
          sx = static_cast<int32_t>(sinA * F + halfW);
          sy = static_cast<int32_t>(cosA * F + halfH);
        }
        AddBytes(sums, copy[static_cast<size_t>(static_cast<uint32_t>(sy) % height) * width +
                            static_cast<uint32_t>(sx) % width]);
        ++count;
      }
      pixels[static_cast<size_t>(y) * width + x] = PackAverage(sums, count);
    }
  }
}

namespace {

// One pass of Maximum along rows (horizontal) or columns: for each byte, (the largest byte * weight over taps -n..n)
// >> 8, with weight fw for the two outer taps and 255 for the others.
void MaximumPass(const uint32_t* source, uint32_t* target, uint32_t width, uint32_t height, int32_t n, uint32_t fw,
                 bool horizontal) {
  const uint32_t length = horizontal ? width : height;
  // positions[p * taps + t]: the wrapped coordinate of tap t (l = t - n) for position p.
  const uint32_t taps = 2 * static_cast<uint32_t>(n) + 1;
  std::vector<uint32_t> positions(static_cast<size_t>(length) * taps);
  for (uint32_t p = 0; p < length; ++p) {
    for (uint32_t t = 0; t < taps; ++t) positions[p * taps + t] = WrapSigned(int64_t{p} + t - n, length);
  }
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = horizontal ? x : y;
      uint32_t best[4] = {0, 0, 0, 0};
      for (uint32_t t = 0; t < taps; ++t) {
        const uint32_t q = positions[p * taps + t];
        const uint32_t pixel = horizontal ? source[static_cast<size_t>(y) * width + q]
                                          : source[static_cast<size_t>(q) * width + x];
        const uint32_t weight = (t == 0 || t == taps - 1) ? fw : 255u;
        for (int k = 0; k < 4; ++k) {
          const uint32_t v = ByteOf(pixel, k) * weight;
          if (v > best[k]) best[k] = v;
        }
      }
      uint32_t bytes[4];
      for (int k = 0; k < 4; ++k) bytes[k] = best[k] >> 8;
      target[static_cast<size_t>(y) * width + x] = Pack(bytes);
    }
  }
}

}  // namespace

// Maximum (id 43): a separable grey dilation with a fractional radius r = ((float(Radius) * 0.1f) * float(W)) *
// (1 / 256); n = trunc(r) + 1 taps each side, the outer two weighted by fw = trunc(r * 256) AND 0xFF. A horizontal
// pass goes from the layer into a scratch layer, a vertical pass from the scratch layer back. The full weight is
// 255, so each pass lowers a byte that is the maximum of its taps by one.
//
// The taps wrap by the mathematical modulo, which is the "add or subtract W once" of a layer wider than 2n + 1 and
// still stays inside the layer when a caller passes a narrower one.
void Maximum(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius) {
  const float r = static_cast<float>(radius) * 0.1f * static_cast<float>(width) * (1.0f / 256.0f);
  const int32_t n = static_cast<int32_t>(r) + 1;
  const uint32_t fw = static_cast<uint32_t>(static_cast<int32_t>(r * 256.0f)) & 0xFFu;
  Layer scratch(static_cast<size_t>(width) * height);
  MaximumPass(pixels, scratch.data(), width, height, n, fw, true);
  MaximumPass(scratch.data(), pixels, width, height, n, fw, false);
}

// Gaussian Blur (id 51): the kernel table, its half-width e and g = 1 / (its sum) as described; each pass sums, per
// pixel and byte, float(byte) * entry(centre + i) for i = -e .. e in that order and stores trunc(sum * g).
void GaussianBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius) {
  const float c = dmath::powf(static_cast<float>(radius) * 0.003921569f, 0.33333334f);
  const float d = (1.0f - c) * 127.0f;
  const uint32_t size = width > height ? width : height;
  const uint32_t centre = size >> 1;
  const float f = static_cast<float>(centre);
  std::vector<float> table(size);
  for (uint32_t i = 0; i < size; ++i) {
    const float x = (static_cast<float>(i) - f) * d / f;
    table[i] = dmath::expf((x * -0.5f) * x) / std::sqrt(6.2831855f);
  }
  int32_t e = 0;
  while (static_cast<uint32_t>(e + 1) < centre && table[centre + e + 1] > 0.01f) ++e;
  float sum = 0.0f;
  for (int32_t i = -e; i <= e; ++i) sum += table[centre + i];
  const float g = 1.0f / sum;
  Layer scratch(static_cast<size_t>(width) * height);
  auto pass = [&](const uint32_t* from, uint32_t* to, bool horizontal) {
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        float sums[4] = {0, 0, 0, 0};
        for (int32_t i = -e; i <= e; ++i) {
          const uint32_t sx = horizontal ? (x + uint32_t(i) + width) % width : x;
          const uint32_t sy = horizontal ? y : (y + uint32_t(i) + height) % height;
          const uint32_t pixel = from[size_t(sy) * width + sx];
          for (int k = 0; k < 4; ++k) sums[k] += static_cast<float>(ByteOf(pixel, k)) * table[centre + i];
        }
        uint32_t bytes[4];
        for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint32_t>(sums[k] * g);
        to[size_t(y) * width + x] = Pack(bytes);
      }
    }
  };
  pass(pixels, scratch.data(), true);
  pass(scratch.data(), pixels, false);
}

}  // namespace blur

// --------------------------------------------------------------------------------------------------------------
// colour
namespace colour {

namespace {

size_t PixelCount(uint32_t width, uint32_t height) { return static_cast<size_t>(width) * height; }

// Replaces the byte of one channel (0 red, 1 green, 2 blue, 3 alpha) with v (0-255).
uint32_t WithChannel(uint32_t pixel, int32_t channel, uint32_t v) {
  const uint32_t shift = ChannelShift(channel);
  return (pixel & ~(0xFFu << shift)) | (v << shift);
}

// low + floor((high - low) * v / 256), the floor being an arithmetic shift of the signed product, so a ramp may run
// downwards and its result always lies between low and high.
uint32_t Ramp(int32_t low, int32_t high, uint32_t v) {
  return static_cast<uint32_t>(low + (((high - low) * static_cast<int32_t>(v)) >> 8));
}

// A float rounded from a double-precision sum or quotient, where the arithmetic is stated that way.
float AddInDouble(float a, double b) { return static_cast<float>(static_cast<double>(a) + b); }
float DivideInDouble(float a, double b) { return static_cast<float>(static_cast<double>(a) / b); }

// A pixel without saturation gets the hue 99999.8984375 (single precision), which normalising by steps of 360 turns
// into 279.8984375, so grey pixels fall in the Blues and Magentas bands.
constexpr float kUndefinedHue = 99999.8984375f;

// The hue ranges of Hue/Saturation's "Edit" 1 to 6 (Reds to Magentas): a centre and the band outside which the
// weight is 0. Reds' band wraps through 0: it is zero only for 45 < hue < 315.
struct HueBand {
  float centre;
  float low;
  float high;
};
constexpr HueBand kHueBands[6] = {{0, 315, 45},    {60, 15, 105},   {120, 75, 165},
                                  {180, 135, 225}, {240, 195, 285}, {300, 255, 345}};

// The weight of an edit for a pixel's hue: 1 for Master; otherwise sinf(((hue - centre) * 2 + 90) / 360 *
// 6.2831855), falling from 1 at the centre to 0 at 45 degrees off, and 0 outside the band.
float HueWeight(float hue, int32_t edit) {
  if (edit <= 0 || edit > 6) return 1.0f;
  const HueBand& band = kHueBands[edit - 1];
  const bool outside = band.low > band.high ? (hue > band.high && hue < band.low) : (hue < band.low || hue > band.high);
  if (outside) return 0.0f;
  return dmath::sinf(((hue - band.centre) * 2.0f + 90.0f) / 360.0f * 6.2831855f);
}

// A byte from a colour component: capped at 255, truncated toward zero.
uint32_t ComponentByte(float c) { return static_cast<uint32_t>(static_cast<int32_t>(std::min(c, 255.0f))); }

}  // namespace

// k = float(Contrast) / 10; each colour byte becomes clamp(trunc(float(old - 128) * k) + 128, 0, 255).
void Contrast(uint32_t* pixels, uint32_t width, uint32_t height, int32_t contrast) {
  const float k = static_cast<float>(contrast) / 10.0f;
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = pixels[i];
    for (uint32_t shift = 0; shift <= 16; shift += 8) {
      const int32_t old = static_cast<int32_t>((p >> shift) & 0xFFu);
      const int32_t v = std::clamp(static_cast<int32_t>(static_cast<float>(old - 128) * k) + 128, 0, 255);
      p = (p & ~(0xFFu << shift)) | (static_cast<uint32_t>(v) << shift);
    }
    pixels[i] = p;
  }
}

// HSV adjustment weighted by how far the pixel's hue lies from the edited range. Single precision throughout, except
// where a step is stated in double and rounded back to float.
void HueSaturation(uint32_t* pixels, uint32_t width, uint32_t height, int32_t hue, int32_t saturation,
                   int32_t lightness, int32_t edit) {
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t pixel = pixels[i];
    const float r = static_cast<float>((pixel >> 16) & 0xFFu);
    const float g = static_cast<float>((pixel >> 8) & 0xFFu);
    const float b = static_cast<float>(pixel & 0xFFu);

    // To HSV. Red wins ties for the largest byte, then green.
    const float mx = std::max(std::max(r, g), b);
    const float mn = std::min(std::min(r, g), b);
    const float delta = mx - mn;
    float h = kUndefinedHue;
    float s = 0.0f;
    if (mx != 0.0f && delta / mx != 0.0f) {
      s = delta / mx;
      const float rc = (mx - r) / delta;
      const float gc = (mx - g) / delta;
      const float bc = (mx - b) / delta;
      if (r == mx) {
        h = bc - gc;
      } else if (g == mx) {
        h = 2.0f + rc - bc;
      } else {
        h = 4.0f + gc - rc;
      }
      h = static_cast<float>(static_cast<double>(h) * 60.0);
      while (h < 0.0f) h = AddInDouble(h, 360.0);
    }
    const float v = mx;
    while (h >= 360.0f) h = AddInDouble(h, -360.0);
    while (h < 0.0f) h = AddInDouble(h, 360.0);

    // Weighted edit: L' and S' move from 100 towards the chosen values by w, the hue turns by w * Hue.
    const float w = HueWeight(h, edit);
    const float lightnessW = AddInDouble(static_cast<float>(lightness - 100) * w, 100.0);
    const float saturationW = AddInDouble(static_cast<float>(saturation - 100) * w, 100.0);
    float h2 = h + w * static_cast<float>(hue);
    if (h2 > 360.0f) h2 -= 360.0f;
    if (h2 < 0.0f) h2 += 360.0f;
    const float v2 = DivideInDouble(v * lightnessW, 100.0);
    const float s2 = std::min(DivideInDouble(s * saturationW, 100.0), 1.0f);

    // Back to RGB.
    float red = v2;
    float green = v2;
    float blue = v2;
    if (s2 != 0.0f) {
      if (h2 == 360.0f) h2 = 0.0f;
      const float hh = DivideInDouble(h2, 60.0);
      const int32_t sector = static_cast<int32_t>(std::floor(hh));
      const float f = hh - static_cast<float>(sector);
      const float p = (1.0f - s2) * v2;
      const float q = (1.0f - f * s2) * v2;
      const float t = (1.0f - (1.0f - f) * s2) * v2;
      // (red, green, blue) by sector: (v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q). The sector
      // is 0 to 5 (the hue is below 360 here, and the largest float below 360 divided by 60 rounds to a float below
      // 6); the clamp only keeps the table index in bounds.
      static constexpr int kOrder[6][3] = {{0, 1, 2}, {3, 0, 2}, {2, 0, 1}, {2, 3, 0}, {1, 2, 0}, {0, 2, 3}};
      const float values[4] = {v2, t, p, q};
      const int* order = kOrder[std::clamp(sector, 0, 5)];
      red = values[order[0]];
      green = values[order[1]];
      blue = values[order[2]];
    }
    pixels[i] = (pixel & kAlphaMask) | (ComponentByte(red) << 16) | (ComponentByte(green) << 8) | ComponentByte(blue);
  }
}


// Each new colour byte is the old byte of the channel its parameter names (0 red, 1 green, 2 blue); alpha kept.
void ExchangeChannels(uint32_t* pixels, uint32_t width, uint32_t height, int32_t red, int32_t green, int32_t blue) {
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    pixels[i] = (p & kAlphaMask) | (ChannelByte(p, red) << 16) | (ChannelByte(p, green) << 8) | ChannelByte(p, blue);
  }
}

// The chosen byte becomes min(byte, cutoff); the other three stay.
void CutoffChannel(uint32_t* pixels, uint32_t width, uint32_t height, int32_t channel, int32_t cutoff) {
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = ChannelByte(pixels[i], channel);
    pixels[i] = WithChannel(pixels[i], channel, std::min(v, static_cast<uint32_t>(cutoff)));
  }
}

// The chosen byte v becomes low + floor((high - low) * v / 256); the other three stay.
void RangeChannel(uint32_t* pixels, uint32_t width, uint32_t height, int32_t channel, int32_t low, int32_t high) {
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    pixels[i] = WithChannel(pixels[i], channel, Ramp(low, high, ChannelByte(pixels[i], channel)));
  }
}

// The source byte v drives three ramps: red = redStart + floor((redEnd - redStart) * v / 256), green and blue
// likewise; alpha kept (even when it is the source).
void ChannelToRgb(uint32_t* pixels, uint32_t width, uint32_t height, int32_t sourceChannel, int32_t redStart,
                  int32_t redEnd, int32_t greenStart, int32_t greenEnd, int32_t blueStart, int32_t blueEnd) {
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    const uint32_t v = ChannelByte(p, sourceChannel);
    pixels[i] = (p & kAlphaMask) | (Ramp(redStart, redEnd, v) << 16) | (Ramp(greenStart, greenEnd, v) << 8) |
                Ramp(blueStart, blueEnd, v);
  }
}

// The integer mean of the bytes under the mask decides: below the threshold they all become 0, otherwise 255.
void Threshold(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t threshold) {
  uint32_t bytes = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) bytes += ((applyTo >> shift) & 0xFFu) != 0 ? 1 : 0;
  if (bytes == 0) return;  // an empty mask selects nothing to decide on or to write
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t masked = pixels[i] & applyTo;
    uint32_t sum = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) sum += (masked >> shift) & 0xFFu;
    const int32_t mean = static_cast<int32_t>(sum / bytes);
    pixels[i] = mean < threshold ? pixels[i] & ~applyTo : pixels[i] | applyTo;
  }
}

// Median-cut palette of at most `colours` entries from the layer's colours, every pixel mapped to its nearest entry
// without dithering; alpha kept.
void Quantize(uint32_t* pixels, uint32_t width, uint32_t height, int32_t colours) {
  const size_t count = PixelCount(width, height);
  if (count == 0) return;
  std::vector<uint8_t> rgb(3 * count);
  for (size_t i = 0; i < count; ++i) {
    rgb[3 * i + 0] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
  }
  uint8_t palette[768] = {};
  const int entries = MedianCutPalette(rgb.data(), width, height, 3 * width, palette, colours);
  std::vector<uint8_t> indices(count);
  MapToPalette(indices.data(), width, rgb.data(), 3 * width, width, height, palette, entries);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = palette + 3 * indices[i];
    pixels[i] = (pixels[i] & kAlphaMask) | (uint32_t{e[0]} << 16) | (uint32_t{e[1]} << 8) | e[2];
  }
}


}  // namespace colour

// --------------------------------------------------------------------------------------------------------------
// lighting
namespace lighting {
namespace {

size_t PixelCount(uint32_t width, uint32_t height) { return static_cast<size_t>(width) * height; }

// Replaces the byte of `channel` in pixel by value (0-255); the other three bytes stay.
uint32_t WithChannel(uint32_t pixel, int32_t channel, uint32_t value) {
  const uint32_t shift = ChannelShift(channel);
  return (pixel & ~(0xFFu << shift)) | (value << shift);
}

// min(255, (a * weightA + b * weightB) / 100), the weighted sum of the two mixers.
uint32_t MixPercent(uint32_t a, uint32_t weightA, uint32_t b, uint32_t weightB) {
  return std::min(255u, (a * weightA + b * weightB) / 100u);
}

// Applies f(thisByte, otherByte) to red, green and blue of two pixels; the result keeps alpha of `pixel`.
template <typename F>
uint32_t PerColour(uint32_t pixel, uint32_t other, F f) {
  uint32_t result = pixel & kAlphaMask;
  for (uint32_t shift = 0; shift <= 16; shift += 8) {
    result |= f((pixel >> shift) & 0xFFu, (other >> shift) & 0xFFu) << shift;
  }
  return result;
}

}  // namespace


// Phong: three 256-entry tables from a height value to a colour. w = cos((255 - i) / 512 * PI) is the cosine of
// the surface normal against the light; each entry is diffuse + ambient + specular added in double:
// float(C) * w, C * Ambient / 256 (a double constant), powf(w, e) * Light with e = (255 - Reflection) / 10.
void Phong(uint32_t* pixels, uint32_t width, uint32_t height, int32_t sourceChannel, int32_t red, int32_t green,
           int32_t blue, int32_t light, int32_t reflection, int32_t ambient) {
  constexpr float kPi = 3.1415927f;
  const float e = (255.0f - static_cast<float>(reflection)) / 10.0f;
  const int32_t colours[3] = {red, green, blue};
  uint32_t table[3][256];
  for (int32_t i = 0; i < 256; ++i) {
    const float w = dmath::cosf(static_cast<float>(255 - i) * 0.001953125f * kPi);
    const float sp = dmath::powf(w, e) * static_cast<float>(light);
    for (int c = 0; c < 3; ++c) {
      const int32_t colour = colours[c];
      const double diffuse = static_cast<double>(static_cast<float>(colour) * w);
      const double ambientTerm = static_cast<double>(colour * ambient) * 0.00390625;
      const int32_t v = static_cast<int32_t>(diffuse + ambientTerm + static_cast<double>(sp));
      table[c][i] = static_cast<uint32_t>(std::min(255, v));
    }
  }
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t h = ChannelByte(pixels[i], sourceChannel);
    pixels[i] = (pixels[i] & kAlphaMask) | (table[0][h] << 16) | (table[1][h] << 8) | table[2][h];
  }
}

// Bump: an emboss against the upper and left neighbours (wrapped), read from a copy of the layer. Per colour:
// d = (2 * c - up - left + 256) / 2 rounding toward zero (signed), v = trunc(float(d - 128) * Light / 10) + 128,
// clamped to 0-255. A flat area gives d = 128 and so 128 whatever the light.
void Bump(uint32_t* pixels, uint32_t width, uint32_t height, int32_t light) {
  const float k = static_cast<float>(light) / 10.0f;
  const std::vector<uint32_t> copy(pixels, pixels + PixelCount(width, height));
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* row = copy.data() + static_cast<size_t>(y) * width;
    const uint32_t* rowUp = copy.data() + static_cast<size_t>((y + height - 1) % height) * width;
    uint32_t* out = pixels + static_cast<size_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t c = row[x];
      const uint32_t up = rowUp[x];
      const uint32_t left = row[(x + width - 1) % width];
      uint32_t result = c & kAlphaMask;
      for (uint32_t shift = 0; shift <= 16; shift += 8) {
        const int32_t here = static_cast<int32_t>((c >> shift) & 0xFFu);
        const int32_t above = static_cast<int32_t>((up >> shift) & 0xFFu);
        const int32_t before = static_cast<int32_t>((left >> shift) & 0xFFu);
        const int32_t d = (2 * here - above - before + 256) / 2;
        const int32_t v = std::clamp(static_cast<int32_t>(static_cast<float>(d - 128) * k) + 128, 0, 255);
        result |= static_cast<uint32_t>(v) << shift;
      }
      out[x] = result;
    }
  }
}

// Mix Layers: per colour min(255, (this * Source + other * Add) / 100); alpha stays the target's.
void MixLayers(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixWith, int32_t source, int32_t add) {
  const uint32_t s = static_cast<uint32_t>(source);
  const uint32_t a = static_cast<uint32_t>(add);
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    pixels[i] = PerColour(pixels[i], mixWith[i], [&](uint32_t t, uint32_t o) { return MixPercent(t, s, o, a); });
  }
}

// Multiply Layers: per colour this * other / 255; alpha stays the target's.
void MultiplyLayers(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* multiplyWith) {
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    pixels[i] = PerColour(pixels[i], multiplyWith[i], [](uint32_t t, uint32_t o) { return t * o / 255u; });
  }
}

// Mix With Map: d = the map's byte, each of the four bytes becomes (mix * d + this * (255 - d)) >> 8, alpha
// included. The weights add up to 255, not 256, so a full map gives the mix byte minus one for non-zero bytes.
void MixWithMap(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixLayer, uint32_t* mapLayer,
                int32_t mapChannel) {
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t d = ChannelByte(mapLayer[i], mapChannel);
    const uint32_t e = 255u - d;
    const uint32_t mix = mixLayer[i];
    const uint32_t self = pixels[i];
    uint32_t result = 0;
    for (uint32_t shift = 0; shift <= 24; shift += 8) {
      result |= ((((mix >> shift) & 0xFFu) * d + ((self >> shift) & 0xFFu) * e) >> 8) << shift;
    }
    pixels[i] = result;
  }
}


// Mix Channels: the output channel becomes min(255, (Add * m + Source * o) / 100), m the mix layer's mix channel,
// o the target's output channel; the other three bytes stay.
void MixChannels(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixLayer, int32_t outputChannel,
                 int32_t mixChannel, int32_t source, int32_t add) {
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t m = ChannelByte(mixLayer[i], mixChannel);
    const uint32_t o = ChannelByte(pixels[i], outputChannel);
    pixels[i] = WithChannel(pixels[i], outputChannel,
                            MixPercent(m, static_cast<uint32_t>(add), o, static_cast<uint32_t>(source)));
  }
}

// Multiply Channels: the output channel becomes m * o / 255 (m, o as for Mix Channels); the other bytes stay.
void MultiplyChannels(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixLayer, int32_t outputChannel,
                      int32_t mixChannel) {
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t m = ChannelByte(mixLayer[i], mixChannel);
    const uint32_t o = ChannelByte(pixels[i], outputChannel);
    pixels[i] = WithChannel(pixels[i], outputChannel, m * o / 255u);
  }
}

// Copy Channel: the destination's dest channel becomes the target's source channel; the destination's other bytes
// stay and the target is written only when it is the destination.
void CopyChannel(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* destination, int32_t sourceChannel,
                 int32_t destinationChannel) {
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    destination[i] = WithChannel(destination[i], destinationChannel, ChannelByte(pixels[i], sourceChannel));
  }
}


}  // namespace lighting

// --------------------------------------------------------------------------------------------------------------
// distortion
namespace distortion {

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

}  // namespace distortion

// ----------------------------------------------------------------------------------------------------------------
// The reference function of operation id, or null for an operation that runs one way only.

inline OperationFunction ReferenceFunction(uint32_t id) {
  using namespace geometry;
  using namespace generators;
  using namespace blur;
  using namespace colour;
  using namespace lighting;
  using namespace distortion;
  static const OperationFunction kFunctions[kOperationCount + 1] = {
      nullptr,
      nullptr,  // Environment Map
      BindOperation<&Sineplasma>, BindOperation<&Subplasma>, BindOperation<&Fractalplasma>, BindOperation<&Offset>,
      nullptr,  // Flip X
      nullptr,  // Flip Y
      nullptr,  // Rotate 90 CW
      nullptr,  // Rotate 90 Anti-CW
      BindOperation<&Rotate180>,
      BindOperation<&Twirl>, BindOperation<&Lens>, BindOperation<&Sinedistort>, BindOperation<&Diffuse>,
      BindOperation<&AreaBlur>, BindOperation<&AreaBlur>, BindOperation<&Sharpen>, BindOperation<&MotionBlur>,
      BindOperation<&RadialBlur>, BindOperation<&RadialBlur>, BindOperation<&Contrast>, BindOperation<&LensFlare>,
      BindOperation<&HueSaturation>,
      nullptr,  // Invert
      BindOperation<&ExchangeChannels>, BindOperation<&CutoffChannel>, BindOperation<&RangeChannel>,
      BindOperation<&ChannelToRgb>, BindOperation<&Phong>,
      BindOperation<&Bump>, BindOperation<&Noise>, BindOperation<&MixLayers>, BindOperation<&MultiplyLayers>,
      BindOperation<&MixWithMap>, BindOperation<&MapDistort>,
      nullptr,  // Copy
      BindOperation<&Twist>, BindOperation<&MixChannels>, BindOperation<&MultiplyChannels>, BindOperation<&Brick>,
      BindOperation<&Crystallize>, BindOperation<&Cells>, BindOperation<&Maximum>, BindOperation<&Threshold>,
      BindOperation<&Quantize>,
      nullptr,  // Gamma Curve
      BindOperation<&CopyChannel>, BindOperation<&Rotate>, BindOperation<&Tile>, BindOperation<&Tile>,
      BindOperation<&GaussianBlur>,
      nullptr,  // Import
      BindOperation<&MandelbrotFractal>,
  };
  return kFunctions[id];
}

// The registry's descriptor of operation id with its function replaced by the reference one; id must have one.
inline OperationDescriptor ReferenceDescriptor(uint32_t id) {
  OperationDescriptor descriptor = *FindOperation(id);
  descriptor.function = ReferenceFunction(id);
  return descriptor;
}

}  // namespace ombrel::reference
