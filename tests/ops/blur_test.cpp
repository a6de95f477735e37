// Blur and sharpen: Area Blur and Blur, Sharpen, Motion Blur, Radial and Zoom Blur, Maximum and Gaussian Blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/dmath.h"
#include "engine/layers.h"
#include "ops/operations.h"
#include "support/golden_hashes.h"
#include "support/layer_fixtures.h"

namespace ombrel::ops {
namespace {

using ombrel::testing::FillTextured;
using ombrel::testing::Run;

constexpr uint32_t kAreaBlur = 15, kBlur = 16, kSharpen = 17, kMotionBlur = 18, kRadialBlur = 19, kZoomBlur = 20,
                   kMaximum = 43, kGaussianBlur = 51;

// Six layers of one size; layer 0 is the one the tests work on.
struct Canvas {
  explicit Canvas(uint32_t size) : width(size), height(size) {
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      buffers[i].assign(static_cast<size_t>(size) * size, kClearPixel);
      set.layers[i] = buffers[i].data();
    }
    set.width = size;
    set.height = size;
  }
  std::vector<uint32_t>& layer() { return buffers[0]; }
  uint32_t& at(uint32_t x, uint32_t y) { return buffers[0][static_cast<size_t>(y) * width + x]; }
  void Textured(uint32_t seed = 1) { FillTextured(layer().data(), width, height, seed); }
  void Fill(uint32_t pixel) { layer().assign(layer().size(), pixel); }
  std::vector<uint32_t> Apply(uint32_t id, const std::vector<int32_t>& values) {
    Run(id, set, 0, values);
    return layer();
  }

  uint32_t width, height;
  std::vector<uint32_t> buffers[kLayerCount];
  LayerSet set;
};

uint32_t ByteOf(uint32_t pixel, int k) { return (pixel >> (8 * k)) & 0xFFu; }

uint32_t Grey(uint32_t v) { return 0xFF000000u | (v * 0x010101u); }

// Position of the first differing pixel, or -1.
long FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(a.size());
}

// ---------------------------------------------------------------------------------------------------------------
// Cases that leave a layer exactly as it was.

struct OpCase {
  uint32_t id;
  std::vector<int32_t> values;
  uint32_t size;
};

std::string Describe(const OpCase& c) {
  std::string text = "id " + std::to_string(c.id) + " at " + std::to_string(c.size) + " (";
  for (int32_t v : c.values) text += std::to_string(v) + " ";
  return text + ")";
}

TEST(BlurFamily, NeutralParametersLeaveATexturedLayerUnchanged) {
  const OpCase cases[] = {
      {kAreaBlur, {0}, 256},        {kAreaBlur, {0}, 64},
      {kSharpen, {10}, 256},        // g = 10 * 0.1f = 1
      {kSharpen, {40}, 64},         // g = ((40 * 0.1f) * 64) / 256 = 1: the preview's quarter scale
      {kMotionBlur, {0, 0}, 256},   {kMotionBlur, {0, 45}, 256}, {kMotionBlur, {0, 90}, 256},
      {kMotionBlur, {0, 180}, 256}, {kMotionBlur, {0, 137}, 64},
      {kMotionBlur, {3, 60}, 64},   // R = (3 * 64) >> 8 = 0 in the preview
  };
  for (const OpCase& c : cases) {
    Canvas canvas(c.size);
    canvas.Textured(3);
    const std::vector<uint32_t> before = canvas.layer();
    EXPECT_EQ(FirstDifference(canvas.Apply(c.id, c.values), before), -1) << Describe(c);
  }
}

