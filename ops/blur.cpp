// Blur and sharpen: box blur (Area Blur, and Blur as its radius-1 case), Sharpen, Motion Blur, Radial and Zoom Blur,
// Maximum and Gaussian Blur.
//
// Every operation reads a full copy of the layer (or a scratch layer) and never a pixel it has already written, wraps
// at the edges so that tiling textures stay tiling, and treats alpha like the three colour channels. Motion, Radial
// and Zoom Blur, Sharpen and Maximum scale their reach with W / 256, so the 64 x 64 preview looks like a reduced
// document. All buffers are allocated per call; nothing survives a call (the live preview runs two at once).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dmath.h"
#include "engine/thread_pool.h"
#include "ops/lanes.h"
#include "ops/operations.h"
#include "ops/pixel.h"
#include "ops/sampler.h"

namespace ombrel::ops {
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

// The four byte sums of up to 257 pixels, two to a word: 257 * 255 fits the 16 bits each sum has.
struct ByteSums {
  uint32_t even = 0;  // bytes 0 and 2 (blue, red) in bits 0-15 and 16-31
  uint32_t odd = 0;   // bytes 1 and 3 (green, alpha)
  void Add(uint32_t pixel) {
    even += pixel & 0x00FF00FFu;
    odd += (pixel >> 8) & 0x00FF00FFu;
  }
};
constexpr uint32_t kMaxByteSums = 257;

// Each byte of the sums divided by n.
inline uint32_t PackAverage(const ByteSums& sums, const SmallDivider& divide) {
  return divide(sums.even & 0xFFFFu) | divide(sums.odd & 0xFFFFu) << 8 | divide(sums.even >> 16) << 16 |
         divide(sums.odd >> 16) << 24;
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

// Per byte of a row: clamp(m + trunc(float(old - m) * g), 0, 255) with m the byte of the mean.
template <int N>
OMBREL_KERNEL void UnsharpLanes(const uint32_t* old, const uint32_t* means, float g, uint32_t* out, uint32_t count) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  using U = typename Lanes<N>::U;
  uint32_t x = 0;
  for (; x + N <= count; x += N) {
    const U o = LoadLanes<U>(old + x);
    const U m = LoadLanes<U>(means + x);
    U result = {};
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      const I mean = Convert<I>((m >> shift) & 0xFFu);
      const I delta = Convert<I>((o >> shift) & 0xFFu) - mean;
      I v = mean + Convert<I>(Convert<F>(delta) * g);
      v = v < 0 ? 0 : v;
      v = v > 255 ? 255 : v;
      result |= Convert<U>(v) << shift;
    }
    StoreLanes(out + x, result);
  }
  for (; x < count; ++x) {
    uint32_t result = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      const int32_t mean = static_cast<int32_t>((means[x] >> shift) & 0xFFu);
      const int32_t delta = static_cast<int32_t>((old[x] >> shift) & 0xFFu) - mean;
      const int32_t v = mean + static_cast<int32_t>(static_cast<float>(delta) * g);
      result |= static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)) << shift;
    }
    out[x] = result;
  }
}

#if defined(OMBREL_X86)
OMBREL_AVX2 void UnsharpAvx2(const uint32_t* old, const uint32_t* means, float g, uint32_t* out, uint32_t count) {
  UnsharpLanes<8>(old, means, g, out, count);
}
#endif

void UnsharpRow(const uint32_t* old, const uint32_t* means, float g, uint32_t* out, uint32_t count) {
#if defined(OMBREL_X86)
  if (HasAvx2()) return UnsharpAvx2(old, means, g, out, count);
#endif
  UnsharpLanes<4>(old, means, g, out, count);
}

// Area Blur beyond 257 samples per pixel (a radius above 30): four sums of 32 bits per pixel.
void AreaBlurWide(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t r, uint32_t step, uint32_t taps) {
  const uint32_t n = taps * taps;
  const Layer copy = CopyOf(pixels, width, height);
  std::vector<uint32_t> columnSums(static_cast<size_t>(width) * 4);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(columnSums.begin(), columnSums.end(), 0u);
    for (uint32_t t = 0; t < taps; ++t) {
      const uint32_t* row = &copy[static_cast<size_t>((y - r + t * step + height) % height) * width];
      for (uint32_t x = 0; x < width; ++x) AddBytes(&columnSums[4 * x], row[x]);
    }
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t sums[4] = {0, 0, 0, 0};
      for (uint32_t t = 0; t < taps; ++t) {
        const uint32_t sx = (x - r + t * step + width) % width;
        for (int k = 0; k < 4; ++k) sums[k] += columnSums[4 * sx + k];
      }
      uint32_t bytes[4];
      for (int k = 0; k < 4; ++k) bytes[k] = sums[k] / n < 255 ? sums[k] / n : 255;
      pixels[static_cast<size_t>(y) * width + x] = Pack(bytes);
    }
  }
}

// Packed byte sums of a row: even[x] += row[x] AND 0x00FF00FF, odd[x] += (row[x] >> 8) AND 0x00FF00FF.
template <int N>
OMBREL_KERNEL void AddRowLanes(const uint32_t* row, uint32_t* even, uint32_t* odd, uint32_t count) {
  using U = typename Lanes<N>::U;
  uint32_t x = 0;
  for (; x + N <= count; x += N) {
    const U p = LoadLanes<U>(row + x);
    StoreLanes(even + x, LoadLanes<U>(even + x) + (p & 0x00FF00FFu));
    StoreLanes(odd + x, LoadLanes<U>(odd + x) + ((p >> 8) & 0x00FF00FFu));
  }
  for (; x < count; ++x) {
    even[x] += row[x] & 0x00FF00FFu;
    odd[x] += (row[x] >> 8) & 0x00FF00FFu;
  }
}

