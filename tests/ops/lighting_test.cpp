// Lighting, mixing and copying: Phong, Bump, the layer and channel mixers, Copy, Copy Channel and Import.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/executor.h"
#include "engine/layers.h"
#include "ops/operation_ids.h"
#include "ops/operations.h"
#include "support/golden_hashes.h"
#include "support/layer_fixtures.h"

namespace ombrel::ops {
namespace {

using ombrel::testing::FillTextured;

constexpr uint32_t kPhongId = 29;
constexpr uint32_t kBumpId = 30;
constexpr uint32_t kMixLayersId = 32;
constexpr uint32_t kMultiplyLayersId = 33;
constexpr uint32_t kMixWithMapId = 34;
constexpr uint32_t kCopyId = 36;
constexpr uint32_t kMixChannelsId = 38;
constexpr uint32_t kMultiplyChannelsId = 39;
constexpr uint32_t kCopyChannelId = 47;
constexpr uint32_t kImportId = Id(OperationId::Import);

using Layers = ombrel::testing::TexturedLayers;

uint32_t Byte(uint32_t pixel, uint32_t shift) { return (pixel >> shift) & 0xFFu; }

// Runs an operation through the registry as the executor does; returns the changed layer. (Named apart from
// GoogleTest's own Test::Run.)
uint32_t RunOperation(uint32_t id, Layers& layers, uint32_t target, const std::vector<int32_t>& values) {
  return ombrel::testing::Run(id, layers.set, target, values);
}

// Golden hashes of the changed layer on textured layers, at the defaults and at extreme values, for the document
// size and the preview size. Derived after checking each operation step by step against its description, and
// cross-checked against a separate reading of the same arithmetic written in Python.
TEST(LightingGolden, ChangedLayerHashes) {
  ombrel::testing::ExpectGoldenHashes({
      // Phong: source channel, red, green, blue, light, reflection, ambient.
      {kPhongId, 0, {0, 128, 128, 128, 128, 128, 32}, "58c2a16e5c71c289", "0aa0a6246cfc1ab2"},
      {kPhongId, 1, {3, 255, 255, 255, 255, 255, 255}, "9c5b37b99a4d599e", "cf2ed6dc8fac73ce"},
      {kPhongId, 2, {2, 0, 255, 10, 255, 0, 0}, "3e5fc269fdb1666f", "952a5374fb05c082"},
      {kPhongId, 3, {1, 200, 100, 50, 0, 255, 255}, "09a282c43a922c1d", "d7cf8ae3b9be9126"},
      {kPhongId, 4, {0, 255, 7, 180, 90, 200, 128}, "949d8b2c44d1c1c0", "6ecb697ef69312a3"},
      // Bump: light.
      {kBumpId, 0, {0}, "b61831b1bf9140a8", "27dd1d5f3ab44889"},
      {kBumpId, 1, {100}, "33ac0331f9ec7080", "5662d6eeeba0ed16"},
      {kBumpId, 2, {-100}, "d70cbec15c1d21ba", "1c9f81fcc083c81b"},
      {kBumpId, 3, {7}, "cd70a12fd648f4e4", "083f01a04c9c1f88"},
      // Mix Layers: mix with, source, add.
      {kMixLayersId, 1, {0, 50, 50}, "de8f1dd9e8f0cc35", "a65ebb0a69971f44"},
      {kMixLayersId, 1, {2, 100, 100}, "ef5424d6de03146e", "1ede7b6bb84d8c62"},
      {kMixLayersId, 3, {4, 0, 0}, "827f0efe902df09e", "bc081f97d8b9ab36"},
      {kMixLayersId, 5, {4, 37, 91}, "b43156e7f808a620", "2bb8666f2614675a"},
      // Multiply Layers: multiply with.
      {kMultiplyLayersId, 1, {0}, "b29923545205d985", "594df6b5d70e27ee"},
      {kMultiplyLayersId, 2, {5}, "87b841c9e19b2281", "9754679263ece7e4"},
      // Mix With Map: mix layer, map layer, map channel.
      {kMixWithMapId, 1, {0, 0, 0}, "7419a951b8ec0ac2", "04f373a9087926be"},
      {kMixWithMapId, 0, {2, 3, 3}, "c41a241888850403", "4a28640cbfc8ee05"},
      {kMixWithMapId, 2, {4, 5, 1}, "8a32962d575abec2", "d177580afb4bcbb7"},
      // Copy: destination.
      {.id = kCopyId, .target = 0, .values = {3}, .hash256 = "d56201a31b672178", .hash64 = "96f1488a4300f2b4",
       .changed = 3},
      // Mix Channels: mix layer, output channel, mix channel, source, add.
      {kMixChannelsId, 1, {0, 0, 0, 50, 50}, "2d9a780f2090fec5", "d6b0d0e6f50bbc1f"},
      {kMixChannelsId, 0, {2, 3, 1, 100, 100}, "5b13515398c76ddf", "a184d9d90bf31aa5"},
      {kMixChannelsId, 3, {4, 0, 3, 0, 100}, "d81e8e79fe12c1d9", "5bfcd7bcb1470d54"},
      {kMixChannelsId, 4, {5, 2, 2, 13, 77}, "bd10e638992c49cf", "2768ec9119b30b45"},
      // Multiply Channels: mix layer, output channel, mix channel.
      {kMultiplyChannelsId, 1, {0, 0, 0}, "4b91d91ef5bb2428", "4cd161fb98223052"},
      {kMultiplyChannelsId, 0, {3, 3, 2}, "5472a4e91c9b998e", "e84ec518b2ee7d34"},
      {kMultiplyChannelsId, 5, {4, 1, 3}, "c39215a1c6685967", "a980475e630f0ef3"},
      // Copy Channel: dest layer, source channel, dest channel.
      {.id = kCopyChannelId, .target = 0, .values = {3, 0, 3}, .hash256 = "7e213bbc820ef594",
       .hash64 = "bcae6a8c33cd1175", .changed = 3},
      {.id = kCopyChannelId, .target = 1, .values = {5, 2, 1}, .hash256 = "4b0933b283088512",
       .hash64 = "e14d31265bef6e70", .changed = 5},
      {.id = kCopyChannelId, .target = 4, .values = {0, 3, 0}, .hash256 = "4ace18aadba54ce8",
       .hash64 = "023f9dda3ebdd118", .changed = 0},
  });
}


// The design's identities of the mixers: each row runs one operation on a textured target (layer 0) against one
// other layer and states every output pixel from the target's and the other layer's pixel at that position.
TEST(LightingMix, IdentityWeightsWhiteLayersAndConstantMaps) {
  constexpr uint32_t kTextured = 1, kWhite = 2, kHalf = 3, kZero = 4;
  using Expect = uint32_t (*)(uint32_t self, uint32_t other);
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<int32_t> values;
    uint32_t other;
    Expect expect;
  };
  const Case cases[] = {
      {"mix layers 100/0 keeps the target", kMixLayersId, {kTextured, 100, 0}, kTextured,
       [](uint32_t s, uint32_t) { return s; }},
      {"mix layers 0/100 takes the other's colours, keeps alpha", kMixLayersId, {kTextured, 0, 100}, kTextured,
       [](uint32_t s, uint32_t o) { return (s & kAlphaMask) | (o & kColourMask); }},
      {"mix layers 100/100 with white saturates", kMixLayersId, {kWhite, 100, 100}, kWhite,
       [](uint32_t s, uint32_t) { return s | kColourMask; }},
      {"multiply with white keeps the target", kMultiplyLayersId, {kWhite}, kWhite,
       [](uint32_t s, uint32_t) { return s; }},
      {"multiply with zero keeps only alpha", kMultiplyLayersId, {kZero}, kZero,
       [](uint32_t s, uint32_t) { return s & kAlphaMask; }},
      {"mix channels 100/0 keeps the target", kMixChannelsId, {kTextured, 1, 3, 100, 0}, kTextured,
       [](uint32_t s, uint32_t) { return s; }},
      {"mix channels 0/100 puts the other's alpha into red", kMixChannelsId, {kTextured, 0, 3, 0, 100}, kTextured,
       [](uint32_t s, uint32_t o) { return (s & ~kRedMask) | ((o >> 8) & kRedMask); }},
      {"multiply channels with white keeps the target", kMultiplyChannelsId, {kWhite, 2, 0}, kWhite,
       [](uint32_t s, uint32_t) { return s; }},
      {"multiply channels with zero clears alpha only", kMultiplyChannelsId, {kZero, 3, 1}, kZero,
       [](uint32_t s, uint32_t) { return s & kColourMask; }},
      // A full map gives the mix byte minus one (0 stays 0): (m * 255 + t * 0) >> 8.
      {"mix with a full map", kMixWithMapId, {kTextured, kWhite, 3}, kTextured,
       [](uint32_t, uint32_t o) {
         uint32_t r = 0;
         for (uint32_t sh = 0; sh <= 24; sh += 8) r |= (Byte(o, sh) == 0 ? 0 : Byte(o, sh) - 1) << sh;
         return r;
       }},
      // An empty map gives the target's byte times 255 / 256, truncated.
      {"mix with an empty map", kMixWithMapId, {kTextured, kZero, 1}, kTextured,
       [](uint32_t s, uint32_t) {
         uint32_t r = 0;
         for (uint32_t sh = 0; sh <= 24; sh += 8) r |= (Byte(s, sh) * 255 / 256) << sh;
         return r;
       }},
  };
  for (const Case& c : cases) {
    for (const uint32_t size : {256u, 64u}) {
      Layers layers(size);
      layers.Fill(kWhite, 0xFFFFFFFFu);
      layers.Fill(kHalf, 0x80808080u);
      layers.Fill(kZero, 0);
      const std::vector<uint32_t> before = layers.buffers[0];
      EXPECT_EQ(RunOperation(c.id, layers, 0, c.values), 0u) << c.what;
      size_t wrong = 0;
      for (size_t i = 0; i < before.size(); ++i) {
        wrong += layers.buffers[0][i] != c.expect(before[i], layers.buffers[c.other][i]);
      }
      EXPECT_EQ(wrong, 0u) << c.what << " at " << size;
    }
  }
}

TEST(LightingMix, HalfMapIsWithinOneOfTheAverageInEveryByte) {
  Layers layers(256);
  layers.Fill(3, 0x80808080u);
  const std::vector<uint32_t> self = layers.buffers[0];
  for (const int32_t channel : {0, 1, 2, 3}) {
    layers.buffers[0] = self;
    RunOperation(kMixWithMapId, layers, 0, {1, 3, channel});
    for (size_t i = 0; i < self.size(); ++i) {
      for (uint32_t sh = 0; sh <= 24; sh += 8) {
        const int average = static_cast<int>(Byte(self[i], sh) + Byte(layers.buffers[1][i], sh)) / 2;
        ASSERT_LE(std::abs(static_cast<int>(Byte(layers.buffers[0][i], sh)) - average), 1) << i << " byte " << sh;
      }
    }
  }
}

// A Layer parameter naming the target itself must give what the same parameter naming a separate copy of the
// target gives: each operation reads everything at a position before it writes there. Layer 5 holds the copy.
TEST(LightingMix, LayerParametersMayNameTheTargetItself) {
  struct Case {
    uint32_t id;
    std::vector<int32_t> aliased;
    std::vector<int32_t> separate;
  };
  const Case cases[] = {
      {kMixLayersId, {0, 60, 70}, {5, 60, 70}},
      {kMultiplyLayersId, {0}, {5}},
      {kMixWithMapId, {0, 1, 0}, {5, 1, 0}},
      {kMixWithMapId, {1, 0, 3}, {1, 5, 3}},
      {kMixWithMapId, {0, 0, 2}, {5, 5, 2}},
      {kMixChannelsId, {0, 0, 1, 60, 70}, {5, 0, 1, 60, 70}},
      {kMixChannelsId, {0, 3, 0, 100, 100}, {5, 3, 0, 100, 100}},
      {kMultiplyChannelsId, {0, 2, 3}, {5, 2, 3}},
      {kMultiplyChannelsId, {0, 1, 1}, {5, 1, 1}},
      {kCopyChannelId, {0, 0, 3}, {5, 0, 3}},
      {kCopyChannelId, {0, 3, 2}, {5, 3, 2}},
      {kCopyId, {0}, {5}},
  };
  for (const Case& c : cases) {
    for (const uint32_t size : {256u, 64u}) {
      Layers aliased(size);
      Layers separate(size);
      separate.buffers[5] = separate.buffers[0];
      const uint32_t a = RunOperation(c.id, aliased, 0, c.aliased);
      const uint32_t s = RunOperation(c.id, separate, 0, c.separate);
      ASSERT_LT(a, kLayerCount);
      ASSERT_LT(s, kLayerCount);
      EXPECT_EQ(aliased.buffers[a], separate.buffers[s]) << "id " << c.id << " size " << size;
    }
  }
}

// Copy and Copy Channel change the layer named by their first parameter and leave every other layer, the record's
// target (their source) included, as it was.
TEST(LightingCopy, DestinationIsTheChangedLayerAndNothingElseMoves) {
  struct Case {
    const char* what;
    uint32_t id;
    uint32_t target;
    std::vector<int32_t> values;
    uint32_t changed;
    // The changed layer's expected pixel from the source's and the destination's old pixel.
    uint32_t (*expect)(uint32_t source, uint32_t destination);
  };
  const Case cases[] = {
      {"copy 0 to 3", kCopyId, 0, {3}, 3, [](uint32_t s, uint32_t) { return s; }},
      {"copy onto itself", kCopyId, 2, {2}, 2, [](uint32_t s, uint32_t) { return s; }},
      {"red to alpha of another layer", kCopyChannelId, 0, {2, 0, 3}, 2,
       [](uint32_t s, uint32_t d) { return (d & kColourMask) | ((s & kRedMask) << 8); }},
      {"alpha to blue of another layer", kCopyChannelId, 4, {1, 3, 2}, 1,
       [](uint32_t s, uint32_t d) { return (d & ~kBlueMask) | (s >> 24); }},
      {"green onto itself", kCopyChannelId, 3, {3, 1, 1}, 3, [](uint32_t s, uint32_t) { return s; }},
      {"green to red of itself", kCopyChannelId, 5, {5, 1, 0}, 5,
       [](uint32_t s, uint32_t) { return (s & ~kRedMask) | ((s & kGreenMask) << 8); }},
  };
  for (const Case& c : cases) {
    for (const uint32_t size : {256u, 64u}) {
      Layers layers(size);
      const std::vector<std::vector<uint32_t>> before = layers.buffers;
      ASSERT_EQ(RunOperation(c.id, layers, c.target, c.values), c.changed) << c.what;
      for (uint32_t l = 0; l < kLayerCount; ++l) {
        if (l == c.changed) continue;
        EXPECT_EQ(layers.buffers[l], before[l]) << c.what << ": layer " << l << " moved";
      }
      size_t wrong = 0;
      for (size_t i = 0; i < before[0].size(); ++i) {
        wrong += layers.buffers[c.changed][i] != c.expect(before[c.target][i], before[c.changed][i]);
      }
      EXPECT_EQ(wrong, 0u) << c.what << " at " << size;
    }
  }
}

// Bump reads every neighbour from a copy: a single-colour layer gives d = 128 and so 128 in red, green and blue
// for any light, alpha kept; light 0 flattens any layer to 128.
TEST(LightingBump, FlatLayersAndLightZeroGiveMidGrey) {
  for (const uint32_t size : {256u, 64u}) {
    for (const uint32_t colour : {0x00000000u, 0xFF000000u, 0x7F10E0FFu, 0xFFFFFFFFu}) {
      for (const int32_t light : {-100, -37, 0, 7, 100}) {
        Layers layers(size);
        layers.Fill(2, colour);
        RunOperation(kBumpId, layers, 2, {light});
        const std::vector<uint32_t> expected(layers.buffers[2].size(), (colour & kAlphaMask) | 0x808080u);
        EXPECT_EQ(layers.buffers[2], expected) << std::hex << colour << std::dec << " light " << light;
      }
    }
    Layers layers(size);
    const std::vector<uint32_t> before = layers.buffers[0];
    RunOperation(kBumpId, layers, 0, {0});
    size_t wrong = 0;
    for (size_t i = 0; i < before.size(); ++i) wrong += layers.buffers[0][i] != ((before[i] & kAlphaMask) | 0x808080u);
    EXPECT_EQ(wrong, 0u) << size;
  }
}

// Hand-worked pixels on a 2 x 2 layer, where pixel (1, 1) has (1, 0) above and (0, 1) to its left; all three
// colours carry the case. d = (2c - up - left + 256) / 2 toward zero, v = trunc(float(d - 128) * Light / 10) + 128.
TEST(LightingBump, SignedHalvingTruncationAndClamping) {
  struct Case {
    uint32_t c, up, left;
    int32_t light;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, 255, 2, 7, 39},      // -1 halves to 0 (not -1); -128 * 0.7 = -89.6 truncates to -89 (not -90)
      {10, 0, 0, 10, 138},     // 276 / 2 = 138: + 10
      {50, 61, 30, 3, 129},    // 265 / 2 = 132; 4 * 0.3 = 1.2 -> 1
      {50, 60, 30, -10, 123},  // 266 / 2 = 133; 5 * -1 = -5
      {50, 61, 30, -25, 118},  // 132; 4 * -2.5 = -10
      {200, 0, 0, 10, 255},    // 328: 200 + 128 clamps to 255
      {0, 255, 255, 10, 0},    // -254 / 2 = -127: -255 + 128 clamps to 0
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> layer = {0x11000000u, c.up * 0x010101u, c.left * 0x010101u, 0x5A000000u | c.c * 0x010101u};
    Bump(layer.data(), 2, 2, c.light);
    EXPECT_EQ(layer[3], 0x5A000000u | c.expected * 0x010101u) << c.c << " " << c.up << " " << c.left << " " << c.light;
  }
}

