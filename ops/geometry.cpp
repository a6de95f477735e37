// Geometry: offset, flips, quarter and half turns, free rotation, tiling, and the wrapped bilinear sampler that the
// free rotation, the preview's offset, the blurs and the distortions share.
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

// The four pixels around each lane's whole position (x0, y0) of a w x h layer: p00 there, p10 to its right, p01
// below it and p11 below right, the right column and the lower row wrapping to 0 past the last.
template <int N, typename I, typename U>
OMBREL_KERNEL void GatherWrappedCorners(const uint32_t* source, I x0, I y0, int32_t w, int32_t h, U& p00, U& p10,
                                        U& p01, U& p11) {
  const I x1 = x0 + 1 == w ? 0 : x0 + 1;
  const I y1 = y0 + 1 == h ? 0 : y0 + 1;
  const I row0 = y0 * w;
  const I row1 = y1 * w;
  EachLane<N>([&](int k) OMBREL_LANE {
    p00[k] = source[row0[k] + x0[k]];
    p10[k] = source[row0[k] + x1[k]];
    p01[k] = source[row1[k] + x0[k]];
    p11[k] = source[row1[k] + x1[k]];
  });
}

// SampleWrapped for N positions at once, one position per lane. A lane's position is wrapped as SampleWrapped wraps
// it when it lies in [-size, 2 * size): a negative one gets one addition of the size, and fmodf of a value in
// [size, 2 * size) is exactly the value minus the size (a sum that rounds up to the size itself wraps to 0 the same
// way). floorf of the wrapped, non-negative position is its truncation. Groups with any other position go through
// SampleWrapped itself.
template <int N>
OMBREL_KERNEL void SampleLanes(const uint32_t* source, uint32_t width, uint32_t height, const float* sx,
                               const float* sy, uint32_t* out, uint32_t count) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  using U = typename Lanes<N>::U;
  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  uint32_t i = 0;
  for (; i + N <= count; i += N) {
    F x = LoadLanes<F>(sx + i);
    F y = LoadLanes<F>(sy + i);
    if (!AllLanes<N>((x >= -fw) & (x < fw + fw) & (y >= -fh) & (y < fh + fh))) {
      for (int k = 0; k < N; ++k) out[i + k] = SampleWrapped(source, width, height, sx[i + k], sy[i + k]);
      continue;
    }
    x = x < 0.0f ? x + fw : x;
    x = x >= fw ? x - fw : x;
    y = y < 0.0f ? y + fh : y;
    y = y >= fh ? y - fh : y;
    const I x0 = Convert<I>(x);
    const I y0 = Convert<I>(y);
    const F tx = x - Convert<F>(x0);
    const F ty = y - Convert<F>(y0);
    U p00, p10, p01, p11;
    GatherWrappedCorners<N>(source, x0, y0, w, h, p00, p10, p01, p11);
    const F ux = 1.0f - tx;
    const F uy = 1.0f - ty;
    U result = {};
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      result |= BlendByteLanes<N>(p00, p10, p01, p11, shift, tx, ux, ty, uy) << shift;
    }
    StoreLanes(out + i, result);
  }
  for (; i < count; ++i) out[i] = SampleWrapped(source, width, height, sx[i], sy[i]);
}

#if defined(__wasm_simd128__)
// SampleLanes<4> for the WebAssembly build, from position `first` on, with the same arithmetic in fewer of the
// browser's instructions; returns where it stopped: at the last count % 4 positions or at a group with a position
// beyond [-size, 2 * size), which SampleRow leaves to SampleWrapped. It makes no call and is kept out of its caller:
// around a call in the loop the browser would reload the loop's constants from memory at every step.
// - A negative position gets the size added as x + (size AND mask) (a select of the sum takes three instructions);
//   that changes only -0, to +0. The fraction is x - trunc(x) in float, x minus its truncated whole number but for
//   -0 again; the sign of a zero fraction changes no blend, whose terms are all at least 0.
// - Each byte's blend, below 256, is truncated by TruncateSmall's addition, whose bits are 0x4B400000 plus the
//   byte. The four bit patterns moved into place are added, and their excess, 0x4B400000 * (1 + 2^8 + 2^16 + 2^24)
//   modulo 2^32 = 0x8B400000, is taken off once: no masks.
[[gnu::noinline]] uint32_t SampleLanesWasm(const uint32_t* source, uint32_t width, uint32_t height, const float* sx,
                                           const float* sy, uint32_t* out, uint32_t first, uint32_t count) {
  using F = Lanes<4>::F;
  using I = Lanes<4>::I;
  using U = Lanes<4>::U;
  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  const I wide = I(F{} + fw), high = I(F{} + fh);
  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  uint32_t i = first;
  for (; i + 4 <= count; i += 4) {
    F x = LoadLanes<F>(sx + i);
    F y = LoadLanes<F>(sy + i);
    if (!AllLanes<4>((x >= -fw) & (x < fw + fw) & (y >= -fh) & (y < fh + fh))) break;
    x = x + F(wide & (x < 0.0f));
    x = x - F(wide & (x >= fw));
    y = y + F(high & (y < 0.0f));
    y = y - F(high & (y >= fh));
    const I x0 = TruncateSmall(x);
    const I y0 = TruncateSmall(y);
    const F tx = x - __builtin_wasm_trunc_f32x4(x);
    const F ty = y - __builtin_wasm_trunc_f32x4(y);
    U p00, p10, p01, p11;
    const I last = (x0 + 1 == w) | (y0 + 1 == h);
    if (!AnyLane<4>(last)) {
      // No neighbour wraps: each lane's four pixels are two pairs of neighbours, W words apart, found from one index.
      const I at = y0 * w + x0;
      EachLane<4>([&](int k) OMBREL_LANE {
        const uint32_t* p = source + at[k];
        p00[k] = p[0];
        p10[k] = p[1];
        p01[k] = p[width];
        p11[k] = p[width + 1];
      });
    } else {
      GatherWrappedCorners<4>(source, x0, y0, w, h, p00, p10, p01, p11);
    }
    const F ux = 1.0f - tx;
    const F uy = 1.0f - ty;
    U sum = {};
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      const F v = __builtin_wasm_trunc_f32x4(BlendLanes<4>(p00, p10, p01, p11, shift, tx, ux, ty, uy));
      sum += U(v + 12582912.0f) << shift;  // 1.5 * 2^23
    }
    StoreLanes(out + i, sum - 0x8B400000u);
  }
  return i;
}
#endif

