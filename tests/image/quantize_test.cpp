// Median-cut palette, nearest-entry search and the two mappers.
#include "image/quantize.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace ombrel {
namespace {

using Rgb = std::array<uint8_t, 3>;

// A palette of 256 entries with the given ones first and a marker colour in the unused entries.
std::vector<uint8_t> MakePalette(const std::vector<Rgb>& entries) {
  std::vector<uint8_t> palette(768, 0xEE);
  for (size_t i = 0; i < entries.size(); ++i) {
    for (int k = 0; k < 3; ++k) palette[3 * i + k] = entries[i][k];
  }
  return palette;
}

std::vector<uint8_t> Pack(const std::vector<Rgb>& pixels) {
  std::vector<uint8_t> bytes;
  for (const Rgb& p : pixels) bytes.insert(bytes.end(), p.begin(), p.end());
  return bytes;
}

Rgb Entry(const std::vector<uint8_t>& palette, int i) {
  return {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
}

// Runs MedianCutPalette on one row of pixels and returns the entries made.
std::vector<Rgb> Palette(const std::vector<Rgb>& pixels, int maxColours) {
  const std::vector<uint8_t> source = Pack(pixels);
  std::vector<uint8_t> palette(768, 0xEE);
  const int n = MedianCutPalette(source.data(), static_cast<uint32_t>(pixels.size()), 1,
                                 static_cast<uint32_t>(source.size()), palette.data(), maxColours);
  std::vector<Rgb> entries;
  for (int i = 0; i < n; ++i) entries.push_back(Entry(palette, i));
  return entries;
}

TEST(MedianCutPalette, SingleColourGivesOneEntryAndIndexZeroEverywhere) {
  // A 5 x 4 picture in a stride of 20 bytes; the 5 padding bytes of each row hold other colours that must be ignored.
  const uint32_t width = 5, height = 4, stride = 20;
  std::vector<uint8_t> source(stride * height, 0x00);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      source[y * stride + 3 * x + 0] = 12;
      source[y * stride + 3 * x + 1] = 200;
      source[y * stride + 3 * x + 2] = 77;
    }
  }
  for (const int maxColours : {1, 2, 16, 256}) {
    std::vector<uint8_t> palette(768, 0xEE);
    ASSERT_EQ(MedianCutPalette(source.data(), width, height, stride, palette.data(), maxColours), 1) << maxColours;
    EXPECT_EQ(Entry(palette, 0), (Rgb{12, 200, 77}));
    std::vector<uint8_t> indices(width * height, 0xAB);
    MapToPalette(indices.data(), width, source.data(), stride, width, height, palette.data(), 1);
    EXPECT_EQ(indices, std::vector<uint8_t>(width * height, 0));
  }
}

TEST(MedianCutPalette, SplitsByWidestChannelAndOrdersBoxesByVolume) {
  const Rgb a{0, 0, 0}, b{100, 0, 0}, c{0, 50, 0}, d{0, 0, 30};
  const Rgb p1{0, 0, 10}, p2{10, 0, 0}, p3{0, 0, 0}, p4{10, 0, 10};
  struct Case {
    const char* what;
    std::vector<Rgb> pixels;
    int maxColours;
    std::vector<Rgb> expected;
  };
  const Case cases[] = {
      {"two colours, two entries", {{1, 2, 3}, {250, 9, 40}}, 2, {{1, 2, 3}, {250, 9, 40}}},
      // Three triples: the first box keeps 3 / 2 = 1 of them.
      {"odd count", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, 2, {{0, 0, 0}, {15, 0, 0}}},
      {"one entry is the truncated mean", {a, b, c, d}, 1, {{25, 12, 7}}},
      // Red (range 100) splits {a, c | d, b} after a stable sort by red; {d, b} (volume 101 x 31) is split next, and
      // the two single colours sort before {a, c} (volume 51).
      {"three entries", {a, b, c, d}, 3, {d, b, {0, 25, 0}}},
      // {a, c} is split by green, its widest channel; four boxes of volume 1 keep the order in which they were made.
      {"four entries", {a, b, c, d}, 4, {d, b, a, c}},
      // Fewer distinct colours than the maximum: splitting stops when the largest box has volume 1.
      {"stops at single colours", {a, b, c, d}, 16, {d, b, a, c}},
      // Red and blue both have range 10: the tie goes to blue, which splits {p2, p3 | p1, p4}; splitting by red would
      // give (0, 0, 5) and (10, 0, 5). The two boxes have equal volume and keep their order.
      {"ties go to the later channel", {p1, p2, p3, p4}, 2, {{5, 0, 0}, {5, 0, 10}}},
      // A split that divides equal pixels gives the same colour twice.
      {"equal pixels split", {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {40, 9, 9}}, 3, {{9, 9, 9}, {9, 9, 9}, {40, 9, 9}}},
  };
  for (const Case& t : cases) EXPECT_EQ(Palette(t.pixels, t.maxColours), t.expected) << t.what;
}

