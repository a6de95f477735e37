// Lighting, mixing and copying: Phong, Bump, the layer and channel mixers, Copy, Copy Channel and Import.
//
// Apart from Bump every operation here is per-pixel: it reads the target's pixel and the other layers' pixels at one
// position before it writes that position, so any Layer parameter may name the target itself and the result is the
// one a separate copy would give. Integer divisions are unsigned and truncate.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/dmath.h"
#include "engine/layers.h"
#include "engine/thread_pool.h"
#include "image/resample.h"
#include "ops/lanes.h"
#include "ops/operations.h"
#include "ops/pixel.h"

namespace ombrel::ops {
namespace {

constexpr uint32_t kEmbeddedSize = 256;

size_t PixelCount(uint32_t width, uint32_t height) { return static_cast<size_t>(width) * height; }

}  // namespace

// Phong: a 256-entry table from a height value to a colour (red, green and blue bytes of a word). w = cos((255 - i)
// / 512 * PI) is the cosine of the surface normal against the light; each colour byte is diffuse + ambient +
// specular added in double: float(C) * w, C * Ambient / 256 (a double constant), powf(w, e) * Light with
// e = (255 - Reflection) / 10.
void Phong(uint32_t* pixels, uint32_t width, uint32_t height, int32_t sourceChannel, int32_t red, int32_t green,
           int32_t blue, int32_t light, int32_t reflection, int32_t ambient) {
  constexpr float kPi = 3.1415927f;
  const float e = (255.0f - static_cast<float>(reflection)) / 10.0f;
  const int32_t colours[3] = {red, green, blue};
  uint32_t table[256];
  for (int32_t i = 0; i < 256; ++i) {
    const float w = dmath::cosf(static_cast<float>(255 - i) * 0.001953125f * kPi);
    const float sp = dmath::powf(w, e) * static_cast<float>(light);
    table[i] = 0;
    for (int c = 0; c < 3; ++c) {
      const int32_t colour = colours[c];
      const double diffuse = static_cast<double>(static_cast<float>(colour) * w);
      const double ambientTerm = static_cast<double>(colour * ambient) * 0.00390625;
      const int32_t v = static_cast<int32_t>(diffuse + ambientTerm + static_cast<double>(sp));
      table[i] |= static_cast<uint32_t>(std::min(255, v)) << (16 - 8 * c);
    }
  }
  const uint32_t shift = ChannelShift(sourceChannel);
  const size_t count = PixelCount(width, height);
  size_t i = 0;
#if defined(__wasm_simd128__)
  // Four pixels a step: their heights read as bytes, their colours loaded into the lanes of one vector and their
  // alpha bytes kept in another (the compiler's own vectors would shift each lane on its own and read the table
  // through copies).
  typedef uint32_t U4 __attribute__((vector_size(16)));
  const uint8_t* heights = reinterpret_cast<const uint8_t*>(pixels) + shift / 8;
  for (; i + 4 <= count; i += 4) {
    const uint8_t* h = heights + 4 * i;
    const U4 colours = {table[h[0]], table[h[4]], table[h[8]], table[h[12]]};
    StoreLanes(pixels + i, (LoadLanes<U4>(pixels + i) & kAlphaMask) | colours);
  }
#endif
  for (; i < count; ++i) pixels[i] = (pixels[i] & kAlphaMask) | table[(pixels[i] >> shift) & 0xFFu];
}

// Bump: an emboss against the upper and left neighbours (wrapped), read from a copy of the layer. Per colour:
// d = (2 * c - up - left + 256) / 2 rounding toward zero (signed), v = trunc(float(d - 128) * Light / 10) + 128,
// clamped to 0-255. A flat area gives d = 128 and so 128 whatever the light.
namespace {

// x / 2 rounding toward zero in every lane: (x + 1) >> 1 for x below 0, x >> 1 otherwise. Written out, since the
// WebAssembly compiler divides a vector by 2 lane by lane.
template <typename I>
OMBREL_KERNEL I HalfTowardZero(I x) {
  return (x + Convert<I>(Convert<typename LanesOf<I>::U>(x) >> 31)) >> 1;
}

// Bump against the neighbours `reach` pixels up and to the left.
void BumpWith(uint32_t* pixels, uint32_t width, uint32_t height, int32_t light, uint32_t reach) {
  const float k = static_cast<float>(light) / 10.0f;
  const std::vector<uint32_t> copy(pixels, pixels + PixelCount(width, height));
  std::vector<uint32_t> left(width);
#if defined(__wasm_simd128__)
  const BiasedBytePacker pack;  // clamps each level to 0-255 as it packs the bytes
  // The loop's constants made once, as RunTimeWord explains.
  const uint32_t low = RunTimeWord(0xFFu);
  const int32_t flat = static_cast<int32_t>(RunTimeWord(256)), middle = static_cast<int32_t>(RunTimeWord(128));
  const Truncation truncation = RunTimeTruncation();
#else
  constexpr Truncation truncation;
  constexpr uint32_t low = 0xFFu;
  constexpr int32_t flat = 256, middle = 128;
#endif
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* row = copy.data() + static_cast<size_t>(y) * width;
    const uint32_t* rowUp = copy.data() + static_cast<size_t>((y + height - reach) % height) * width;
    // left[x] = row[(x - reach) mod W]: the row's last `reach` pixels, then the rest.
    std::copy(row + (width - reach), row + width, left.begin());
    std::copy(row, row + (width - reach), left.begin() + reach);
    ZipPixels(pixels + static_cast<size_t>(y) * width, row, rowUp, left.data(), width,
              [=](auto c, auto up, auto before) OMBREL_LANE {
                using L = LanesOf<decltype(c)>;
                using I = typename L::I;
                // trunc(float(d - 128) * k) for the colour at `shift`; |d - 128| * k <= 2550.
                auto level = [&](uint32_t shift) OMBREL_LANE {
                  const I here = Convert<I>((c >> shift) & low);
                  const I above = Convert<I>((up >> shift) & low);
                  const I previous = Convert<I>((before >> shift) & low);
                  const I d = HalfTowardZero(2 * here - above - previous + flat);
                  return TruncateSmall(Convert<typename L::F>(d - middle) * k, truncation);
                };
#if defined(__wasm_simd128__)
                return pack(level(16), level(8), level(0), Convert<I>(c >> 24) - middle);
#else
                auto result = c & kAlphaMask;
                for (uint32_t shift = 0; shift <= 16; shift += 8) {
                  I v = level(shift) + middle;
                  v = v < 0 ? 0 : v;
                  v = v > 255 ? 255 : v;
                  result |= Convert<typename L::U>(v) << shift;
                }
                return result;
#endif
              });
  }
}

}  // namespace

