// Colour and channel adjustments: arithmetic on chosen pixels, the parameters that change nothing, and golden
// hashes through the operation registry at document and preview size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ops/operations.h"
#include "support/golden_hashes.h"
#include "support/layer_fixtures.h"

namespace ombrel {
namespace {

using testing::FillTextured;

enum Id : uint32_t {
  kContrast = 21,
  kHueSaturation = 23,
  kInvert = 24,
  kExchangeChannels = 25,
  kCutoffChannel = 26,
  kRangeChannel = 27,
  kChannelToRgb = 28,
  kThreshold = 44,
  kQuantize = 45,
  kGammaCurve = 46,
};

// Runs operation id on layer 0 through the registry (the name Run is taken inside a test fixture).
uint32_t RunOp(uint32_t id, const LayerSet& layers, const std::vector<int32_t>& values) {
  return testing::Run(id, layers, 0, values);
}

// Six layers of one size, each textured with its own seed; layer 0 is the one the operations are run on.
struct Layers {
  explicit Layers(uint32_t size) {
    set.width = set.height = size;
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      buffers[i].resize(static_cast<size_t>(size) * size);
      FillTextured(buffers[i].data(), size, size, i + 1);
      set.layers[i] = buffers[i].data();
    }
  }
  std::vector<uint32_t>& target() { return buffers[0]; }

  std::vector<uint32_t> buffers[kLayerCount];
  LayerSet set;
};

// Runs a per-pixel operation on a row of pixels and returns the result.
template <typename Operation>
std::vector<uint32_t> Apply(std::vector<uint32_t> pixels, Operation operation) {
  operation(pixels.data(), static_cast<uint32_t>(pixels.size()), 1u);
  return pixels;
}

std::string Hex(uint32_t v) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

TEST(ColourAdjustments, NeutralParametersLeaveTheLayerUnchanged) {
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<int32_t> values;
  };
  const Case cases[] = {
      {"Contrast 10", kContrast, {10}},
      {"Gamma Curve 100, 100, 100", kGammaCurve, {100, 100, 100}},
      {"Exchange Channels red, green, blue", kExchangeChannels, {0, 1, 2}},
      {"Cutoff Channel red 255", kCutoffChannel, {0, 255}},
      {"Cutoff Channel green 255", kCutoffChannel, {1, 255}},
      {"Cutoff Channel blue 255", kCutoffChannel, {2, 255}},
      {"Cutoff Channel alpha 255", kCutoffChannel, {3, 255}},
  };
  for (const uint32_t size : {kLayerSize, kPreviewSize}) {
    for (const Case& t : cases) {
      Layers layers(size);
      const std::vector<uint32_t> before = layers.target();
      ASSERT_EQ(RunOp(t.id, layers.set, t.values), 0u);
      EXPECT_EQ(layers.target(), before) << t.what << ", " << size;
    }
  }
}

TEST(ColourAdjustments, InvertFlipsTheColourBytesAndTwiceRestores) {
  for (const uint32_t size : {kLayerSize, kPreviewSize}) {
    Layers layers(size);
    const std::vector<uint32_t> before = layers.target();
    RunOp(kInvert, layers.set, {});
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(layers.target()[i], before[i] ^ 0x00FFFFFFu) << i;
    RunOp(kInvert, layers.set, {});
    EXPECT_EQ(layers.target(), before);
  }
}

TEST(Contrast, ScalesTheDistanceFrom128AndTruncatesTowardZero) {
  struct Case {
    uint32_t byte;
    int32_t contrast;
    uint32_t expected;
  };
  const Case cases[] = {
      {138, 100, 228},  // 10 * 10 + 128
      {100, 100, 0},    // -280 + 128, clamped
      {255, 100, 255},  // clamped
      {129, 30, 131},   // 1 * 3
      {120, 15, 116},   // -8 * 1.5 = -12
      {127, 5, 128},    // -1 * 0.5 = -0.5 truncates to 0, not -1
      {200, 0, 128},    // flat grey
      {0, 0, 128},      //
      {0, 13, 0},       // -128 * 1.3 = -166.4, clamped
      {37, 3, 101},     // -91 * 0.3 = -27.3 -> -27
  };
  for (const Case& t : cases) {
    // The same byte in all three colour channels, and an alpha that must stay.
    const uint32_t pixel = 0x5A000000u | t.byte * 0x010101u;
    const uint32_t expected = 0x5A000000u | t.expected * 0x010101u;
    const auto result =
        Apply({pixel}, [&](uint32_t* p, uint32_t w, uint32_t h) { ops::Contrast(p, w, h, t.contrast); });
    EXPECT_EQ(Hex(result[0]), Hex(expected)) << t.byte << " at contrast " << t.contrast;
  }
}