// out[x] = the sum of in[x + t * step] for t below taps.
template <int N>
OMBREL_KERNEL void StridedSumLanes(const uint32_t* in, uint32_t step, uint32_t taps, uint32_t* out, uint32_t count) {
  using U = typename Lanes<N>::U;
  uint32_t x = 0;
  for (; x + N <= count; x += N) {
    U sum = LoadLanes<U>(in + x);
    for (uint32_t t = 1; t < taps; ++t) sum += LoadLanes<U>(in + x + t * step);
    StoreLanes(out + x, sum);
  }
  for (; x < count; ++x) {
    uint32_t sum = 0;
    for (uint32_t t = 0; t < taps; ++t) sum += in[x + t * step];
    out[x] = sum;
  }
}

// The packed byte sums (two bytes to a word, as in ByteSums) of a thinned square around every pixel of row y: rows
// y - r + t * step and columns x - r + t * step for t below taps, each wrapped as (v + size) mod size in unsigned
// 32-bit arithmetic. First the columns are summed over the rows, then the column sums over the columns; the sums are
// integers, so the order does not matter. At most 257 samples per pixel.
template <int N>
OMBREL_KERNEL void SquareSumLanes(const uint32_t* source, uint32_t width, uint32_t height, uint32_t y, uint32_t r,
                                  uint32_t step, uint32_t taps, uint32_t* scratch, uint32_t* even, uint32_t* odd) {
  // scratch: column sums (even, odd) of W entries, then the same extended by r on both sides (W + 2r entries each).
  uint32_t* columnEven = scratch;
  uint32_t* columnOdd = scratch + width;
  uint32_t* extendedEven = scratch + 2 * width;
  uint32_t* extendedOdd = extendedEven + width + 2 * r;
  std::fill(columnEven, columnEven + 2 * size_t{width}, 0u);
  for (uint32_t t = 0; t < taps; ++t) {
    const uint32_t* row = source + static_cast<size_t>((y - r + t * step + height) % height) * width;
    AddRowLanes<N>(row, columnEven, columnOdd, width);
  }
  for (uint32_t j = 0; j < width + 2 * r; ++j) {
    const uint32_t x = (j - r + width) % width;
    extendedEven[j] = columnEven[x];
    extendedOdd[j] = columnOdd[x];
  }
  StridedSumLanes<N>(extendedEven, step, taps, even, width);
  StridedSumLanes<N>(extendedOdd, step, taps, odd, width);
}

#if defined(OMBREL_X86)
OMBREL_AVX2 void SquareSumAvx2(const uint32_t* source, uint32_t width, uint32_t height, uint32_t y, uint32_t r,
                               uint32_t step, uint32_t taps, uint32_t* scratch, uint32_t* even, uint32_t* odd) {
  SquareSumLanes<8>(source, width, height, y, r, step, taps, scratch, even, odd);
}
#endif

// Scratch needs 4 * W + 4 * r entries.
void SquareSums(const uint32_t* source, uint32_t width, uint32_t height, uint32_t y, uint32_t r, uint32_t step,
                uint32_t taps, uint32_t* scratch, uint32_t* even, uint32_t* odd) {
#if defined(OMBREL_X86)
  if (HasAvx2()) return SquareSumAvx2(source, width, height, y, r, step, taps, scratch, even, odd);
#endif
  SquareSumLanes<4>(source, width, height, y, r, step, taps, scratch, even, odd);
}

}  // namespace

// Area Blur (id 15) and Blur (id 16, radius 1): the average of the samples x - r, x - r + step, ... up to x + r by
// the same rows, each byte min(sum / n, 255). A sample's position is ((sx + W) mod W, (sy + H) mod H) computed in
// unsigned 32-bit arithmetic. Rows run in bands.
void AreaBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius) {
  if (radius == 0) return;  // one sample per pixel: the layer itself
  const uint32_t r = static_cast<uint32_t>(radius);
  const uint32_t step = AreaBlurStep(r);
  const uint32_t taps = 2 * r / step + 1;  // sample positions per axis: -r, -r + step, ... <= r
  const uint32_t n = taps * taps;
  if (n > kMaxByteSums) {
    AreaBlurWide(pixels, width, height, r, step, taps);
    return;
  }
  const SmallDivider divide(n);
  const Layer copy = CopyOf(pixels, width, height);
  ParallelFor(height, RowGrain(width, 2 * taps), [&](uint32_t begin, uint32_t end) {
    std::vector<uint32_t> scratch(4 * (size_t{width} + r)), even(width), odd(width);
    for (uint32_t y = begin; y < end; ++y) {
      SquareSums(copy.data(), width, height, y, r, step, taps, scratch.data(), even.data(), odd.data());
      uint32_t* out = pixels + static_cast<size_t>(y) * width;
      for (uint32_t x = 0; x < width; ++x) out[x] = PackAverage({even[x], odd[x]}, divide);  // each below 256
    }
  });
}

// Sharpen (id 17): unsharp masking against the 3 x 3 mean. g = ((float(Factor) * 0.1f) * float(W)) * (1 / 256);
// m = (sum of the byte over the nine wrapped neighbours) / 9; new byte = clamp(m + trunc(float(old - m) * g), 0, 255).
// Rows run in bands; the float step runs on a vector of pixels per byte.
void Sharpen(uint32_t* pixels, uint32_t width, uint32_t height, int32_t factor) {
  const float g = static_cast<float>(factor) * 0.1f * static_cast<float>(width) * (1.0f / 256.0f);
  const Layer copy = CopyOf(pixels, width, height);
  const SmallDivider divide(9);
  ParallelFor(height, RowGrain(width, 8), [&](uint32_t begin, uint32_t end) {
    std::vector<uint32_t> scratch(4 * (size_t{width} + 1)), even(width), odd(width), means(width);
    for (uint32_t y = begin; y < end; ++y) {
      SquareSums(copy.data(), width, height, y, 1, 1, 3, scratch.data(), even.data(), odd.data());
      for (uint32_t x = 0; x < width; ++x) means[x] = PackAverage({even[x], odd[x]}, divide);
      UnsharpRow(copy.data() + static_cast<size_t>(y) * width, means.data(), g,
                 pixels + static_cast<size_t>(y) * width, width);
    }
  });
}