// The upper neighbour of row 0 is the last row and the left neighbour of column 0 the last column.
TEST(LightingBump, NeighboursWrapAroundBothEdges) {
  for (const uint32_t size : {256u, 64u}) {
    std::vector<uint32_t> layer(static_cast<size_t>(size) * size, 0);
    const uint32_t last = size - 1;
    layer[last * size + last] = 0x00C8C8C8u;  // 200 in the bottom right corner
    Bump(layer.data(), size, size, 10);
    std::vector<uint32_t> expected(layer.size(), 0x00808080u);
    expected[last * size + last] = 0x00FFFFFFu;  // (400 + 256) / 2 - 128 = 200, clamped
    expected[last * size + 0] = 0x001C1C1Cu;     // its right neighbour across the edge: (256 - 200) / 2 = 28
    expected[0 * size + last] = 0x001C1C1Cu;     // the pixel below it across the edge
    EXPECT_EQ(layer, expected) << size;
  }
}

// Phong on pixels whose source channel holds h (the other channels hold 255 - h, which must not matter), with
// red = green = blue = C. At h = 255, w = cos(0) = 1 and the entry is min(255, trunc(C + C * Ambient / 256 +
// Light)). Reflection 255 makes the exponent 0, so the specular term is Light at every h. The last rows are
// entries where adding the three terms in single precision would round one higher than the double sum.
TEST(LightingPhong, HandWorkedEntries) {
  struct Case {
    int32_t channel, colour, ambient, light, reflection;
    uint32_t h, expected;
  };
  const Case cases[] = {
      {0, 173, 0, 0, 50, 255, 173},    // light 0, ambient 0: the colour itself
      {3, 173, 0, 0, 50, 255, 173},    // the same, height read from alpha
      {1, 100, 128, 20, 77, 255, 170},  // 100 + 50 + 20
      {2, 10, 3, 7, 0, 255, 17},        // 10 + 0.1171875 + 7
      {0, 200, 255, 0, 128, 255, 255},  // 200 + 199.22 clamps
      {2, 0, 0, 200, 255, 0, 200},      // specular only, exponent 0
      {1, 0, 0, 200, 255, 100, 200},
      {0, 41, 32, 128, 128, 249, 172},
      {3, 80, 255, 128, 128, 147, 148},
      {2, 106, 32, 255, 0, 112, 80},
  };
  for (const Case& c : cases) {
    const uint32_t shift = c.channel == 3 ? 24 : 16 - 8 * static_cast<uint32_t>(c.channel);
    const uint32_t others = (255 - c.h) * 0x01010101u & ~(0xFFu << shift);
    std::vector<uint32_t> layer(4, others | (c.h << shift));
    const uint32_t alpha = layer[0] & kAlphaMask;
    Phong(layer.data(), 2, 2, c.channel, c.colour, c.colour, c.colour, c.light, c.reflection, c.ambient);
    EXPECT_EQ(layer[0], alpha | c.expected * 0x010101u)
        << "C " << c.colour << " ambient " << c.ambient << " light " << c.light << " h " << c.h;
  }
}