TEST(MedianCutPalette, FewerColoursThanTheMaximumMapBackExactly) {
  // A 16 x 16 picture of five colours in irregular amounts: every entry is one of them and every pixel maps to an
  // entry equal to its own colour.
  const Rgb colours[5] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {30, 60, 90}, {31, 60, 90}};
  std::vector<Rgb> pixels;
  for (uint32_t i = 0; i < 256; ++i) pixels.push_back(colours[(i * i + 3 * i) % 7 % 5]);
  const std::vector<uint8_t> source = Pack(pixels);
  std::vector<uint8_t> palette(768, 0xEE);
  const int n = MedianCutPalette(source.data(), 16, 16, 48, palette.data(), 64);
  ASSERT_GE(n, 5);
  ASSERT_LE(n, 64);
  std::vector<uint8_t> indices(256);
  MapToPalette(indices.data(), 16, source.data(), 48, 16, 16, palette.data(), n);
  for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(Entry(palette, indices[i]), pixels[i]) << i;
}

TEST(MedianCutPalette, DegenerateInputsStillGiveOneEntry) {
  const std::vector<uint8_t> source = Pack({{1, 2, 3}, {200, 100, 50}});
  std::vector<uint8_t> palette(768, 0xEE);
  // No pixels: one black entry.
  EXPECT_EQ(MedianCutPalette(source.data(), 0, 7, 0, palette.data(), 16), 1);
  EXPECT_EQ(Entry(palette, 0), (Rgb{0, 0, 0}));
  // A maximum below 1 is taken as 1.
  EXPECT_EQ(MedianCutPalette(source.data(), 2, 1, 6, palette.data(), 0), 1);
  EXPECT_EQ(Entry(palette, 0), (Rgb{100, 51, 26}));
}

TEST(NearestPaletteIndex, WeighsGreenMostAndPrefersTheLowerIndexOnTies) {
  // Distances from black: entry 0 is 2 * 20 = 40, entry 1 is 3 * 13 = 39, entry 2 is 39, entry 3 is 0 + 0 + 255.
  const std::vector<uint8_t> palette = MakePalette({{20, 0, 0}, {0, 13, 0}, {0, 0, 39}, {0, 0, 255}});
  struct Case {
    int count, c0, c1, c2, expected;
  };
  const Case cases[] = {
      {4, 0, 0, 0, 1},        // 40, 39, 39, 255: entries 1 and 2 tie, the lower index wins
      {4, 0, 0, 1, 2},        // 41, 40, 38, 254
      {4, 1, 0, 0, 0},        // 38, 41, 41, 257
      {4, 0, 6, 19, 2},       // 77, 40, 38, 254 (unweighted, entries 1 and 2 would tie at 26)
      {4, 20, 0, 0, 0},       // exact
      {4, 0, 0, 200, 3},      // 240, 239, 161, 55
      {4, 255, 255, 255, 3},  // 1490, 1491, 1491, 1275
      {2, 0, 0, 0, 1},        // only entries 0 and 1 are searched
      {1, 0, 0, 200, 0},      // only entry 0 is searched
      {0, 0, 13, 0, 0},       // no entries: 0
  };
  for (const Case& t : cases) {
    EXPECT_EQ(NearestPaletteIndex(palette.data(), t.count, t.c0, t.c1, t.c2), t.expected)
        << t.count << " (" << t.c0 << ", " << t.c1 << ", " << t.c2 << ")";
  }
}

TEST(MapToPalette, HonoursBothStrides) {
  const std::vector<uint8_t> palette = MakePalette({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}});
  // 2 x 2 pixels, source rows of 8 bytes, destination rows of 3 bytes; padding must be neither read nor written.
  const std::vector<uint8_t> source = {250, 10, 10, 240, 240, 240, 0, 255, 5, 5, 5, 200, 0, 0, 0, 255};
  std::vector<uint8_t> indices(6, 0x77);
  MapToPalette(indices.data(), 3, source.data(), 8, 2, 2, palette.data(), 3);
  EXPECT_EQ(indices, (std::vector<uint8_t>{2, 1, 0x77, 0, 2, 0x77}));
}