#if defined(OMBREL_X86)
OMBREL_AVX2 void SampleLanesAvx2(const uint32_t* source, uint32_t width, uint32_t height, const float* sx,
                                 const float* sy, uint32_t* out, uint32_t count) {
  SampleLanes<8>(source, width, height, sx, sy, out, count);
}
#endif

}  // namespace

void SampleRow(const uint32_t* source, uint32_t width, uint32_t height, const float* sx, const float* sy,
               uint32_t* out, uint32_t count) {
#if defined(OMBREL_X86)
  if (HasAvx2()) return SampleLanesAvx2(source, width, height, sx, sy, out, count);
#endif
#if defined(__wasm_simd128__)
  uint32_t i = 0;
  while ((i = SampleLanesWasm(source, width, height, sx, sy, out, i, count)) + 4 <= count) {
    for (const uint32_t end = i + 4; i < end; ++i) out[i] = SampleWrapped(source, width, height, sx[i], sy[i]);
  }
  for (; i < count; ++i) out[i] = SampleWrapped(source, width, height, sx[i], sy[i]);
#else
  SampleLanes<4>(source, width, height, sx, sy, out, count);
#endif
}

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


namespace {

// Every pixel (x, y) from ((x + ox) mod W, (y + oy) mod H), ox below W and oy below H: each row is two copies.
void ShiftWhole(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t ox, uint32_t oy) {
  const Layer copy = CopyOf(pixels, width, height);
  ParallelFor(height, RowGrain(width, 1), [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      const uint32_t* from = copy.data() + static_cast<size_t>((y + oy) % height) * width;
      uint32_t* to = pixels + static_cast<size_t>(y) * width;
      std::copy(from + ox, from + width, to);
      std::copy(from, from + ox, to + (width - ox));
    }
  });
}

}  // namespace

// The document (256 x 256) moves by whole pixels, ((x + X) AND 255, (y + Y) AND 255). Any other size samples at
// x + float(X * W) * (1 / 256), so the preview shows the same fraction of the layer, interpolated.
void Offset(uint32_t* pixels, uint32_t width, uint32_t height, int32_t xOffset, int32_t yOffset) {
  if (width == 256 && height == 256) {
    ShiftWhole(pixels, width, height, static_cast<uint32_t>(xOffset) & 255u, static_cast<uint32_t>(yOffset) & 255u);
    return;
  }
  const float ox = static_cast<float>(static_cast<uint32_t>(xOffset) * width) * (1.0f / 256);
  const float oy = static_cast<float>(static_cast<uint32_t>(yOffset) * height) * (1.0f / 256);
  ResampleWrapped(pixels, width, height, 1, [&](uint32_t y, float* sx, float* sy) {
    for (uint32_t x = 0; x < width; ++x) {
      sx[x] = static_cast<float>(x) + ox;
      sy[x] = static_cast<float>(y) + oy;
    }
  });
}

// Scaled: the offsets are whole pixels of the document, so the layer moves by s times as many whole pixels:
// ((x + X * s) mod W, (y + Y * s) mod H), an exact copy.
void OffsetScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t xOffset, int32_t yOffset) {
  const uint32_t scale = ScaleOf(width);
  ShiftWhole(pixels, width, height, static_cast<uint32_t>(xOffset) * scale % width,
             static_cast<uint32_t>(yOffset) * scale % height);
}