// The embedded picture, taken from an address that is not 4-byte aligned (it follows the record's header bytes).
std::vector<uint8_t> EmbeddedPicture(uint32_t seed, size_t misalignment) {
  std::vector<uint32_t> picture(kLayerPixels);
  FillTextured(picture.data(), kLayerSize, kLayerSize, seed);
  std::vector<uint8_t> bytes(misalignment + kLayerBytes + 1, 0xEE);
  std::memcpy(bytes.data() + misalignment, picture.data(), kLayerBytes);
  return bytes;
}

TEST(LightingImport, DocumentSizeTakesTheEmbeddedBytesExactly) {
  for (const size_t misalignment : {0u, 1u, 2u, 3u}) {
    const std::vector<uint8_t> bytes = EmbeddedPicture(9, misalignment);
    Layers layers(256);
    const std::vector<std::vector<uint32_t>> before = layers.buffers;
    EXPECT_EQ(InvokeOperation(kImportId, 4, bytes.data() + misalignment, layers.set, nullptr), 4u);
    EXPECT_EQ(std::memcmp(layers.buffers[4].data(), bytes.data() + misalignment, kLayerBytes), 0) << misalignment;
    for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(layers.buffers[l], before[l]);
    EXPECT_EQ(layers.buffers[5], before[5]);
  }
}

