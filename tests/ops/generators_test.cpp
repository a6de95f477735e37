// Tests of the generators: hand-computed pixels, the documented examples, draw counts, masked writes, tiling, and
// golden hashes of whole layers (with the random state after the call) that pin every bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/layers.h"
#include "engine/random.h"
#include "engine/registry.h"
#include "ops/operations.h"
#include "support/golden_hashes.h"
#include "support/layer_fixtures.h"

namespace ombrel {
namespace {

using ops::Brick;
using ops::Cells;
using ops::Crystallize;
using ops::EnvironmentMap;
using ops::Fractalplasma;
using ops::LensFlare;
using ops::MandelbrotFractal;
using ops::Noise;
using ops::Sineplasma;
using ops::Subplasma;
using testing::FillTextured;

constexpr uint32_t kRgb = kColourMask;

// One layer of width x height, textured (alpha varies too) unless told otherwise.
struct Layer {
  uint32_t width;
  uint32_t height;
  std::vector<uint32_t> pixels;

  Layer(uint32_t w, uint32_t h, uint32_t seed = 1) : width(w), height(h), pixels(size_t{w} * h) {
    FillTextured(pixels.data(), w, h, seed);
  }
  uint32_t* data() { return pixels.data(); }
  uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

uint32_t Byte(uint32_t pixel, uint32_t shift) { return (pixel >> shift) & 0xFFu; }

// The state reached from `start` after `draws` calls of NextRandom.
RandomState Advanced(RandomState start, uint64_t draws) {
  for (uint64_t i = 0; i < draws; ++i) NextRandom(&start);
  return start;
}

// Largest step between horizontally or vertically adjacent values of one byte: across the wrap seam (column W-1 to
// 0, row H-1 to 0) and inside the layer.
struct Steps {
  int seam = 0;
  int interior = 0;
};
Steps AdjacentSteps(const Layer& layer, uint32_t shift) {
  Steps steps;
  for (uint32_t y = 0; y < layer.height; ++y) {
    for (uint32_t x = 0; x < layer.width; ++x) {
      const int v = int(Byte(layer.at(x, y), shift));
      const uint32_t nx = (x + 1) % layer.width, ny = (y + 1) % layer.height;
      const int right = std::abs(v - int(Byte(layer.at(nx, y), shift)));
      const int below = std::abs(v - int(Byte(layer.at(x, ny), shift)));
      int& h = nx == 0 ? steps.seam : steps.interior;
      int& v2 = ny == 0 ? steps.seam : steps.interior;
      h = std::max(h, right);
      v2 = std::max(v2, below);
    }
  }
  return steps;
}

// ---- Environment Map -----------------------------------------------------------------------------------------------

TEST(EnvironmentMapTest, HandComputedPixels) {
  // v = max(0, 255 - trunc(d * k)), k = (255 - Size) * 10 / 255, d from the point between the middle pixels.
  struct Case {
    uint32_t size;
    int32_t sizeParam;
    uint32_t x, y, expected;
  } cases[] = {
      {256, 0, 127, 127, 248},   // d = 0.7071, k = 10
      {256, 0, 152, 127, 10},    // d = sqrt(24.5^2 + 0.5^2) = 24.505
      {256, 0, 153, 127, 0},     // d = 25.505: past 25.5
      {256, 0, 0, 0, 0},         // corner
      {256, 200, 127, 127, 254}, // k = 550 / 255
      {256, 200, 60, 200, 42},
      {64, 0, 31, 31, 227},      // scale 4: d = sqrt(8)
      {64, 100, 10, 40, 0},
      {64, 255, 0, 0, 255},
  };
  for (const Case& c : cases) {
    Layer layer(c.size, c.size);
    const uint32_t before = layer.at(c.x, c.y);
    EnvironmentMap(layer.data(), c.size, c.size, c.sizeParam, kRgb);
    const uint32_t p = layer.at(c.x, c.y);
    EXPECT_EQ(p, (before & kAlphaMask) | c.expected * 0x010101u)
        << c.size << " Size " << c.sizeParam << " at " << c.x << "," << c.y;
  }
}

TEST(EnvironmentMapTest, Size255FillsTheSelectionAndSize0EndsAt25Point5) {
  for (uint32_t size : {256u, 64u}) {
    Layer layer(size, size);
    EnvironmentMap(layer.data(), size, size, 255, kGreenMask);
    for (uint32_t p : layer.pixels) ASSERT_EQ(Byte(p, 8), 255u) << size;
  }
  // Size 0: k = 10, so v is 0 exactly where the scaled distance reaches 25.5.
  Layer layer(256, 256);
  EnvironmentMap(layer.data(), 256, 256, 0, kBlueMask);
  int zeros = 0;
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 256; ++x) {
      const double d = std::hypot(x - 127.5, y - 127.5);
      const uint32_t v = Byte(layer.at(x, y), 0);
      if (d > 25.5001) {
        EXPECT_EQ(v, 0u) << x << "," << y;
      } else if (d < 25.4999) {
        EXPECT_GT(v, 0u) << x << "," << y;
      }
      zeros += v == 0;
    }
  }
  EXPECT_GT(zeros, 60000);
}

// ---- Sineplasma ----------------------------------------------------------------------------------------------------

TEST(SineplasmaTest, HandComputedPixels) {
  struct Case {
    uint32_t size;
    int32_t xPeriod, xOffset, yPeriod, yOffset;
    uint32_t x, y, expected;
  } cases[] = {
      {256, 1, 0, 1, 0, 0, 0, 191},      // s = 0, c = 127.5: (0 + 127.5) * 0.5 + 127.5 = 191.25
      {256, 1, 0, 1, 0, 64, 0, 255},     // s = 1
      {256, 1, 0, 1, 0, 192, 128, 0},    // s = -1, c = -127.5
      {256, 1, 0, 1, 0, 0, 64, 127},     // cosf(1.5707964f) is -4.37e-8: just below 127.5
      {256, 2, 0, 2, 0, 32, 0, 255},     // two cycles: a quarter period is 32 pixels
      {256, 1, 64, 1, 0, 0, 0, 255},     // the offset shifts by whole pixels of the base period
      {256, 2, 0, 2, 0, 17, 99, 184},
      {256, 7, 255, 7, 255, 201, 13, 191},
      {64, 2, 10, 3, 0, 5, 7, 81},
  };
  for (const Case& c : cases) {
    Layer layer(c.size, c.size);
    const uint32_t before = layer.at(c.x, c.y);
    Sineplasma(layer.data(), c.size, c.size, kRgb, c.xPeriod, c.xOffset, c.yPeriod, c.yOffset);
    EXPECT_EQ(layer.at(c.x, c.y), (before & kAlphaMask) | c.expected * 0x010101u)
        << c.size << " periods " << c.xPeriod << "/" << c.yPeriod << " at " << c.x << "," << c.y;
  }
}

// ---- Subplasma -----------------------------------------------------------------------------------------------------

TEST(SubplasmaTest, HandComputedFourByFour) {
  // 4 x 4, Block Size 1: L = 2, L - 8 + 1 is not above 0, so step = 2. From state 0 the seeds are 0, 147, 230, 123
  // (draws 0, 29587, 13286, 3963, low bytes), each filling a 2 x 2 block; one smoothing pass with step 1 follows,
  // in place and wrapping: (0,0) = (147 + 0 + 230 + 0) >> 2 = 94, (1,0) = (94 + 147 + 230 + 0) >> 2 = 117, ...
  const uint32_t expected[16] = {94, 117, 133, 124, 117, 152, 138, 125, 175, 170, 138, 140, 155, 141, 133, 138};
  Layer layer(4, 4);
  const Layer before = layer;
  RandomState state = 0;
  Subplasma(layer.data(), 4, 4, kRgb, 1, &state);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(layer.pixels[i], (before.pixels[i] & kAlphaMask) | expected[i] * 0x010101u) << "pixel " << i;
  }
  EXPECT_EQ(state, Advanced(0, 4));
}