void Bump(uint32_t* pixels, uint32_t width, uint32_t height, int32_t light) { BumpWith(pixels, width, height, light, 1); }

// Scaled: the neighbours are one pixel of the document away, s pixels of the layer, so a slope is measured per
// 1/256 of the layer and the relief keeps its strength.
void BumpScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t light) {
  BumpWith(pixels, width, height, light, ScaleOf(width));
}

// Mix Layers: per colour min(255, (this * Source + other * Add) / 100); alpha stays the target's.
void MixLayers(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixWith, int32_t source, int32_t add) {
  const uint32_t s = static_cast<uint32_t>(source);
  const uint32_t a = static_cast<uint32_t>(add);
  ZipPixels(pixels, pixels, mixWith, mixWith, PixelCount(width, height), [=](auto t, auto o, auto) OMBREL_LANE {
    auto result = t & kAlphaMask;
    for (uint32_t shift = 0; shift <= 16; shift += 8) {
      const auto v = DivideShort<100>(((t >> shift) & 0xFFu) * s + ((o >> shift) & 0xFFu) * a);
      result |= (v < 255u ? v : 255u) << shift;
    }
    return result;
  });
}

// Multiply Layers: per colour this * other / 255; alpha stays the target's.
void MultiplyLayers(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* multiplyWith) {
  ZipPixels(pixels, pixels, multiplyWith, multiplyWith, PixelCount(width, height), [](auto t, auto o, auto) OMBREL_LANE {
#if defined(__wasm_simd128__)
    // In 16-bit lanes, as Mix With Map: the even bytes of each pixel word in one vector, the odd ones in another.
    using U = decltype(t);
    typedef uint16_t H __attribute__((vector_size(sizeof(t))));
    auto product = [](U a, U b) OMBREL_LANE {
      return reinterpret_cast<U>(DivideProductBy255(reinterpret_cast<H>(a & 0x00FF00FFu) *
                                                    reinterpret_cast<H>(b & 0x00FF00FFu)));
    };
    return (t & kAlphaMask) | product(t, o) | ((product(t >> 8, o >> 8) << 8) & 0x0000FF00u);
#else
    auto result = t & kAlphaMask;
    for (uint32_t shift = 0; shift <= 16; shift += 8) {
      result |= DivideShort<255>(((t >> shift) & 0xFFu) * ((o >> shift) & 0xFFu)) << shift;
    }
    return result;
#endif
  });
}