TEST(HueSaturation, ChangesHueSaturationAndLightnessByTheWeightOfTheEditedRange) {
  struct Case {
    uint32_t pixel;
    int32_t hue, saturation, lightness, edit;
    uint32_t expected;
  };
  const Case cases[] = {
      {0xFFC86432, 0, 100, 50, 0, 0xFF643219},      // Master, half lightness
      {0xFFC86432, 0, 0, 100, 0, 0xFFC8C8C8},       // Master, no saturation: grey at the value
      {0xFFC86432, 60, 100, 100, 0, 0xFF96C832},    // hue 20 -> 80
      {0xFFC86432, -180, 200, 100, 1, 0xFF0700C8},  // Reds at hue 20: w = sin(130 deg)
      {0x80FF0000, 120, 100, 100, 0, 0x8000FF00},   // red to green, alpha kept
      {0x80FF0000, -120, 100, 100, 0, 0x800000FF},  // -120 wraps to 240: blue
      {0x12345678, 30, 150, 80, 4, 0x121F326C},     // Cyans at hue 210: w = 0.5
      {0x12345678, 30, 150, 80, 5, 0x121F326C},     // Blues at hue 210: w = 0.5 too
      {0x12345678, 30, 150, 80, 6, 0x12345678},     // Magentas: hue 210 lies outside the band
      {0x44FF0080, 40, 0, 100, 1, 0x44FF7E94},      // Reds' band wraps through 0: hue 329.9 is inside
      {0x7F10E040, -45, 100, 100, 3, 0x7F6AE010},   // Greens at their centre (hue 120): the full turn
      {0x7F10E040, 90, 40, 160, 3, 0x7FC1FFFF},     // results are capped at 255
      {0xFF0A0A0A, 0, 200, 200, 0, 0xFF141414},     // grey: saturation has nothing to act on
      {0xFF000000, 100, 200, 200, 0, 0xFF000000},   // black stays black
      {0xFF336699, 0, 100, 100, 0, 0xFF326599},     // neutral, but s * 100 / 100 rounds below s
      {0x00FF00FF, 60, 100, 100, 0, 0x00FF0000},    // magenta 300 + 60 = 360 becomes 0: red
      {0x00FF00FF, 180, 100, 100, 0, 0x0000FF00},   // 480 wraps once to 120: green
      {0xFF00FFFF, 180, 100, 100, 0, 0xFFFF0000},   // cyan 180 + 180 = 360: red
  };
  for (const Case& t : cases) {
    const auto result = Apply({t.pixel}, [&](uint32_t* p, uint32_t w, uint32_t h) {
      ops::HueSaturation(p, w, h, t.hue, t.saturation, t.lightness, t.edit);
    });
    EXPECT_EQ(Hex(result[0]), Hex(t.expected))
        << Hex(t.pixel) << " (" << t.hue << ", " << t.saturation << ", " << t.lightness << ", " << t.edit << ")";
  }
}