TEST(SubplasmaTest, OneDrawPerSeedBlock) {
  // step = 2^e with e = L - 8 + Block Size, or Block Size itself when that is not above 0 (so on the 64-wide
  // preview Block Size 3 gives a smaller step than Block Size 2, as documents have always had it).
  struct Case {
    uint32_t size;
    int32_t blockSize;
    uint64_t draws;
  } cases[] = {
      {256, 1, 128 * 128}, {256, 5, 8 * 8}, {256, 7, 2 * 2},
      {64, 1, 32 * 32},    {64, 2, 16 * 16}, {64, 3, 32 * 32}, {64, 7, 2 * 2},
  };
  for (const Case& c : cases) {
    Layer layer(c.size, c.size);
    RandomState state = 77;
    Subplasma(layer.data(), c.size, c.size, kRgb, c.blockSize, &state);
    EXPECT_EQ(state, Advanced(77, c.draws)) << c.size << " Block Size " << c.blockSize;
  }
}

// ---- Fractalplasma -------------------------------------------------------------------------------------------------

TEST(FractalplasmaTest, HandComputedFourByFour) {
  // 4 x 4 from state 0: seeds (0,0) = 0, (2,0) = 147, (0,2) = 230, (2,2) = 123, then one level (s = 2, h = 1) of
  // four centres, four left edges (draw mod 255) and four top edges. Grain 0 is the pure mean of the neighbours:
  // every centre is (0 + 147 + 230 + 123) >> 2 = 125, the left edge (0,1) = (125 + 125 + 230 + 0) >> 2 = 120, the
  // top edge (1,0) = (147 + 125 + 125 + 0) >> 2 = 99. Grain 100 takes the draws themselves.
  struct Case {
    int32_t grain;
    uint32_t expected[16];
  } cases[] = {
      {0, {0, 99, 147, 99, 120, 125, 130, 125, 230, 150, 123, 150, 120, 125, 130, 125}},
      {50, {0, 64, 147, 59, 136, 67, 73, 87, 230, 161, 123, 93, 92, 89, 81, 113}},
      {100, {0, 53, 147, 32, 176, 9, 41, 49, 230, 195, 123, 48, 76, 54, 45, 102}},
  };
  for (const Case& c : cases) {
    Layer layer(4, 4);
    const Layer before = layer;
    RandomState state = 0;
    Fractalplasma(layer.data(), 4, 4, kRgb, c.grain, 50, &state);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(layer.pixels[i], (before.pixels[i] & kAlphaMask) | c.expected[i] * 0x010101u)
          << "Grain " << c.grain << " pixel " << i;
    }
    EXPECT_EQ(state, Advanced(0, 16));
  }
}

