// Normal maps: the formula on small layers with known slopes, the wrap-around, the conventions and the names.
#include "image/normal_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace ombrel {
namespace {

uint32_t Grey(uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; }

// The component as the map stores it, from the analytic normal of a slope: n = (-k gx, k gy, 1) / |n|.
struct Expected {
  int r, g, b;
};
Expected ExpectedNormal(double gx, double gy, double k) {
  const double nx = -k * gx, ny = k * gy, len = std::sqrt(nx * nx + ny * ny + 1.0);
  auto store = [](double c) { return static_cast<int>(std::lround((c * 0.5 + 0.5) * 255.0)); };
  return {store(nx / len), store(ny / len), store(1.0 / len)};
}

void ExpectNear(uint32_t pixel, Expected e, const char* where) {
  EXPECT_LE(std::abs(static_cast<int>((pixel >> 16) & 0xFF) - e.r), 1) << where;
  EXPECT_LE(std::abs(static_cast<int>((pixel >> 8) & 0xFF) - e.g), 1) << where;
  EXPECT_LE(std::abs(static_cast<int>(pixel & 0xFF) - e.b), 1) << where;
  EXPECT_EQ(pixel >> 24, 0xFFu) << where;
}

TEST(NormalMap, RampsGiveTheirSlopesAndWrapAtTheEdges) {
  // 16 x 8 grey ramp: height x * 10 / 255 rises to the right, then drops back at the wrap (x = 15 to x = 0).
  const uint32_t w = 16, h = 8;
  std::vector<uint32_t> layer(w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) layer[y * w + x] = Grey(x * 10);
  for (double strength : {2.0, 0.5, 7.0}) {
    const double k = strength * w / 256.0;
    const auto map = MakeNormalMap(layer.data(), w, h, {HeightSource::Luma, NormalConvention::OpenGL, strength});
    // Inside: gx = 4 * (h(x+1) - h(x-1)) = 4 * 20 / 255; no vertical slope.
    ExpectNear(map[3 * w + 7], ExpectedNormal(80 / 255.0, 0, k), "inside");
    // Left edge: x - 1 wraps to 15 (height 150), so gx = 4 * (10 - 150) / 255.
    ExpectNear(map[2 * w + 0], ExpectedNormal(4 * (10 - 150) / 255.0, 0, k), "left edge");
    // Right edge: x + 1 wraps to 0 (height 0), so gx = 4 * (0 - 140) / 255.
    ExpectNear(map[5 * w + 15], ExpectedNormal(4 * (0 - 140) / 255.0, 0, k), "right edge");
  }
  // The same ramp downwards, in the green channel only: gy = 4 * 20 / 255 and the map reads the green height.
  std::vector<uint32_t> down(w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) down[y * w + x] = 0xFF000000u | (y * 10) << 8 | 0xC0 << 16;
  const auto map = MakeNormalMap(down.data(), w, h, {HeightSource::Green, NormalConvention::OpenGL, 2.0});
  ExpectNear(map[3 * w + 4], ExpectedNormal(0, 80 / 255.0, 2.0 * w / 256.0), "downward ramp");
  ExpectNear(map[0 * w + 4], ExpectedNormal(0, 4 * (10 - 70) / 255.0, 2.0 * w / 256.0), "top edge");
}

TEST(NormalMap, TilesLikeTheLayer) {
  // A layer whose edges differ: the map of the layer rolled by (dx, dy) is the map rolled the same way.
  const uint32_t w = 12, h = 10, dx = 5, dy = 3;
  std::vector<uint32_t> layer(w * h), rolled(w * h);
  uint32_t seed = 12345;
  for (auto& p : layer) {
    seed = seed * 1103515245u + 12345u;
    p = seed | 0xFF000000u;
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) rolled[((y + dy) % h) * w + (x + dx) % w] = layer[y * w + x];
  const NormalMapOptions options{HeightSource::Luma, NormalConvention::OpenGL, 3.0};
  const auto map = MakeNormalMap(layer.data(), w, h, options), rolledMap = MakeNormalMap(rolled.data(), w, h, options);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      ASSERT_EQ(rolledMap[((y + dy) % h) * w + (x + dx) % w], map[y * w + x]) << x << "," << y;
}

TEST(NormalMap, ConventionsDifferOnlyInGreen) {
  const uint32_t w = 8, h = 8;
  std::vector<uint32_t> layer(w * h);
  for (uint32_t i = 0; i < layer.size(); ++i) layer[i] = Grey((i * 37) & 0xFF);
  const auto gl = MakeNormalMap(layer.data(), w, h, {HeightSource::Luma, NormalConvention::OpenGL, 2.0});
  const auto dx = MakeNormalMap(layer.data(), w, h, {HeightSource::Luma, NormalConvention::DirectX, 2.0});
  int greensDiffer = 0;
  for (size_t i = 0; i < gl.size(); ++i) {
    EXPECT_EQ(gl[i] & 0xFFFF00FFu, dx[i] & 0xFFFF00FFu);
    const int g1 = (gl[i] >> 8) & 0xFF, g2 = (dx[i] >> 8) & 0xFF;
    EXPECT_LE(std::abs(g1 + g2 - 255), 1);  // the green component negated
    greensDiffer += g1 != g2;
  }
  EXPECT_GT(greensDiffer, 0);
}

TEST(NormalMap, FlatLayerPointsStraightUpAndNamesParse) {
  std::vector<uint32_t> flat(4 * 4, Grey(90));
  for (uint32_t p : MakeNormalMap(flat.data(), 4, 4, {})) EXPECT_EQ(p, 0xFF8080FFu);
  EXPECT_EQ(HeightSourceByName("luma"), HeightSource::Luma);
  EXPECT_EQ(HeightSourceByName("a"), HeightSource::Alpha);
  EXPECT_FALSE(HeightSourceByName("x").has_value());
  EXPECT_EQ(NormalConventionByName("directx"), NormalConvention::DirectX);
  EXPECT_FALSE(NormalConventionByName("vulkan").has_value());
}

}  // namespace
}  // namespace ombrel
