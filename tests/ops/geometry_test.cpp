// Geometry: the wrapped sampler, offset, flips, turns, free rotation and tiling.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <initializer_list>
#include <limits>
#include <vector>

#include "engine/layers.h"
#include "ops/operations.h"
#include "ops/sampler.h"
#include "support/golden_hashes.h"
#include "support/layer_fixtures.h"

namespace ombrel::ops {
namespace {

using ombrel::testing::FillTextured;
using ombrel::testing::HashHex;
using ombrel::testing::HashPixels;

std::vector<uint32_t> Textured(uint32_t w, uint32_t h, uint32_t seed = 1) {
  std::vector<uint32_t> layer(static_cast<size_t>(w) * h);
  FillTextured(layer.data(), w, h, seed);
  return layer;
}

TEST(SampleWrapped, IntegerPositionsReturnTheSourcePixelWrappingBothWays) {
  const std::vector<uint32_t> src = Textured(256, 256);
  struct Case { float sx, sy; uint32_t x, y; };
  const Case cases[] = {
      {0, 0, 0, 0},     {17, 200, 17, 200}, {255, 255, 255, 255}, {256, 0, 0, 0},
      {-1, -1, 255, 255}, {-256, 3, 0, 3},  {513, -257, 1, 255},  {300, 600, 44, 88},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SampleWrapped(src.data(), 256, 256, c.sx, c.sy), src[c.y * 256 + c.x]) << c.sx << "," << c.sy;
  }
}

TEST(SampleWrapped, BlendsEachByteTruncatingAndWrapsTheRightAndLowerNeighbours) {
  // A 4 x 2 layer: column 3 blends with column 0, row 1 with row 0.
  const std::vector<uint32_t> src = {0x00000000, 0x10203040, 0x20406080, 0xFF0A0B0C,
                                     0x01010101, 0x02020202, 0x03030303, 0xFFFFFFFF};
  struct Case { float sx, sy; uint32_t expected; };
  const Case cases[] = {
      // (b00 + b10) / 2 per byte: alpha (255 + 0) / 2 = 127.5 -> 127, red 10 / 2 = 5, green 11 / 2 = 5.5 -> 5, 6.
      {3.5f, 0, 0x7F050506},
      {0.5f, 0, 0x08101820},    // half of 0x10203040
      {0, 0.5f, 0x00000000},    // (0 + 1) / 2 = 0.5 -> 0 in every byte
      {3, 1.5f, 0xFF848585},    // row 1 with row 0: alpha 255, red (255 + 10) / 2 = 132.5 -> 132, 133, 133.5 -> 133
      {-0.5f, -0.5f, 0x7F424243},  // (3.5, 1.5), a quarter each: alpha 511 / 4 -> 127, red 266 / 4 -> 66, 66, 67
      {0.25f, 0, 0x04080C10},   // a quarter of 0x10203040
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SampleWrapped(src.data(), 4, 2, c.sx, c.sy), c.expected) << c.sx << "," << c.sy;
  }
}

TEST(SampleWrapped, PositionsFarOutsideTheLayerStillGiveAPixel) {
  const std::vector<uint32_t> src = Textured(256, 256);
  struct Case { float sx, sy; uint32_t x, y; };
  const Case cases[] = {
      // -1e30 is a multiple of 256 that adding 256 cannot change; it wraps to column 0.
      {-1e30f, 5, 0, 5},
      {1e30f, -3, 0, 253},
      {-16777216.0f * 64, 7, 0, 7},
      // Not finite: taken as 0.
      {std::numeric_limits<float>::infinity(), 9, 0, 9},
      {3, -std::numeric_limits<float>::infinity(), 3, 0},
      {std::numeric_limits<float>::quiet_NaN(), 2, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SampleWrapped(src.data(), 256, 256, c.sx, c.sy), src[c.y * 256 + c.x]) << c.sx << "," << c.sy;
  }
}

TEST(SampleWrapped, HalfwayPastTheLastColumnBlendsItEquallyWithColumnZero) {
  std::vector<uint32_t> src(256 * 256, 0);
  src[255] = 0xC8644020;  // column 255, row 0
  src[0] = 0x40200604;    // column 0, row 0
  EXPECT_EQ(SampleWrapped(src.data(), 256, 256, 255.5f, 0), 0x84422312u);
}