namespace {

// Byte sums over the lines of whole-pixel samples: for each pixel x of a row and each sample l in order,
// rows[l][columns[l * W + x]] is added, two bytes to a word (at most 257 samples).
template <int N>
OMBREL_KERNEL void LineSumLanes(const uint32_t* const* rows, const int32_t* columns, uint32_t samples,
                                uint32_t width, ByteSums* sums) {
  using I = typename Lanes<N>::I;
  using U = typename Lanes<N>::U;
  uint32_t x = 0;
  for (; x + N <= width; x += N) {
    U even = {}, odd = {};
    for (uint32_t l = 0; l < samples; ++l) {
      const U pixel = Gather<N>(rows[l], LoadLanes<I>(columns + static_cast<size_t>(l) * width + x));
      even += pixel & 0x00FF00FFu;
      odd += (pixel >> 8) & 0x00FF00FFu;
    }
    EachLane<N>([&](int k) OMBREL_LANE { sums[x + k] = {even[k], odd[k]}; });
  }
  for (; x < width; ++x) {
    ByteSums s;
    for (uint32_t l = 0; l < samples; ++l) s.Add(rows[l][columns[static_cast<size_t>(l) * width + x]]);
    sums[x] = s;
  }
}

#if defined(OMBREL_X86)
OMBREL_AVX2 void LineSumAvx2(const uint32_t* const* rows, const int32_t* columns, uint32_t samples, uint32_t width,
                             ByteSums* sums) {
  LineSumLanes<8>(rows, columns, samples, width, sums);
}
#endif

void LineSum(const uint32_t* const* rows, const int32_t* columns, uint32_t samples, uint32_t width, ByteSums* sums) {
#if defined(OMBREL_X86)
  if (HasAvx2()) return LineSumAvx2(rows, columns, samples, width, sums);
#endif
  LineSumLanes<4>(rows, columns, samples, width, sums);
}

// Where a bilinear sample falls along one axis, as SampleWrapped finds it for a position in [-size, 2 * size): the
// position wrapped once, its whole part as the first neighbour, the next neighbour wrapping to 0, and the fraction.
struct AxisSample {
  int32_t first;
  int32_t next;
  float fraction;
};

inline bool InWrapRange(float s, uint32_t size) {
  const float fsize = static_cast<float>(size);
  return s >= -fsize && s < fsize + fsize;
}

inline AxisSample SampleAxis(float s, uint32_t size) {
  const float fsize = static_cast<float>(size);
  if (s < 0.0f) s = s + fsize;
  if (s >= fsize) s = s - fsize;
  const int32_t first = static_cast<int32_t>(s);
  return {first, first + 1 == static_cast<int32_t>(size) ? 0 : first + 1, s - static_cast<float>(first)};
}

// Adds one line sample per pixel of a row to its four byte sums (blue, green, red, alpha lanes): the bilinear blend
// of rows top and bottom at columns first[x] and next[x] with fractions across[x] and down, bytes truncated as
// SampleWrapped truncates them. Where the columns of N pixels run on without a wrap, they are read as a whole.
template <int N>
OMBREL_KERNEL void AddBilinearLanes(const uint32_t* top, const uint32_t* bottom, const int32_t* first,
                                    const int32_t* next, const float* across, float down, uint32_t* sums,
                                    uint32_t count) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  using U = typename Lanes<N>::U;
  const float up = 1.0f - down;
  I lane;
  EachLane<N>([&](int k) OMBREL_LANE { lane[k] = k; });
  uint32_t x = 0;
  for (; x + N <= count; x += N) {
    const I x0 = LoadLanes<I>(first + x);
    const I x1 = LoadLanes<I>(next + x);
    U p00, p10, p01, p11;
    if (AllLanes<N>((x0 == x0[0] + lane) & (x1 == x0 + 1))) {
      p00 = LoadLanes<U>(top + x0[0]);
      p10 = LoadLanes<U>(top + x1[0]);
      p01 = LoadLanes<U>(bottom + x0[0]);
      p11 = LoadLanes<U>(bottom + x1[0]);
    } else {
      p00 = Gather<N>(top, x0);
      p10 = Gather<N>(top, x1);
      p01 = Gather<N>(bottom, x0);
      p11 = Gather<N>(bottom, x1);
    }
    const F tx = LoadLanes<F>(across + x);
    const F ux = 1.0f - tx;
    for (uint32_t k = 0; k < 4; ++k) {
      uint32_t* sum = sums + static_cast<size_t>(k) * count + x;
      StoreLanes(sum, LoadLanes<U>(sum) + BlendByteLanes<N>(p00, p10, p01, p11, 8 * k, tx, ux, down, up));
    }
  }
  for (; x < count; ++x) {
    const uint32_t p00 = top[first[x]], p10 = top[next[x]], p01 = bottom[first[x]], p11 = bottom[next[x]];
    for (uint32_t k = 0; k < 4; ++k) {
      sums[static_cast<size_t>(k) * count + x] += BlendByte(p00, p10, p01, p11, 8 * k, across[x], down);
    }
  }
}

#if defined(OMBREL_X86)
OMBREL_AVX2 void AddBilinearAvx2(const uint32_t* top, const uint32_t* bottom, const int32_t* first,
                                 const int32_t* next, const float* across, float down, uint32_t* sums,
                                 uint32_t count) {
  AddBilinearLanes<8>(top, bottom, first, next, across, down, sums, count);
}
#endif

void AddBilinear(const uint32_t* top, const uint32_t* bottom, const int32_t* first, const int32_t* next,
                 const float* across, float down, uint32_t* sums, uint32_t count) {
#if defined(OMBREL_X86)
  if (HasAvx2()) return AddBilinearAvx2(top, bottom, first, next, across, down, sums, count);
#endif
  AddBilinearLanes<4>(top, bottom, first, next, across, down, sums, count);
}

}  // namespace

