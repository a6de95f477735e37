// Colour and channel adjustments. Every pixel is computed from itself alone, so all of these work in place at any
// layer size; alpha stays unchanged unless a channel parameter names it. None draws random numbers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "engine/dmath.h"
#include "engine/layers.h"
#include "engine/thread_pool.h"
#include "image/quantize.h"
#include "ops/lanes.h"
#include "ops/operations.h"
#include "ops/pixel.h"
#include "ops/sampler.h"

namespace ombrel::ops {

namespace {

size_t PixelCount(uint32_t width, uint32_t height) { return static_cast<size_t>(width) * height; }

// low + floor((high - low) * v / 256), the floor being an arithmetic shift of the signed product, so a ramp may run
// downwards and its result always lies between low and high. v: int lanes.
template <typename I>
OMBREL_KERNEL I RampLanes(int32_t low, int32_t high, I v) {
  return low + (((high - low) * v) >> 8);
}

#if defined(__wasm_simd128__)
// Two ramps per pixel word, one in each of its 16-bit lanes (the low one first), for bytes v in those lanes:
// low + floor((high - low) * v / 256) is the high byte of v * (high - low) + 256 * low. That sum is 256 times the
// result plus (high - low) * v mod 256, so for low and high bytes it lies in 0 to 65535, and the 16-bit lanes'
// arithmetic modulo 2^16 gives it exactly.
struct ShortRamps {
  uint32_t scale;  // high - low in each lane, modulo 2^16
  uint32_t base;   // 256 * low in each lane
};

ShortRamps MakeShortRamps(int32_t low0, int32_t high0, int32_t low1, int32_t high1) {
  return {(static_cast<uint32_t>(high0 - low0) & 0xFFFFu) | static_cast<uint32_t>(high1 - low1) << 16,
          static_cast<uint32_t>(low0) << 8 | static_cast<uint32_t>(low1) << 24};
}

// The ramps of r on bytes v (0-255) in the 16-bit lanes of a vector of pixel words, in the lanes' high bytes.
template <typename V>
OMBREL_KERNEL V RampShorts(V v, const ShortRamps& r) {
  typedef uint16_t H __attribute__((vector_size(sizeof(V))));
  return reinterpret_cast<V>(reinterpret_cast<H>(v) * reinterpret_cast<H>(V{} + r.scale) +
                             reinterpret_cast<H>(V{} + r.base));
}

// The high byte of every 16-bit lane of v moved to its low byte, the high byte cleared.
template <typename V>
OMBREL_KERNEL V HighBytesDown(V v) {
  typedef uint16_t H __attribute__((vector_size(sizeof(V))));
  return reinterpret_cast<V>(reinterpret_cast<H>(v) >> 8);
}

// Contrast's trunc(x * Contrast / 10) for x = old - 128 in integers: (x * m + (x < 0 ? d : 0)) >> 19, with
// m >= Contrast * 2^19 / 10 by less than 256 and d = 2^19 - 512. x * m / 2^19 then lies within 128 / 2048 of
// x * Contrast / 10, too little to reach the next whole number from a quotient that is not whole (at least 1/10
// away), and d / 2^19 turns the floor into the ceiling below 0. The lanes hold x as a signed byte b in a word of
// bytes 0, b, b, b: 16-bit lanes 256 * x and 257 * x + (x < 0 ? 256 : 0), whose dot product with (a, 2047) is
// x * (256 * a + 257 * 2047) + (x < 0 ? 256 * 2047 : 0), below 2^31. The float product x * k rounds a few of these
// quotients down instead (90 * 1.3f is 116.99999), so the integers stand in for the floats only where they give the
// same bytes for all 256 values; otherwise this returns false and leaves the pixels alone.
bool ContrastByIntegers(uint32_t* pixels, size_t count, int32_t contrast, float k) {
  constexpr int32_t b = 2047;
  const int64_t above = int64_t{contrast} * (1 << 19) - 10 * int64_t{257 * b};  // what 10 * 256 * a must reach
  const int64_t a = above >= 0 ? (above + 2559) / 2560 : -(-above / 2560);
  bool exact = a >= -32768 && a < 32768;
  for (int32_t x = -128; x < 128 && exact; ++x) {
    const int64_t dot = 256 * x * a + (257 * x + (x < 0 ? 256 : 0)) * b;
    const int32_t byIntegers = static_cast<int32_t>(dot >> 19);
    const int32_t byFloats = static_cast<int32_t>(static_cast<float>(x) * k);
    exact = std::clamp(byIntegers, -128, 127) == std::clamp(byFloats, -128, 127);
  }
  if (!exact) return false;
  const uint32_t lanes = (static_cast<uint32_t>(a) & 0xFFFFu) | uint32_t{b} << 16;
  const v128_t weights = wasm_i32x4_splat(static_cast<int32_t>(lanes));
  const v128_t red = WordBytesIndex(kNoByte, 2, 2, 2), green = WordBytesIndex(kNoByte, 1, 1, 1);
  const v128_t blue = WordBytesIndex(kNoByte, 0, 0, 0);
  const uint32_t flip = RunTimeWord(0x80808080u);  // each byte less 128 as a signed byte
  const BiasedBytePacker pack;
  ZipPixels(pixels, pixels, pixels, pixels, count, [=](auto p, auto, auto) OMBREL_LANE {
    using I = typename LanesOf<decltype(p)>::I;
    const auto x = p ^ flip;
    auto level = [&](v128_t index) OMBREL_LANE {
      return reinterpret_cast<I>(EachV128(
                 [&](v128_t h) OMBREL_LANE { return wasm_i32x4_dot_i16x8(wasm_i8x16_swizzle(h, index), weights); },
                 x)) >> 19;
    };
    return pack(level(red), level(green), level(blue), reinterpret_cast<I>(x) >> 24);
  });
  return true;
}
#endif

// A float rounded from a double-precision sum or quotient, where the arithmetic is stated that way.
float AddInDouble(float a, double b) { return static_cast<float>(static_cast<double>(a) + b); }
float DivideInDouble(float a, double b) { return static_cast<float>(static_cast<double>(a) / b); }

// A pixel without saturation gets the hue 99999.8984375 (single precision), which normalising by steps of 360 turns
// into 279.8984375, so grey pixels fall in the Blues and Magentas bands.
constexpr float kUndefinedHue = 99999.8984375f;

// kUndefinedHue after the normalising steps of Hue/Saturation: 279.8984375.
float NormalisedGreyHue() {
  float h = kUndefinedHue;
  while (h >= 360.0f) h = AddInDouble(h, -360.0);
  return h;
}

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
#if defined(__wasm_simd128__)
  if (ContrastByIntegers(pixels, PixelCount(width, height), contrast, k)) return;
  const BiasedBytePacker pack;
#endif
  ZipPixels(pixels, pixels, pixels, pixels, PixelCount(width, height), [=](auto p, auto, auto) OMBREL_LANE {
    using L = LanesOf<decltype(p)>;
    // trunc(float(old - 128) * k) before the clamp; |old - 128| * k <= 1280.
    auto level = [k](auto old) OMBREL_LANE {
      return TruncateSmall(Convert<typename L::F>(Convert<typename L::I>(old) - 128) * k);
    };
#if defined(__wasm_simd128__)
    return pack(level((p >> 16) & 0xFFu), level((p >> 8) & 0xFFu), level(p & 0xFFu),
                Convert<typename L::I>(p >> 24) - 128);
#else
    auto result = p & kAlphaMask;
    for (uint32_t shift = 0; shift <= 16; shift += 8) {
      typename L::I v = level((p >> shift) & 0xFFu) + 128;
      v = v < 0 ? 0 : v;
      v = v > 255 ? 255 : v;
      result |= Convert<typename L::U>(v) << shift;
    }
    return result;
#endif
  });
}

// HSV adjustment weighted by how far the pixel's hue lies from the edited range. Single precision throughout, except
// where a step is stated in double and rounded back to float.
void HueSaturation(uint32_t* pixels, uint32_t width, uint32_t height, int32_t hue, int32_t saturation,
                   int32_t lightness, int32_t edit) {
  // Normalising the hue of grey pixels takes some 280 steps of 360 and always ends on the same value.
  const float greyHue = NormalisedGreyHue();
  // Rows in bands: every pixel on its own.
  ParallelFor(height, RowGrain(width, 60), [&](uint32_t begin, uint32_t end) {
    for (size_t i = size_t{begin} * width; i < size_t{end} * width; ++i) {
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
      if (h == kUndefinedHue) {
        h = greyHue;
      } else {
        while (h >= 360.0f) h = AddInDouble(h, -360.0);
        while (h < 0.0f) h = AddInDouble(h, 360.0);
      }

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
  });
}

// pixel XOR 0x00FFFFFF: the colour bytes are inverted, alpha kept.
void Invert(uint32_t* pixels, uint32_t width, uint32_t height) {
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) pixels[i] ^= kColourMask;
}

// Each new colour byte is the old byte of the channel its parameter names (0 red, 1 green, 2 blue); alpha kept.
void ExchangeChannels(uint32_t* pixels, uint32_t width, uint32_t height, int32_t red, int32_t green, int32_t blue) {
  const uint32_t r = ChannelShift(red), g = ChannelShift(green), b = ChannelShift(blue);
#if defined(__wasm_simd128__)
  // One byte shuffle: each colour byte taken from the byte its parameter names, alpha from itself.
  const v128_t index = WordBytesIndex(b / 8, g / 8, r / 8, 3);
  ZipPixels(pixels, pixels, pixels, pixels, PixelCount(width, height),
            [=](auto p, auto, auto) OMBREL_LANE { return ShuffleWordBytes(p, index); });
#else
  ZipPixels(pixels, pixels, pixels, pixels, PixelCount(width, height), [=](auto p, auto, auto) OMBREL_LANE {
    return (p & kAlphaMask) | (ShiftRight(p, r) & 0xFFu) << 16 | (ShiftRight(p, g) & 0xFFu) << 8 |
           (ShiftRight(p, b) & 0xFFu);
  });
#endif
}

// The chosen byte becomes min(byte, cutoff); the other three stay.
void CutoffChannel(uint32_t* pixels, uint32_t width, uint32_t height, int32_t channel, int32_t cutoff) {
  const uint32_t shift = ChannelShift(channel);
  const uint32_t limit = static_cast<uint32_t>(cutoff);
#if defined(__wasm_simd128__)
  // One minimum of unsigned bytes, against the cutoff in the chosen byte of every word and 255 in the others.
  const v128_t limits = wasm_i32x4_splat(static_cast<int32_t>(~(0xFFu << shift) | std::min(limit, 255u) << shift));
  ZipPixels(pixels, pixels, pixels, pixels, PixelCount(width, height), [=](auto p, auto, auto) OMBREL_LANE {
    return EachV128([=](v128_t h) OMBREL_LANE { return wasm_u8x16_min(h, limits); }, p);
  });
#else
  ZipPixels(pixels, pixels, pixels, pixels, PixelCount(width, height), [=](auto p, auto, auto) OMBREL_LANE {
    const auto v = ShiftRight(p, shift) & 0xFFu;
    return (p & ~(0xFFu << shift)) | ShiftLeft(v < limit ? v : limit, shift);
  });
#endif
}

// The chosen byte v becomes low + floor((high - low) * v / 256); the other three stay.
void RangeChannel(uint32_t* pixels, uint32_t width, uint32_t height, int32_t channel, int32_t low, int32_t high) {
  const uint32_t shift = ChannelShift(channel);
#if defined(__wasm_simd128__)
  // The ramp in the 16-bit lane of the chosen byte, into the lane's high byte. Blue's and red's byte is the low byte
  // of its lane, and the result comes down a byte; green's and alpha's is the high byte, so the byte comes down
  // first and the result stays.
  const uint32_t mask = 0xFFu << shift;
  const ShortRamps ramp = shift < 16 ? MakeShortRamps(low, high, 0, 0) : MakeShortRamps(0, 0, low, high);
  if ((shift & 8) == 0) {
    ZipPixels(pixels, pixels, pixels, pixels, PixelCount(width, height), [=](auto p, auto, auto) OMBREL_LANE {
      return (p & ~mask) | HighBytesDown(RampShorts(p & mask, ramp));
    });
  } else {
    ZipPixels(pixels, pixels, pixels, pixels, PixelCount(width, height), [=](auto p, auto, auto) OMBREL_LANE {
      return (p & ~mask) | (RampShorts((p >> 8) & (mask >> 8), ramp) & mask);
    });
  }
#else
  ZipPixels(pixels, pixels, pixels, pixels, PixelCount(width, height), [=](auto p, auto, auto) OMBREL_LANE {
    using L = LanesOf<decltype(p)>;
    const typename L::I v = Convert<typename L::I>(ShiftRight(p, shift) & 0xFFu);
    return (p & ~(0xFFu << shift)) | ShiftLeft(Convert<typename L::U>(RampLanes(low, high, v)), shift);
  });
#endif
}

// The source byte v drives three ramps: red = redStart + floor((redEnd - redStart) * v / 256), green and blue
// likewise; alpha kept (even when it is the source).
void ChannelToRgb(uint32_t* pixels, uint32_t width, uint32_t height, int32_t sourceChannel, int32_t redStart,
                  int32_t redEnd, int32_t greenStart, int32_t greenEnd, int32_t blueStart, int32_t blueEnd) {
  const uint32_t shift = ChannelShift(sourceChannel);
#if defined(__wasm_simd128__)
  // The ramps in 16-bit lanes: the source byte shuffled to the low byte of both lanes of its word, blue and red
  // ramped into the high bytes and moved down, green ramped into the byte where it stays.
  const v128_t spread = WordBytesIndex(shift / 8, kNoByte, shift / 8, kNoByte);
  const ShortRamps blueRed = MakeShortRamps(blueStart, blueEnd, redStart, redEnd);
  const ShortRamps green = MakeShortRamps(greenStart, greenEnd, 0, 0);
  ZipPixels(pixels, pixels, pixels, pixels, PixelCount(width, height), [=](auto p, auto, auto) OMBREL_LANE {
    const auto v = ShuffleWordBytes(p, spread);
    return (p & kAlphaMask) | HighBytesDown(RampShorts(v, blueRed)) | (RampShorts(v, green) & 0x0000FF00u);
  });
#else
  ZipPixels(pixels, pixels, pixels, pixels, PixelCount(width, height), [=](auto p, auto, auto) OMBREL_LANE {
    using L = LanesOf<decltype(p)>;
    const typename L::I v = Convert<typename L::I>(ShiftRight(p, shift) & 0xFFu);
    return (p & kAlphaMask) | Convert<typename L::U>(RampLanes(redStart, redEnd, v)) << 16 |
           Convert<typename L::U>(RampLanes(greenStart, greenEnd, v)) << 8 |
           Convert<typename L::U>(RampLanes(blueStart, blueEnd, v));
  });
#endif
}

// The integer mean of the bytes under the mask decides: below the threshold they all become 0, otherwise 255.
// floor(sum / n) < threshold exactly when sum < threshold * n.
void Threshold(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t threshold) {
  uint32_t bytes = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) bytes += ((applyTo >> shift) & 0xFFu) != 0 ? 1 : 0;
  if (bytes == 0) return;  // an empty mask selects nothing to decide on or to write
  const int32_t limit = threshold * static_cast<int32_t>(bytes);
#if defined(__wasm_simd128__)
  // The masked bytes of each word summed by two pairwise additions: bytes into 16-bit lanes, and those into the word
  // by a dot product with 1s.
  const v128_t mask = wasm_i32x4_splat(static_cast<int32_t>(applyTo)), limits = wasm_i32x4_splat(limit);
  ZipPixels(pixels, pixels, pixels, pixels, PixelCount(width, height), [=](auto p, auto, auto) OMBREL_LANE {
    return EachV128(
        [=](v128_t h) OMBREL_LANE {
          const v128_t sum = wasm_i32x4_dot_i16x8(wasm_u16x8_extadd_pairwise_u8x16(wasm_v128_and(h, mask)),
                                                  wasm_i16x8_splat(1));
          return wasm_v128_andnot(wasm_v128_or(h, mask), wasm_v128_and(wasm_i32x4_lt(sum, limits), mask));
        },
        p);
  });
#else
  ZipPixels(pixels, pixels, pixels, pixels, PixelCount(width, height), [=](auto p, auto, auto) OMBREL_LANE {
    using L = LanesOf<decltype(p)>;
    const auto masked = p & applyTo;
    const auto sum = (masked & 0xFFu) + ((masked >> 8) & 0xFFu) + ((masked >> 16) & 0xFFu) + (masked >> 24);
    return Convert<typename L::I>(sum) < limit ? p & ~applyTo : p | applyTo;
  });
#endif
}