// Runs a geometry operation on a copy of `layer` and returns the result.
using Operation = void (*)(uint32_t*, uint32_t, uint32_t);
std::vector<uint32_t> Applied(std::vector<uint32_t> layer, uint32_t size, std::initializer_list<Operation> ops) {
  for (Operation op : ops) op(layer.data(), size, size);
  return layer;
}

TEST(Offset, WholePixelShiftsAtTheDocumentSize) {
  const std::vector<uint32_t> old = Textured(256, 256);
  struct Case { int32_t ox, oy; };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{255, 255}, Case{128, 37}}) {
    std::vector<uint32_t> moved = old;
    Offset(moved.data(), 256, 256, c.ox, c.oy);
    for (uint32_t y = 0; y < 256; y += 51) {
      for (uint32_t x : {0u, 1u, 100u, 254u, 255u}) {
        ASSERT_EQ(moved[y * 256 + x], old[((y + c.oy) % 256) * 256 + (x + c.ox) % 256]) << c.ox << "," << c.oy;
      }
    }
    // Offsetting back by the complement restores the layer.
    Offset(moved.data(), 256, 256, (256 - c.ox) & 255, (256 - c.oy) & 255);
    EXPECT_EQ(moved, old) << c.ox << "," << c.oy;
  }
}

TEST(Offset, ThePreviewInterpolatesBetweenWholePixels) {
  const std::vector<uint32_t> old = Textured(64, 64);
  // Multiples of 4 are whole preview pixels (X * 64 / 256), so the preview is an exact shift by X / 4.
  std::vector<uint32_t> moved = old;
  Offset(moved.data(), 64, 64, 8, 252);
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(moved[y * 64 + x], old[((y + 63) % 64) * 64 + (x + 2) % 64]);
  }
  // An offset of 2 is half a preview pixel: (0, 0) blends old (0, 0) and (1, 0) equally, truncating each byte.
  moved = old;
  Offset(moved.data(), 64, 64, 2, 0);
  uint32_t expected = 0;
  for (uint32_t shift : {0u, 8u, 16u, 24u}) {
    expected |= ((((old[0] >> shift) & 255) + ((old[1] >> shift) & 255)) / 2) << shift;
  }
  EXPECT_EQ(moved[0], expected);
  EXPECT_NE(moved, old);
}

TEST(Turns, CompositionsThatRestoreOrAgree) {
  for (const uint32_t size : {256u, 64u, 5u}) {
    const std::vector<uint32_t> old = Textured(size, size, 3);
    const auto same = [&](std::initializer_list<Operation> a, std::initializer_list<Operation> b) {
      return Applied(old, size, a) == Applied(old, size, b);
    };
    EXPECT_TRUE(same({FlipX, FlipX}, {})) << size;
    EXPECT_TRUE(same({FlipY, FlipY}, {})) << size;
    EXPECT_TRUE(same({Rotate180, Rotate180}, {})) << size;
    EXPECT_TRUE(same({Rotate90Clockwise, Rotate90Clockwise, Rotate90Clockwise, Rotate90Clockwise}, {})) << size;
    EXPECT_TRUE(same({Rotate90Clockwise, Rotate90AntiClockwise}, {})) << size;
    EXPECT_TRUE(same({FlipX, FlipY}, {Rotate180})) << size;
    EXPECT_TRUE(same({Rotate90Clockwise, Rotate90Clockwise}, {Rotate180})) << size;
    EXPECT_TRUE(same({Rotate90AntiClockwise}, {Rotate90Clockwise, Rotate180})) << size;
    EXPECT_FALSE(same({Rotate90Clockwise}, {})) << size;
  }
}