// Motion Blur (id 18): the average of 2R + 1 samples along the line through the pixel at Angle degrees.
// a = (float(Angle) * 3.1415927f) / 180; R = ((Radius * W) >> 8) AND 0xFF; sample l (from -R to R) lies at
// bx = float(l) * cosf(a) + x, by = y - float(l) * sinf(a). Up to R = 8 the samples are bilinear (SampleWrapped);
// beyond, whole pixels at (trunc(bx) mod W, trunc(by) mod H) with both truncated values taken as unsigned 32-bit.
//
// bx depends on l and x alone and by on l and y alone, so each sample's column (or position) is found once per l and
// x and its row once per l and y. The sums are integers, added in any order; rows run in bands.
void MotionBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius, int32_t angle) {
  const float a = static_cast<float>(angle) * 3.1415927f / 180.0f;
  const float c = dmath::cosf(a);
  const float s = dmath::sinf(a);
  const int32_t reach = static_cast<int32_t>(((static_cast<uint32_t>(radius) * width) >> 8) & 0xFFu);
  const uint32_t n = 2 * static_cast<uint32_t>(reach) + 1;
  if (reach == 0) return;  // the one sample at (x, y) itself is the pixel
  const bool bilinear = reach <= 8;
  const Layer copy = CopyOf(pixels, width, height);
  // bx for every l and x; for whole pixels the column it gives.
  std::vector<float> bx(static_cast<size_t>(n) * width);
  std::vector<int32_t> columns(bilinear ? 0 : bx.size());
  const Modulus modW(width), modH(height);
  for (uint32_t i = 0; i < n; ++i) {
    const float lc = static_cast<float>(static_cast<int32_t>(i) - reach) * c;
    for (uint32_t x = 0; x < width; ++x) {
      const float v = lc + static_cast<float>(x);
      bx[static_cast<size_t>(i) * width + x] = v;
      if (!bilinear) columns[static_cast<size_t>(i) * width + x] = static_cast<int32_t>(modW(static_cast<uint32_t>(static_cast<int32_t>(v))));
    }
  }
  const bool packed = n <= kMaxByteSums;
  const SmallDivider divide(packed ? n : 1);
  // For bilinear lines: each sample's columns and fraction, found once per l and x when every bx lies where the
  // wrap is a single step.
  bool columnsOnce = bilinear;
  for (float v : bx) columnsOnce = columnsOnce && InWrapRange(v, width);
  std::vector<int32_t> first(columnsOnce ? bx.size() : 0), next(first.size());
  std::vector<float> across(first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    const AxisSample a = SampleAxis(bx[i], width);
    first[i] = a.first;
    next[i] = a.next;
    across[i] = a.fraction;
  }
  ParallelFor(height, RowGrain(width, 4 * n), [&](uint32_t begin, uint32_t end) {
    std::vector<const uint32_t*> rows(n);
    std::vector<float> by(width);
    std::vector<uint32_t> samples(width);
    std::vector<ByteSums> sums(width);
    std::vector<uint32_t> wide(bilinear || packed ? 0 : static_cast<size_t>(width) * 4);
    std::vector<uint32_t> channelSums(columnsOnce ? static_cast<size_t>(width) * 4 : 0);
    for (uint32_t y = begin; y < end; ++y) {
      uint32_t* out = pixels + static_cast<size_t>(y) * width;
      auto lineRow = [&](uint32_t i) {
        return static_cast<float>(y) - static_cast<float>(static_cast<int32_t>(i) - reach) * s;
      };
      bool rowsOnce = columnsOnce;
      for (uint32_t i = 0; i < n && rowsOnce; ++i) rowsOnce = InWrapRange(lineRow(i), height);
      if (rowsOnce) {
        // At most 17 samples of at most 255 per byte.
        std::fill(channelSums.begin(), channelSums.end(), 0u);
        for (uint32_t i = 0; i < n; ++i) {
          const AxisSample a = SampleAxis(lineRow(i), height);
          const size_t o = static_cast<size_t>(i) * width;
          AddBilinear(copy.data() + static_cast<size_t>(a.first) * width,
                      copy.data() + static_cast<size_t>(a.next) * width, &first[o], &next[o], &across[o], a.fraction,
                      channelSums.data(), width);
        }
        const uint32_t* sum = channelSums.data();
        for (uint32_t x = 0; x < width; ++x) {
          out[x] = divide(sum[x]) | divide(sum[width + x]) << 8 | divide(sum[2 * size_t{width} + x]) << 16 |
                   divide(sum[3 * size_t{width} + x]) << 24;
        }
        continue;
      }
      if (bilinear) {
        // At most 17 samples of at most 255: the packed sums hold them.
        std::fill(sums.begin(), sums.end(), ByteSums{});
        for (uint32_t i = 0; i < n; ++i) {
          const float v = static_cast<float>(y) - static_cast<float>(static_cast<int32_t>(i) - reach) * s;
          std::fill(by.begin(), by.end(), v);
          SampleRow(copy.data(), width, height, &bx[static_cast<size_t>(i) * width], by.data(), samples.data(), width);
          for (uint32_t x = 0; x < width; ++x) sums[x].Add(samples[x]);
        }
        for (uint32_t x = 0; x < width; ++x) out[x] = PackAverage(sums[x], divide);
        continue;
      }
      for (uint32_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(y) - static_cast<float>(static_cast<int32_t>(i) - reach) * s;
        rows[i] = copy.data() + static_cast<size_t>(modH(static_cast<uint32_t>(static_cast<int32_t>(v)))) * width;
      }
      if (packed) {
        LineSum(rows.data(), columns.data(), n, width, sums.data());
        for (uint32_t x = 0; x < width; ++x) out[x] = PackAverage(sums[x], divide);
      } else {
        std::fill(wide.begin(), wide.end(), 0u);
        for (uint32_t i = 0; i < n; ++i) {
          for (uint32_t x = 0; x < width; ++x) {
            AddBytes(&wide[4 * x], rows[i][columns[static_cast<size_t>(i) * width + x]]);
          }
        }
        for (uint32_t x = 0; x < width; ++x) out[x] = PackAverage(&wide[4 * x], n);
      }
    }
  });
}