TEST(HueSaturation, GreyPixelsHaveHue279Point9AndTheBandWeights) {
  // A grey pixel's hue is 279.8984375: outside the bands of Reds to Cyans (w = 0), w = 0.177 for Blues and 0.764
  // for Magentas. Lightness 0 scales the value by 1 - w, lightness 200 by 1 + w.
  struct Case {
    uint32_t grey;
    int32_t lightness, edit;
    uint32_t expected;
  };
  const Case cases[] = {
      {200, 0, 0, 0},   {200, 0, 1, 200},   {200, 0, 2, 200},   {200, 0, 3, 200},   {200, 0, 4, 200},
      {200, 0, 5, 164}, {200, 0, 6, 47},    {100, 200, 5, 117}, {100, 200, 6, 176}, {255, 0, 5, 209},
      {255, 0, 6, 60},  {255, 200, 6, 255}, {100, 200, 0, 200}, {100, 200, 3, 100},
  };
  for (const Case& t : cases) {
    const uint32_t pixel = 0xC0000000u | t.grey * 0x010101u;
    const auto result = Apply({pixel}, [&](uint32_t* p, uint32_t w, uint32_t h) {
      // Hue and saturation edits change nothing on grey, so they are set to extremes here.
      ops::HueSaturation(p, w, h, 180, 0, t.lightness, t.edit);
    });
    EXPECT_EQ(Hex(result[0]), Hex(0xC0000000u | t.expected * 0x010101u))
        << "grey " << t.grey << ", lightness " << t.lightness << ", edit " << t.edit;
  }
}

TEST(HueSaturation, NeutralParametersKeepEveryByteWithinOne) {
  for (const uint32_t size : {kLayerSize, kPreviewSize}) {
    for (int32_t edit = 0; edit <= 6; ++edit) {
      Layers layers(size);
      const std::vector<uint32_t> before = layers.target();
      RunOp(kHueSaturation, layers.set, {0, 100, 100, edit});
      for (size_t i = 0; i < before.size(); ++i) {
        const uint32_t a = before[i], b = layers.target()[i];
        ASSERT_EQ(a >> 24, b >> 24) << i;
        for (uint32_t shift = 0; shift <= 16; shift += 8) {
          ASSERT_LE(std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)), 1)
              << "edit " << edit << " at " << i;
        }
      }
    }
  }
}

