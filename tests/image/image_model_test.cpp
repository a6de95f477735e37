// The image model: construction and copying, the row converters, Convert, Scale and ScaleInPlace, and the two
// resamplers checked against a slow, literal reading of their fixed-point rules.
#include <gtest/gtest.h>

#include <cstring>

#include "image/image.h"
#include "image/resample.h"
#include "tests/image/image_test_support.h"

namespace ombrel {
namespace {

using testing::ArgbAt;
using testing::Bytes;
using testing::PackedRows;

// Fills the pixels from a 32-bit linear congruential sequence, so the same size, format and seed
// give the same bytes on every run and a failure can be repeated. Alpha bytes get arbitrary values
// too.
Image MakeImage(uint32_t width, uint32_t height, ImageFormat format, uint32_t seed) {
  Image image(width, height, format);
  uint32_t s = seed;
  for (uint32_t i = 0; i < height * image.Stride(); ++i) {
    s = s * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of a generator modulo 2^32 repeat after very
    // short periods.
    image.Pixels()[i] = static_cast<uint8_t>(s >> 24);
  }
  if (image.Palette()) {
    for (uint32_t i = 0; i < kPaletteBytes; ++i) image.Palette()[i] = static_cast<uint8_t>(i * 7 + seed);
  }
  return image;
}

TEST(ImageModel, FormatsAndSizes) {
  EXPECT_EQ(BitsPerPixel(ImageFormat::Rgb24), 24u);
  EXPECT_EQ(BitsPerPixel(ImageFormat::Argb32), 32u);
  EXPECT_EQ(BitsPerPixel(ImageFormat::Gray8), 8u);
  EXPECT_EQ(BitsPerPixel(ImageFormat::Indexed8), 8u);
  EXPECT_EQ(BitsPerPixel(static_cast<ImageFormat>(4)), 0u);
  // The table brackets two separate limits. 32768 x 4096 x 4 is exactly 2^29 bytes and is
  // accepted, while one more row gives 0. 32769 x 1 needs few bytes but is refused for its side
  // alone. The last row's product would wrap in 32 bits.
  const struct {
    uint32_t w, h, bpp;
    uint64_t expected;
  } sizes[] = {
      {1, 1, 4, 4},           {32768, 4096, 4, 512ull << 20}, {32768, 4097, 4, 0}, {32769, 1, 1, 0},
      {0, 5, 1, 0},           {5, 0, 3, 0},                   {32768, 32768, 1, 0}, {16384, 16384, 2, 512ull << 20},
      {0xFFFFFFFF, 2, 4, 0},
  };
  for (const auto& s : sizes) EXPECT_EQ(ImageBufferBytes(s.w, s.h, s.bpp), s.expected) << s.w << "x" << s.h;

  Image indexed(3, 2, ImageFormat::Indexed8);
  // Rows are packed, not padded to four bytes: three Indexed8 pixels take 3 bytes, and three Rgb24
  // pixels below take 9.
  EXPECT_EQ(indexed.Stride(), 3u);
  ASSERT_NE(indexed.Palette(), nullptr);
  EXPECT_EQ(Image(3, 2, ImageFormat::Rgb24).Palette(), nullptr);
  EXPECT_EQ(Image(3, 2, ImageFormat::Rgb24).Stride(), 9u);
}

TEST(ImageModel, CopyAndAssignTakeEverything) {
  const Image source = MakeImage(5, 3, ImageFormat::Indexed8, 9);
  // The target starts with another size, stride and format and without a palette, so anything
  // Assign failed to take over would show.
  Image target = MakeImage(2, 2, ImageFormat::Argb32, 1);
  target.Assign(source);
  EXPECT_EQ(target.Width(), 5u);
  EXPECT_EQ(target.Stride(), 5u);
  EXPECT_EQ(target.Format(), ImageFormat::Indexed8);
  EXPECT_EQ(PackedRows(target), PackedRows(source));
  ASSERT_NE(target.Palette(), nullptr);
  EXPECT_EQ(std::memcmp(target.Palette(), source.Palette(), kPaletteBytes), 0);
  // Back to a format without a palette: the palette goes.
  target.Assign(MakeImage(5, 3, ImageFormat::Gray8, 2));
  EXPECT_EQ(target.Palette(), nullptr);
  // An image with a wider stride than its rows is copied row by row into packed rows.
  std::vector<uint8_t> wide(2 * 8, 0);
  for (int i = 0; i < 16; ++i) wide[i] = static_cast<uint8_t>(i);
  // Each row holds 6 pixel bytes and 2 bytes of padding. The copy must therefore drop 6 and 7, and
  // its second row starts at 8.
  const Image padded(wide, 2, 2, 8, ImageFormat::Rgb24, {});
  const Image copy(padded);
  EXPECT_EQ(copy.Stride(), 6u);
  EXPECT_EQ(PackedRows(copy), (Bytes{0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13}));
}

TEST(RowConverters, EveryPairByItsRule) {
  // One source pixel per format: Rgb24 (0x10, 0x20, 0x30); Argb32 0x7F102030; Gray8 0x80; Indexed8 index 2 with
  // entry (0x10, 0x20, 0x31).
  uint8_t palette[kPaletteBytes] = {};
  // Palette entries are three bytes in R, G, B order, so index 2 starts at byte 6.
  palette[6] = 0x10, palette[7] = 0x20, palette[8] = 0x31;
  const uint8_t rgb[3] = {0x10, 0x20, 0x30};
  // Argb32 is stored as B, G, R, A bytes, the little-endian layout of the word 0x7F102030.
  const uint8_t argb[4] = {0x30, 0x20, 0x10, 0x7F};
  const uint8_t gray[1] = {0x80};
  const uint8_t index[1] = {2};
  using F = ImageFormat;
  // Grey is the plain mean of the channels: (16 + 32 + 48) / 3 = 32 = 0x20, where a usual luma
  // weighting would give about 29. Sources without alpha become opaque, and alpha is dropped
  // rather than blended. Rgb24 and Argb32 to Indexed8 go through the quantizer and are covered by
  // the next test.
  const struct {
    F from;
    const uint8_t* source;
    F to;
    Bytes expected;
  } cases[] = {
      {F::Rgb24, rgb, F::Argb32, {0x30, 0x20, 0x10, 0xFF}},
      {F::Rgb24, rgb, F::Gray8, {0x20}},
      {F::Argb32, argb, F::Rgb24, {0x10, 0x20, 0x30}},
      {F::Argb32, argb, F::Gray8, {0x20}},
      {F::Indexed8, index, F::Argb32, {0x31, 0x20, 0x10, 0xFF}},
      {F::Indexed8, index, F::Rgb24, {0x10, 0x20, 0x31}},
      {F::Indexed8, index, F::Gray8, {0x20}},  // (0x10 + 0x20 + 0x31) / 3 = 32.33
      {F::Gray8, gray, F::Argb32, {0x80, 0x80, 0x80, 0xFF}},
      {F::Gray8, gray, F::Rgb24, {0x80, 0x80, 0x80}},
      {F::Gray8, gray, F::Indexed8, {0x80}},
  };
  for (const auto& c : cases) {
    uint8_t out[4] = {};
    uint8_t outPalette[kPaletteBytes] = {};
    ASSERT_TRUE(ConvertRows(out, 4, c.to, outPalette, c.source, 4, c.from, palette, 1, 1, false))
        << static_cast<int>(c.from) << "->" << static_cast<int>(c.to);
    // Only the bytes of one target pixel are compared, since out is sized for the widest format.
    EXPECT_EQ(Bytes(out, out + c.expected.size()), c.expected) << static_cast<int>(c.from) << "->"
                                                               << static_cast<int>(c.to);
    if (c.to == F::Indexed8) {
      // Byte 601 is the middle component of entry 200. In the ramp an entry equals its own index,
      // which is why grey 0x80 can be stored unchanged as index 0x80.
      EXPECT_EQ(outPalette[3 * 200 + 1], 200);  // the grey ramp
    }
  }
  uint8_t out[4];
  // Equal formats are refused here even though both are valid; Image::Convert accepts that case
  // and returns a copy, as the Convert test checks.
  EXPECT_FALSE(ConvertRows(out, 4, F::Rgb24, nullptr, rgb, 4, F::Rgb24, nullptr, 1, 1, false));
  EXPECT_FALSE(ConvertRows(out, 4, static_cast<F>(9), nullptr, rgb, 4, F::Rgb24, nullptr, 1, 1, false));
}

TEST(RowConverters, ToIndexedUsesTheQuantizer) {
  // A picture of four colours is mapped exactly: every index's palette entry is the original colour, dithered or
  // not. An Argb32 source drops alpha first.
  Image rgb(16, 4, ImageFormat::Rgb24);
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {40, 40, 40}};
  // Colours come in runs of three pixels. Indexing by 3 * i across row ends relies on the packed
  // stride of 48.
  for (uint32_t i = 0; i < 64; ++i) std::memcpy(rgb.Pixels() + 3 * i, colours[(i / 3) % 4], 3);
  const std::unique_ptr<Image> argb = rgb.Convert(ImageFormat::Argb32, false);
  // Every pixel gets a different alpha, so any influence of alpha on the chosen colours would
  // break the comparison below.
  for (uint32_t i = 0; i < 64; ++i) argb->Pixels()[4 * i + 3] = static_cast<uint8_t>(i);
  for (const Image* source : {&rgb, argb.get()}) {
    for (bool dither : {false, true}) {
      auto indexed = source->Convert(ImageFormat::Indexed8, dither);
      ASSERT_TRUE(indexed);
      ASSERT_NE(indexed->Palette(), nullptr);
      // The comparison goes back through Rgb24 because the order of the quantizer's palette is not
      // part of the rule, only the colours it yields.
      auto back = indexed->Convert(ImageFormat::Rgb24, false);
      EXPECT_EQ(PackedRows(*back), PackedRows(rgb)) << dither;
    }
  }
}

TEST(Convert, SameFormatCopiesAndGivesPalettesOnlyToIndexed) {
  const Image indexed = MakeImage(7, 5, ImageFormat::Indexed8, 3);
  auto copy = indexed.Convert(ImageFormat::Indexed8, false);
  ASSERT_TRUE(copy);
  EXPECT_EQ(PackedRows(*copy), PackedRows(indexed));
  EXPECT_EQ(std::memcmp(copy->Palette(), indexed.Palette(), kPaletteBytes), 0);
  auto rgb = indexed.Convert(ImageFormat::Rgb24, false);
  EXPECT_EQ(rgb->Palette(), nullptr);
  EXPECT_EQ(rgb->Stride(), 21u);
  EXPECT_FALSE(indexed.Convert(static_cast<ImageFormat>(5), false));

  Image gray(1, 1, ImageFormat::Gray8);
  gray.Pixels()[0] = 0x80;
  EXPECT_EQ(ArgbAt(*gray.Convert(ImageFormat::Argb32, false), 0, 0), 0xFF808080u);
  Image one(1, 1, ImageFormat::Rgb24);
  one.Pixels()[0] = 0x10, one.Pixels()[1] = 0x20, one.Pixels()[2] = 0x30;
  EXPECT_EQ(ArgbAt(*one.Convert(ImageFormat::Argb32, false), 0, 0), 0xFF102030u);
}

// ResampleSmooth, read literally from its rules: one output value at a time, vertical then horizontal, in 64-bit
// arithmetic (equal to the 32-bit sums wherever those are exact).
uint8_t SlowLine(const std::vector<uint32_t>& values, uint32_t dstCount, uint32_t index) {
  const uint32_t srcCount = static_cast<uint32_t>(values.size());
  // Source pixels per output pixel in 16.16 fixed point, truncated: 7 to 23 gives 458752 / 23 =
  // 19945.
  const uint64_t step = (static_cast<uint64_t>(srcCount) << 16) / dstCount;
  const uint64_t pos = step * index;
  // Enlarging or equal size: interpolate between the two source pixels whose centres surround the
  // output centre. At equal size the step is 65536, so index 3 gives t = 196608, i0 = 3 and w1 =
  // 0, an exact copy.
  if (step < 65537) {
    const int64_t t = static_cast<int64_t>(pos + step / 2) - 32768;
    int64_t i0 = t >= 0 ? t / 65536 : -1;
    // i1 must be computed while i0 is still -1. Before the first centre both then become 0, and
    // the weights, which add up to 65536, return the first value unchanged. The min does the same
    // past the last centre.
    const int64_t i1 = std::min<int64_t>(i0 + 1, srcCount - 1);
    if (t < 0) i0 = 0;
    const uint64_t w1 = static_cast<uint64_t>(t) & 0xFFFF;
    return static_cast<uint8_t>((values[i0] * (65536 - w1) + values[i1] * w1) >> 16);
  }
  // Reducing: average the source interval from s to e, weighting each pixel by how much of it is
  // covered. For 13 to 4 the step is 212992, or 3.25 pixels; index 1 covers a weight of 49152 of
  // pixel 3, all of 4 and 5, and 32768 of pixel 6, which again adds up to 212992.
  const uint64_t s = pos, e = pos + step;
  uint64_t sum = 0;
  for (uint64_t r = s >> 16; r <= e >> 16; ++r) {
    uint64_t w = 65536;
    if (r == s >> 16) w = 65536 - (s & 0xFFFF);
    // The step exceeds 65536 here, so the first and last pixel are never the same one and this
    // cannot overwrite the first weight.
    if (r == e >> 16) w = e & 0xFFFF;
    // When e falls exactly on a pixel boundary the last weight is 0, and for the final output r
    // may then equal the source size. Skipping it keeps the read inside values.
    if (w) sum += w * values[r];
  }
  return static_cast<uint8_t>(sum / step);
}

// Recomputes a whole vertically resampled row for each output row and channel, then resamples that
// row horizontally. The vertical result is already cut to 8 bits by SlowLine, so swapping the two
// passes could change the rounding. Alpha is treated like any other channel.
Bytes SlowSmooth(const Image& source, uint32_t dw, uint32_t dh, int channels) {
  Bytes out(static_cast<size_t>(dw) * dh * channels);
  for (uint32_t y = 0; y < dh; ++y) {
    for (int c = 0; c < channels; ++c) {
      std::vector<uint32_t> row(source.Width());
      for (uint32_t x = 0; x < source.Width(); ++x) {
        std::vector<uint32_t> column(source.Height());
        for (uint32_t r = 0; r < source.Height(); ++r) {
          column[r] = source.Pixels()[r * source.Stride() + x * channels + c];
        }
        row[x] = SlowLine(column, dh, y);
      }
      for (uint32_t x = 0; x < dw; ++x) out[(y * dw + x) * channels + c] = SlowLine(row, dw, x);
    }
  }
  return out;
}

TEST(Resample, SmoothMatchesTheRulesReadLiterally) {
  // The sizes mix both branches of SlowLine, also within one picture: 13 x 1 to 4 x 9 reduces the
  // width and enlarges the height. 64 to 63 and 65 puts the step just above and just below 65536.
  const struct {
    uint32_t sw, sh, dw, dh;
    ImageFormat format;
  } cases[] = {
      {16, 16, 16, 16, ImageFormat::Gray8},  {7, 5, 23, 11, ImageFormat::Rgb24},   {40, 30, 9, 7, ImageFormat::Argb32},
      {13, 1, 4, 9, ImageFormat::Gray8},     {3, 17, 30, 2, ImageFormat::Rgb24},   {64, 64, 63, 65, ImageFormat::Argb32},
      {2000, 3, 2, 3, ImageFormat::Gray8},  // a reduction by 1000: 32-bit sums of weight x value would overflow
  };
  for (const auto& c : cases) {
    const Image source = MakeImage(c.sw, c.sh, c.format, c.sw * 31 + c.dh);
    auto scaled = source.Scale(c.dw, c.dh, true);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(PackedRows(*scaled), SlowSmooth(source, c.dw, c.dh, static_cast<int>(BytesPerPixel(c.format))))
        << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

TEST(Resample, EdgeCasesOfTheDescription) {
  // Equal sizes reproduce the source, smooth or not.
  const Image source = MakeImage(9, 6, ImageFormat::Argb32, 4);
  for (bool smooth : {false, true}) EXPECT_EQ(PackedRows(*source.Scale(9, 6, smooth)), PackedRows(source));
  // 1 x 1 to 256 x 256 fills every pixel with the source pixel.
  const Image dot = MakeImage(1, 1, ImageFormat::Argb32, 5);
  const Bytes filled = PackedRows(*dot.Scale(256, 256, true));
  // With a single source pixel both interpolation neighbours are that pixel, so no rounding loss
  // is allowed in any channel.
  for (size_t i = 0; i < filled.size(); ++i) ASSERT_EQ(filled[i], dot.Pixels()[i % 4]) << i;
  // 512 -> 256: the truncated mean of two rows, then of two columns.
  const Image big = MakeImage(512, 512, ImageFormat::Gray8, 6);
  auto half = big.Scale(256, 256, true);
  for (uint32_t y = 0; y < 256; y += 37) {
    for (uint32_t x = 0; x < 256; x += 13) {
      auto at = [&](uint32_t xx, uint32_t yy) { return static_cast<uint32_t>(big.Pixels()[yy * 512 + xx]); };
      // Truncating after each pass matters: columns (1, 2) and (2, 3) give 1 and 2, then 1, while
      // the mean of all four values is 2.
      const uint32_t left = (at(2 * x, 2 * y) + at(2 * x, 2 * y + 1)) / 2;
      const uint32_t right = (at(2 * x + 1, 2 * y) + at(2 * x + 1, 2 * y + 1)) / 2;
      EXPECT_EQ(half->Pixels()[y * 256 + x], (left + right) / 2) << x << "," << y;
    }
  }
  // Indexed8 is never smoothed: nearest neighbour, palette kept.
  const Image indexed = MakeImage(10, 10, ImageFormat::Indexed8, 8);
  auto scaled = indexed.Scale(4, 3, true);
  EXPECT_EQ(std::memcmp(scaled->Palette(), indexed.Palette(), kPaletteBytes), 0);
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      // The position is the output index times the truncated step, with no half-pixel offset: 10
      // to 4 picks columns 0, 2, 5 and 7, and 10 to 3 picks rows 0, 3 and 6. Blending indices
      // would produce unrelated palette entries.
      const uint32_t sy = (y * ((10u << 16) / 3)) >> 16, sx = (x * ((10u << 16) / 4)) >> 16;
      EXPECT_EQ(scaled->Pixels()[y * 4 + x], indexed.Pixels()[sy * 10 + sx]);
    }
  }
  // ResampleArgb32 copies equal sizes and otherwise equals ResampleSmooth with 4 channels.
  std::vector<uint32_t> words(12 * 7), a(5 * 9), b(5 * 9);
  std::memcpy(words.data(), MakeImage(12, 7, ImageFormat::Argb32, 2).Pixels(), words.size() * 4);
  ResampleArgb32(a.data(), 5, 9, words.data(), 12, 7);
  // The source stride is given in bytes: 12 pixels of 4 bytes are 48.
  ResampleSmooth(reinterpret_cast<uint8_t*>(b.data()), 5, 9, reinterpret_cast<const uint8_t*>(words.data()), 12, 7,
                 48, 4);
  EXPECT_EQ(a, b);
}

TEST(Scale, RefusesSizesItCannotHoldAndScalesInPlace) {
  Image image = MakeImage(4, 4, ImageFormat::Rgb24, 1);
  EXPECT_FALSE(image.Scale(0, 4, true));
  EXPECT_FALSE(image.Scale(4, 0, false));
  EXPECT_FALSE(image.Scale(32769, 1, true));
  // A refused ScaleInPlace must leave the image as it was, which the width check after it
  // confirms.
  EXPECT_FALSE(image.ScaleInPlace(0, 0, true));
  EXPECT_EQ(image.Width(), 4u);
  // The expected rows have to be taken first, because ScaleInPlace replaces the pixels they are
  // computed from.
  const Bytes expected = PackedRows(*image.Scale(7, 3, true));
  ASSERT_TRUE(image.ScaleInPlace(7, 3, true));
  EXPECT_EQ(image.Width(), 7u);
  EXPECT_EQ(image.Stride(), 21u);
  EXPECT_EQ(PackedRows(image), expected);
}

}  // namespace
}  // namespace ombrel