TEST(FractalplasmaTest, DrawCountDependsOnlyOnTheSize) {
  // 4 seeds plus three draws per square at every level: 65536 draws for 256 x 256, 4096 for 64 x 64.
  struct Case {
    int32_t grain, decrease;
  } cases[] = {{0, 0}, {50, 50}, {100, 100}, {100, 0}, {0, 100}};
  for (uint32_t size : {256u, 64u}) {
    for (const Case& c : cases) {
      Layer layer(size, size);
      RandomState state = 4242;
      Fractalplasma(layer.data(), size, size, kRgb, c.grain, c.decrease, &state);
      EXPECT_EQ(state, Advanced(4242, uint64_t{size} * size)) << size << " " << c.grain << "/" << c.decrease;
    }
  }
}

// ---- Lens Flare ----------------------------------------------------------------------------------------------------

TEST(LensFlareTest, HandComputedPixels) {
  struct Case {
    uint32_t size;
    int32_t linear, gauss, mix, ringSize, ringWidth;
    uint32_t x, y, expected;
  } cases[] = {
      {256, 10, 20, 50, 20, 30, 0, 0, 0xFF030100u},
      {256, 10, 20, 50, 20, 30, 128, 128, 0xFFFFFFFFu},  // the centre saturates
      {256, 10, 20, 50, 20, 30, 228, 128, 0xFF3D1509u},  // d = 20 exactly, on the ring's crest
      {256, 10, 20, 50, 20, 30, 200, 40, 0xFF0F0701u},
      {256, 100, 200, 100, 50, 100, 31, 250, 0xFF000000u},
      {256, 0, 0, 0, 0, 0, 90, 17, 0xFFFF6903u},
      {64, 10, 20, 50, 20, 30, 5, 60, 0xFF050200u},
      {256, 10, 20, 50, 20, 0, 228, 128, 0xFF150B04u},  // the same point without a ring
  };
  for (const Case& c : cases) {
    Layer layer(c.size, c.size);
    LensFlare(layer.data(), c.size, c.size, c.linear, c.gauss, c.mix, c.ringSize, c.ringWidth);
    EXPECT_EQ(layer.at(c.x, c.y), c.expected) << std::hex << c.size << " at " << std::dec << c.x << "," << c.y;
  }
}

TEST(LensFlareTest, OpaqueEverywhereAndRingWidthZeroAddsNothing) {
  for (uint32_t size : {256u, 64u}) {
    Layer layer(size, size);
    LensFlare(layer.data(), size, size, 10, 20, 50, 20, 30);
    for (uint32_t p : layer.pixels) ASSERT_EQ(p & kAlphaMask, kAlphaMask) << size;
  }
  // With Ring Width 0 the ring size must not matter: at d = 20 (pixel 228,128) a 0 / 0 ring term would otherwise
  // leave a black dot in the glow.
  Layer ring20(256, 256), ring50(256, 256);
  LensFlare(ring20.data(), 256, 256, 10, 20, 50, 20, 0);
  LensFlare(ring50.data(), 256, 256, 10, 20, 50, 50, 0);
  EXPECT_EQ(ring20.pixels, ring50.pixels);
  EXPECT_NE(ring20.at(228, 128) & kColourMask, 0u);
}