TEST(ChannelOperations, SelectAndRemapSingleBytes) {
  // Pixel 0xAA112233: alpha 0xAA, red 0x11, green 0x22, blue 0x33.
  const uint32_t pixel = 0xAA112233u;
  struct Case {
    const char* what;
    void (*operation)(uint32_t*, uint32_t, uint32_t, const std::vector<int32_t>&);
    std::vector<int32_t> values;
    uint32_t expected;
  };
  const auto exchange = [](uint32_t* p, uint32_t w, uint32_t h, const std::vector<int32_t>& v) {
    ops::ExchangeChannels(p, w, h, v[0], v[1], v[2]);
  };
  const auto cutoff = [](uint32_t* p, uint32_t w, uint32_t h, const std::vector<int32_t>& v) {
    ops::CutoffChannel(p, w, h, v[0], v[1]);
  };
  const auto range = [](uint32_t* p, uint32_t w, uint32_t h, const std::vector<int32_t>& v) {
    ops::RangeChannel(p, w, h, v[0], v[1], v[2]);
  };
  const auto toRgb = [](uint32_t* p, uint32_t w, uint32_t h, const std::vector<int32_t>& v) {
    ops::ChannelToRgb(p, w, h, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
  };
  const Case cases[] = {
      {"exchange reversed", exchange, {2, 1, 0}, 0xAA332211u},
      {"exchange red everywhere", exchange, {0, 0, 0}, 0xAA111111u},
      {"exchange rotated", exchange, {1, 2, 0}, 0xAA223311u},
      {"cutoff green at 0x20", cutoff, {1, 0x20}, 0xAA112033u},
      {"cutoff green above its value", cutoff, {1, 0x23}, 0xAA112233u},
      {"cutoff alpha at 0x80", cutoff, {3, 0x80}, 0x80112233u},
      {"cutoff blue at 0", cutoff, {2, 0}, 0xAA112200u},
      // low + floor((high - low) * v / 256)
      {"range red 0-255", range, {0, 0, 255}, 0xAA102233u},                      // 255 * 17 >> 8 = 16
      {"range blue 10-20", range, {2, 10, 20}, 0xAA11220Bu},                     // 10 + (10 * 51 >> 8) = 11
      {"range green downwards", range, {1, 20, 10}, 0xAA111233u},                // 20 + floor(-340 / 256) = 18
      {"range alpha inverted", range, {3, 255, 0}, 0x55112233u},                 // 255 + floor(-255 * 170 / 256) = 85
      {"to RGB from green", toRgb, {1, 0, 255, 255, 0, 100, 100}, 0xAA21DD64u},  // 33, 255 - 34, 100
      {"to RGB from alpha", toRgb, {3, 10, 20, 0, 0, 255, 0}, 0xAA100055u},      // 10 + 6, 0, 255 - 170; alpha kept
  };
  for (const Case& t : cases) {
    std::vector<uint32_t> row = {pixel};
    t.operation(row.data(), 1, 1, t.values);
    EXPECT_EQ(Hex(row[0]), Hex(t.expected)) << t.what;
  }
}

TEST(ChannelOperations, InvertedRampsSwapTheEnds) {
  // Range Channel 255 -> 0 and Channel to RGB with Blue Start 255, Blue End 0 map 0 to 255 and 255 to 0.
  const std::vector<uint32_t> pixels = {0x11000000u, 0x22FFFFFFu};
  const auto ranged = Apply(pixels, [](uint32_t* p, uint32_t w, uint32_t h) { ops::RangeChannel(p, w, h, 2, 255, 0); });
  EXPECT_EQ(Hex(ranged[0]), Hex(0x110000FFu));
  EXPECT_EQ(Hex(ranged[1]), Hex(0x22FFFF00u));
  const auto ramped =
      Apply(pixels, [](uint32_t* p, uint32_t w, uint32_t h) { ops::ChannelToRgb(p, w, h, 0, 0, 0, 0, 0, 255, 0); });
  EXPECT_EQ(Hex(ramped[0]), Hex(0x110000FFu));
  EXPECT_EQ(Hex(ramped[1]), Hex(0x22000000u));
}

TEST(Threshold, ComparesTheIntegerMeanOfTheMaskedBytes) {
  struct Case {
    uint32_t pixel, mask;
    int32_t threshold;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x80102030u, 0x00FFFFFFu, 32, 0x80FFFFFFu},    // mean (16 + 32 + 48) / 3 = 32 is not below 32
      {0x80102030u, 0x00FFFFFFu, 33, 0x80000000u},    //
      {0x80020303u, 0x00FFFFFFu, 3, 0x80000000u},     // 8 / 3 = 2 in integers
      {0x7FFFFFFFu, 0xFF000000u, 128, 0x00FFFFFFu},   // alpha alone decides, colour bytes kept
      {0x7F000000u, 0xFF000000u, 127, 0xFF000000u},   //
      {0x12345678u, 0x0000FF00u, 0x56, 0x1234FF78u},  // green
      {0x12345678u, 0x0000FF00u, 0x57, 0x12340078u},  //
      {0x12345678u, 0x00FF0000u, 0, 0x12FF5678u},     // threshold 0 sets everything
      {0x12FF5678u, 0x000000FFu, 255, 0x12FF5600u},   // 0x78 below 255
  };
  for (const Case& t : cases) {
    const auto result =
        Apply({t.pixel}, [&](uint32_t* p, uint32_t w, uint32_t h) { ops::Threshold(p, w, h, t.mask, t.threshold); });
    EXPECT_EQ(Hex(result[0]), Hex(t.expected)) << Hex(t.pixel) << " mask " << Hex(t.mask) << " at " << t.threshold;
  }
}

TEST(GammaCurve, TablesOfTruncatedPowers) {
  // entry = trunc(powf(i / 255, e / 100) * 255): red, green and blue each through their own exponent.
  struct Case {
    int32_t exponent;
    uint32_t in, expected;
  };
  const Case cases[] = {
      {50, 64, 127}, {50, 1, 15},   {250, 128, 45}, {250, 254, 252}, {250, 0, 0},   {250, 255, 255},
      {3, 1, 215},   {100, 77, 77}, {0, 0, 255},    {0, 1, 255},     {0, 255, 255},
  };
  for (const Case& t : cases) {
    for (int channel = 0; channel < 3; ++channel) {
      int32_t exponents[3] = {100, 100, 100};
      exponents[channel] = t.exponent;
      const uint32_t shift = 16 - 8 * channel;
      const uint32_t pixel = 0x3C000000u | 0x00405060u;
      const uint32_t input = (pixel & ~(0xFFu << shift)) | (t.in << shift);
      const auto result = Apply({input}, [&](uint32_t* p, uint32_t w, uint32_t h) {
        ops::GammaCurve(p, w, h, exponents[0], exponents[1], exponents[2]);
      });
      EXPECT_EQ(Hex(result[0]), Hex((pixel & ~(0xFFu << shift)) | (t.expected << shift)))
          << "exponent " << t.exponent << " on " << t.in << ", channel " << channel;
    }
  }
}