TEST(BlurFamily, AveragingOperationsKeepAUniformLayer) {
  // Whole-pixel averages of equal pixels are that pixel; Sharpen's mean equals the pixel. (The bilinear Motion Blur
  // is exact only where its positions are whole numbers, at angle 0.)
  const OpCase cases[] = {
      {kAreaBlur, {1}, 256},        {kAreaBlur, {13}, 256},      {kAreaBlur, {30}, 64},  {kBlur, {}, 256},
      {kSharpen, {0}, 256},         {kSharpen, {100}, 256},      {kSharpen, {73}, 64},
      {kMotionBlur, {8, 0}, 256},   {kMotionBlur, {9, 33}, 256}, {kMotionBlur, {50, 180}, 256},
      {kMotionBlur, {50, 71}, 64},  {kRadialBlur, {20}, 256},    {kRadialBlur, {7}, 64},
      {kZoomBlur, {20}, 256},       {kZoomBlur, {13}, 256},      {kZoomBlur, {20}, 64},
  };
  for (uint32_t colour : {0x80C0A040u, 0xFFFFFFFFu, 0x00000000u}) {
    for (const OpCase& c : cases) {
      Canvas canvas(c.size);
      canvas.Fill(colour);
      const std::vector<uint32_t> before = canvas.layer();
      EXPECT_EQ(FirstDifference(canvas.Apply(c.id, c.values), before), -1) << Describe(c) << std::hex << colour;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Area Blur and Blur.

// The average as written: every sample of the thinned square read directly, positions wrapped as unsigned numbers.
std::vector<uint32_t> NaiveAreaBlur(const std::vector<uint32_t>& src, uint32_t w, uint32_t h, int32_t r) {
  const int32_t step = r <= 4 ? 1 : r <= 9 ? 2 : r <= 16 ? 3 : r <= 25 ? 4 : 5;
  std::vector<uint32_t> out(src.size());
  for (int32_t y = 0; y < static_cast<int32_t>(h); ++y) {
    for (int32_t x = 0; x < static_cast<int32_t>(w); ++x) {
      uint32_t sums[4] = {}, n = 0;
      for (int32_t sx = x - r; sx <= x + r; sx += step) {
        for (int32_t sy = y - r; sy <= y + r; sy += step) {
          const uint32_t p = src[(static_cast<uint32_t>(sy + static_cast<int32_t>(h)) % h) * w +
                                 static_cast<uint32_t>(sx + static_cast<int32_t>(w)) % w];
          for (int k = 0; k < 4; ++k) sums[k] += ByteOf(p, k);
          ++n;
        }
      }
      uint32_t pixel = 0;
      for (int k = 0; k < 4; ++k) pixel |= std::min(sums[k] / n, 255u) << (8 * k);
      out[static_cast<size_t>(y) * w + x] = pixel;
    }
  }
  return out;
}

TEST(AreaBlur, MatchesTheDirectAverageOfItsThinnedSquareForEveryRadius) {
  for (uint32_t size : {64u, 256u}) {
    for (int32_t r = 0; r <= 30; ++r) {
      if (size == 256 && r % 6 != 5 && r != 30 && r != 1) continue;  // every step class, kept quick
      Canvas canvas(size);
      canvas.Textured(r + 7);
      const std::vector<uint32_t> expected = NaiveAreaBlur(canvas.layer(), size, size, r);
      EXPECT_EQ(FirstDifference(canvas.Apply(kAreaBlur, {r}), expected), -1) << "radius " << r << " size " << size;
    }
  }
}

TEST(AreaBlur, BlurIsRadiusOneAndWrapsTheTopRowIntoTheBottomRow) {
  Canvas canvas(256);
  for (uint32_t x = 0; x < 256; ++x) canvas.at(x, 0) = 0xFFFFFFFFu;  // the rest is opaque black
  canvas.Apply(kBlur, {});
  for (uint32_t y = 0; y < 256; ++y) {
    // Rows 255, 0 and 1 see the white row once among three: 255 / 3 = 85 = 0x55.
    const uint32_t expected = (y == 255 || y <= 1) ? 0xFF555555u : 0xFF000000u;
    for (uint32_t x = 0; x < 256; ++x) ASSERT_EQ(canvas.at(x, y), expected) << x << "," << y;
  }

  Canvas viaAreaBlur(64), viaBlur(64);
  viaAreaBlur.Textured(5);
  viaBlur.Textured(5);
  EXPECT_EQ(FirstDifference(viaBlur.Apply(kBlur, {}), viaAreaBlur.Apply(kAreaBlur, {1})), -1);
}

// ---------------------------------------------------------------------------------------------------------------
// Sharpen.

TEST(Sharpen, PullsEachByteFromTheMeanByTheTruncatedScaledDifferenceAndClamps) {
  // A grey checkerboard of 192 and 64: a 192 pixel's mean is (5 * 192 + 4 * 64) / 9 = 135 (old - m = 57), a 64
  // pixel's is (4 * 192 + 5 * 64) / 9 = 120 (old - m = -56). Alpha is 255 everywhere and stays.
  struct Case { int32_t factor; uint32_t size; uint32_t high, low; };
  const Case cases[] = {
      {0, 256, 135, 120},   // g = 0: the mean
      {3, 256, 152, 104},   // g = 0.3f: 57 * 0.3 = 17.1 -> 17; -56 * 0.3 = -16.8 -> -16 (toward zero)
      {5, 256, 163, 92},    // g = 0.5: 28.5 -> 28; -28
      {10, 256, 192, 64},   // g = 1
      {20, 256, 249, 8},    // g = 2
      {30, 256, 255, 0},    // 135 + 171 = 306 and 120 - 168 = -48 clamp
      {100, 256, 255, 0},
      {20, 64, 163, 92},    // the preview's g is a quarter: 0.5
      {40, 64, 192, 64},
  };
  for (const Case& c : cases) {
    Canvas canvas(c.size);
    for (uint32_t y = 0; y < c.size; ++y) {
      for (uint32_t x = 0; x < c.size; ++x) canvas.at(x, y) = Grey((x + y) % 2 ? 64 : 192);
    }
    canvas.Apply(kSharpen, {c.factor});
    for (uint32_t y = 0; y < c.size; ++y) {
      for (uint32_t x = 0; x < c.size; ++x) {
        ASSERT_EQ(canvas.at(x, y), Grey((x + y) % 2 ? c.low : c.high)) << c.factor << " at " << x << "," << y;
      }
    }
  }
}

TEST(Sharpen, FactorZeroIsTheThreeByThreeMeanThatBlurTakes) {
  Canvas sharpened(256), blurred(256);
  sharpened.Textured(11);
  blurred.Textured(11);
  EXPECT_EQ(FirstDifference(sharpened.Apply(kSharpen, {0}), blurred.Apply(kBlur, {})), -1);
}

// ---------------------------------------------------------------------------------------------------------------
// Motion Blur.

TEST(MotionBlur, AtAngleZeroIsTheHorizontalAverageOfItsReach) {
  // cos 0 = 1 and sin 0 = 0, so sample l is the whole pixel (x + l, y), through SampleWrapped up to R = 8 and by
  // truncation beyond; both give the plain average of 2R + 1 neighbours in the row.
  struct Case { uint32_t size; int32_t radius; int32_t reach; };
  const Case cases[] = {{256, 1, 1}, {256, 8, 8}, {256, 9, 9}, {256, 50, 50}, {64, 20, 5}, {64, 36, 9}, {64, 50, 12}};
  for (const Case& c : cases) {
    Canvas canvas(c.size);
    canvas.Textured(c.radius);
    const std::vector<uint32_t> src = canvas.layer();
    const std::vector<uint32_t> out = canvas.Apply(kMotionBlur, {c.radius, 0});
    for (uint32_t y = 0; y < c.size; ++y) {
      for (uint32_t x = 0; x < c.size; ++x) {
        uint32_t expected = 0;
        for (int k = 0; k < 4; ++k) {
          uint32_t sum = 0;
          for (int32_t l = -c.reach; l <= c.reach; ++l) {
            sum += ByteOf(src[y * c.size + (x + c.size + l) % c.size], k);
          }
          expected |= (sum / (2 * c.reach + 1)) << (8 * k);
        }
        ASSERT_EQ(out[y * c.size + x], expected) << "radius " << c.radius << " size " << c.size << " at " << x << ","
                                                 << y;
      }
    }
  }
}

TEST(MotionBlur, BeyondReachEightSamplesWholePixelsAtTheTruncatedFloatPosition) {
  // Angle 90, reach 10, on a layer whose green byte is its row and whose column 1 alone is blue. a = 1.5707964f,
  // so sinf(a) = 1 and sample l lies in row y - l, wrapped as an unsigned number; cosf(a) = -4.371139e-8, and
  // bx = float(l) * c + x rounds to float before it is truncated: for x = 1 every l > 0 gives 0.99999994 (column
  // 0) and l <= 0 stays in column 1 (eleven samples: 255 * 11 / 21 = 133); for x = 2, l = 1 rounds back to 2.0 and
  // l >= 2 to 1.9999999 (column 1, nine samples: 255 * 9 / 21 = 109); for x = 3 they reach column 2 at most.
  Canvas canvas(256);
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 256; ++x) canvas.at(x, y) = 0xFF000000u | (y << 8) | (x == 1 ? 0xFFu : 0u);
  }
  const std::vector<uint32_t> out = canvas.Apply(kMotionBlur, {10, 90});
  for (uint32_t y : {0u, 5u, 100u, 250u}) {
    uint32_t sum = 0;
    for (int32_t l = -10; l <= 10; ++l) sum += (y + 256 - l) % 256;
    struct Case { uint32_t x, blue; };
    for (const Case& c : {Case{0, 0}, Case{1, 133}, Case{2, 109}, Case{3, 0}, Case{40, 0}}) {
      EXPECT_EQ(out[y * 256 + c.x], 0xFF000000u | (sum / 21) << 8 | c.blue) << c.x << "," << y;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Radial and Zoom Blur.

TEST(RadialBlur, RadiusZeroTakesTheOneSampleAtTheTruncatedPositionInBothVariants) {
  for (uint32_t size : {256u, 64u}) {
    Canvas radial(size), zoom(size);
    radial.Textured(9);
    zoom.Textured(9);
    const std::vector<uint32_t> src = radial.layer();
    const std::vector<uint32_t> a = radial.Apply(kRadialBlur, {0});
    const std::vector<uint32_t> b = zoom.Apply(kZoomBlur, {0});
    // With C = 0 both compute trunc(sinf(A) * B + W * 0.5), so the two variants agree to the bit.
    EXPECT_EQ(FirstDifference(a, b), -1) << size;
    // Each pixel is a copy of the source pixel itself or of a direct neighbour, and most are unchanged.
    size_t unchanged = 0;
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) {
        bool found = false;
        for (uint32_t dy = 0; dy < 3 && !found; ++dy) {
          for (uint32_t dx = 0; dx < 3 && !found; ++dx) {
            found = src[((y + size + dy - 1) % size) * size + (x + size + dx - 1) % size] == a[y * size + x];
          }
        }
        ASSERT_TRUE(found) << x << "," << y;
        unchanged += a[y * size + x] == src[y * size + x];
      }
    }
    EXPECT_GT(unchanged, size * size * 9 / 10) << size;
  }
}

TEST(RadialBlur, ZoomAveragesAlongTheRayAndRadialAlongTheArc) {
  // A single bright pixel right of the centre on the middle row spreads into a horizontal streak under Zoom Blur (the
  // ray is the row) and into a vertical one under Radial Blur (the arc crosses the row at a right angle).
  for (uint32_t variant : {kRadialBlur, kZoomBlur}) {
    Canvas canvas(256);
    canvas.Fill(0xFF000000u);
    canvas.at(200, 128) = 0xFFFFFFFFu;
    canvas.Apply(variant, {10});
    uint32_t alongRow = 0, alongColumn = 0;
    for (uint32_t i = 180; i <= 220; ++i) alongRow += canvas.at(i, 128) != 0xFF000000u;
    for (uint32_t i = 108; i <= 148; ++i) alongColumn += canvas.at(200, i) != 0xFF000000u;
    if (variant == kZoomBlur) {
      EXPECT_GE(alongRow, 15u);
      EXPECT_LE(alongColumn, 2u);
    } else {
      EXPECT_GE(alongColumn, 15u);
      EXPECT_LE(alongRow, 2u);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Maximum.

TEST(Maximum, LowersEveryByteOfAUniformLayerByOnePerPassWhateverTheRadius) {
  for (uint32_t size : {256u, 64u}) {
    for (int32_t radius : {0, 1, 10, 15, 55, 100}) {
      for (uint32_t colour : {0xFFFFFFFFu, 0x80C00201u, 0x00000000u}) {
        Canvas canvas(size);
        canvas.Fill(colour);
        canvas.Apply(kMaximum, {radius});
        uint32_t expected = 0;
        for (int k = 0; k < 4; ++k) expected |= (ByteOf(colour, k) >= 2 ? ByteOf(colour, k) - 2 : 0) << (8 * k);
        ASSERT_EQ(canvas.at(7, 9), expected) << radius << " " << size << " " << std::hex << colour;
        ASSERT_EQ(FirstDifference(canvas.layer(), std::vector<uint32_t>(size * size, expected)), -1);
      }
    }
  }
  Canvas white(256);
  white.Fill(0xFFFFFFFFu);
  white.Apply(kMaximum, {0});
  EXPECT_EQ(white.at(0, 0), 0xFDFDFDFDu);
}

TEST(Maximum, SpreadsABrightPixelOverTheFullAndTheFractionalTaps) {
  // r = 1.5 (Radius 15 in the document, 60 in the 64 x 64 preview): n = 2 taps each side, the outer ones weighted
  // fw = trunc(1.5 * 256) AND 255 = 128. Full taps: (255 * 255) >> 8 = 254, then 253; an outer tap in one pass:
  // (255 * 128) >> 8 = 127, then (127 * 255) >> 8 = 126, or (254 * 128) >> 8 = 127 the other way round; outer in
  // both: (127 * 128) >> 8 = 63. The pixel sits at (0, 0), so the spread wraps to the far edges.
  const uint32_t kByDistance[3][3] = {{253, 253, 127}, {253, 253, 127}, {126, 126, 63}};  // [|dx|][|dy|]
  struct Case { uint32_t size; int32_t radius; };
  for (const Case& c : {Case{256, 15}, Case{64, 60}}) {
    Canvas canvas(c.size);
    canvas.Fill(0x00000000u);
    canvas.at(0, 0) = 0x00FF00FFu;  // red and blue bright, green and alpha 0
    canvas.Apply(kMaximum, {c.radius});
    for (uint32_t y = 0; y < c.size; ++y) {
      for (uint32_t x = 0; x < c.size; ++x) {
        const uint32_t dx = std::min(x, c.size - x), dy = std::min(y, c.size - y);
        const uint32_t v = dx <= 2 && dy <= 2 ? kByDistance[dx][dy] : 0;
        ASSERT_EQ(canvas.at(x, y), (v << 16) | v) << c.size << " at " << x << "," << y;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Gaussian Blur.

// The kernel as written: a table of M = max(W, H) samples of the normal density, its half-width e where the table
// stays above 0.01, and g = 1 / (sum of the used entries).
struct Kernel {
  std::vector<float> table;
  uint32_t centre;
  int32_t e;
  float g;
};

Kernel MakeKernel(int32_t radius, uint32_t w, uint32_t h) {
  Kernel k;
  const float c = dmath::powf(static_cast<float>(radius) * 0.003921569f, 0.33333334f);
  const float d = (1.0f - c) * 127.0f;
  const uint32_t m = std::max(w, h);
  k.centre = m >> 1;
  const float f = static_cast<float>(k.centre);
  for (uint32_t i = 0; i < m; ++i) {
    const float x = (static_cast<float>(i) - f) * d / f;
    k.table.push_back(dmath::expf((x * -0.5f) * x) / std::sqrt(6.2831855f));
  }
  k.e = 0;
  while (k.e + 1 < static_cast<int32_t>(k.centre) && k.table[k.centre + k.e + 1] > 0.01f) ++k.e;
  float sum = 0;
  for (int32_t i = -k.e; i <= k.e; ++i) sum += k.table[k.centre + i];
  k.g = 1.0f / sum;
  return k;
}

// One pass applied pixel by pixel and byte by byte straight from the kernel.
std::vector<uint32_t> NaivePass(const std::vector<uint32_t>& src, uint32_t w, uint32_t h, const Kernel& k,
                                bool horizontal) {
  std::vector<uint32_t> out(src.size());
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t pixel = 0;
      for (int b = 0; b < 4; ++b) {
        float sum = 0;
        for (int32_t i = -k.e; i <= k.e; ++i) {
          const uint32_t p = horizontal ? src[y * w + (x + i + w) % w] : src[((y + i + h) % h) * w + x];
          sum += static_cast<float>(ByteOf(p, b)) * k.table[k.centre + i];
        }
        pixel |= static_cast<uint32_t>(sum * k.g) << (8 * b);
      }
      out[y * w + x] = pixel;
    }
  }
  return out;
}

TEST(GaussianBlur, MatchesItsKernelAppliedNaivelyInTwoPasses) {
  for (uint32_t size : {256u, 64u}) {
    for (int32_t radius : {0, 1, 40, 128, 200, 255}) {
      Canvas canvas(size);
      canvas.Textured(radius + 2);
      const Kernel k = MakeKernel(radius, size, size);
      const std::vector<uint32_t> expected = NaivePass(NaivePass(canvas.layer(), size, size, k, true), size, size,
                                                       k, false);
      EXPECT_EQ(FirstDifference(canvas.Apply(kGaussianBlur, {radius}), expected), -1)
          << "radius " << radius << " size " << size;
    }
  }
}

TEST(GaussianBlur, KernelHalfWidthFollowsTheRadius) {
  // Radius 0 keeps five taps for M = 256; Radius 255 flattens the table into a box of M - 1 = 255 taps.
  struct Case { int32_t radius; uint32_t size; int32_t e; };
  for (const Case& c : {Case{0, 256, 2}, Case{255, 256, 127}, Case{255, 64, 31}}) {
    EXPECT_EQ(MakeKernel(c.radius, c.size, c.size).e, c.e) << c.radius << " " << c.size;
  }
  // The operation honours the five taps: a bright pixel at (0, 0) reaches two pixels each way along its row and
  // column, and nothing beyond the 5 x 5 square.
  Canvas canvas(256);
  canvas.Fill(0x00000000u);
  canvas.at(0, 0) = 0xFFFFFFFFu;
  canvas.Apply(kGaussianBlur, {0});
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t dx = std::min(x, 256 - x), dy = std::min(y, 256 - y);
      if (dx > 2 || dy > 2) {
        ASSERT_EQ(canvas.at(x, y), 0u) << x << "," << y;
      } else if (dx == 0 || dy == 0) {
        ASSERT_NE(canvas.at(x, y), 0u) << x << "," << y;
      }
    }
  }
}

TEST(GaussianBlur, ASingleColourLosesAtMostOnePerPass) {
  // trunc(sum * g) of equal bytes falls just below the byte whenever the float sums round down, in each pass.
  for (uint32_t size : {256u, 64u}) {
    for (int32_t radius : {0, 1, 17, 99, 128, 255}) {
      for (uint32_t colour : {0xFFFFFFFFu, 0x80C0A040u, 0x01FE7F03u}) {
        Canvas canvas(size);
        canvas.Fill(colour);
        canvas.Apply(kGaussianBlur, {radius});
        const uint32_t out = canvas.at(3, 5);
        ASSERT_EQ(FirstDifference(canvas.layer(), std::vector<uint32_t>(size * size, out)), -1);
        for (int k = 0; k < 4; ++k) {
          EXPECT_LE(ByteOf(out, k), ByteOf(colour, k)) << radius << " " << std::hex << colour;
          EXPECT_GE(ByteOf(out, k) + 2, ByteOf(colour, k)) << radius << " " << std::hex << colour;
        }
      }
    }
  }
  // Cases that keep the colour, lose one in a single pass, and lose one in each pass.
  struct Case { uint32_t size; int32_t radius; uint32_t colour, expected; };
  const Case cases[] = {
      {256, 0, 0xFFFFFFFF, 0xFFFFFFFF},
      {256, 2, 0xFFFFFFFF, 0xFEFEFEFE},
      {256, 128, 0xFFFFFFFF, 0xFDFDFDFD},
      {256, 1, 0x64646464, 0x62626262},
      {64, 255, 0x80C0A040, 0x80BEA040},
  };
  for (const Case& c : cases) {
    Canvas canvas(c.size);
    canvas.Fill(c.colour);
    canvas.Apply(kGaussianBlur, {c.radius});
    EXPECT_EQ(canvas.at(0, 0), c.expected) << c.size << " " << c.radius << " " << std::hex << c.colour;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Golden results: every operation through the registry, at its default and at its extremes, on a textured layer.

TEST(BlurFamily, GoldenHashes) {
  ombrel::testing::ExpectGoldenHashes({
      {kAreaBlur, 0, {0}, "d56201a31b672178", "96f1488a4300f2b4"},
      {kAreaBlur, 0, {30}, "e7f7e934bbba0138", "d7259d164ac3b396"},
      {kBlur, 0, {}, "704fc51656bc0efc", "208997f17501e6d9"},
      {kSharpen, 0, {10}, "d56201a31b672178", "38336ee0a9815dfd"},
      {kSharpen, 0, {100}, "b4a1eb917cc0b6b7", "b8255c9de03499c9"},
      {kMotionBlur, 0, {0, 0}, "d56201a31b672178", "96f1488a4300f2b4"},
      {kMotionBlur, 0, {8, 31}, "715d7b74d1b58f22", nullptr},
      {kMotionBlur, 0, {50, 133}, "d8afa15c97fa75e3", "8ec5a26275de178a"},
      {kMotionBlur, 0, {32, 31}, nullptr, "75d16e13b23bd087"},
      {kRadialBlur, 0, {0}, "d56201a31b672178", "96f1488a4300f2b4"},
      {kRadialBlur, 0, {16}, "74dacdf4821ca3c1", nullptr},
      {kRadialBlur, 0, {20}, "668a98b3077af60a", "3062da9cc3f79431"},
      {kZoomBlur, 0, {0}, "d56201a31b672178", "96f1488a4300f2b4"},
      {kZoomBlur, 0, {16}, "7d12163a3ad24f4a", nullptr},
      {kZoomBlur, 0, {20}, "85027874ed949de2", "21eab1e1b7402a49"},
      {kMaximum, 0, {10}, "de6e5e174d9bc8dc", "a9aaf6f89c4b3add"},
      {kMaximum, 0, {0}, "2d01475ecb665bb0", nullptr},
      {kMaximum, 0, {100}, "3018e8ad854a3194", "c21b22844db502b2"},
      {kGaussianBlur, 0, {1}, "bd6a2baeb3e294e8", "96f1488a4300f2b4"},
      {kGaussianBlur, 0, {0}, "84b60b7333f576c8", nullptr},
      {kGaussianBlur, 0, {255}, "03333774abef53a3", "f7418b656ed6cefe"},
  });
}

}  // namespace
}  // namespace ombrel::ops