// Scaled: the document's every T-th pixel becomes every T-th block of s x s pixels, each block copied whole, so
// the copies take the same places of the layer as in the document (a recipe may rely on which rows or columns
// they take) and keep the detail inside them. Pixel (x, y) lies at (x mod s, y mod s) in the block of the
// document's pixel (x / s, y / s); it comes from the same place in the block of the document's source pixel, whose
// shift is the document's, s times as many pixels.
void TileScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t tiles, int32_t shift, int32_t direction) {
  const uint32_t scale = ScaleOf(width);
  const uint32_t t = static_cast<uint32_t>(tiles);
  const uint32_t s = static_cast<uint32_t>(shift);
  const uint32_t w = width / scale, h = height / scale;  // the document's size
  const Layer copy = CopyOf(pixels, width, height);
  ParallelFor(height, RowGrain(width, 2), [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      const uint32_t by = y / scale, fy = y % scale;
      uint32_t* out = pixels + static_cast<size_t>(y) * width;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t bx = x / scale, fx = x % scale;
        uint32_t sx, sy;
        if (direction == 0) {
          sx = bx * t;
          sy = by + ((((bx * t) / w) * s * h) >> 8);
        } else {
          sx = bx + ((((by * t) / h) * s * w) >> 8);
          sy = by * t;
        }
        out[x] = copy[static_cast<size_t>((sy % h) * scale + fy) * width + (sx % w) * scale + fx];
      }
    }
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
  uint32_t* first = pixels;
  uint32_t* last = pixels + static_cast<size_t>(width) * height;
#if defined(__wasm_simd128__)
  // The WebAssembly build's std::reverse swaps one word at a time: there 8 words from each end trade places a step,
  // each block reversed by shuffles, until fewer than 16 words are left between them.
  using U = Lanes<8>::U;
  for (; last - first >= 16; first += 8, last -= 8) {
    const U front = LoadLanes<U>(first), back = LoadLanes<U>(last - 8);
    StoreLanes(first, __builtin_shufflevector(back, back, 7, 6, 5, 4, 3, 2, 1, 0));
    StoreLanes(last - 8, __builtin_shufflevector(front, front, 7, 6, 5, 4, 3, 2, 1, 0));
  }
#endif
  std::reverse(first, last);
}

// Turns about (W * 0.5, H * 0.5): a = float(Angle) * 0.017453292, and the target offset (dx, dy) from the centre,
// accumulated in float by steps of 1.0, reads from (dx * c + dy * s + hw, dy * c - dx * s + hh).
void Rotate(uint32_t* pixels, uint32_t width, uint32_t height, int32_t angle) {
  const float a = static_cast<float>(angle) * 0.017453292f;
  const float s = dmath::sinf(a);
  const float c = dmath::cosf(a);
  const float hw = static_cast<float>(width) * 0.5f;
  const float hh = static_cast<float>(height) * 0.5f;
  ResampleWrapped(pixels, width, height, 1, [&](uint32_t y, float* sx, float* sy) {
    float dy = -hh;
    for (uint32_t k = 0; k < y; ++k) dy += 1.0f;
    float dx = -hw;
    for (uint32_t x = 0; x < width; ++x, dx += 1.0f) {
      sx[x] = (dx * c + dy * s) + hw;
      sy[x] = (dy * c - dx * s) + hh;
    }
  });
}

// T copies of every T-th pixel, in unsigned 32-bit arithmetic. Side by side (direction 0): source (x * T,
// y + (((x * T) / W) * S * H) >> 8). Stacked (direction 1): source (x + ((((y * T) / H) * S * W) >> 8), y * T).
// The positions are whole numbers, so the sampler copies pixels exactly: positions that float holds exactly (below
// 2^24) are copied directly.
void Tile(uint32_t* pixels, uint32_t width, uint32_t height, int32_t tiles, int32_t shift, int32_t direction) {
  const uint32_t t = static_cast<uint32_t>(tiles);
  const uint32_t s = static_cast<uint32_t>(shift);
  const Layer copy = CopyOf(pixels, width, height);
  const Modulus modW(width), modH(height);
  // Side by side, the column x decides both the source column and the rows the copy moves down; stacked, the row
  // decides both. These are whole numbers; below 2^24 float holds them exactly.
  std::vector<uint32_t> across(width), down(width);
  if (direction == 0) {
    for (uint32_t x = 0; x < width; ++x) {
      across[x] = x * t;
      down[x] = (((x * t) / width) * s * height) >> 8;
    }
  }
  ParallelFor(height, RowGrain(width, 2), [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      uint32_t* out = pixels + static_cast<size_t>(y) * width;
      const uint32_t rowShift = direction == 0 ? 0 : ((((y * t) / height) * s * width) >> 8);
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t sx = direction == 0 ? across[x] : x + rowShift;
        const uint32_t sy = direction == 0 ? y + down[x] : y * t;
        if (sx < (1u << 24) && sy < (1u << 24)) {
          out[x] = copy[static_cast<size_t>(modH(sy)) * width + modW(sx)];
        } else {
          out[x] = SampleWrapped(copy.data(), width, height, static_cast<float>(sx), static_cast<float>(sy));
        }
      }
    }
  });
}

}  // namespace ombrel::ops
