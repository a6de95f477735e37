// Generators: patterns written into the target layer, most of them as a grey value through an "Apply to" mask.
//
// Every float expression here is evaluated in single precision, step by step in the order written, unless it names
// double; decimal constants are float. Conversions to integer truncate toward zero. The six generators that draw
// random numbers draw in a fixed order that stored documents depend on: never reorder a draw, never skip one.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/dmath.h"
#include "engine/fine_random.h"
#include "engine/layers.h"
#include "engine/thread_pool.h"
#include "ops/lanes.h"
#include "ops/operations.h"
#include "ops/pixel.h"

namespace ombrel::ops {
namespace {

constexpr float kPi = 3.1415927f;

// The mathematical modulo: the result lies in 0 to n - 1 for every v, negative ones included.
inline int32_t Wrap(int32_t v, int32_t n) {
  if (uint32_t(v) < uint32_t(n)) return v;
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
    if (x >= 0 && y >= 0 && x + size <= width_ && y + size <= height_) {
      for (int32_t by = 0; by < size; ++by) {
        std::fill_n(cells_.begin() + (size_t(y + by) * width_ + x), size, v);
      }
      return;
    }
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

// fmodf(v, 1.0f), exactly: v minus its whole part, which float holds exactly, with the sign of v (also for a zero
// result).
float FractionOf(float v) {
#if defined(__wasm_simd128__)
  // Every float of 2^23 or more in magnitude is whole: its fraction is a zero with its sign, v * 0 (and NaN for an
  // infinity or NaN, as from fmodf). The WebAssembly build's compiler keeps the streak loop in vectors, computing
  // both branches, and it would call fmodf for every lane.
  if (!(std::fabs(v) < 8388608.0f)) return v * 0.0f;
#else
  if (!(std::fabs(v) < 8388608.0f)) return std::fmod(v, 1.0f);  // whole numbers, infinities and NaN
#endif
  return std::copysign(v - float(int32_t(v)), v);
}

// Lens Flare's angular streaks for a row of offsets (dx, dy) from the centre at scaled distances d: value noise over
// the angle, ten lattice cells per radian, sharpened by the fifth power and fading with the distance. streak, dxs
// and dys have count entries; streak is also the scratch of the angles.
void StreakRow(const float* dxs, const float* dys, const float* d, float* streak, uint32_t count) {
  std::vector<float> angle(count), base(count), five(count, 5.0f);
  dmath::atan2f_n(dxs, dys, angle.data(), count);  // dx first
  for (uint32_t i = 0; i < count; ++i) {
    const float a = angle[i] + kPi;
    angle[i] = a;
    const double q = double(a * 10.0f);  // multiplied in float, then widened
    const int32_t n = q >= 0.0 ? int32_t(q) : int32_t(std::floor(q));  // floor, truncation for q >= 0
    const double r1 = StreakLattice(n);
    const double r2 = StreakLattice(n + 1);
    const float noise = float((r2 - r1) * (q - double(n)) + r1);
    const float m = FractionOf(noise + (a / kPi * 17.0f + 1.0f));
    base[i] = std::fabs((m - 0.5f) * 2.0f);
  }
  dmath::powf_n(base.data(), five.data(), streak, count);
  for (uint32_t i = 0; i < count; ++i) {
    // Numerator and denominator in float, their quotient in double, stored as float.
    streak[i] = float(double(streak[i] * 0.1f) / double(d[i] * 0.15f + 1.0f));
  }
}

// Index of the nearest point to a pixel (squared wrapped distance) and that distance. A search over the points in
// order starts from W * H and takes a point only when it is strictly nearer, so the earlier point wins a tie. On
// square layers every point is nearer than W * H; on a layer whose one side is more than 2 + sqrt(3) times the
// other none may be, and then the index is the point count.
struct Nearest {
  size_t index;
  int32_t distance;
};

// Per axis of length L cut into blocks of `block` coordinates: the smallest and largest wrapped distance from each
// coordinate to the coordinates of each block.
struct AxisBlocks {
  AxisBlocks(int32_t length, int32_t block)
      : count((length + block - 1) / block), nearest(size_t(length) * count), farthest(size_t(length) * count) {
    for (int32_t p = 0; p < length; ++p) {
      for (int32_t b = 0; b < count; ++b) {
        int32_t low = length, high = 0;
        for (int32_t q = b * block; q < std::min(length, (b + 1) * block); ++q) {
          const int32_t d = WrappedDistance(p, q, length);
          low = std::min(low, d);
          high = std::max(high, d);
        }
        nearest[size_t(p) * count + b] = low;
        farthest[size_t(p) * count + b] = high;
      }
    }
  }
  int32_t Near(int32_t p, int32_t b) const { return nearest[size_t(p) * count + b]; }
  int32_t Far(int32_t p, int32_t b) const { return farthest[size_t(p) * count + b]; }

  int32_t count;
  std::vector<int32_t> nearest;
  std::vector<int32_t> farthest;
};

// The nearest candidate for each of `columns` pixels of a row, one pixel per lane: candidate c is at squared distance
// dxx[c * columns + i] + dyy[c] from pixel i; searched in order from the distance `start` and taken only when
// strictly nearer. indices[i] is the candidate's point index, or `none`.
template <int N>
OMBREL_KERNEL void NearestLanes(const int32_t* dxx, const int32_t* dyy, const uint32_t* candidates, uint32_t count,
                                uint32_t columns, int32_t start, uint32_t none, int32_t* distances,
                                uint32_t* indices) {
  using I = typename Lanes<N>::I;
  uint32_t i = 0;
  for (; i + N <= columns; i += N) {
    I best = start - I{};
    I index = int32_t(none) - I{};
    for (uint32_t c = 0; c < count; ++c) {
      const I dist = LoadLanes<I>(dxx + size_t(c) * columns + i) + dyy[c];
      const I nearer = dist < best;
      best = nearer ? dist : best;
      index = nearer ? int32_t(candidates[c]) : index;
    }
    StoreLanes(distances + i, best);
    StoreLanes(indices + i, index);
  }
  for (; i < columns; ++i) {
    int32_t best = start;
    uint32_t index = none;
    for (uint32_t c = 0; c < count; ++c) {
      const int32_t dist = dxx[size_t(c) * columns + i] + dyy[c];
      if (dist < best) best = dist, index = candidates[c];
    }
    distances[i] = best;
    indices[i] = index;
  }
}

#if defined(OMBREL_X86)
OMBREL_AVX2 void NearestAvx2(const int32_t* dxx, const int32_t* dyy, const uint32_t* candidates, uint32_t count,
                             uint32_t columns, int32_t start, uint32_t none, int32_t* distances, uint32_t* indices) {
  NearestLanes<8>(dxx, dyy, candidates, count, columns, start, none, distances, indices);
}
#endif

void NearestRow(const int32_t* dxx, const int32_t* dyy, const uint32_t* candidates, uint32_t count, uint32_t columns,
                int32_t start, uint32_t none, int32_t* distances, uint32_t* indices) {
#if defined(OMBREL_X86)
  if (HasAvx2() && columns >= 8) return NearestAvx2(dxx, dyy, candidates, count, columns, start, none, distances, indices);
#endif
  NearestLanes<4>(dxx, dyy, candidates, count, columns, start, none, distances, indices);
}

// Finds the nearest point, as the search over all points in order would, for every pixel, and calls
// writeRow(x, y, columns, indices, distances) for each run of pixels (x + i, y), i below columns, with pixel i's
// nearest point index and distance (as in Nearest) in indices[i] and distances[i] (from several threads, for
// different pixels).
//
// The layer is cut into square blocks of about two points each, and the points are sorted into the blocks. For one
// block of pixels, D is the largest squared distance from some point near it to any pixel of the block, so every
// pixel has a point within D. A point whose smallest squared distance to the block exceeds D is then farther from
// each pixel than that pixel's nearest point, and it can neither be the nearest nor tie with it. The remaining
// candidates are searched in their original order with the same strict comparison, which gives the same point.
template <typename WriteRow>
void ForEachNearestRow(const std::vector<int32_t>& pointX, const std::vector<int32_t>& pointY, int32_t width,
                       int32_t height, WriteRow writeRow) {
  const size_t n = pointX.size();
  int32_t block = 4;
  while (block < 64 && int64_t{block} * 2 * block * 2 * int64_t(n) <= int64_t{width} * height * 2) block *= 2;
  const AxisBlocks xs(width, block), ys(height, block);
  std::vector<std::vector<uint32_t>> buckets(size_t(xs.count) * ys.count);
  for (size_t i = 0; i < n; ++i) {
    buckets[size_t(pointY[i] / block) * xs.count + pointX[i] / block].push_back(uint32_t(i));
  }
  // The smallest wrapped distance from block b to any coordinate of block c, per axis.
  auto blockDistances = [block](const AxisBlocks& axis, int32_t length) {
    std::vector<int32_t> table(size_t(axis.count) * axis.count, length);
    for (int32_t b = 0; b < axis.count; ++b) {
      for (int32_t p = 0; p < length; ++p) {
        int32_t& entry = table[size_t(b) * axis.count + p / block];
        entry = std::min(entry, axis.Near(p, b));
      }
    }
    return table;
  };
  const std::vector<int32_t> blockX = blockDistances(xs, width);
  const std::vector<int32_t> blockY = blockDistances(ys, height);
  const int32_t rings = std::max(xs.count, ys.count);

  ParallelFor(uint32_t(ys.count), 1, [&](uint32_t firstRow, uint32_t endRow) {
    std::vector<uint32_t> candidates;
    std::vector<int32_t> dxx, dyy;
    int32_t distances[64];
    uint32_t indices[64];
    for (int32_t by = int32_t(firstRow); by < int32_t(endRow); ++by) {
      for (int32_t bx = 0; bx < xs.count; ++bx) {
        // D from the points of the first ring of blocks that holds any, and of the ring after it.
        int64_t bound = INT64_MAX;
        int32_t lastRing = rings;
        for (int32_t r = 0; r <= lastRing && r <= rings; ++r) {
          for (int32_t oy = -r; oy <= r; ++oy) {
            for (int32_t ox = -r; ox <= r; ++ox) {
              if (std::max(std::abs(ox), std::abs(oy)) != r) continue;
              const int32_t cx = Wrap(bx + ox, xs.count), cy = Wrap(by + oy, ys.count);
              for (uint32_t i : buckets[size_t(cy) * xs.count + cx]) {
                const int64_t fx = xs.Far(pointX[i], bx), fy = ys.Far(pointY[i], by);
                bound = std::min(bound, fx * fx + fy * fy);
                lastRing = std::min(lastRing, r + 1);
              }
            }
          }
        }
        candidates.clear();
        for (int32_t cy = 0; cy < ys.count; ++cy) {
          const int64_t ny = blockY[size_t(by) * ys.count + cy];
          if (ny * ny > bound) continue;
          for (int32_t cx = 0; cx < xs.count; ++cx) {
            const int64_t nx = blockX[size_t(bx) * xs.count + cx];
            if (nx * nx + ny * ny > bound) continue;
            for (uint32_t i : buckets[size_t(cy) * xs.count + cx]) {
              const int64_t px = xs.Near(pointX[i], bx), py = ys.Near(pointY[i], by);
              if (px * px + py * py <= bound) candidates.push_back(i);
            }
          }
        }
        std::sort(candidates.begin(), candidates.end());
        const size_t count = candidates.size();
        const int32_t x0 = bx * block;
        const uint32_t columns = uint32_t(std::min(width, x0 + block) - x0);
        dxx.resize(count * columns);
        dyy.resize(count);
        for (size_t c = 0; c < count; ++c) {
          for (uint32_t i = 0; i < columns; ++i) {
            const int32_t d = WrappedDistance(x0 + int32_t(i), pointX[candidates[c]], width);
            dxx[c * columns + i] = d * d;
          }
        }
        for (int32_t y = by * block; y < std::min(height, (by + 1) * block); ++y) {
          for (size_t c = 0; c < count; ++c) {
            const int32_t d = WrappedDistance(y, pointY[candidates[c]], height);
            dyy[c] = d * d;
          }
          NearestRow(dxx.data(), dyy.data(), candidates.data(), uint32_t(count), columns, width * height,
                     uint32_t(n), distances, indices);
          writeRow(x0, y, columns, static_cast<const uint32_t*>(indices), static_cast<const int32_t*>(distances));
        }
      }
    }
  });
}

// ForEachNearestRow calling write(x, y, nearest) once per pixel.
template <typename Write>
void ForEachNearest(const std::vector<int32_t>& pointX, const std::vector<int32_t>& pointY, int32_t width,
                    int32_t height, Write write) {
  ForEachNearestRow(pointX, pointY, width, height,
                    [&](int32_t x0, int32_t y, uint32_t columns, const uint32_t* indices, const int32_t* distances) {
                      for (uint32_t i = 0; i < columns; ++i) {
                        write(x0 + int32_t(i), y, Nearest{indices[i], distances[i]});
                      }
                    });
}

}  // namespace

namespace {

// Environment Map with the offsets from the centre multiplied by `scale` into pixels of the document.
void EnvironmentMapWith(uint32_t* pixels, uint32_t width, uint32_t height, int32_t size, uint32_t applyTo,
                        float scale) {
  const float k = float(255 - size) * 10.0f / 255.0f;
  const float centreX = float(width) * 0.5f - 0.5f;  // between the two middle pixels
  const float centreY = float(height) * 0.5f - 0.5f;
  for (uint32_t y = 0; y < height; ++y) {
    const float dy = (float(y) - centreY) * scale;
    for (uint32_t x = 0; x < width; ++x) {
      const float dx = (float(x) - centreX) * scale;
      const float d = std::sqrt(dx * dx + dy * dy);
      const int32_t v = std::max(0, 255 - int32_t(d * k));
      uint32_t& p = pixels[size_t{y} * width + x];
      p = MaskedWrite(p, uint32_t(v), applyTo);
    }
  }
}

// Sineplasma with the offsets given in pixels of the document and multiplied by offsetScale.
void SineplasmaWith(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t xPeriod,
                    int32_t xOffset, int32_t yPeriod, int32_t yOffset, int32_t offsetScale) {
  xOffset *= offsetScale;
  yOffset *= offsetScale;
  const int32_t fx = 1 << (xPeriod - 1);  // whole cycles across the layer
  const int32_t fy = 1 << (yPeriod - 1);
  // s = sinf(float((X Offset + x) * fx) * PI / (W * 0.5)) depends on the column alone.
  std::vector<float> sines(width);
  for (uint32_t x = 0; x < width; ++x) sines[x] = float((xOffset + int32_t(x)) * fx) * kPi / (float(width) * 0.5f);
  dmath::sinf_n(sines.data(), sines.data(), width);
  for (uint32_t y = 0; y < height; ++y) {
    // c = cosf(float((Y Offset + y) * fy) * PI / (H * 0.5)) * 127.5
    const float c = dmath::cosf(float((yOffset + int32_t(y)) * fy) * kPi / (float(height) * 0.5f)) * 127.5f;
    uint32_t* row = pixels + size_t{y} * width;
    uint32_t x = 0;
#if defined(__wasm_simd128__)
    // The WebAssembly build's compiler converts the blend to a whole number lane by lane (its vector conversion
    // from double saturates). There 4 pixels a step: the blend, which lies in [0, 255], is truncated as a double and
    // added to 2^52, which leaves the whole number in the low word of the sum.
    {
      using L = Lanes<4>;
      typedef double D2 __attribute__((vector_size(16)));
      typedef double D4 __attribute__((vector_size(32)));
      constexpr double kTwo52 = 4503599627370496.0;
      for (; x + 4 <= width; x += 4) {
        const D4 blend = (Convert<D4>(LoadLanes<L::F>(sines.data() + x)) * 127.5 + double(c)) * 0.5 + 127.5;
        const D2 low = __builtin_wasm_trunc_f64x2(__builtin_shufflevector(blend, blend, 0, 1)) + kTwo52;
        const D2 high = __builtin_wasm_trunc_f64x2(__builtin_shufflevector(blend, blend, 2, 3)) + kTwo52;
        const L::U v = __builtin_shufflevector(reinterpret_cast<L::U>(low), reinterpret_cast<L::U>(high), 0, 2, 4, 6);
        const L::U p = LoadLanes<L::U>(row + x);
        StoreLanes(row + x, (p & ~applyTo) | ((v * 0x01010101u) & applyTo));
      }
    }
#endif
    for (; x < width; ++x) {
      // The blend is the one step in double: trunc((s * 127.5 + c) * 0.5 + 127.5).
      const int32_t v = int32_t((double(sines[x]) * 127.5 + double(c)) * 0.5 + 127.5);
      row[x] = MaskedWrite(row[x], uint32_t(v), applyTo);
    }
  }
}

}  // namespace

void EnvironmentMap(uint32_t* pixels, uint32_t width, uint32_t height, int32_t size, uint32_t applyTo) {
  // scale = 256 / min(W, H), an unsigned integer division.
  EnvironmentMapWith(pixels, width, height, size, applyTo, float(256u / std::min(width, height)));
}

// Scaled: the distances are measured in pixels of the document, 1 / s of a pixel of the layer.
void EnvironmentMapScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t size, uint32_t applyTo) {
  EnvironmentMapWith(pixels, width, height, size, applyTo, 1.0f / float(ScaleOf(width)));
}

void Sineplasma(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t xPeriod,
                int32_t xOffset, int32_t yPeriod, int32_t yOffset) {
  SineplasmaWith(pixels, width, height, applyTo, xPeriod, xOffset, yPeriod, yOffset, 1);
}

// Scaled: the offsets are whole pixels of the document, s pixels of the layer.
void SineplasmaScaled(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t xPeriod,
                      int32_t xOffset, int32_t yPeriod, int32_t yOffset) {
  SineplasmaWith(pixels, width, height, applyTo, xPeriod, xOffset, yPeriod, yOffset, int32_t(ScaleOf(width)));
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

namespace {

// Fractalplasma whose levels with a step below `fineBelow` take their random values from `fine` instead of the
// state (none do when fineBelow is 0). A fine value is drawn for the point the square sets, with k telling the
// level and the pass apart.
void FractalplasmaWith(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t grain,
                       int32_t decrease, RandomState* random, int32_t fineBelow, const FineRandom& fine) {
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
  uint32_t level = 0;
  for (int32_t s = wd / 2; s > 1; s /= 2, ++level) {
    const int32_t h = s / 2;
    const bool isFine = s < fineBelow;
    auto draw = [&](int32_t x, int32_t y, uint32_t pass) {
      return isFine ? fine.Draw(uint32_t(x), uint32_t(y), 3 * level + pass) : NextRandom(random);
    };
    for (int32_t y = 0; y < ht; y += s) {  // centres
      for (int32_t x = 0; x < wd; x += s) {
        const uint32_t r = draw(x + h, y + h, 0) & 0xFFu;
        grid.At(x + h, y + h) = CombinePlasma(r, g, w, at(x, y), at(x + s, y), at(x, y + s), at(x + s, y + s));
      }
    }
    for (int32_t y = 0; y < ht; y += s) {  // left edges: this pass takes the draw modulo 255
      for (int32_t x = 0; x < wd; x += s) {
        const uint32_t r = draw(x, y + h, 1) % 255u;
        grid.At(x, y + h) = CombinePlasma(r, g, w, at(x + h, y + h), at(x - h, y + h), at(x, y + s), at(x, y));
      }
    }
    for (int32_t y = 0; y < ht; y += s) {  // top edges
      for (int32_t x = 0; x < wd; x += s) {
        const uint32_t r = draw(x + h, y, 2) & 0xFFu;
        grid.At(x + h, y) = CombinePlasma(r, g, w, at(x + s, y), at(x + h, y + h), at(x + h, y - h), at(x, y));
      }
    }
    g = g * dec;
    w = 1.0f - g;
  }
  grid.WriteTo(pixels, applyTo);
}

}  // namespace

void Fractalplasma(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t grain,
                   int32_t decrease, RandomState* random) {
  FractalplasmaWith(pixels, width, height, applyTo, grain, decrease, random, 0, FineRandom(0));
}

// Scaled: the levels of the document (steps from W / 2 down to 2s, the same squares in the same order) draw from
// the state; the levels below, steps s down to 2, subdivide further with fine draws, their random share still
// shrinking by Decrease from level to level.
void FractalplasmaScaled(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t grain,
                         int32_t decrease, RandomState* random) {
  const FineRandom fine(*random);
  FractalplasmaWith(pixels, width, height, applyTo, grain, decrease, random, 2 * int32_t(ScaleOf(width)), fine);
}

namespace {

#if defined(__wasm_simd128__)
// float(double(v) * f) in every lane. The WebAssembly build's compiler widens and narrows vectors lane by lane; here
// the two halves go through the instructions that convert two lanes at once.
OMBREL_KERNEL Lanes<4>::F TimesInDouble(Lanes<4>::F v, double f) {
  const v128_t low = wasm_f64x2_mul(wasm_f64x2_promote_low_f32x4(v128_t(v)), wasm_f64x2_splat(f));
  const v128_t high = wasm_f64x2_mul(
      wasm_f64x2_promote_low_f32x4(wasm_i64x2_shuffle(v128_t(v), v128_t(v), 1, 0)), wasm_f64x2_splat(f));
  return Lanes<4>::F(wasm_i64x2_shuffle(wasm_f32x4_demote_f64x2_zero(low), wasm_f32x4_demote_f64x2_zero(high), 0, 2));
}

// LensFlareWith's pixels of a row (below), 4 a step, with the same arithmetic in every lane, for the WebAssembly
// build, whose compiler leaves that loop scalar. Returns how many pixels it wrote: all but the last width % 4.
uint32_t FlareLanes(uint32_t* row, const float* ds, const float* gaussRow, const float* linearRow,
                    const float* streaks, uint32_t width, float mx, float rs, float rw, bool ring) {
  using F = Lanes<4>::F;
  using I = Lanes<4>::I;
  using U = Lanes<4>::U;
  const float inner = rs - rw;
  const float outer = rw + rs;
  const float keep = 1.0f - mx;
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const F d = LoadLanes<F>(ds + x);
    const F u = LoadLanes<F>(gaussRow + x) * mx * 2.0f;
    const F lf = LoadLanes<F>(linearRow + x) * keep;
    const F bigY = lf + u;
    const F bigX = lf * 0.4f + u;
    F ringR = {}, ringG = {}, ringB = {};
    const I within = (d >= inner) & (d <= outer);
    if (ring && AnyLane<4>(within)) {  // the ring is a narrow band: most steps have none of it
      const F t = F(wasm_f32x4_abs(v128_t(d - rs))) / rw;
      const F bump = F(I((1.0f - (3.0f - 2.0f * t) * t * t) * 0.5f) & within);
      ringR = TimesInDouble(bump, 80.0 / 255.0);
      ringG = TimesInDouble(bump, 20.0 / 255.0);
      ringB = TimesInDouble(bump, 10.0 / 255.0);
    }
    const F streak = LoadLanes<F>(streaks + x);
    // The sums are at least 0 and far below 2^22.
    const I red = __builtin_elementwise_min(TruncateSmall((ringR + bigY + streak) * 255.0f), I{} + 255);
    const I green = __builtin_elementwise_min(TruncateSmall((ringG + bigX + streak) * 255.0f), I{} + 255);
    const I blue = __builtin_elementwise_min(TruncateSmall((ringB + u + streak) * 255.0f), I{} + 255);
    StoreLanes(row + x, 0xFF000000u | U(red) << 16 | U(green) << 8 | U(blue));
  }
  return x;
}
#endif

// Lens Flare with the offsets from the centre multiplied by (sx, sy) into pixels of the document.
//
// When the offsets are whole numbers (wholeOffsets), d depends only on the whole number dx * dx + dy * dy: the two
// glow exponentials are taken once for each such number that occurs. Otherwise they are taken per pixel. Rows run
// in bands.
void LensFlareWith(uint32_t* pixels, uint32_t width, uint32_t height, int32_t linear, int32_t gauss, int32_t mix,
                   int32_t ringSize, int32_t ringWidth, float sx, float sy, bool wholeOffsets) {
  const float lin = float(linear) * 0.01f;
  const float gau = float(gauss) * 0.001f;
  const float mx = float(mix) * 0.01f;
  const float rs = float(ringSize);
  const float rw = float(ringWidth) * 0.1f;
  const float inner = rs - rw;
  const float outer = rw + rs;
  const float cx = float(width >> 1);
  const float cy = float(height >> 1);
  auto offsetX = [&](uint32_t x) { return (float(x) - cx) * sx; };
  auto offsetY = [&](uint32_t y) { return (cy - float(y)) * sy; };

  // The glow's exponentials by squared distance: e^-(d * d * gau) and e^-(d * lin), for every square sum that
  // occurs. |dx| and |dy| are at most 256, so their squares and the sums are whole numbers, exact in float: a
  // pixel's sum is its column's square plus its row's.
  std::vector<uint32_t> columnSquares(wholeOffsets ? width : 0), rowSquares(wholeOffsets ? height : 0);
  for (uint32_t x = 0; x < columnSquares.size(); ++x) columnSquares[x] = uint32_t(offsetX(x) * offsetX(x));
  for (uint32_t y = 0; y < rowSquares.size(); ++y) rowSquares[y] = uint32_t(offsetY(y) * offsetY(y));
  // The sums that occur, from each distinct column square and row square once.
  auto distinct = [](std::vector<uint32_t> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
  };
  const std::vector<uint32_t> columnValues = distinct(columnSquares), rowValues = distinct(rowSquares);
  const size_t sums = wholeOffsets ? size_t{columnValues.back()} + rowValues.back() + 1 : 0;
  std::vector<uint8_t> occurs(sums, 0);
  for (const uint32_t b : rowValues) {
    for (const uint32_t a : columnValues) occurs[a + b] = 1;
  }
  std::vector<uint32_t> index;
  for (size_t q = 0; q < sums; ++q) {
    if (occurs[q]) index.push_back(uint32_t(q));
  }
  std::vector<float> gaussArgument(index.size()), linearArgument(index.size());
  for (size_t i = 0; i < index.size(); ++i) {
    const float d = std::sqrt(float(index[i])) * 0.2f;
    gaussArgument[i] = -(d * d * gau);
    linearArgument[i] = -(d * lin);
  }
  dmath::expf_n(gaussArgument.data(), gaussArgument.data(), gaussArgument.size());
  dmath::expf_n(linearArgument.data(), linearArgument.data(), linearArgument.size());
  std::vector<float> gaussGlow(sums), linearGlow(sums);
  for (size_t i = 0; i < index.size(); ++i) {
    gaussGlow[index[i]] = gaussArgument[i];
    linearGlow[index[i]] = linearArgument[i];
  }

  ParallelFor(height, RowGrain(width, 60), [&](uint32_t begin, uint32_t end) {
    std::vector<float> dxs(width), dys(width), ds(width), streaks(width), gaussRow(width), linearRow(width);
    for (uint32_t y = begin; y < end; ++y) {
      const float dy = offsetY(y);
      for (uint32_t x = 0; x < width; ++x) {
        const float dx = offsetX(x);
        dxs[x] = dx;
        dys[x] = dy;
        ds[x] = std::sqrt(dx * dx + dy * dy) * 0.2f;
      }
      StreakRow(dxs.data(), dys.data(), ds.data(), streaks.data(), width);
      for (uint32_t x = 0; x < width; ++x) {
        if (wholeOffsets) {
          const size_t q = columnSquares[x] + rowSquares[y];
          gaussRow[x] = gaussGlow[q];
          linearRow[x] = linearGlow[q];
        } else {
          const float d = ds[x];
          gaussRow[x] = -(d * d * gau);
          linearRow[x] = -(d * lin);
        }
      }
      if (!wholeOffsets) {
        dmath::expf_n(gaussRow.data(), gaussRow.data(), width);
        dmath::expf_n(linearRow.data(), linearRow.data(), width);
      }
      uint32_t x = 0;
#if defined(__wasm_simd128__)
      x = FlareLanes(pixels + size_t{y} * width, ds.data(), gaussRow.data(), linearRow.data(), streaks.data(), width,
                     mx, rs, rw, ringWidth != 0);
#endif
      for (; x < width; ++x) {
        const float d = ds[x];

        // Glow: a Gaussian core U and a linear falloff Lf.
        const float u = gaussRow[x] * mx * 2.0f;
        const float lf = linearRow[x] * (1.0f - mx);
        const float bigY = lf + u;
        const float bigX = lf * 0.4f + u;

        // Ring: a smoothstep bump of half-width rw around rs. A ring of width 0 adds nothing (|d - rs| / rw would
        // be 0 / 0 where d equals rs).
        float ring = 0.0f;
        if (ringWidth != 0 && d >= inner && d <= outer) {
          const float t = std::fabs(d - rs) / rw;
          ring = (1.0f - (3.0f - 2.0f * t) * t * t) * 0.5f;
        }

        const float streak = streaks[x];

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
  });
}

}  // namespace

void LensFlare(uint32_t* pixels, uint32_t width, uint32_t height, int32_t linear, int32_t gauss, int32_t mix,
               int32_t ringSize, int32_t ringWidth) {
  // sx = 256 / W and sy = 256 / H, unsigned integer divisions: whole numbers.
  LensFlareWith(pixels, width, height, linear, gauss, mix, ringSize, ringWidth, float(256u / width),
                float(256u / height), true);
}

// Scaled: the distances are measured in pixels of the document, 1 / s of a pixel of the layer, so the glow, the
// ring and the streaks keep their size on the layer.
void LensFlareScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t linear, int32_t gauss, int32_t mix,
                     int32_t ringSize, int32_t ringWidth) {
  const float unit = 1.0f / float(ScaleOf(width));
  LensFlareWith(pixels, width, height, linear, gauss, mix, ringSize, ringWidth, unit, unit, false);
}

void Noise(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amount, int32_t turbulence,
           RandomState* random) {
  if (turbulence == 0) return;
  // count = (W * ((W * Amount) / 256)) / 256, signed, rounding toward zero: exactly Amount points on 256 columns.
  const int32_t w = int32_t(width);
  const int32_t count = (w * ((w * amount) / 256)) / 256;
  const DrawModulus column(width), row(height), spread(uint32_t(std::abs(turbulence)));
  for (int32_t i = 0; i < count; ++i) {
    // Three draws per point, in this order: column, row, offset.
    const uint32_t x = column(NextRandom(random));
    const uint32_t y = row(NextRandom(random));
    int32_t o = int32_t(spread(NextRandom(random)));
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

namespace {

// Adds o to the red, green and blue bytes of a pixel, each clamped to 0-255; alpha stays.
uint32_t AddToColours(uint32_t p, int32_t o) {
  uint32_t result = p & 0xFF000000u;
  for (uint32_t shift : {16u, 8u, 0u}) {
    const int32_t c = std::clamp(int32_t((p >> shift) & 0xFFu) + o, 0, 255);
    result |= uint32_t(c) << shift;
  }
  return result;
}

}  // namespace

// Scaled: the document's points, drawn from the state exactly as the document draws them, give each pixel of the
// document its sum of offsets; the layer takes that field enlarged bilinearly (wrapping, the document's pixel
// centres on its own), so the document's speckle stays where it was as soft spots. On top, the grain at the
// layer's own pixel size: as many points per pixel as the document has (Amount * s * s), each with three quarters
// of an offset drawn as the document draws one, from fine draws (column, row, offset for point i). The two add up
// to about the document's strength per pixel; the grain alone keeps three quarters of its step between
// neighbours. A column or a row of the layer may need more than the 15 bits of a draw: they take the hash's 32.
void NoiseScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amount, int32_t turbulence,
                 RandomState* random) {
  if (turbulence == 0) return;
  const int32_t documentCount = (256 * ((256 * amount) / 256)) / 256;
  if (documentCount <= 0) return;
  const FineRandom fine(*random);
  const DrawModulus spread(uint32_t(std::abs(turbulence)));
  const int32_t sign = turbulence < 0 ? -1 : 1;

  std::vector<int32_t> field(kLayerPixels, 0);
  for (int32_t i = 0; i < documentCount; ++i) {
    const uint32_t x = NextRandom(random) & 255u;
    const uint32_t y = NextRandom(random) & 255u;
    field[y * 256 + x] += sign * int32_t(spread(NextRandom(random)));
  }
  const uint32_t scale = ScaleOf(width);
  // Along each axis, layer pixel p lies at (p + 0.5) / s - 0.5 in the document: between document pixels
  // first[p] and first[p] + 1 (wrapping), the fraction across[p] of the way.
  std::vector<uint32_t> first(width);
  std::vector<float> across(width);
  for (uint32_t p = 0; p < width; ++p) {
    const float u = (float(p) + 0.5f) / float(scale) - 0.5f;
    const float base = std::floor(u);
    first[p] = uint32_t(int32_t(base)) & 255u;
    across[p] = u - base;
  }
  ParallelFor(height, RowGrain(width, 8), [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      const int32_t* top = &field[first[y] * 256];
      const int32_t* bottom = &field[((first[y] + 1) & 255u) * 256];
      const float down = across[y];
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t x0 = first[x], x1 = (x0 + 1) & 255u;
        const float t = across[x];
        const float upper = float(top[x0]) * (1.0f - t) + float(top[x1]) * t;
        const float lower = float(bottom[x0]) * (1.0f - t) + float(bottom[x1]) * t;
        const float v = upper * (1.0f - down) + lower * down;
        const int32_t o = int32_t(std::floor(v + 0.5f));
        if (o != 0) {
          uint32_t& p = pixels[size_t{y} * width + x];
          p = AddToColours(p, o);
        }
      }
    }
  });

  // The grain's points fall into bands of 8 rows of the document, each band with its share of them, so that bands
  // run on several threads (a pixel may take several points, and their order in a band is fixed).
  const uint64_t count = uint64_t(documentCount) * scale * scale;
  constexpr uint32_t kBands = 32;
  const uint32_t bandRows = height / kBands;
  const Modulus column(width), row(bandRows);
  ParallelFor(kBands, 1, [&](uint32_t begin, uint32_t end) {
    for (uint32_t band = begin; band < end; ++band) {
      const uint64_t first = count * band / kBands, last = count * (band + 1) / kBands;
      for (uint64_t i = first; i < last; ++i) {
        const uint32_t lo = uint32_t(i), hi = uint32_t(i >> 32) | band << 16;
        const uint32_t x = column(fine.Bits(lo, hi, 0));
        const uint32_t y = band * bandRows + row(fine.Bits(lo, hi, 1));
        const int32_t o = sign * int32_t(spread(fine.Draw(lo, hi, 2)) * 3 / 4);
        uint32_t& p = pixels[size_t{y} * width + x];
        p = AddToColours(p, o);
      }
    }
  });
}

namespace {

// The brick wall with the edge grain's draws from grain(x, y, k), k = 0 for the vertical term and 1 for the
// horizontal one, called in that order for each pixel in turn when Edge Grain is not 0.
template <typename Grain>
void BrickWith(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t horizontal,
               int32_t vertical, int32_t spacing, int32_t edgeGrain, int32_t shift, Grain grainDraw) {
  const float bh = float(height) / float(vertical);  // brick height
  const float bw = float(width) / float(horizontal);  // brick width
  // K = 255 / (bh / (float((100 - Spacing) & 0xFF) * 0.1)), one bevel slope for both directions. Spacing 100 makes
  // the divisor 0 and K 0 (255 / infinity), written out so that no division by zero happens.
  const float joint = float((100 - spacing) & 0xFF) * 0.1f;
  const float k = joint == 0.0f ? 0.0f : 255.0f / (bh / joint);
  const float sh = float((256 - shift) & 0xFF);
  const float shiftStep = 1.0f / 256.0f;

  const DrawModulus modulus(uint32_t(edgeGrain == 0 ? 1 : edgeGrain));
  // The horizontal bevel depends on the column and on whether the brick row is even (shifted) or odd.
  std::vector<float> across[2];
  for (int parity = 0; parity < 2; ++parity) {
    across[parity].resize(width);
    for (uint32_t x = 0; x < width; ++x) {
      float fx = float(x) + bw * 0.5f;
      if (parity == 0) fx = fx + sh * bw * shiftStep;
      across[parity][x] = std::fabs(std::fmod(fx, bw) - bw * 0.5f) * k;
    }
  }
  for (uint32_t y = 0; y < height; ++y) {
    const int32_t row = int32_t(float(y) / bh);
    // Distance from the nearest horizontal joint, scaled.
    const float ey = std::fabs(std::fmod(float(y) + bh * 0.5f, bh) - bh * 0.5f) * k;
    const float* vxs = across[row % 2 == 0 ? 0 : 1].data();
    for (uint32_t x = 0; x < width; ++x) {
      // With Edge Grain two draws per pixel: the vertical term's first, then the horizontal one's.
      float vy = ey;
      if (edgeGrain != 0) vy = ey + float(modulus(grainDraw(x, y, 0)));
      vy = std::min(vy, 255.0f);
      float vx = vxs[x];
      if (edgeGrain != 0) vx = vx + float(modulus(grainDraw(x, y, 1)));
      vx = std::min(vx, 255.0f);
      const int32_t v = int32_t(vx * vy * shiftStep);
      uint32_t& p = pixels[size_t{y} * width + x];
      p = MaskedWrite(p, uint32_t(v), applyTo);
    }
  }
}

}  // namespace

void Brick(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t horizontal, int32_t vertical,
           int32_t spacing, int32_t edgeGrain, int32_t shift, RandomState* random) {
  BrickWith(pixels, width, height, applyTo, horizontal, vertical, spacing, edgeGrain, shift,
            [random](uint32_t, uint32_t, uint32_t) { return NextRandom(random); });
}

// Scaled: the bricks and their bevels are fractions of the layer already; the edge grain is a fine draw per pixel
// of the layer, and the state skips the two draws per pixel of the document.
void BrickScaled(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t horizontal,
                 int32_t vertical, int32_t spacing, int32_t edgeGrain, int32_t shift, RandomState* random) {
  const FineRandom fine(*random);
  if (edgeGrain != 0) SkipRandom(random, 2u * kLayerPixels);
  BrickWith(pixels, width, height, applyTo, horizontal, vertical, spacing, edgeGrain, shift,
            [&fine](uint32_t x, uint32_t y, uint32_t k) { return fine.Draw(x, y, k); });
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
  ForEachNearest(cx, cy, w, h, [&](int32_t x, int32_t y, Nearest nearest) {
    if (nearest.index < n) pixels[size_t(y) * width + size_t(x)] = colour[nearest.index];  // else unchanged
  });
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
  ForEachNearestRow(px, py, w, h, [&](int32_t x0, int32_t y, uint32_t columns, const uint32_t* indices,
                                      const int32_t* distances) {
    uint32_t* row = pixels + size_t(y) * width + size_t(x0);
    uint32_t i = 0;
#if defined(__wasm_simd128__)
    // 4 pixels a step: the browser converts a float to a whole number with a test and a branch around it. t * g
    // is at most f * ((W / 2)^2 + (H / 2)^2) * g <= 16384, so TruncateSmall takes it.
    using F = Lanes<4>::F;
    using I = Lanes<4>::I;
    using U = Lanes<4>::U;
    for (; i + 4 <= columns; i += 4) {
      const I nearer = LoadLanes<U>(indices + i) < uint32_t(count);
      const F t = F(I(Convert<F>(LoadLanes<I>(distances + i)) * f) & nearer);
      const U v = U(__builtin_elementwise_min(TruncateSmall(t * g), I{} + 255));
      StoreLanes(row + i, (LoadLanes<U>(row + i) & ~applyTo) | ((v * 0x01010101u) & applyTo));
    }
#endif
    for (; i < columns; ++i) {
      // t = float(dist) * f for the nearest point (0 if none is nearer than W * H); v = min(255, trunc(t * g)).
      const float t = indices[i] < count ? float(distances[i]) * f : 0.0f;
      const int32_t v = std::min(255, int32_t(t * g));
      row[i] = MaskedWrite(row[i], uint32_t(v), applyTo);
    }
  });
}

namespace {

// Escape counts of one row of Mandelbrot points, one point per lane: zi = zi * zr * 2 + ci and
// zr = zr * zr - zi_old * zi_old + cr in float, the count k of the step at which zr * zr + zi * zi > 4, or 0 when
// no step up to k = 254 escapes. A lane that has escaped keeps its count while the others go on. Four vectors of
// points advance together, since each step waits for the previous one.
template <int N>
struct EscapeState {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  F c, zr, zi;
  I value, running;