// ---- Noise ---------------------------------------------------------------------------------------------------------

TEST(NoiseTest, OnePointByHand) {
  // Amount 1 on 256 columns is one point. From state 0: x = 0 mod 256, y = 29587 mod 256 = 147, o = 13286 mod 100
  // = 86, negated for a negative Turbulence; red, green and blue move by o, clamped; alpha stays.
  for (int32_t turbulence : {100, -100}) {
    Layer layer(256, 256);
    const Layer before = layer;
    RandomState state = 0;
    Noise(layer.data(), 256, 256, 1, turbulence, &state);
    const int32_t o = turbulence > 0 ? 86 : -86;
    const uint32_t old = before.at(0, 147);
    uint32_t expected = old & kAlphaMask;
    for (uint32_t shift : {16u, 8u, 0u}) expected |= uint32_t(std::clamp(int32_t(Byte(old, shift)) + o, 0, 255)) << shift;
    EXPECT_EQ(layer.at(0, 147), expected) << turbulence;
    layer.pixels[147 * 256] = old;
    EXPECT_EQ(layer.pixels, before.pixels) << "only one pixel changes";
    EXPECT_EQ(state, Advanced(0, 3));
  }
}

TEST(NoiseTest, ThreeDrawsPerPoint) {
  // count = (W * ((W * Amount) / 256)) / 256 with signed, truncating divisions; nothing at all for Turbulence 0.
  struct Case {
    uint32_t size;
    int32_t amount, turbulence;
    uint64_t points;
  } cases[] = {
      {256, 1, 5, 1}, {256, 40000, -255, 40000}, {256, 40000, 0, 0}, {256, 0, 255, 0},
      {64, 4, 9, 0},  // (64 * 4) / 256 = 1, then 64 / 256 = 0
      {64, 16, 9, 1}, {64, 100, 9, 6}, {64, 40000, 9, 2500},
  };
  for (const Case& c : cases) {
    Layer layer(c.size, c.size);
    const Layer before = layer;
    RandomState state = 99;
    Noise(layer.data(), c.size, c.size, c.amount, c.turbulence, &state);
    EXPECT_EQ(state, Advanced(99, 3 * c.points)) << c.size << " Amount " << c.amount;
    if (c.points == 0) {
      EXPECT_EQ(layer.pixels, before.pixels);
    }
    for (size_t i = 0; i < layer.pixels.size(); ++i) ASSERT_EQ(layer.pixels[i] >> 24, before.pixels[i] >> 24);
  }
}

// ---- Brick ---------------------------------------------------------------------------------------------------------

TEST(BrickTest, HandComputedPixels) {
  // Defaults on 256: bh = 12.8, bw = 25.6, K = 255 / (12.8 / 9.5); at (12,6) ey = 6 K clamps to 255, and the even
  // row is shifted by 128 / 256 of a brick: fx = 12 + 12.8 + 12.8, fmodf(37.6, 25.6) = 12, vx = 0.8 K = 151.4,
  // v = trunc(151.4 * 255 / 256) = 150.
  struct Case {
    uint32_t size;
    int32_t horizontal, vertical, spacing, shift;
    uint32_t x, y, expected;
  } cases[] = {
      {256, 10, 20, 5, 128, 0, 0, 0},    // on a joint
      {256, 10, 20, 5, 128, 12, 6, 150},
      {256, 10, 20, 5, 128, 100, 20, 254},
      {256, 3, 7, 50, 0, 77, 150, 128},
      {256, 40, 80, 0, 255, 5, 1, 254},
      {64, 10, 20, 5, 128, 20, 9, 254},
  };
  for (const Case& c : cases) {
    Layer layer(c.size, c.size);
    const uint32_t before = layer.at(c.x, c.y);
    RandomState state = 5;
    Brick(layer.data(), c.size, c.size, kRgb, c.horizontal, c.vertical, c.spacing, 0, c.shift, &state);
    EXPECT_EQ(layer.at(c.x, c.y), (before & kAlphaMask) | c.expected * 0x010101u) << c.x << "," << c.y;
    EXPECT_EQ(state, 5u) << "Edge Grain 0 draws nothing";
  }
}

