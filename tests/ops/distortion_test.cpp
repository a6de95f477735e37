// Distortion: twirl, lens, sine waves, diffusion, displacement by a map and twist.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/random.h"
#include "engine/layers.h"
#include "ops/operations.h"
#include "support/golden_hashes.h"
#include "support/layer_fixtures.h"

namespace ombrel::ops {
namespace {

using ombrel::testing::FillTextured;
using ombrel::testing::HashHex;
using ombrel::testing::HashPixels;

std::vector<uint32_t> Textured(uint32_t size, uint32_t seed = 1) {
  std::vector<uint32_t> layer(static_cast<size_t>(size) * size);
  FillTextured(layer.data(), size, size, seed);
  return layer;
}

// True when every byte of `got` is the byte of `want` or one less (truncation after float rounding).
bool AtMostOneBelow(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  for (size_t i = 0; i < got.size(); ++i) {
    for (uint32_t shift : {0u, 8u, 16u, 24u}) {
      const uint32_t g = (got[i] >> shift) & 255, w = (want[i] >> shift) & 255;
      if (g != w && g + 1 != w) return false;
    }
  }
  return true;
}

// Whether pixel (x, y) lies further than W * 0.5 from the integer centre (W / 2, H / 2).
bool OutsideRadius(uint32_t x, uint32_t y, uint32_t size) {
  const int32_t dx = static_cast<int32_t>(x) - static_cast<int32_t>(size / 2);
  const int32_t dy = static_cast<int32_t>(y) - static_cast<int32_t>(size / 2);
  return 4 * (dx * dx + dy * dy) > static_cast<int32_t>(size * size);
}

TEST(Distortion, NeutralParametersLeaveTheLayerExactly) {
  using Apply = void (*)(uint32_t*, uint32_t);
  const Apply cases[] = {
      [](uint32_t* p, uint32_t n) { Twist(p, n, n, 0); },
      [](uint32_t* p, uint32_t n) { Sinedistort(p, n, n, 6, 0, 0, 6, 0, 0); },
      [](uint32_t* p, uint32_t n) { Sinedistort(p, n, n, 1, 255, 0, 7, 99, 0); },
      [](uint32_t* p, uint32_t n) { MapDistort(p, n, n, p, 0, 0, 0); },
      [](uint32_t* p, uint32_t n) { MapDistort(p, n, n, p, 3, 0, 0); },
  };
  for (const uint32_t size : {256u, 64u}) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const std::vector<uint32_t> old = Textured(size);
      std::vector<uint32_t> layer = old;
      cases[i](layer.data(), size);
      EXPECT_EQ(layer, old) << "case " << i << " size " << size;
    }
  }
}