namespace {

// The palette entry nearest to each pixel's colour by 2|dR| + 3|dG| + |dB|, the first of equally near entries, as
// NearestPaletteIndex finds it, without measuring every entry for every pixel.
//
// Colours fall into cubic cells. For a cell, the farthest any of its colours can be from an entry, and the nearest,
// follow from the entry's distance to the cell's range in each channel. Let B be the smallest of those largest
// distances over the entries: every colour of the cell has an entry within B. An entry whose smallest distance to
// the cell is above B is farther from each colour than that colour's nearest entry, so it can neither be nearest nor
// tie with it: the nearest entry, and the first of equally near ones, is among the others.
class PaletteMapper {
 public:
  PaletteMapper(const uint8_t* palette, int entries, int cellBits)
      : palette_(palette), entries_(entries), bits_(cellBits), cells_(size_t{1} << (3 * (8 - cellBits))) {}

  // Makes the candidate list of the cell of every colour that occurs (rgb: three bytes per pixel).
  void Prepare(const uint8_t* rgb, size_t count) {
    std::vector<uint8_t> used(cells_.size(), 0);
    for (size_t i = 0; i < count; ++i) used[Cell(rgb + 3 * i)] = 1;
    MakeRanges();
    std::vector<uint32_t> list;
    for (size_t c = 0; c < used.size(); ++c) {
      if (used[c]) list.push_back(static_cast<uint32_t>(c));
    }
    ParallelFor(static_cast<uint32_t>(list.size()), 64, [&](uint32_t begin, uint32_t end) {
      for (uint32_t i = begin; i < end; ++i) Build(list[i]);
    });
  }