TEST(BrickTest, TwoDrawsPerPixelWithEdgeGrainAndSpacing100LeavesOnlyTheGrain) {
  for (uint32_t size : {256u, 64u}) {
    Layer layer(size, size);
    RandomState state = 3;
    Brick(layer.data(), size, size, kRgb, 10, 20, 5, 1, 128, &state);
    EXPECT_EQ(state, Advanced(3, 2ull * size * size)) << size;
  }
  // Spacing 100 makes K 0: without Edge Grain the selection is black; with it each pixel is
  // trunc(grain1 * grain2 / 256) of its own two draws (mod Edge Grain), vertical first.
  for (int32_t edgeGrain : {0, 255, 7}) {
    Layer layer(64, 64);
    RandomState state = 3, draw = 3;
    Brick(layer.data(), 64, 64, kRedMask, 10, 20, 100, edgeGrain, 128, &state);
    for (uint32_t p : layer.pixels) {
      uint32_t expected = 0;
      if (edgeGrain != 0) {
        const uint32_t vertical = NextRandom(&draw) % uint32_t(edgeGrain);
        expected = vertical * (NextRandom(&draw) % uint32_t(edgeGrain)) / 256;
      }
      ASSERT_EQ(Byte(p, 16), expected) << "Edge Grain " << edgeGrain;
    }
    EXPECT_EQ(state, draw);
  }
}

// ---- Cells ---------------------------------------------------------------------------------------------------------

TEST(CellsTest, HandComputedPixels) {
  // Amount 1 from state 0: the point is (RS(256) = 0, RS(256) = 231). f = 65536 / 131072 = 0.5, g = 128 / 4096, so
  // v = trunc(dist / 64) capped at 255, with wrapped distances: (250,0) is 6 and 25 away, dist 661, v = 10.
  struct Case {
    uint32_t size;
    int32_t amount, intensity;
    uint32_t x, y, expected;
  } cases[] = {
      {256, 1, 128, 0, 231, 0},   {256, 1, 128, 10, 231, 1},  {256, 1, 128, 128, 103, 255},
      {256, 1, 128, 250, 0, 10},  {256, 1, 128, 3, 100, 244}, {256, 20, 128, 0, 0, 33},
      {256, 20, 128, 255, 255, 30}, {256, 20, 128, 100, 100, 35}, {256, 20, 128, 17, 200, 24},
      {64, 255, 255, 0, 0, 7},    {64, 255, 255, 63, 63, 39}, {64, 255, 255, 31, 7, 39},
  };
  for (const Case& c : cases) {
    Layer layer(c.size, c.size);
    const uint32_t before = layer.at(c.x, c.y);
    RandomState state = 0;
    Cells(layer.data(), c.size, c.size, kRgb, c.amount, c.intensity, &state);
    EXPECT_EQ(layer.at(c.x, c.y), (before & kAlphaMask) | c.expected * 0x010101u)
        << c.size << " Amount " << c.amount << " at " << c.x << "," << c.y;
    EXPECT_EQ(state, Advanced(0, 2ull * c.amount)) << "x and y per point";
  }
}

// ---- Crystallize ---------------------------------------------------------------------------------------------------

TEST(CrystallizeTest, OneCellFillsOneColour) {
  // From state 0 the only centre is (0, 231).
  Layer layer(256, 256);
  const uint32_t colour = layer.at(0, 231);
  RandomState state = 0;
  Crystallize(layer.data(), 256, 256, 1, &state);
  for (uint32_t p : layer.pixels) ASSERT_EQ(p, colour);
  EXPECT_EQ(state, Advanced(0, 2));
}

TEST(CrystallizeTest, EveryCellTakesTheOriginalColourOfItsCentre) {
  // Colours are read at all centres before anything is written, so each centre keeps its own original colour and
  // every pixel of the result is one of those colours.
  for (uint32_t size : {256u, 64u}) {
    for (int32_t cells : {20, 1000}) {
      Layer layer(size, size);
      const Layer before = layer;
      RandomState state = 11, draw = 11;
      Crystallize(layer.data(), size, size, cells, &state);
      std::set<uint32_t> colours;
      for (int32_t i = 0; i < cells; ++i) {
        const uint32_t x = uint32_t(RandomScaled(&draw, int32_t(size)));
        const uint32_t y = uint32_t(RandomScaled(&draw, int32_t(size)));
        EXPECT_EQ(layer.at(x, y), before.at(x, y)) << size << " centre " << i;
        colours.insert(before.at(x, y));
      }
      EXPECT_EQ(state, draw);
      for (uint32_t p : layer.pixels) ASSERT_TRUE(colours.count(p)) << size << " cells " << cells;
    }
  }
}