TEST(Turns, WhereSinglePixelsGo) {
  // A 4 x 4 layer whose pixel value is its index; each row is a new pixel position and its old index.
  std::vector<uint32_t> old(16);
  for (uint32_t i = 0; i < 16; ++i) old[i] = i;
  struct Case { Operation op; uint32_t x, y, from; };
  const Case cases[] = {
      {FlipX, 0, 0, 3},  {FlipX, 1, 2, 10},  {FlipY, 0, 0, 12}, {FlipY, 2, 1, 10}, {Rotate180, 0, 0, 15},
      {Rotate180, 1, 2, 6},
      // Clockwise: the bottom-left corner comes to the top left; new (x, y) = old (y, 3 - x).
      {Rotate90Clockwise, 0, 0, 12}, {Rotate90Clockwise, 3, 0, 0}, {Rotate90Clockwise, 1, 2, 10},
      // Anti-clockwise: the top-right corner comes to the top left; new (x, y) = old (3 - y, x).
      {Rotate90AntiClockwise, 0, 0, 3}, {Rotate90AntiClockwise, 0, 3, 0}, {Rotate90AntiClockwise, 1, 2, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(Applied(old, 4, {c.op})[c.y * 4 + c.x], c.from) << c.x << "," << c.y;
  // The middle row of an odd height stays where it is.
  std::vector<uint32_t> odd(3 * 5);
  for (uint32_t i = 0; i < odd.size(); ++i) odd[i] = i;
  FlipY(odd.data(), 3, 5);
  EXPECT_EQ((std::vector<uint32_t>(odd.begin() + 6, odd.begin() + 9)), (std::vector<uint32_t>{6, 7, 8}));
  EXPECT_EQ(odd[0], 12u);
}

// Compares two layers byte by byte: true when every byte of `got` is the byte of `want` or one less.
bool AtMostOneBelow(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, size_t* changed) {
  *changed = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    for (uint32_t shift : {0u, 8u, 16u, 24u}) {
      const uint32_t g = (got[i] >> shift) & 255, w = (want[i] >> shift) & 255;
      if (g != w && g + 1 != w) return false;
    }
    if (got[i] != want[i]) ++*changed;
  }
  return true;
}

TEST(Rotate, ZeroIsExactAndFullTurnsAndQuarterTurnsNearlySo) {
  for (const uint32_t size : {256u, 64u}) {
    const std::vector<uint32_t> old = Textured(size, size, 2);
    std::vector<uint32_t> turned = old;
    Rotate(turned.data(), size, size, 0);
    EXPECT_EQ(turned, old) << size;
    // 360 and -360: the float sine of the angle is not 0, so positions get tiny fractions and truncation lowers
    // some bytes by one; no byte changes more.
    for (const int32_t angle : {360, -360}) {
      turned = old;
      Rotate(turned.data(), size, size, angle);
      size_t changed = 0;
      EXPECT_TRUE(AtMostOneBelow(turned, old, &changed)) << size << " " << angle;
      EXPECT_GT(changed, 0u) << size << " " << angle;
    }
    // 90 turns about (W / 2, H / 2): new (x, y) comes from (y, W - x) up to the same rounding, which is the
    // quarter turn shifted by one column.
    turned = old;
    Rotate(turned.data(), size, size, 90);
    const std::vector<uint32_t> quarter = Applied(old, size, {Rotate90Clockwise});
    std::vector<uint32_t> shifted(quarter.size());
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) shifted[y * size + x] = quarter[y * size + (x + size - 1) % size];
    }
    size_t changed = 0;
    EXPECT_TRUE(AtMostOneBelow(turned, shifted, &changed)) << size;
    EXPECT_NE(turned, quarter) << size;
  }
}

