#include "image/checkerboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ombrel {
namespace {

TEST(Compositing, OverTheCheckerboard) {
  struct Case {
    uint32_t pixel;
    int x, y;
    uint32_t shown;  // 0x00RRGGBB
  };
  const Case cases[] = {
      {0xFFFFFFFF, 0, 0, 0x00FEFEFE},   // opaque white shows as 254
      {0xFF000000, 9, 0, 0x00000000},
      {0x00123456, 0, 0, 0x00FEFEFE},   // transparent: the white cell, (255 * 255) >> 8
      {0x00123456, 8, 0, 0x00BFBFBF},   // the grey cell, (192 * 255) >> 8
      {0x00123456, 8, 8, 0x00FEFEFE},
      {0x80FF0000, 15, 7, (((255 * 128 + 192 * 127) >> 8) << 16) | (((192 * 127) >> 8) << 8) | ((192 * 127) >> 8)},
      {0x40204080, 255, 255, (((0x20 * 64 + 255 * 191) >> 8) << 16) | (((0x40 * 64 + 255 * 191) >> 8) << 8) |
                                 ((0x80 * 64 + 255 * 191) >> 8)},
  };
  std::vector<uint32_t> layer(256 * 256), bits(256 * 256, 0xFFFFFFFF);
  for (const Case& c : cases) {
    layer.assign(256 * 256, 0xFF000000);
    layer[c.y * 256 + c.x] = c.pixel;
    CompositeOverCheckerboard(layer.data(), bits.data());
    EXPECT_EQ(bits[(255 - c.y) * 256 + c.x], c.shown) << std::hex << c.pixel << " at " << c.x << "," << c.y;
  }
}

// Any size, either row order, into a wider picture: the checkerboard's phase follows the layer's own rows, and
// nothing outside the layer's columns is written.
TEST(Compositing, AnySizeAndRowOrder) {
  const uint32_t w = 20, h = 10, stride = 24;
  std::vector<uint32_t> layer(w * h, 0x00000000);
  for (const bool bottomUp : {false, true}) {
    std::vector<uint32_t> out(stride * h, 0xDEADBEEF);
    CompositeOverCheckerboard(layer.data(), w, h, out.data(), stride, bottomUp);
    for (uint32_t y = 0; y < h; ++y) {
      const uint32_t* row = out.data() + (bottomUp ? h - 1 - y : y) * stride;
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t grey = (((x >> 3) + (y >> 3)) & 1) == 0 ? 254 : 191;
        ASSERT_EQ(row[x], grey * 0x010101u) << x << "," << y << (bottomUp ? " bottom-up" : " top-down");
      }
      for (uint32_t x = w; x < stride; ++x) ASSERT_EQ(row[x], 0xDEADBEEFu);
    }
  }
}

}  // namespace
}  // namespace ombrel