TEST(CrystallizeTest, TheEarlierCentreWinsATie) {
  // Two centres on 64 x 64 from several states: wherever a pixel is equally far from both (wrapped squared
  // distance), it takes the first centre's colour.
  const auto distance = [](int32_t a, int32_t b) {
    const int32_t d = std::abs(a - b);
    return d > 32 ? 64 - d : d;
  };
  int ties = 0;
  for (RandomState seed = 1; seed <= 40; ++seed) {
    Layer layer(64, 64, seed);
    const Layer before = layer;
    RandomState state = seed, draw = seed;
    Crystallize(layer.data(), 64, 64, 2, &state);
    int32_t cx[2], cy[2];
    for (int i = 0; i < 2; ++i) {
      cx[i] = RandomScaled(&draw, 64);
      cy[i] = RandomScaled(&draw, 64);
    }
    const uint32_t first = before.at(uint32_t(cx[0]), uint32_t(cy[0]));
    if (first == before.at(uint32_t(cx[1]), uint32_t(cy[1]))) continue;
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        const int32_t d0 = distance(x, cx[0]) * distance(x, cx[0]) + distance(y, cy[0]) * distance(y, cy[0]);
        const int32_t d1 = distance(x, cx[1]) * distance(x, cx[1]) + distance(y, cy[1]) * distance(y, cy[1]);
        if (d0 != d1) continue;
        ++ties;
        ASSERT_EQ(layer.at(uint32_t(x), uint32_t(y)), first) << "state " << seed << " at " << x << "," << y;
      }
    }
  }
  EXPECT_GT(ties, 100);
}

// ---- Mandelbrot Fractal --------------------------------------------------------------------------------------------

TEST(MandelbrotTest, HandComputedPixels) {
  // Default view: c = (x * 2 / 256 - 1 - 0.5, y * 2 / 256 - 1). (0,0) is c = (-1.5, -1): z1 = c (|z|^2 = 3.25),
  // z2 = (-0.25, 2) escapes, value 1. (192,128) is c = 0 and (64,128) c = -1, both inside: 0.
  struct Case {
    uint32_t size;
    int32_t zoom, positionX, positionY;
    uint32_t x, y, expected;
  } cases[] = {
      {256, 0, -25000, 0, 0, 0, 1},
      {256, 0, -25000, 0, 192, 128, 0},
      {256, 0, -25000, 0, 64, 128, 0},
      {256, 0, -100000, 0, 0, 128, 0},  // c = -3 escapes on the first step: 0 as well
      {256, 0, -25000, 0, 30, 100, 9},
      {256, 300, -37000, 10000, 77, 201, 10},
      {256, 10000, 100000, -100000, 3, 3, 0},
      {64, 0, -25000, 0, 10, 20, 7},
  };
  for (const Case& c : cases) {
    Layer layer(c.size, c.size);
    const uint32_t before = layer.at(c.x, c.y);
    MandelbrotFractal(layer.data(), c.size, c.size, kRgb, c.zoom, c.positionX, c.positionY);
    EXPECT_EQ(layer.at(c.x, c.y), (before & kAlphaMask) | c.expected * 0x010101u) << c.x << "," << c.y;
  }
}

// ---- Properties shared by the "Apply to" generators ----------------------------------------------------------------

// Runs one generator on a layer with an "Apply to" mask; random ones draw from the state.
using MaskedGenerator = std::function<void(Layer&, uint32_t mask, RandomState*)>;
struct NamedGenerator {
  const char* name;
  MaskedGenerator run;
};
const std::vector<NamedGenerator>& MaskedGenerators() {
  static const std::vector<NamedGenerator> generators = {
      {"Environment Map", [](Layer& l, uint32_t m, RandomState*) { EnvironmentMap(l.data(), l.width, l.height, 0, m); }},
      {"Sineplasma", [](Layer& l, uint32_t m, RandomState*) { Sineplasma(l.data(), l.width, l.height, m, 3, 7, 2, 9); }},
      {"Subplasma", [](Layer& l, uint32_t m, RandomState* r) { Subplasma(l.data(), l.width, l.height, m, 3, r); }},
      {"Fractalplasma",
       [](Layer& l, uint32_t m, RandomState* r) { Fractalplasma(l.data(), l.width, l.height, m, 60, 40, r); }},
      {"Brick",
       [](Layer& l, uint32_t m, RandomState* r) { Brick(l.data(), l.width, l.height, m, 10, 20, 5, 30, 128, r); }},
      {"Cells", [](Layer& l, uint32_t m, RandomState* r) { Cells(l.data(), l.width, l.height, m, 20, 128, r); }},
      {"Mandelbrot",
       [](Layer& l, uint32_t m, RandomState*) { MandelbrotFractal(l.data(), l.width, l.height, m, 0, -25000, 0); }},
  };
  return generators;
}