  // The candidates go nearest-possible first; the first of the nearest entries is the one with the smallest
  // (distance, index), and once a candidate cannot come nearer than the best so far, no later one can.
  int Nearest(const uint8_t* colour) const {
    int best = 0;
    int bestDistance = 1531;  // one more than the largest possible distance
    for (const Candidate& c : cells_[Cell(colour)]) {
      if (c.nearest > bestDistance) break;
      const uint8_t* e = palette_ + 3 * c.index;
      const int d = 2 * std::abs(colour[0] - e[0]) + 3 * std::abs(colour[1] - e[1]) + std::abs(colour[2] - e[2]);
      if (d < bestDistance || (d == bestDistance && c.index < best)) {
        bestDistance = d;
        best = c.index;
      }
    }
    return best;
  }

 private:
  size_t Cell(const uint8_t* c) const {
    const int shift = bits_;
    const int side = 8 - bits_;
    return (size_t(c[0] >> shift) << (2 * side)) | (size_t(c[1] >> shift) << side) | size_t(c[2] >> shift);
  }

  // Per channel k, cell coordinate a and entry i: the weighted smallest and largest distance from the entry's value
  // to the values of that coordinate's range.
  void MakeRanges() {
    const int side = 1 << (8 - bits_);
    const int span = (1 << bits_) - 1;
    static constexpr int kWeight[3] = {2, 3, 1};
    for (int k = 0; k < 3; ++k) {
      nearest_[k].resize(size_t(side) * entries_);
      farthest_[k].resize(size_t(side) * entries_);
      for (int a = 0; a < side; ++a) {
        const int low = a << bits_;
        for (int i = 0; i < entries_; ++i) {
          const int v = palette_[3 * i + k];
          nearest_[k][size_t(a) * entries_ + i] = kWeight[k] * std::max({low - v, v - (low + span), 0});
          farthest_[k][size_t(a) * entries_ + i] = kWeight[k] * std::max(std::abs(v - low), std::abs(v - (low + span)));
        }
      }
    }
  }