namespace {

// Where sample k of Radial and Zoom Blur lies before wrapping. Radial (offsets null): at
// (trunc(sines[k] * b + W / 2), trunc(cosines[k] * b + H / 2)); zoom: at (trunc(sines[0] * F + W / 2), ...) with
// F = offsets[k] + b.
struct ArcPoint {
  int32_t x;
  int32_t y;
};
OMBREL_KERNEL ArcPoint ArcSample(const float* sines, const float* cosines, const float* offsets, float b, uint32_t k,
                                 float halfW, float halfH) {
  if (offsets == nullptr) {
    return {static_cast<int32_t>(sines[k] * b + halfW), static_cast<int32_t>(cosines[k] * b + halfH)};
  }
  const float f = offsets[k] + b;
  return {static_cast<int32_t>(sines[0] * f + halfW), static_cast<int32_t>(cosines[0] * f + halfH)};
}

// The packed byte sums over the samples of Radial and Zoom Blur for one pixel (ArcSample's points), N samples at a
// time, on a layer whose sides are powers of two (so that the unsigned modulo is a mask).
template <int N>
OMBREL_KERNEL ByteSums ArcSumLanes(const uint32_t* copy, uint32_t width, uint32_t height, const float* sines,
                                   const float* cosines, const float* offsets, float b, uint32_t n) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  using U = typename Lanes<N>::U;
  const float halfW = static_cast<float>(width) * 0.5f;
  const float halfH = static_cast<float>(height) * 0.5f;
  U even = {}, odd = {};
  uint32_t k = 0;
  for (; k + N <= n; k += N) {
    I sx, sy;
    if (offsets == nullptr) {
      sx = Convert<I>(LoadLanes<F>(sines + k) * b + halfW);
      sy = Convert<I>(LoadLanes<F>(cosines + k) * b + halfH);
    } else {
      const F f = LoadLanes<F>(offsets + k) + b;
      sx = Convert<I>(sines[0] * f + halfW);
      sy = Convert<I>(cosines[0] * f + halfH);
    }
    const U index = ((U)sy & (height - 1)) * width + ((U)sx & (width - 1));
    const U pixel = Gather<N>(copy, (I)index);
    even += pixel & 0x00FF00FFu;
    odd += (pixel >> 8) & 0x00FF00FFu;
  }
  ByteSums sums;
  EachLane<N>([&](int lane) OMBREL_LANE {
    sums.even += even[lane];
    sums.odd += odd[lane];
  });
  for (; k < n; ++k) {
    const ArcPoint p = ArcSample(sines, cosines, offsets, b, k, halfW, halfH);
    sums.Add(copy[static_cast<size_t>(static_cast<uint32_t>(p.y) & (height - 1)) * width +
                  (static_cast<uint32_t>(p.x) & (width - 1))]);
  }
  return sums;
}

#if defined(OMBREL_X86)
OMBREL_AVX2 ByteSums ArcSumAvx2(const uint32_t* copy, uint32_t width, uint32_t height, const float* sines,
                                const float* cosines, const float* offsets, float b, uint32_t n) {
  return ArcSumLanes<8>(copy, width, height, sines, cosines, offsets, b, n);
}
#endif

ByteSums ArcSum(const uint32_t* copy, uint32_t width, uint32_t height, const float* sines, const float* cosines,
                const float* offsets, float b, uint32_t n) {
#if defined(OMBREL_X86)
  if (HasAvx2()) return ArcSumAvx2(copy, width, height, sines, cosines, offsets, b, n);
#endif
  return ArcSumLanes<4>(copy, width, height, sines, cosines, offsets, b, n);
}

}  // namespace