TEST(Quantize, OneColourGivesTheAverageColour) {
  struct Size {
    uint32_t width, height;
  };
  for (const Size size : {Size{256, 256}, Size{64, 64}, Size{13, 5}, Size{1, 9}}) {
    std::vector<uint32_t> pixels(size.width * size.height);
    FillTextured(pixels.data(), size.width, size.height, 3);
    const std::vector<uint32_t> before = pixels;
    uint64_t sum[3] = {};
    for (const uint32_t p : before) {
      for (int k = 0; k < 3; ++k) sum[k] += (p >> (16 - 8 * k)) & 0xFF;
    }
    uint32_t average = 0;
    for (int k = 0; k < 3; ++k) average |= static_cast<uint32_t>(sum[k] / before.size()) << (16 - 8 * k);
    ops::Quantize(pixels.data(), size.width, size.height, 1);
    for (size_t i = 0; i < before.size(); ++i) {
      ASSERT_EQ(Hex(pixels[i]), Hex((before[i] & 0xFF000000u) | average)) << size.width << " x " << size.height;
    }
  }
}

TEST(Quantize, KeepsAlphaAndUsesAtMostTheColourCount) {
  for (const int32_t colours : {2, 16, 64}) {
    Layers layers(kLayerSize);
    const std::vector<uint32_t> before = layers.target();
    RunOp(kQuantize, layers.set, {colours});
    std::set<uint32_t> used;
    for (size_t i = 0; i < before.size(); ++i) {
      ASSERT_EQ(layers.target()[i] >> 24, before[i] >> 24);
      used.insert(layers.target()[i] & 0x00FFFFFFu);
    }
    EXPECT_LE(used.size(), static_cast<size_t>(colours));
    EXPECT_GT(used.size(), 1u);
  }
}

TEST(Quantize, AFewColoursSurviveUnchangedWhenTheEntriesSuffice) {
  // Six colours in about equal amounts. Median cuts by count also split runs of equal pixels, which uses up entries:
  // 16 entries still leave blue and green in one box, 64 separate all six (42 boxes, duplicates included), so every
  // pixel maps back to itself.
  const uint32_t colours[6] = {0xFF0000FFu, 0x80FF0000u, 0x4000FF00u, 0xFF123456u, 0x00123457u, 0xFFFFFFFFu};
  Layers layers(kPreviewSize);
  for (size_t i = 0; i < layers.target().size(); ++i) layers.target()[i] = colours[(i * 7 + i / 64) % 6];
  const std::vector<uint32_t> before = layers.target();
  RunOp(kQuantize, layers.set, {16});
  EXPECT_NE(layers.target(), before);
  std::copy(before.begin(), before.end(), layers.target().begin());
  RunOp(kQuantize, layers.set, {64});
  EXPECT_EQ(layers.target(), before);
}