// At 64 x 64 each output byte is the area average of a 4 x 4 block done in two steps: the truncated mean of four
// vertically adjacent bytes, then the truncated mean of four of those side by side.
TEST(LightingImport, PreviewSizeIsTheFourByFourAreaAverage) {
  const std::vector<uint8_t> bytes = EmbeddedPicture(11, 2);
  std::vector<uint32_t> picture(kLayerPixels);
  std::memcpy(picture.data(), bytes.data() + 2, kLayerBytes);
  std::vector<uint32_t> expected(64 * 64, 0);
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      for (uint32_t sh = 0; sh <= 24; sh += 8) {
        uint32_t across = 0;
        for (uint32_t i = 0; i < 4; ++i) {
          uint32_t down = 0;
          for (uint32_t j = 0; j < 4; ++j) down += Byte(picture[(y * 4 + j) * 256 + x * 4 + i], sh);
          across += down / 4;
        }
        expected[y * 64 + x] |= (across / 4) << sh;
      }
    }
  }
  Layers layers(64);
  EXPECT_EQ(InvokeOperation(kImportId, 1, bytes.data() + 2, layers.set, nullptr), 1u);
  EXPECT_EQ(layers.buffers[1], expected);
  EXPECT_EQ(layers.Hash(1), "30f2688988108078");
}

}  // namespace
}  // namespace ombrel::ops