// Radial Blur (variant 0) and Zoom Blur (variant 1), ids 19 and 20: the average of whole-pixel samples on a circle
// arc (radial) or along the ray from the centre (zoom) through the pixel. d = int32(W * Radius) / 256; C runs from
// -d to d by 1 (d <= 16), 2 (d <= 32) or 4. With dx = x - (W * 0.5f - 0.5f), dy likewise, A = atan2f(dx, dy) and
// B = sqrtf(dx * dx + dy * dy):
//   radial  sx = trunc(sinf(float(C) / W * PI + A) * B + W * 0.5f), sy the same with cosf and H;
//   zoom    F = float(C) + B, sx = trunc(sinf(A) * F + W * 0.5f), sy = trunc(cosf(A) * F + H * 0.5f);
// the sample is the copy's pixel at (sx mod W, sy mod H) with both taken as unsigned 32-bit numbers.
//
// Rows run in bands. The arc's sines and cosines are the costly part: on a square layer both take the same argument,
// and the pixels x and W - 1 - x of a row have exactly opposite offsets dx, so opposite angles A (the correctly
// rounded arctangent is odd), and with C running over a range symmetric about 0 their arguments are exactly
// opposite in reverse order: the right pixel takes the left one's sines negated and its cosines, reversed.
void RadialBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius, int32_t variant) {
  constexpr float kPi = 3.1415927f;
  const int32_t d = static_cast<int32_t>(width * static_cast<uint32_t>(radius)) / 256;
  const int32_t step = d <= 16 ? 1 : (d <= 32 ? 2 : 4);
  std::vector<int32_t> offsets;
  for (int32_t C = -d; C <= d; C += step) offsets.push_back(C);
  const uint32_t n = static_cast<uint32_t>(offsets.size());
  if (n == 0) return;  // no samples (a negative radius): nothing to average
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float halfW = w * 0.5f;
  const float halfH = h * 0.5f;
  const float centreX = halfW - 0.5f;
  const float centreY = halfH - 0.5f;

  // The C-dependent parts of the radial arguments, float(C) / W * PI and float(C) / H * PI.
  std::vector<float> turnX(n), turnY(n);
  bool mirrored = true;
  for (uint32_t k = 0; k < n; ++k) {
    turnX[k] = static_cast<float>(offsets[k]) / w * kPi;
    turnY[k] = static_cast<float>(offsets[k]) / h * kPi;
  }
  for (uint32_t k = 0; k < n; ++k) mirrored = mirrored && turnX[n - 1 - k] == -turnX[k] && turnY[n - 1 - k] == -turnY[k];
  const bool square = width == height;

  const Layer copy = CopyOf(pixels, width, height);
  const Modulus modW(width), modH(height);
  const bool small = n <= kMaxByteSums;
  const SmallDivider divide(small ? n : 1);

  // The average of the samples at ArcSample's points for B (zoom: offsets float(C)); `reversed` reads the sines
  // negated and both arrays from the end (through scratch, 2n floats).
  std::vector<float> floatOffsets(offsets.begin(), offsets.end());
  const float* zoomOffsets = variant == 0 ? nullptr : floatOffsets.data();
  const bool powersOfTwo = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
  auto average = [&](const float* sines, const float* cosines, float b, bool reversed, float* scratch) {
    if (reversed) {
      for (uint32_t k = 0; k < n; ++k) {
        scratch[k] = -sines[n - 1 - k];
        scratch[n + k] = cosines[n - 1 - k];
      }
      sines = scratch;
      cosines = scratch + n;
    }
    if (small && powersOfTwo) {
      return PackAverage(ArcSum(copy.data(), width, height, sines, cosines, zoomOffsets, b, n), divide);
    }
    uint32_t sums[4] = {0, 0, 0, 0};
    ByteSums packed;
    for (uint32_t k = 0; k < n; ++k) {
      const ArcPoint p = ArcSample(sines, cosines, zoomOffsets, b, k, halfW, halfH);
      const uint32_t sample =
          copy[static_cast<size_t>(modH(static_cast<uint32_t>(p.y))) * width + modW(static_cast<uint32_t>(p.x))];
      if (small) {
        packed.Add(sample);
      } else {
        AddBytes(sums, sample);
      }
    }
    return small ? PackAverage(packed, divide) : PackAverage(sums, n);
  };

  ParallelFor(height, RowGrain(width, 8 * n), [&](uint32_t begin, uint32_t end) {
    std::vector<float> dxs(width), dys(width), A(width), B(width), sinA(width), cosA(width);
    std::vector<float> argX, argY, sines, cosines, reversedScratch(2 * size_t{n});
    std::vector<uint32_t> computed;
    for (uint32_t y = begin; y < end; ++y) {
      const float dy = static_cast<float>(y) - centreY;
      for (uint32_t x = 0; x < width; ++x) {
        const float dx = static_cast<float>(x) - centreX;
        dxs[x] = dx;
        dys[x] = dy;
        B[x] = std::sqrt(dx * dx + dy * dy);
      }
      dmath::atan2f_n(dxs.data(), dys.data(), A.data(), width);
      uint32_t* out = pixels + static_cast<size_t>(y) * width;
      if (variant != 0) {
        const uint32_t half = (width + 1) / 2;
        dmath::sincosf_n(A.data(), sinA.data(), cosA.data(), half);
        for (uint32_t x = half; x < width; ++x) {
          const uint32_t partner = width - 1 - x;
          if (A[partner] == -A[x]) {
            sinA[x] = -sinA[partner];
            cosA[x] = cosA[partner];
          } else {
            sinA[x] = dmath::sinf(A[x]);
            cosA[x] = dmath::cosf(A[x]);
          }
        }
        for (uint32_t x = 0; x < width; ++x) out[x] = average(&sinA[x], &cosA[x], B[x], false, nullptr);
        continue;
      }
      // The arguments of every pixel that is not its partner's mirror, in one array.
      computed.clear();
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t partner = width - 1 - x;
        if (!(mirrored && partner < x && A[partner] == -A[x] && B[partner] == B[x])) computed.push_back(x);
      }
      argX.resize(computed.size() * size_t{n});
      argY.resize(argX.size());
      sines.resize(argX.size());
      cosines.resize(argX.size());
      for (size_t j = 0; j < computed.size(); ++j) {
        for (uint32_t k = 0; k < n; ++k) {
          argX[j * n + k] = turnX[k] + A[computed[j]];
          argY[j * n + k] = turnY[k] + A[computed[j]];
        }
      }
      if (square) {
        dmath::sincosf_n(argX.data(), sines.data(), cosines.data(), argX.size());
      } else {
        dmath::sinf_n(argX.data(), sines.data(), argX.size());
        dmath::cosf_n(argY.data(), cosines.data(), argY.size());
      }
      for (size_t j = 0; j < computed.size(); ++j) {
        const uint32_t x = computed[j];
        const uint32_t partner = width - 1 - x;
        out[x] = average(&sines[j * n], &cosines[j * n], B[x], false, nullptr);
        if (mirrored && partner > x && A[partner] == -A[x] && B[partner] == B[x]) {
          out[partner] = average(&sines[j * n], &cosines[j * n], B[x], true, reversedScratch.data());
        }
      }
    }
  });
}

namespace {

// One output row of a Maximum pass, per byte: max(255 * the largest byte of the inner rows, fw * the larger byte of
// the two outer rows) >> 8. That is the largest byte * weight over the taps, since multiplying by a weight keeps the
// order of the bytes.
template <int N>
OMBREL_KERNEL void DilateLanes(const uint32_t* const* inner, uint32_t innerCount, const uint32_t* outerA,
                               const uint32_t* outerB, uint32_t fw, uint32_t* out, uint32_t count) {
  using B = typename Lanes<N>::Bytes;
  using W = typename Lanes<N>::Wide;
  uint32_t x = 0;
  for (; x + N <= count; x += N) {
    B m = LoadLanes<B>(inner[0] + x);
    for (uint32_t r = 1; r < innerCount; ++r) {
      const B v = LoadLanes<B>(inner[r] + x);
      m = v > m ? v : m;
    }
    const B a = LoadLanes<B>(outerA + x);
    const B b = LoadLanes<B>(outerB + x);
    const W full = Convert<W>(m) * static_cast<uint16_t>(255);
    const W part = Convert<W>(a > b ? a : b) * static_cast<uint16_t>(fw);
    StoreLanes(out + x, Convert<B>((full > part ? full : part) >> 8));
  }
  for (; x < count; ++x) {
    uint32_t result = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      uint32_t m = 0;
      for (uint32_t r = 0; r < innerCount; ++r) m = std::max(m, (inner[r][x] >> shift) & 0xFFu);
      const uint32_t o = std::max((outerA[x] >> shift) & 0xFFu, (outerB[x] >> shift) & 0xFFu);
      result |= (std::max(m * 255u, o * fw) >> 8) << shift;
    }
    out[x] = result;
  }
}