  void Build(uint32_t cell) {
    const int side = 8 - bits_;
    const size_t mask = (size_t{1} << side) - 1;
    const size_t a[3] = {(cell >> (2 * side)) * entries_, ((cell >> side) & mask) * entries_, (cell & mask) * entries_};
    int bound = 1531;
    for (int i = 0; i < entries_; ++i) {
      bound = std::min(bound, farthest_[0][a[0] + i] + farthest_[1][a[1] + i] + farthest_[2][a[2] + i]);
    }
    std::vector<Candidate>& candidates = cells_[cell];
    for (int i = 0; i < entries_; ++i) {
      const int nearest = nearest_[0][a[0] + i] + nearest_[1][a[1] + i] + nearest_[2][a[2] + i];
      if (nearest <= bound) candidates.push_back({nearest, i});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& x, const Candidate& y) { return x.nearest != y.nearest ? x.nearest < y.nearest : x.index < y.index; });
  }

  const uint8_t* palette_;
  int entries_;
  int bits_;  // a cell is 2^bits values wide in each channel
  struct Candidate {
    int nearest;  // the smallest distance from the entry to any colour of the cell
    int index;
  };
  std::vector<std::vector<Candidate>> cells_;
  std::vector<int> nearest_[3];
  std::vector<int> farthest_[3];
};

}  // namespace