// Mix With Map: d = the map's byte, each of the four bytes becomes (mix * d + this * (255 - d)) >> 8, alpha
// included. The weights add up to 255, not 256, so a full map gives the mix byte minus one for non-zero bytes.
void MixWithMap(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixLayer, uint32_t* mapLayer,
                int32_t mapChannel) {
  const uint32_t mapShift = ChannelShift(mapChannel);
  ZipPixels(pixels, pixels, mixLayer, mapLayer, PixelCount(width, height),
            [=](auto self, auto mix, auto map) OMBREL_LANE {
              const auto d = ShiftRight(map, mapShift) & 0xFFu;
#if defined(__wasm_simd128__)
              // Every sum mix * d + this * e stays below 2^16 (d + e = 255), so WebAssembly, whose multiplication of
              // 32-bit lanes costs the browser several instructions, computes in 16-bit lanes: the even bytes of
              // each pixel word in one vector, the odd ones in another, each with d beside it.
              typedef uint16_t H __attribute__((vector_size(sizeof(self))));
              using U = decltype(self);
              const H dh = reinterpret_cast<H>(d | ShiftLeft(d, 16));  // not folded into a multiplication
              const H eh = 255 - dh;
              auto blend = [&](U m, U t) OMBREL_LANE {
                return (reinterpret_cast<H>(m & 0x00FF00FFu) * dh + reinterpret_cast<H>(t & 0x00FF00FFu) * eh) >> 8;
              };
              return reinterpret_cast<U>(blend(mix, self)) | reinterpret_cast<U>(blend(mix >> 8, self >> 8) << 8);
#else
              const auto e = 255u - d;
              decltype(self) result = {};
              for (uint32_t shift = 0; shift <= 24; shift += 8) {
                result |= ((((mix >> shift) & 0xFFu) * d + ((self >> shift) & 0xFFu) * e) >> 8) << shift;
              }
              return result;
#endif
            });
}

// Copy: the destination receives the target's pixels. A copy onto the target itself changes nothing.
void Copy(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* destination) {
  if (destination == pixels) return;
  std::memcpy(destination, pixels, PixelCount(width, height) * sizeof(uint32_t));
}

// Mix Channels: the output channel becomes min(255, (Add * m + Source * o) / 100), m the mix layer's mix channel,
// o the target's output channel; the other three bytes stay.
void MixChannels(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixLayer, int32_t outputChannel,
                 int32_t mixChannel, int32_t source, int32_t add) {
  const uint32_t out = ChannelShift(outputChannel), in = ChannelShift(mixChannel);
  const uint32_t s = static_cast<uint32_t>(source), a = static_cast<uint32_t>(add);
#if defined(__wasm_simd128__)
  // o stays in the 16-bit lane of the output byte (brought down a byte for green and alpha, the high bytes of their
  // lanes) and m is shuffled into the low byte of the other lane, so that one dot product with Source and Add in
  // those lanes gives the sum (signed products of at most 255 * 100); the quotient's byte is shuffled to the output
  // byte.
  const uint32_t lane = out / 16, mask = 0xFFu << out, low = 0xFFu << (16 * lane);
  const v128_t mixByte = MoveByteIndex(in / 8, 2 - 2 * lane), back = MoveByteIndex(0, out / 8);
  const v128_t weights = wasm_i32x4_splat(static_cast<int32_t>(lane == 0 ? s | a << 16 : a | s << 16));
  auto mix = [=](auto t, auto o, auto m) OMBREL_LANE {
    const auto sum = EachV128([=](v128_t h) OMBREL_LANE { return wasm_i32x4_dot_i16x8(h, weights); },
                              o | ShuffleWordBytes(m, mixByte));
    const auto v = DivideShort<100>(sum);
    return (t & ~mask) | ShuffleWordBytes(v < 255u ? v : 255u, back);
  };
  if ((out & 8) == 0) {
    ZipPixels(pixels, pixels, mixLayer, mixLayer, PixelCount(width, height),
              [=](auto t, auto m, auto) OMBREL_LANE { return mix(t, t & low, m); });
  } else {
    ZipPixels(pixels, pixels, mixLayer, mixLayer, PixelCount(width, height),
              [=](auto t, auto m, auto) OMBREL_LANE { return mix(t, (t >> 8) & low, m); });
  }
#else
  ZipPixels(pixels, pixels, mixLayer, mixLayer, PixelCount(width, height), [=](auto t, auto m, auto) OMBREL_LANE {
    const auto v = DivideShort<100>((ShiftRight(m, in) & 0xFFu) * a + (ShiftRight(t, out) & 0xFFu) * s);
    return (t & ~(0xFFu << out)) | ShiftLeft(v < 255u ? v : 255u, out);
  });
#endif
}