#if defined(OMBREL_X86)
OMBREL_AVX2 void DilateAvx2(const uint32_t* const* inner, uint32_t innerCount, const uint32_t* outerA,
                            const uint32_t* outerB, uint32_t fw, uint32_t* out, uint32_t count) {
  DilateLanes<8>(inner, innerCount, outerA, outerB, fw, out, count);
}
#endif

void Dilate(const uint32_t* const* inner, uint32_t innerCount, const uint32_t* outerA, const uint32_t* outerB,
            uint32_t fw, uint32_t* out, uint32_t count) {
#if defined(OMBREL_X86)
  if (HasAvx2()) return DilateAvx2(inner, innerCount, outerA, outerB, fw, out, count);
#endif
  DilateLanes<4>(inner, innerCount, outerA, outerB, fw, out, count);
}

}  // namespace

// Maximum (id 43): a separable grey dilation with a fractional radius r = ((float(Radius) * 0.1f) * float(W)) *
// (1 / 256); n = trunc(r) + 1 taps each side, the outer two weighted by fw = trunc(r * 256) AND 0xFF. A horizontal
// pass goes from the layer into a scratch layer, a vertical pass from the scratch layer back. The full weight is
// 255, so each pass lowers a byte that is the maximum of its taps by one.
//
// The taps wrap by the mathematical modulo, which is the "add or subtract W once" of a layer wider than 2n + 1 and
// still stays inside the layer when a caller passes a narrower one. Both passes run in bands of rows.
void Maximum(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius) {
  const float r = static_cast<float>(radius) * 0.1f * static_cast<float>(width) * (1.0f / 256.0f);
  const int32_t n = static_cast<int32_t>(r) + 1;
  const uint32_t fw = static_cast<uint32_t>(static_cast<int32_t>(r * 256.0f)) & 0xFFu;
  const uint32_t inner = 2 * static_cast<uint32_t>(n) - 1;  // taps -n + 1 .. n - 1
  Layer scratch(static_cast<size_t>(width) * height);
  const uint32_t grain = RowGrain(width, inner);

  // Horizontal: extended[j] is the pixel of tap j - n of pixel 0, so pixel x reads extended[x .. x + 2n].
  ParallelFor(height, grain, [&](uint32_t begin, uint32_t end) {
    std::vector<uint32_t> extended(width + 2 * static_cast<size_t>(n) + 1);
    std::vector<const uint32_t*> rows(inner);
    for (uint32_t y = begin; y < end; ++y) {
      const uint32_t* row = pixels + static_cast<size_t>(y) * width;
      for (size_t j = 0; j < extended.size(); ++j) extended[j] = row[WrapSigned(int64_t(j) - n, width)];
      for (uint32_t t = 0; t < inner; ++t) rows[t] = extended.data() + 1 + t;
      Dilate(rows.data(), inner, extended.data(), extended.data() + 2 * n, fw,
             scratch.data() + static_cast<size_t>(y) * width, width);
    }
  });
  // Vertical, from the scratch layer back into the layer.
  ParallelFor(height, grain, [&](uint32_t begin, uint32_t end) {
    std::vector<const uint32_t*> rows(inner);
    auto row = [&](int64_t v) { return scratch.data() + static_cast<size_t>(WrapSigned(v, height)) * width; };
    for (uint32_t y = begin; y < end; ++y) {
      for (uint32_t t = 0; t < inner; ++t) rows[t] = row(int64_t{y} + t - n + 1);
      Dilate(rows.data(), inner, row(int64_t{y} - n), row(int64_t{y} + n), fw,
             pixels + static_cast<size_t>(y) * width, width);
    }
  });
}

namespace {

// out[x] = the sum over taps t, in order from 0, of rows[t][x] * weights[t], started from 0 in float: a
// pixel's sum in one lane, several lanes and several vectors of lanes at a time.
template <int N>
OMBREL_KERNEL void WeightedSumLanes(const float* const* rows, const float* weights, uint32_t taps, float* out,
                                    uint32_t count) {
  using F = typename Lanes<N>::F;
  // Eight vectors of independent sums, named so that they stay in registers, keep the adder busy while each sum
  // waits for its previous addition.
  uint32_t x = 0;
  for (; x + 8 * N <= count; x += 8 * N) {
    F a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {}, a6 = {}, a7 = {};
    for (uint32_t t = 0; t < taps; ++t) {
      const float* row = rows[t] + x;
      const float weight = weights[t];
      a0 += LoadLanes<F>(row) * weight;
      a1 += LoadLanes<F>(row + N) * weight;
      a2 += LoadLanes<F>(row + 2 * N) * weight;
      a3 += LoadLanes<F>(row + 3 * N) * weight;
      a4 += LoadLanes<F>(row + 4 * N) * weight;
      a5 += LoadLanes<F>(row + 5 * N) * weight;
      a6 += LoadLanes<F>(row + 6 * N) * weight;
      a7 += LoadLanes<F>(row + 7 * N) * weight;
    }
    StoreLanes(out + x, a0);
    StoreLanes(out + x + N, a1);
    StoreLanes(out + x + 2 * N, a2);
    StoreLanes(out + x + 3 * N, a3);
    StoreLanes(out + x + 4 * N, a4);
    StoreLanes(out + x + 5 * N, a5);
    StoreLanes(out + x + 6 * N, a6);
    StoreLanes(out + x + 7 * N, a7);
  }
  for (; x + N <= count; x += N) {
    F acc = {};
    for (uint32_t t = 0; t < taps; ++t) acc += LoadLanes<F>(rows[t] + x) * weights[t];
    StoreLanes(out + x, acc);
  }
  for (; x < count; ++x) {
    float acc = 0.0f;
    for (uint32_t t = 0; t < taps; ++t) acc += rows[t][x] * weights[t];
    out[x] = acc;
  }
}

#if defined(OMBREL_X86)
OMBREL_AVX2 void WeightedSumAvx2(const float* const* rows, const float* weights, uint32_t taps, float* out,
                                 uint32_t count) {
  WeightedSumLanes<8>(rows, weights, taps, out, count);
}
#endif

void WeightedSum(const float* const* rows, const float* weights, uint32_t taps, float* out, uint32_t count) {
#if defined(OMBREL_X86)
  if (HasAvx2()) return WeightedSumAvx2(rows, weights, taps, out, count);
#endif
  WeightedSumLanes<4>(rows, weights, taps, out, count);
}

}  // namespace