TEST(GeneratorsTest, MaskedWritesTouchOnlyTheirChannels) {
  // Every selection of "Apply to", alpha included: bytes outside the mask keep their values, and the bytes inside
  // it all hold the same grey value. Besides the preview's 64 x 64, odd and non-square sizes, where the wrapping
  // and the block fills must stay inside the layer.
  const std::pair<uint32_t, uint32_t> sizes[] = {{64, 64}, {48, 80}, {80, 48}, {3, 5}, {1, 1}};
  for (const auto& [width, height] : sizes) {
    for (const NamedGenerator& g : MaskedGenerators()) {
      for (uint32_t mask : kChannelMaskTable) {
        Layer layer(width, height);
        const Layer before = layer;
        RandomState state = 1;
        g.run(layer, mask, &state);
        bool changed = false;
        for (size_t i = 0; i < layer.pixels.size(); ++i) {
          const uint32_t p = layer.pixels[i];
          ASSERT_EQ(p & ~mask, before.pixels[i] & ~mask) << g.name << " mask " << std::hex << mask;
          const uint32_t grey = (p >> std::countr_zero(mask)) & 0xFFu;  // the lowest byte the mask selects
          ASSERT_EQ(p & mask, (grey * 0x01010101u) & mask) << g.name;
          changed |= p != before.pixels[i];
        }
        if (width == 64) {
          EXPECT_TRUE(changed) << g.name << " mask " << std::hex << mask;
        }
      }
    }
  }
}

TEST(GeneratorsTest, WholePixelGeneratorsOnOddSizes) {
  // Lens Flare is opaque, Noise keeps alpha, Crystallize only copies colours of the layer; on a layer eight times
  // as tall as wide a Crystallize pixel may be nearer to no centre than W * H and then keeps its colour.
  const std::pair<uint32_t, uint32_t> sizes[] = {{48, 80}, {80, 48}, {3, 5}, {1, 1}, {1, 8}};
  for (const auto& [width, height] : sizes) {
    Layer flare(width, height);
    LensFlare(flare.data(), width, height, 10, 20, 50, 20, 30);
    for (uint32_t p : flare.pixels) ASSERT_EQ(p >> 24, 0xFFu) << width << "x" << height;

    Layer noisy(width, height);
    const Layer before = noisy;
    RandomState state = 8;
    Noise(noisy.data(), width, height, 40000, -200, &state);
    for (size_t i = 0; i < noisy.pixels.size(); ++i) ASSERT_EQ(noisy.pixels[i] >> 24, before.pixels[i] >> 24);

    Layer mosaic(width, height);
    Crystallize(mosaic.data(), width, height, 7, &state);
    const std::set<uint32_t> original(before.pixels.begin(), before.pixels.end());
    for (uint32_t p : mosaic.pixels) ASSERT_TRUE(original.count(p)) << width << "x" << height;
  }
}

TEST(GeneratorsTest, WrappingGeneratorsTile) {
  // Where a generator wraps, the seam between the last and the first column (and row) is no rougher than the
  // layer inside.
  const std::pair<const char*, MaskedGenerator> cases[] = {
      {"Sineplasma", [](Layer& l, uint32_t m, RandomState*) { Sineplasma(l.data(), l.width, l.height, m, 3, 7, 2, 9); }},
      {"Subplasma", [](Layer& l, uint32_t m, RandomState* r) { Subplasma(l.data(), l.width, l.height, m, 7, r); }},
      {"Fractalplasma",
       [](Layer& l, uint32_t m, RandomState* r) { Fractalplasma(l.data(), l.width, l.height, m, 0, 50, r); }},
      {"Cells", [](Layer& l, uint32_t m, RandomState* r) { Cells(l.data(), l.width, l.height, m, 5, 40, r); }},
  };
  for (const auto& [name, run] : cases) {
    for (uint32_t size : {256u, 64u}) {
      Layer layer(size, size);
      RandomState state = 2024;
      run(layer, kGreenMask, &state);
      const Steps steps = AdjacentSteps(layer, 8);
      EXPECT_GT(steps.interior, 0) << name;
      EXPECT_LE(steps.seam, steps.interior) << name << " " << size;
    }
  }
}

// ---- Golden hashes -------------------------------------------------------------------------------------------------