TEST(ColourAdjustments, GoldenHashes) {
  // The values are the stored parameter values (selections as their index); every case runs on layer 0.
  testing::ExpectGoldenHashes({
      {kContrast, 0, {10}, "d56201a31b672178", "96f1488a4300f2b4"},
      {kContrast, 0, {0}, "b61831b1bf9140a8", "27dd1d5f3ab44889"},
      {kContrast, 0, {100}, "dcccbf7a7b9af97c", "e62b3d7969d7c8a9"},
      {kContrast, 0, {3}, "21cba4574d84d9bf", "7b259a4e29dd3248"},
      {kHueSaturation, 0, {0, 100, 100, 0}, "eb4e5a0a2c3fbb1b", "0dde28ba059a5170"},
      {kHueSaturation, 0, {-180, 0, 200, 0}, "cf2e4faaddf25469", "7ce1fc7e1cd1df63"},
      {kHueSaturation, 0, {180, 200, 0, 6}, "19beee95e23fd8b3", "8f4b6b6a17d9a2aa"},
      {kHueSaturation, 0, {90, 150, 50, 5}, "83cb59b6e6760152", "6d1914e1ccccb912"},
      {kHueSaturation, 0, {45, 200, 200, 1}, "5d782aca9aabb652", "3b9b9cd0ddf797bc"},
      {kHueSaturation, 0, {-60, 30, 120, 3}, "4a5c96e08b60b5d8", "0835272f3d684235"},
      {kHueSaturation, 0, {-180, 200, 0, 4}, "6f36aa1b6b5496ef", "cbc6d1b189f9e921"},
      {kHueSaturation, 0, {120, 0, 150, 2}, "d0cd837a22640cb2", "6a79cb6de47138b6"},
      {kInvert, 0, {}, "461112f4ee5c35a4", "62936579235c1a28"},
      {kExchangeChannels, 0, {0, 1, 2}, "d56201a31b672178", "96f1488a4300f2b4"},
      {kExchangeChannels, 0, {2, 0, 1}, "0254d215f1ba3f16", "7c52072ca09eed14"},
      {kExchangeChannels, 0, {2, 2, 2}, "b5436a54777ba323", "1de7581e3547d4ec"},
      {kCutoffChannel, 0, {0, 255}, "d56201a31b672178", "96f1488a4300f2b4"},
      {kCutoffChannel, 0, {3, 0}, "b141cdec721293ed", "0b161536edf57780"},
      {kCutoffChannel, 0, {1, 128}, "1bf32236dd7dfe2a", "89c43b7aaff7c7e4"},
      {kRangeChannel, 0, {0, 0, 255}, "1498e65c3b051d47", "80f1c117f12229ec"},
      {kRangeChannel, 0, {3, 255, 0}, "9f6f5c7fffddb5c8", "ba6a750e1fa2b64c"},
      {kRangeChannel, 0, {2, 40, 200}, "33ff337ae51b1b84", "30b740fe61a1a48c"},
      {kChannelToRgb, 0, {0, 0, 255, 0, 255, 0, 255}, "8c67f40eca46bee5", "7256a466626e77a9"},
      {kChannelToRgb, 0, {3, 255, 0, 0, 128, 200, 50}, "332f21c7aa7f3814", "6cbe534d271be7ab"},
      {kChannelToRgb, 0, {1, 0, 0, 255, 255, 255, 0}, "d7dd9e8ce870e82f", "11fd31ed655914c3"},
      {kThreshold, 0, {3, 128}, "b287faffbef46611", "4a930056df4aeb89"},
      {kThreshold, 0, {4, 0}, "2cc9b2fdcccc340d", "7b074e0083580c28"},
      {kThreshold, 0, {0, 255}, "f4bbf28518b1ba64", "39bf6a5a36d78f93"},
      {kThreshold, 0, {1, 100}, "b1fb9f21458bf801", "498cd8f20cf424d6"},
      {kQuantize, 0, {16}, "c6cbc21c2226bbfc", "dd2a3e63b4731c98"},
      {kQuantize, 0, {1}, "e589436aa0e61d88", "7c592cd60ea4f1d5"},
      {kQuantize, 0, {2}, "de042a38cd404b7b", "4e0bb7990b57fad9"},
      {kQuantize, 0, {64}, "8b30a27072ebcb5d", "9a7da204ab82d128"},
      {kGammaCurve, 0, {100, 100, 100}, "d56201a31b672178", "96f1488a4300f2b4"},
      {kGammaCurve, 0, {0, 250, 50}, "43237d9a72eaf908", "cb4caec95b868fdd"},
      {kGammaCurve, 0, {250, 0, 1}, "26cafbc56fa9b04a", "0c458b103136e43e"},
  });
}

}  // namespace
}  // namespace ombrel