TEST(DitherToPalette, PaletteColoursProduceNoError) {
  // A uniform colour that is entry 2 maps to 2 everywhere, over an odd width so both directions of travel run.
  const std::vector<uint8_t> palette = MakePalette({{0, 0, 0}, {255, 255, 255}, {90, 140, 33}});
  const uint32_t width = 7, height = 5;
  std::vector<uint8_t> source;
  for (uint32_t i = 0; i < width * height; ++i) source.insert(source.end(), {90, 140, 33});
  std::vector<uint8_t> indices(width * height, 0xAB);
  DitherToPalette(indices.data(), width, source.data(), 3 * width, width, height, palette.data(), 3);
  EXPECT_EQ(indices, std::vector<uint8_t>(width * height, 2));
}

TEST(DitherToPalette, SpreadsErrorAlongASerpentinePath) {
  // Grey 100 on black and white, 3 x 2. Worked by hand (errors in sixteenths):
  // row 0, left to right: 100 -> black (d = 100); 100 + (700 >> 4) = 143 -> white (d = -112);
  //   100 + (-784 >> 4) = 51 -> black. Next row: 500 - 7, 300 - 560 + 3, -336 + 255 = 493, -257, -81.
  // row 1, right to left: 100 + (-81 >> 4) = 94 -> black (d = 94); 100 + ((-257 + 658) >> 4) = 125 -> black;
  //   100 + ((493 + 875) >> 4) = 185 -> white.
  const std::vector<uint8_t> palette = MakePalette({{0, 0, 0}, {255, 255, 255}});
  const std::vector<uint8_t> source(18, 100);
  std::vector<uint8_t> indices(6, 0xAB);
  DitherToPalette(indices.data(), 3, source.data(), 9, 3, 2, palette.data(), 2);
  EXPECT_EQ(indices, (std::vector<uint8_t>{0, 1, 0, 1, 0, 0}));
  // Without diffusion the same picture is all black.
  MapToPalette(indices.data(), 3, source.data(), 9, 3, 2, palette.data(), 2);
  EXPECT_EQ(indices, std::vector<uint8_t>(6, 0));
}

TEST(DitherToPalette, MatchesAWorkedSixColourExample) {
  // A 9 x 6 picture of gradients in rows of 32 bytes, on six entries. The expected indices come from a separate
  // step-by-step model of the diffusion; they depend on the serpentine order, on every one of the four weights and on
  // shifting negative errors, in both places, down rather than toward zero.
  const uint32_t width = 9, height = 6, stride = 32;
  std::vector<uint8_t> source(stride * height, 0x5A);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      source[y * stride + 3 * x + 0] = static_cast<uint8_t>((x * 29 + y * 13 + 41) % 256);
      source[y * stride + 3 * x + 1] = static_cast<uint8_t>((x * x * 7 + y * 41) % 256);
      source[y * stride + 3 * x + 2] = static_cast<uint8_t>((200 + 256 - x * 11 - y * 17) % 256);
    }
  }
  const std::vector<uint8_t> palette =
      MakePalette({{0, 0, 0}, {255, 255, 255}, {200, 40, 40}, {40, 160, 60}, {50, 60, 190}, {128, 128, 128}});
  std::vector<uint8_t> indices(width * height, 0xAB);
  DitherToPalette(indices.data(), width, source.data(), stride, width, height, palette.data(), 6);
  const std::vector<uint8_t> expected = {
      4, 4, 4, 2, 5, 5, 1, 2, 3,  //
      4, 4, 4, 5, 5, 1, 2, 3, 3,  //
      4, 2, 5, 5, 5, 2, 2, 3, 4,  //
      5, 5, 5, 5, 1, 2, 5, 3, 4,  //
      3, 5, 1, 1, 2, 2, 3, 3, 3,  //
      3, 1, 3, 2, 2, 5, 3, 4, 3,  //
  };
  EXPECT_EQ(indices, expected);
}

TEST(DitherToPalette, KeepsTheMeanOfAUniformGrey) {
  // Over 64 x 8 pixels of grey 64 on black and white, about a quarter of the pixels turn white.
  const std::vector<uint8_t> palette = MakePalette({{0, 0, 0}, {255, 255, 255}});
  const uint32_t width = 64, height = 8;
  const std::vector<uint8_t> source(3 * width * height, 64);
  std::vector<uint8_t> indices(width * height);
  DitherToPalette(indices.data(), width, source.data(), 3 * width, width, height, palette.data(), 2);
  int white = 0;
  for (const uint8_t i : indices) white += i;
  EXPECT_NEAR(white, static_cast<int>(width * height) / 4, static_cast<int>(width * height) / 16);
}

}  // namespace
}  // namespace ombrel