// Multiply Channels: the output channel becomes m * o / 255 (m, o as for Mix Channels); the other bytes stay.
void MultiplyChannels(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixLayer, int32_t outputChannel,
                      int32_t mixChannel) {
  const uint32_t out = ChannelShift(outputChannel), in = ChannelShift(mixChannel);
#if defined(__wasm_simd128__)
  // m * o / 255 in the 16-bit lane of the output byte, divided as in Multiply Layers: m is shuffled into the low byte
  // of that lane, where o is for blue and red; o of green or alpha, the lane's high byte, comes down a byte and the
  // quotient goes back up.
  const uint32_t mask = 0xFFu << out;
  const v128_t mixByte = MoveByteIndex(in / 8, (out / 8) & 2);
  auto product = [](auto a, auto b) OMBREL_LANE {  // a * b / 255 in every 16-bit lane, for bytes a and b
    typedef uint16_t H __attribute__((vector_size(sizeof(a))));
    return reinterpret_cast<decltype(a)>(DivideProductBy255(reinterpret_cast<H>(a) * reinterpret_cast<H>(b)));
  };
  if ((out & 8) == 0) {
    ZipPixels(pixels, pixels, mixLayer, mixLayer, PixelCount(width, height), [=](auto t, auto m, auto) OMBREL_LANE {
      return (t & ~mask) | product(t & mask, ShuffleWordBytes(m, mixByte));
    });
  } else {
    ZipPixels(pixels, pixels, mixLayer, mixLayer, PixelCount(width, height), [=](auto t, auto m, auto) OMBREL_LANE {
      return (t & ~mask) | (product((t >> 8) & (mask >> 8), ShuffleWordBytes(m, mixByte)) << 8);
    });
  }
#else
  ZipPixels(pixels, pixels, mixLayer, mixLayer, PixelCount(width, height), [=](auto t, auto m, auto) OMBREL_LANE {
    const auto v = DivideShort<255>((ShiftRight(m, in) & 0xFFu) * (ShiftRight(t, out) & 0xFFu));
    return (t & ~(0xFFu << out)) | ShiftLeft(v, out);
  });
#endif
}

// Copy Channel: the destination's dest channel becomes the target's source channel; the destination's other bytes
// stay and the target is written only when it is the destination.
void CopyChannel(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* destination, int32_t sourceChannel,
                 int32_t destinationChannel) {
  const uint32_t from = ChannelShift(sourceChannel), to = ChannelShift(destinationChannel);
#if defined(__wasm_simd128__)
  // The source byte moved to the destination byte by a byte shuffle that clears the other three.
  const v128_t index = MoveByteIndex(from / 8, to / 8);
  ZipPixels(destination, destination, pixels, pixels, PixelCount(width, height), [=](auto d, auto t, auto) OMBREL_LANE {
    return (d & ~(0xFFu << to)) | ShuffleWordBytes(t, index);
  });
#else
  ZipPixels(destination, destination, pixels, pixels, PixelCount(width, height), [=](auto d, auto t, auto) OMBREL_LANE {
    return (d & ~(0xFFu << to)) | ShiftLeft(ShiftRight(t, from) & 0xFFu, to);
  });
#endif
}