  OMBREL_KERNEL void Start(const float* cr, uint32_t x, uint32_t width) {
    EachLane<N>([&](int k) OMBREL_LANE { c[k] = cr[x + k < width ? x + k : width - 1]; });
    zr = F{};
    zi = F{};
    value = I{};
    running = value == 0;  // every lane set
  }
  OMBREL_KERNEL void Step(float ci, int32_t k) {
    const F nextZi = zi * zr * 2.0f + ci;
    zr = zr * zr - zi * zi + c;
    zi = nextZi;
    const I escaped = (zr * zr + zi * zi > 4.0f) & running;
    value = escaped != 0 ? k : value;
    running &= ~escaped;
  }
  OMBREL_KERNEL void Store(uint32_t* counts, uint32_t x, uint32_t width) const {
    EachLane<N>([&](int k) OMBREL_LANE {
      if (x + k < width) counts[x + k] = static_cast<uint32_t>(value[k]);
    });
  }
};

template <int N>
OMBREL_KERNEL void EscapeLanes(const float* cr, float ci, uint32_t* counts, uint32_t width) {
  EscapeState<N> a, b, c, d;
  for (uint32_t x = 0; x < width; x += 4 * N) {
    a.Start(cr, x, width);
    b.Start(cr, x + N, width);
    c.Start(cr, x + 2 * N, width);
    d.Start(cr, x + 3 * N, width);
    for (int32_t k = 0; k < 255; ++k) {
      a.Step(ci, k);
      b.Step(ci, k);
      c.Step(ci, k);
      d.Step(ci, k);
      if ((k & 7) == 7) {
        const auto running = a.running | b.running | c.running | d.running;
        if (!AnyLane<N>(running)) break;
      }
    }
    a.Store(counts, x, width);
    b.Store(counts, x + N, width);
    c.Store(counts, x + 2 * N, width);
    d.Store(counts, x + 3 * N, width);
  }
}

#if defined(OMBREL_X86)
OMBREL_AVX2 void EscapeAvx2(const float* cr, float ci, uint32_t* counts, uint32_t width) {
  EscapeLanes<8>(cr, ci, counts, width);
}
#endif

#if defined(__wasm_simd128__)
// EscapeLanes for the WebAssembly build. There the browser has 15 vector registers for the 20 vectors of four
// EscapeStates, and keeps the rest in memory, storing and loading them at every step. So each of the four groups of
// 4 points carries t = zi * zr and d = zr * zr - zi * zi of the last step instead of zr and zi: the next step needs
// nothing else (zi = t * 2 + ci, zr = d + c), and the squares it takes of its new values give both its escape test
// and its own d, where EscapeState squares each value twice (the same products). The count is the number of steps
// after which a lane was still inside: k for a lane that escapes at step k, 255 for one that never does (whose value
// is 0). The steps run in blocks of three, every group's step beside the others', and every third block begins with
// a test for running lanes (a test at the end of each block, before the loop's jump back, takes the browser about a
// tenth longer).
void EscapeLanesWasm(const float* cr, float ci, uint32_t* counts, uint32_t width) {
  using F = Lanes<4>::F;
  using I = Lanes<4>::I;
  constexpr int kGroups = 4;
  for (uint32_t x = 0; x < width; x += 4 * kGroups) {
    F c[kGroups], t[kGroups], d[kGroups];
    I count[kGroups], running[kGroups];
    for (int g = 0; g < kGroups; ++g) {
      EachLane<4>([&](int k) OMBREL_LANE { c[g][k] = cr[std::min(x + 4 * g + k, width - 1)]; });
      t[g] = d[g] = F{};
      count[g] = I{};
      running[g] = count[g] == 0;  // every lane set
    }
#pragma nounroll
    for (int32_t block = 0; block < 255 / 3; ++block) {
      if (block % 3 == 0 && block > 0) {  // every 9 steps
        I any = running[0];
        for (int g = 1; g < kGroups; ++g) any |= running[g];
        if (!AnyLane<4>(any)) break;
      }
      for (int32_t step = 0; step < 3; ++step) {
        for (int g = 0; g < kGroups; ++g) {
          const F zi = (t[g] + t[g]) + ci;  // zi * zr * 2 + ci: the doubling is exact either way
          const F zr = d[g] + c[g];
          const F zr2 = zr * zr;
          const F zi2 = zi * zi;
          d[g] = zr2 - zi2;
          t[g] = zi * zr;
          // Inside while zr2 + zi2 <= 4, whose bits are 0x40800000. A running lane had |zr| and |zi| at most 2
          // before this step, so the sum is finite and not negative, and its bits compare as whole numbers. The
          // running mask AND that mask is their signed maximum, one instruction (the compiler would turn the AND of
          // the running mask with a complement into a select, three instructions in the browser).
          const I inside = I(zr2 + zi2) < 0x40800001;
          running[g] = __builtin_elementwise_max(running[g], inside);
          count[g] -= running[g];
        }
      }
    }
    for (int g = 0; g < kGroups; ++g) {
      const I value = running[g] != 0 ? 0 : count[g];
      EachLane<4>([&](int k) OMBREL_LANE {
        if (x + 4 * g + k < width) counts[x + 4 * g + k] = static_cast<uint32_t>(value[k]);
      });
    }
  }
}
#endif

void EscapeRow(const float* cr, float ci, uint32_t* counts, uint32_t width) {
#if defined(__wasm_simd128__)
  return EscapeLanesWasm(cr, ci, counts, width);
#endif
#if defined(OMBREL_X86)
  if (HasAvx2()) return EscapeAvx2(cr, ci, counts, width);
#endif
  EscapeLanes<4>(cr, ci, counts, width);
}

}  // namespace

void MandelbrotFractal(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t zoom,
                       int32_t positionX, int32_t positionY) {
  const float z = float(zoom);
  const float g = 1.0f / (z * 0.0001f * z + 1.0f);  // the view's half-extent
  const float ox = float(positionX) * 0.00002f;
  const float oy = float(positionY) * 0.00002f;
  std::vector<float> cr(width);
  for (uint32_t x = 0; x < width; ++x) cr[x] = (float(x) * 2.0f / float(width) - 1.0f) * g + ox;
  ParallelFor(height, 1, [&](uint32_t begin, uint32_t end) {
    std::vector<uint32_t> counts(width);
    for (uint32_t y = begin; y < end; ++y) {
      const float ci = (float(y) * 2.0f / float(height) - 1.0f) * g + oy;  // float division, not integer
      EscapeRow(cr.data(), ci, counts.data(), width);
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t& p = pixels[size_t{y} * width + x];
        p = MaskedWrite(p, counts[x], applyTo);
      }
    }
  });
}

}  // namespace ombrel::ops