// Median-cut palette of at most `colours` entries from the layer's colours, every pixel mapped to its nearest entry
// without dithering (the entry MapToPalette gives); alpha kept.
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
  const int entries = std::min(MedianCutPalette(rgb.data(), width, height, 3 * width, palette, colours), 256);
  // Fewer, wider cells when there are few pixels to share the cost of preparing them.
  PaletteMapper mapper(palette, entries, count < 16384 ? 5 : 4);
  mapper.Prepare(rgb.data(), count);
  ParallelFor(height, RowGrain(width, 16), [&](uint32_t begin, uint32_t end) {
    for (size_t i = size_t{begin} * width; i < size_t{end} * width; ++i) {
      const uint8_t* e = palette + 3 * mapper.Nearest(&rgb[3 * i]);
      pixels[i] = (pixels[i] & kAlphaMask) | (uint32_t{e[0]} << 16) | (uint32_t{e[1]} << 8) | e[2];
    }
  });
}

// Scaled: the palette is made from every pixel of the layer, as the document makes it from all of its own, with
// the layer's buffer itself holding the pixels' colours as three bytes each while the palette is made and the
// pixels are mapped (the alpha bytes and one palette index per pixel wait beside it), so that the scratch stays
// within two layers.
void QuantizeScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t colours) {
  const size_t count = PixelCount(width, height);
  std::vector<uint8_t> alpha(count);
  uint8_t* rgb = reinterpret_cast<uint8_t*>(pixels);
  // Forwards, triple i (bytes 3i to 3i + 2) never reaches beyond pixel i's own bytes, which are read first.
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    alpha[i] = static_cast<uint8_t>(p >> 24);
    rgb[3 * i + 0] = static_cast<uint8_t>(p >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(p);
  }
  uint8_t palette[768] = {};
  const int entries = std::min(MedianCutPalette(rgb, width, height, 3 * width, palette, colours), 256);
  std::vector<uint8_t> index(count);
  {
    PaletteMapper mapper(palette, entries, 4);
    mapper.Prepare(rgb, count);
    ParallelFor(height, RowGrain(width, 16), [&](uint32_t begin, uint32_t end) {
      for (size_t i = size_t{begin} * width; i < size_t{end} * width; ++i) {
        index[i] = static_cast<uint8_t>(mapper.Nearest(&rgb[3 * i]));
      }
    });
  }
  // The pixels are rebuilt from the indices and the alpha bytes alone.
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = palette + 3 * index[i];
    pixels[i] = uint32_t{alpha[i]} << 24 | uint32_t{e[0]} << 16 | uint32_t{e[1]} << 8 | e[2];
  }
}

// One table per colour channel: entry i = trunc(powf(i / 255, e) * 255) with e = value / 100, all in float. The
// exponent 100 is the identity; 0 maps everything, 0 included, to 255.
void GammaCurve(uint32_t* pixels, uint32_t width, uint32_t height, int32_t red, int32_t green, int32_t blue) {
  const int32_t exponents[3] = {red, green, blue};
  uint8_t tables[3][256];
  for (int c = 0; c < 3; ++c) {
    const float e = static_cast<float>(exponents[c]) / 100.0f;
    for (int i = 0; i < 256; ++i) {
      const float m = static_cast<float>(i) / 255.0f;
      tables[c][i] = static_cast<uint8_t>(static_cast<int32_t>(dmath::powf(m, e) * 255.0f));
    }
  }
  const size_t count = PixelCount(width, height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    pixels[i] = (p & kAlphaMask) | (uint32_t{tables[0][(p >> 16) & 0xFFu]} << 16) |
                (uint32_t{tables[1][(p >> 8) & 0xFFu]} << 8) | tables[2][p & 0xFFu];
  }
}

}  // namespace ombrel::ops