// Import: the embedded 256 x 256 picture replaces the layer; at any other size (the preview) it is scaled to fit.
// The picture sits in the record right after two header bytes and earlier records, so its words are not aligned:
// it is only ever read with memcpy.
void Import(uint32_t* pixels, uint32_t width, uint32_t height, const uint8_t* image) {
  constexpr size_t kEmbeddedPixels = static_cast<size_t>(kEmbeddedSize) * kEmbeddedSize;
  if (width == kEmbeddedSize && height == kEmbeddedSize) {
    std::memcpy(pixels, image, kEmbeddedPixels * sizeof(uint32_t));
    return;
  }
  std::vector<uint32_t> picture(kEmbeddedPixels);
  std::memcpy(picture.data(), image, kEmbeddedPixels * sizeof(uint32_t));
  ResampleArgb32(pixels, width, height, picture.data(), kEmbeddedSize, kEmbeddedSize);
}

namespace {

// The Catmull-Rom weights of the four neighbours -1, 0, 1, 2 of a position t (0 to 1) past neighbour 0.
void CatmullRomWeights(float t, float weights[4]) {
  const float t2 = t * t, t3 = t2 * t;
  weights[0] = (-t3 + 2.0f * t2 - t) * 0.5f;
  weights[1] = (3.0f * t3 - 5.0f * t2 + 2.0f) * 0.5f;
  weights[2] = (-3.0f * t3 + 4.0f * t2 + t) * 0.5f;
  weights[3] = (t3 - t2) * 0.5f;
}

}  // namespace

// Scaled: the picture is enlarged s times with the Catmull-Rom cubic, separably and wrapping at the edges, so that
// a picture that tiles still tiles. Pixel x of the layer samples the picture at (x + 0.5) / s - 0.5, pixel centres
// on pixel centres; each byte, alpha included, is rounded and clamped to 0-255.
void ImportScaled(uint32_t* pixels, uint32_t width, uint32_t height, const uint8_t* image) {
  constexpr uint32_t n = kEmbeddedSize;
  const uint32_t scale = ScaleOf(width);
  std::vector<uint32_t> picture(static_cast<size_t>(n) * n);
  std::memcpy(picture.data(), image, picture.size() * sizeof(uint32_t));
  // Phase p of s: the first of the four neighbours, relative to the picture pixel of the layer pixel, and weights.
  std::vector<int32_t> first(scale);
  std::vector<float> weights(4 * size_t{scale});
  for (uint32_t p = 0; p < scale; ++p) {
    const float u = (static_cast<float>(p) + 0.5f) / static_cast<float>(scale) - 0.5f;
    const float base = std::floor(u);
    first[p] = static_cast<int32_t>(base) - 1;
    CatmullRomWeights(u - base, &weights[4 * size_t{p}]);
  }
  auto wrap = [](int32_t v) { return static_cast<uint32_t>(v) & (n - 1); };
  // Across: 256 rows of `width` pixels, four float channels each (blue, green, red, alpha).
  std::vector<float> across(static_cast<size_t>(n) * width * 4);
  ParallelFor(n, 1, [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      const uint32_t* row = picture.data() + static_cast<size_t>(y) * n;
      float* out = across.data() + static_cast<size_t>(y) * width * 4;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t p = x % scale;
        const int32_t i = static_cast<int32_t>(x / scale) + first[p];
        const float* w = &weights[4 * size_t{p}];
        for (uint32_t k = 0; k < 4; ++k) {
          float sum = 0.0f;
          for (int32_t t = 0; t < 4; ++t) sum += w[t] * static_cast<float>((row[wrap(i + t)] >> (8 * k)) & 0xFFu);
          out[4 * size_t{x} + k] = sum;
        }
      }
    }
  });
  // Down, into the layer.
  ParallelFor(height, RowGrain(width, 16), [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      const uint32_t p = y % scale;
      const int32_t i = static_cast<int32_t>(y / scale) + first[p];
      const float* w = &weights[4 * size_t{p}];
      const float* rows[4];
      for (int32_t t = 0; t < 4; ++t) rows[t] = across.data() + static_cast<size_t>(wrap(i + t)) * width * 4;
      uint32_t* out = pixels + static_cast<size_t>(y) * width;
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t pixel = 0;
        for (uint32_t k = 0; k < 4; ++k) {
          float sum = 0.0f;
          for (int32_t t = 0; t < 4; ++t) sum += w[t] * rows[t][4 * size_t{x} + k];
          const float v = std::floor(sum + 0.5f);
          pixel |= static_cast<uint32_t>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v)) << (8 * k);
        }
        out[x] = pixel;
      }
    }
  });
}

}  // namespace ombrel::ops