// Gaussian Blur (id 51): a separable Gaussian sampled from a table of M = max(W, H) floats and cut where it falls to
// 0.01. c = powf(float(Radius) * 0.003921569f, 0.33333334f), d = (1 - c) * 127, f = float(M >> 1); entry i =
// expf((x * -0.5f) * x) / sqrtf(6.2831855f) with x = ((float(i) - f) * d) / f. The half-width e is the largest offset
// below M >> 1 whose entries from the centre out to centre + e are all above 0.01f; g = 1 / (the entries from
// centre - e to centre + e summed in that order). Each pass sums, per byte and in the order i = -e .. e,
// float(byte) * entry(centre + i) of the pixel at (x + i + W) mod W (rows for the vertical pass), and stores
// trunc(sum * g): horizontally from the layer into a scratch layer, vertically from it back into the layer.
//
// The bytes are held as floats, one plane per byte, so that vector lanes run along a row while every pixel's sum
// still takes its taps in order. float(byte) is exact, so nothing changes but the speed. Each pass runs in bands of
// rows; the vertical one starts when the whole scratch layer is done.
void GaussianBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius) {
  const float c = dmath::powf(static_cast<float>(radius) * 0.003921569f, 0.33333334f);
  const float d = (1.0f - c) * 127.0f;
  const uint32_t size = width > height ? width : height;
  const uint32_t centre = size >> 1;
  const float f = static_cast<float>(centre);
  std::vector<float> table(size);
  for (uint32_t i = 0; i < size; ++i) {
    const float x = (static_cast<float>(i) - f) * d / f;
    table[i] = (x * -0.5f) * x;
  }
  dmath::expf_n(table.data(), table.data(), size);
  for (uint32_t i = 0; i < size; ++i) table[i] = table[i] / std::sqrt(6.2831855f);
  int32_t e = 0;
  while (static_cast<uint32_t>(e + 1) < centre && table[centre + e + 1] > 0.01f) ++e;
  float sum = 0.0f;
  for (int32_t i = -e; i <= e; ++i) sum += table[centre + i];
  const float g = 1.0f / sum;
  const uint32_t taps = 2 * static_cast<uint32_t>(e) + 1;
  const float* kernel = &table[centre - e];  // kernel[t] = entry(centre + t - e)
  const uint32_t ue = static_cast<uint32_t>(e);

  const size_t count = static_cast<size_t>(width) * height;
  std::vector<float> planes[4];  // the scratch layer: trunc(sum * g) of the horizontal pass, by byte
  for (std::vector<float>& plane : planes) plane.resize(count);
  const uint32_t grain = RowGrain(width, 8 * taps);

  // Horizontal. extended[k][j] is byte k of the column that tap t of pixel x reads, j = x + t:
  // (x + t - e + W) mod W in unsigned 32-bit arithmetic.
  ParallelFor(height, grain, [&](uint32_t begin, uint32_t end) {
    const uint32_t span = width + taps - 1;
    std::vector<float> extended(static_cast<size_t>(span) * 4);
    std::vector<const float*> rows(taps);
    for (uint32_t y = begin; y < end; ++y) {
      const uint32_t* row = pixels + static_cast<size_t>(y) * width;
      for (uint32_t j = 0; j < span; ++j) {
        const uint32_t pixel = row[(j - ue + width) % width];
        for (int k = 0; k < 4; ++k) extended[k * span + j] = static_cast<float>(ByteOf(pixel, k));
      }
      for (int k = 0; k < 4; ++k) {
        for (uint32_t t = 0; t < taps; ++t) rows[t] = &extended[k * span + t];
        float* out = &planes[k][static_cast<size_t>(y) * width];
        WeightedSum(rows.data(), kernel, taps, out, width);
        for (uint32_t x = 0; x < width; ++x) out[x] = static_cast<float>(static_cast<uint32_t>(out[x] * g));
      }
    }
  });

  // Vertical: tap t of row y reads row (y + t - e + H) mod H of the scratch planes.
  ParallelFor(height, grain, [&](uint32_t begin, uint32_t end) {
    std::vector<float> sums(static_cast<size_t>(width) * 4);
    std::vector<const float*> rows(taps);
    for (uint32_t y = begin; y < end; ++y) {
      for (int k = 0; k < 4; ++k) {
        for (uint32_t t = 0; t < taps; ++t) {
          rows[t] = &planes[k][static_cast<size_t>((y + t - ue + height) % height) * width];
        }
        WeightedSum(rows.data(), kernel, taps, &sums[static_cast<size_t>(k) * width], width);
      }
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t bytes[4];
        for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint32_t>(sums[static_cast<size_t>(k) * width + x] * g);
        pixels[static_cast<size_t>(y) * width + x] = Pack(bytes);
      }
    }
  });
}

}  // namespace ombrel::ops