// Each generator through the registry on a textured layer (FillTextured seed = id) at its defaults and at extreme
// parameters, with the hash of the layer and the random state after the call (random ones start from 20261215).
// Values are in descriptor order; "Apply to" is the selection index 0-4.
TEST(GeneratorsTest, GoldenHashes) {
  testing::ExpectGoldenHashes({
      {1, 2, {200, 3}, "87dfeb49a9f4fb24", "81f8dca96f0a0089", 20261215u, 20261215u},
      {1, 2, {0, 4}, "5928f1828ee60ad6", nullptr, 20261215u},
      {1, 2, {255, 0}, "4bab515915d04612", nullptr, 20261215u},
      {2, 2, {3, 2, 0, 2, 0}, "b0d353b738f30afe", "284a88cef96b33ee", 20261215u, 20261215u},
      {2, 2, {4, 7, 255, 7, 255}, "2b7601fbece8ef18", nullptr, 20261215u},
      {2, 2, {1, 1, 0, 1, 0}, "496689116e8a2622", nullptr, 20261215u},
      {3, 2, {3, 5}, "de73054c29311e6e", "4761363b3103ceb3", 2338350239u, 2338350239u},
      {3, 2, {1, 1}, "7ce04eadf6b5674f", nullptr, 3855640927u},
      {3, 2, {4, 7}, "69e55537b9c064b3", nullptr, 1304637363u},
      {3, 2, {2, 3}, nullptr, "f6beba780fe14c03", 0, 3424574815u},
      {4, 2, {3, 50, 50}, "f1c82f4db61913c2", "c30e62f691e06c55", 329394527u, 2086402399u},
      {4, 2, {3, 0, 0}, "cdb58def01f21091", nullptr, 329394527u},
      {4, 2, {3, 100, 100}, "6a9e16246223c781", nullptr, 329394527u},
      {4, 2, {4, 100, 0}, "7439d6565246882f", nullptr, 329394527u},
      {22, 2, {10, 20, 50, 20, 30}, "a2526ec4996e4d3b", "90e9c50670bee7b8", 20261215u, 20261215u},
      {22, 2, {0, 0, 0, 0, 0}, "c2d5188f7dfe7edc", nullptr, 20261215u},
      {22, 2, {100, 200, 100, 50, 100}, "9da7f27f073a2ebf", nullptr, 20261215u},
      {22, 2, {37, 150, 80, 7, 0}, "b4178d5a1d423b17", nullptr, 20261215u},
      {31, 2, {0, 0}, "18da42e57cbdee5c", nullptr, 20261215u},
      {31, 2, {40000, 255}, "b491b3e61f17037d", "b2051b897d261daa", 215605023u, 4102530139u},
      {31, 2, {40000, -255}, "3107b568b748a729", nullptr, 215605023u},
      {31, 2, {100, -1}, "18da42e57cbdee5c", nullptr, 2174919867u},
      {40, 2, {3, 10, 20, 5, 128, 128}, "443edde49876b771", "15789590c66cab8b", 638527839u, 3414346079u},
      {40, 2, {3, 1, 1, 0, 0, 0}, "d3289e8c03f20a80", nullptr, 20261215u},
      {40, 2, {3, 40, 80, 100, 255, 255}, "aa6bd17a992dc9eb", nullptr, 638527839u},
      {40, 2, {0, 7, 13, 37, 1, 3}, "94cef005cf07e2a6", nullptr, 638527839u},
      {41, 2, {20}, "8d7183963d18bcc8", nullptr, 3632419047u},
      {41, 2, {1}, "70d184bcdf7c2325", nullptr, 2573387553u},
      {41, 2, {1000}, "ac6fa075b9028e51", "8349d4b0c01a7d26", 3164624623u, 3164624623u},
      {42, 2, {3, 20, 128}, "a02b538f89869dc6", "c16f2712407b8326", 3632419047u, 3632419047u},
      {42, 2, {3, 1, 0}, "99b234568e5bafe3", nullptr, 2573387553u},
      {42, 2, {3, 255, 255}, "9cfe6da54482dc92", nullptr, 996626413u},
      {42, 2, {2, 1, 255}, "d6c3de8d4c46a2a8", nullptr, 2573387553u},
      {53, 2, {3, 0, -25000, 0}, "b09bc363b6e18ffd", "92b535ce4b5016be", 20261215u, 20261215u},
      {53, 2, {3, 10000, 100000, 100000}, "f037ebeb79a5496e", nullptr, 20261215u},
      {53, 2, {3, 300, -37000, 10000}, "c419a051e788c2c9", nullptr, 20261215u},
      {53, 2, {4, 0, -100000, -100000}, "9f32c17fcd79d8a8", nullptr, 20261215u},
  }, {.seedFromId = true, .random = 20261215u});
}

}  // namespace
}  // namespace ombrel