TEST(Tile, CopiesSitSideBySideOrStackedAndShiftByWholeRows) {
  struct Case { uint32_t size; int32_t tiles, shift, direction; uint32_t step, move; };
  const Case cases[] = {
      // Side by side: copy k + 1 is copy k moved down by `move` rows (k * S * H / 256 exactly here).
      {256, 2, 128, 0, 128, 128}, {256, 4, 64, 0, 64, 64}, {256, 16, 0, 0, 16, 0}, {256, 8, 32, 0, 32, 32},
      {64, 2, 128, 0, 32, 32},    {64, 4, 0, 0, 16, 0},
      // Stacked: copy k + 1 is copy k moved right by `move` columns.
      {256, 2, 128, 1, 128, 128}, {256, 4, 192, 1, 64, 192}, {64, 8, 32, 1, 8, 8}, {64, 2, 0, 1, 32, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> old = Textured(c.size, c.size, 4);
    std::vector<uint32_t> tiled = old;
    Tile(tiled.data(), c.size, c.size, c.tiles, c.shift, c.direction);
    const uint32_t n = c.size;
    for (uint32_t y = 0; y < n; ++y) {
      for (uint32_t x = 0; x < n; ++x) {
        // Every pixel is an exact copy of the old pixel at (x * T, y) or (x, y * T), moved along the other axis.
        const uint32_t px = c.direction == 0 ? x * c.tiles % n : x, py = c.direction == 0 ? y : y * c.tiles % n;
        const uint32_t k = c.direction == 0 ? x / c.step : y / c.step;
        const uint32_t sx = c.direction == 0 ? px : (px + k * c.move) % n;
        const uint32_t sy = c.direction == 0 ? (py + k * c.move) % n : py;
        ASSERT_EQ(tiled[y * n + x], old[sy * n + sx]) << n << " T" << c.tiles << " S" << c.shift << " at " << x
                                                      << "," << y;
      }
    }
  }
  // The worked example: 2 tiles with shift 128 on the document; the right half is the left half moved
  // down by 128 rows.
  std::vector<uint32_t> tiled = Textured(256, 256, 5);
  Tile(tiled.data(), 256, 256, 2, 128, 0);
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 128; ++x) ASSERT_EQ(tiled[y * 256 + x + 128], tiled[((y + 128) % 256) * 256 + x]);
  }
  // One tile without a shift leaves the layer unchanged in both directions.
  for (const int32_t direction : {0, 1}) {
    for (const uint32_t size : {256u, 64u}) {
      const std::vector<uint32_t> old = Textured(size, size, 6);
      std::vector<uint32_t> same = old;
      Tile(same.data(), size, size, 1, 0, direction);
      EXPECT_EQ(same, old) << size << " " << direction;
    }
  }
}

// Golden hashes of the target layer after one operation run through the registry, at the defaults and at extreme
// values, for the document and the preview size. Derived after checking the operations against their descriptions
// by hand-computed pixels and a separate reading of the same arithmetic written in Python.
TEST(GeometryGolden, TargetLayerHashes) {
  ombrel::testing::ExpectGoldenHashes({
      // Offset: X Offset, Y Offset.
      {5, 0, {0, 0}, "d56201a31b672178", "96f1488a4300f2b4"},
      {5, 1, {255, 255}, "8e4bff8ac8eb48d1", "51bdb31cbd82db50"},
      {5, 2, {37, 200}, "431a2a7f1e68f9eb", "e37753ce69b2a946"},
      {5, 3, {3, 1}, "42570f2def6877ab", "1a7bb6ea747b1377"},
      // Flips and turns.
      {6, 0, {}, "7140dfb051b69700", "8ec9fa17ff0326dc"},
      {7, 1, {}, "ec83c0fd5c75abe1", "3e860cc0c81ebc82"},
      {8, 2, {}, "6ea180adb512baf3", "3aeb4f3fb1c16192"},
      {9, 3, {}, "02f3e91fbbcdebaf", "d91582ef3bcb7566"},
      {10, 4, {}, "0920a8851ecdc048", "094530d16ab0084f"},
      // Rotate: Angle.
      {48, 0, {0}, "d56201a31b672178", "96f1488a4300f2b4"},
      {48, 1, {360}, "77ad6a228cbfb266", "f6fad70a487c1fd1"},
      {48, 2, {-360}, "dd8045fe57a19f65", "3973be37d0b6541b"},
      {48, 3, {45}, "548d5e71fec06acf", "4ef486c8ba939eec"},
      {48, 4, {-133}, "c4924732dcf7ae85", "aaf085999ae87d70"},
      {48, 5, {90}, "0ef959be2d893550", "f8cb4a19035a503d"},
      // Tile Horizontal and Tile Vertical: Number of tiles, Tile shift.
      {49, 0, {2, 0}, "db0396c30a21b869", "ab2f9749f225e365"},
      {49, 1, {16, 255}, "e2b9eada9fb0618d", "b332546d88b59649"},
      {49, 2, {1, 0}, "3fe34ff7961e7ba7", "93d8b7c74f6ce2de"},
      {49, 3, {3, 77}, "dc272c91f2fe15af", "d7d80f2493dc87d6"},
      {50, 0, {2, 0}, "ea3dde306a5befbd", "e493a2723b9fd1e1"},
      {50, 1, {16, 255}, "c1e66126c9eb09e1", "d5ae398e73951561"},
      {50, 4, {5, 128}, "d746cf3856ba8b3c", "3d708d14b39497b3"},
  });
}

}  // namespace
}  // namespace ombrel::ops