TEST(Twirl, AmplitudeZeroShiftsByHalfAPixelAndTheTurnFadesAtTheRadius) {
  for (const uint32_t size : {256u, 64u}) {
    const std::vector<uint32_t> old = Textured(size);
    std::vector<uint32_t> still = old;
    Twirl(still.data(), size, size, 0, 0);
    EXPECT_NE(still, old) << size;
    // A uniform layer blends to itself up to the truncation: the shift is a blend, not a move.
    std::vector<uint32_t> grey(old.size(), 0x80808080u);
    Twirl(grey.data(), size, size, 0, 0);
    EXPECT_TRUE(AtMostOneBelow(grey, std::vector<uint32_t>(old.size(), 0x80808080u))) << size;
    // Periods 0 makes w = 0 whatever the amplitude; any twirl leaves the pixels beyond the radius as amplitude 0
    // leaves them, and changes some inside.
    struct Case { int32_t amplitude, periods; bool same; };
    for (const Case c : {Case{100, 0, true}, Case{-100, 0, true}, Case{100, 100, false}, Case{-37, 55, false}}) {
      std::vector<uint32_t> twirled = old;
      Twirl(twirled.data(), size, size, c.amplitude, c.periods);
      EXPECT_EQ(twirled == still, c.same) << size << " " << c.amplitude << " " << c.periods;
      for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
          if (OutsideRadius(x, y, size)) {
            ASSERT_EQ(twirled[y * size + x], still[y * size + x]) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(Lens, AmplitudeZeroIsNearlyTheIdentityAndOnlyTheInsideMoves) {
  for (const uint32_t size : {256u, 64u}) {
    const std::vector<uint32_t> old = Textured(size, 7);
    std::vector<uint32_t> still = old;
    Lens(still.data(), size, size, 0);
    EXPECT_TRUE(AtMostOneBelow(still, old)) << size;
    for (const int32_t amplitude : {100, -100, 13}) {
      std::vector<uint32_t> lensed = old;
      Lens(lensed.data(), size, size, amplitude);
      EXPECT_NE(lensed, still) << size << " " << amplitude;
      for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
          if (OutsideRadius(x, y, size)) {
            ASSERT_EQ(lensed[y * size + x], still[y * size + x]) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(Twist, ChangesOnlyTheInsideOfTheCircle) {
  for (const uint32_t size : {256u, 64u}) {
    const std::vector<uint32_t> old = Textured(size, 8);
    for (const int32_t amplitude : {30, -30, 1}) {
      std::vector<uint32_t> twisted = old;
      Twist(twisted.data(), size, size, amplitude);
      EXPECT_NE(twisted, old) << size << " " << amplitude;
      // From a distance of (W - 1) / 2 about the half-pixel centre the angle is 0 and the pixel stays.
      for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
          const float dx = static_cast<float>(x) - (size * 0.5f - 0.5f);
          const float dy = static_cast<float>(y) - (size * 0.5f - 0.5f);
          if (4 * (dx * dx + dy * dy) >= static_cast<float>((size - 1) * (size - 1))) {
            ASSERT_EQ(twisted[y * size + x], old[y * size + x]) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(Sinedistort, TurbulenceAlongOneAxisKeepsPixelsInTheirRowOrColumn) {
  // With Y Turbulence 0 every pixel reads from its own row, so a layer whose rows are uniform is unchanged; the
  // same for columns with X Turbulence 0.
  for (const uint32_t size : {256u, 64u}) {
    std::vector<uint32_t> rows(static_cast<size_t>(size) * size), columns(rows.size());
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) {
        rows[y * size + x] = 0xFF000000u | (y * 0x010203u);
        columns[y * size + x] = 0x80000000u | (x * 0x030201u);
      }
    }
    std::vector<uint32_t> layer = rows;
    Sinedistort(layer.data(), size, size, 3, 17, 128, 5, 0, 0);
    EXPECT_EQ(layer, rows) << size;
    layer = columns;
    Sinedistort(layer.data(), size, size, 2, 0, 0, 4, 200, -128);
    EXPECT_EQ(layer, columns) << size;
    layer = columns;
    Sinedistort(layer.data(), size, size, 3, 17, 128, 5, 0, 0);
    EXPECT_NE(layer, columns) << size;
  }
}

TEST(MapDistort, ShiftsByTheMapValueAndMayUseTheTargetAsItsMap) {
  const std::vector<uint32_t> old = Textured(256, 9);
  // Amplitude 100 on the document moves by exactly t = c - 128 pixels: map red 0 reads 128 columns to the left,
  // map blue 255 reads 127 rows further down; a map of 128 does nothing.
  struct Case { uint32_t map; int32_t channel, xAmplitude, yAmplitude, dx, dy; };
  const Case cases[] = {
      {0x00000000u, 0, 100, 0, -128, 0}, {0x000000FFu, 2, 0, 100, 0, 127}, {0x80808080u, 3, 100, -100, 0, 0},
      {0x00FF0000u, 0, -100, 100, -127, 127}, {0x7F000000u, 3, 100, 100, -1, -1},
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> map(old.size(), c.map);
    std::vector<uint32_t> layer = old;
    MapDistort(layer.data(), 256, 256, const_cast<uint32_t*>(map.data()), c.channel, c.xAmplitude, c.yAmplitude);
    for (uint32_t y = 0; y < 256; y += 5) {
      for (uint32_t x = 0; x < 256; x += 3) {
        ASSERT_EQ(layer[y * 256 + x], old[((y + c.dy + 256) % 256) * 256 + (x + c.dx + 256) % 256])
            << std::hex << c.map;
      }
    }
  }
  // The target as its own map gives what a separate copy of it gives: each map value is read before its pixel
  // is written.
  for (const uint32_t size : {256u, 64u}) {
    for (const int32_t channel : {0, 1, 2, 3}) {
      std::vector<uint32_t> self = Textured(size, 10), separate = self;
      std::vector<uint32_t> map = self;
      MapDistort(self.data(), size, size, self.data(), channel, 100, -60);
      MapDistort(separate.data(), size, size, map.data(), channel, 100, -60);
      EXPECT_EQ(self, separate) << size << " " << channel;
      EXPECT_NE(self, map) << size << " " << channel;
    }
  }
}

TEST(Diffuse, TakesEachPixelFromARandomNeighbourInDrawOrder) {
  // A 4 x 4 layer whose values are their indexes. From state 0 the draws are 0, 29587, 13286, 3963, ...: pixel
  // (0, 0) gets dy = 0 mod 3 - 1 = -1 and dx = 29587 mod 3 - 1 = 0, so it takes old (0, 3); pixel (1, 0) gets
  // dy = 13286 mod 3 - 1 = 1 and dx = 3963 mod 3 - 1 = -1, so it takes old (0, 1).
  std::vector<uint32_t> layer(16);
  for (uint32_t i = 0; i < 16; ++i) layer[i] = i;
  RandomState state = 0;
  Diffuse(layer.data(), 4, 4, &state);
  EXPECT_EQ(layer[0], 12u);
  EXPECT_EQ(layer[1], 4u);
  // Against the draws replayed by hand for every pixel.
  RandomState replay = 0;
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const int32_t dy = static_cast<int32_t>(NextRandom(&replay) % 3) - 1;
      const int32_t dx = static_cast<int32_t>(NextRandom(&replay) % 3) - 1;
      EXPECT_EQ(layer[y * 4 + x], static_cast<uint32_t>(((y + dy + 4) % 4) * 4 + (x + dx + 4) % 4)) << x << "," << y;
    }
  }
  EXPECT_EQ(state, replay);
}

TEST(Diffuse, ASingleColourStaysButTheDrawsAreMade) {
  for (const uint32_t size : {256u, 64u}) {
    std::vector<uint32_t> layer(static_cast<size_t>(size) * size, 0x12345678u);
    RandomState state = 77, expected = 77;
    Diffuse(layer.data(), size, size, &state);
    for (uint32_t i = 0; i < 2 * size * size; ++i) NextRandom(&expected);
    EXPECT_EQ(state, expected) << size;
    EXPECT_EQ(layer, std::vector<uint32_t>(layer.size(), 0x12345678u)) << size;
  }
}

using Layers = ombrel::testing::TexturedLayers;

// Golden hashes of the target layer after one operation run through the registry, at the defaults and at extreme
// values, for the document and the preview size. Derived after checking the operations against their descriptions
// by hand-computed pixels and a separate reading of the same arithmetic written in Python.
TEST(DistortionGolden, TargetLayerHashes) {
  ombrel::testing::ExpectGoldenHashes({
      // Twirl: Amplitude, Periods.
      {11, 0, {0, 0}, "6b772a043c79d6af", "1f03cbf5f3e69bf8"},
      {11, 1, {100, 100}, "2cf4ff7af8180498", "e7ee7f98582338af"},
      {11, 2, {-100, 100}, "9b19a5cf3e2b49da", "94383c00c44e121c"},
      {11, 3, {100, 1}, "7ac4825dcab0befc", "28096f28ac2b343d"},
      {11, 4, {-55, 37}, "505113fa92c24cae", "46efe239fec96dbb"},
      // Lens: Amplitude.
      {12, 0, {0}, "e6682ec7ed047aae", "ffc06abb3c73f514"},
      {12, 1, {100}, "8c8652a56871b409", "dbf64fa193614d2c"},
      {12, 2, {-100}, "c2b4572156caa7c2", "be0e927d2426f47b"},
      {12, 3, {31}, "6dd6b9454739ca77", "c1fb5376aec3ff04"},
      // Sinedistort: X Period, X Offset, X Turbulence, Y Period, Y Offset, Y Turbulence.
      {13, 0, {6, 0, 0, 6, 0, 0}, "d56201a31b672178", "96f1488a4300f2b4"},
      {13, 1, {1, 255, 128, 1, 255, 128}, "a48b8a528592fd90", "7b14fc8f331a1149"},
      {13, 2, {7, 0, -128, 7, 0, -128}, "800ad139770516df", "c08742ef0df840ed"},
      {13, 3, {3, 100, 50, 2, 17, -77}, "0828aab17ae1349b", "42d4371015cf1ef6"},
      // Map Distort: Map Layer, Map Channel, X-Amplitude, Y-Amplitude (target 0 with map layer 0 is its own map).
      {35, 0, {0, 0, 0, 0}, "d56201a31b672178", "96f1488a4300f2b4"},
      {35, 0, {1, 0, 100, 100}, "e0eb0c30a0fa7ea1", "7814d83f1e547369"},
      {35, 0, {0, 3, -100, -100}, "02e6349238b94167", "9229a99e43a5a1c7"},
      {35, 3, {2, 1, 37, -80}, "ab43379a572182de", "3a6098748c352eed"},
      {35, 5, {5, 2, 100, -100}, "8e4dc670cec2b880", "d8272946ba037a95"},
      // Twist: Amplitude.
      {37, 0, {0}, "d56201a31b672178", "96f1488a4300f2b4"},
      {37, 1, {30}, "a0590cc556f05dd5", "ed26b6888e5f61a4"},
      {37, 2, {-30}, "9f655e7c93e68855", "06b2d476e748018d"},
      {37, 3, {7}, "0570143516f08d93", "27b5c3f870a46fa5"},
  });
}

// Diffuse on layer 0 from two starting states: the hash and the random state it leaves.
TEST(DistortionGolden, DiffuseHashesAndRandomState) {
  constexpr uint32_t kDiffuseId = 14;
  struct Case {
    RandomState start;
    uint32_t size;
    const char* hash;
    RandomState end;
  };
  const Case cases[] = {
      {0, 256, "5cd0f592a52eac7f", 0xa1220000u},
      {0, 64, "2a3cc8b8758bec6b", 0x82122000u},
      {12345, 256, "e3d95e9f4d32db16", 0xb82a3039u},
      {12345, 64, "649900f34abcfd17", 0x5382d039u},
  };
  for (const Case& c : cases) {
    Layers layers(c.size);
    RandomState state = c.start;
    EXPECT_EQ(ombrel::testing::Run(kDiffuseId, layers.set, 0, {}, &state), 0u);
    EXPECT_EQ(layers.Hash(0), c.hash) << c.start << " " << c.size;
    EXPECT_EQ(state, c.end) << c.start << " " << c.size;
  }
}

}  // namespace
}  // namespace ombrel::ops
