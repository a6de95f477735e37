// Geometry: the wrapped sampler, offset, flips, turns, free rotation and tiling.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ops/operations.h"
#include "ops/sampler.h"
#include "support/layer_fixtures.h"

namespace ombrel::ops {
namespace {

using ombrel::testing::FillTextured;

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

TEST(SampleWrapped, HalfwayPastTheLastColumnBlendsItEquallyWithColumnZero) {
  std::vector<uint32_t> src(256 * 256, 0);
  src[255] = 0xC8644020;  // column 255, row 0
  src[0] = 0x40200604;    // column 0, row 0
  EXPECT_EQ(SampleWrapped(src.data(), 256, 256, 255.5f, 0), 0x84422312u);
}

}  // namespace
}  // namespace ombrel::ops
