// The PNG and JPEG adapters: formats offered per colour type, transforms, truncated and refused files.
#include <gtest/gtest.h>

#include <set>

#include "image/codecs/decoder.h"
#include "tests/image/image_test_support.h"

namespace ombrel {
namespace {

using testing::ArgbAt;
using testing::Bytes;
using testing::DecodeBytes;
using testing::FixturePath;
using testing::PackedRows;
using testing::ReadFileBytes;

std::vector<ImageFormat> Offered(const Bytes& file) {
  ImageMemorySourceStream stream(file.data(), file.size());
  GenericImageDecoder decoder(&stream, nullptr);
  std::vector<ImageFormat> formats;
  if (decoder.ReadHeader()) decoder.GetFormats(formats);
  return formats;
}

TEST(PngJpeg, FormatsOfferedByColourType) {
  using F = ImageFormat;
  const struct {
    const char* file;
    std::vector<F> formats;
  } cases[] = {
      {"png_gray2.png", {F::Gray8}},           {"png_gray16.png", {F::Gray8}},
      {"png_rgb16.png", {F::Rgb24}},           {"png_palette4.png", {F::Indexed8}},
      {"png_palette_trns.png", {F::Argb32}},   {"png_gray_alpha8.png", {F::Argb32}},
      {"png_rgba16.png", {F::Argb32}},         {"jpeg_baseline.jpg", {F::Rgb24, F::Argb32}},
      {"jpeg_progressive.jpg", {F::Rgb24, F::Argb32}}, {"jpeg_gray.jpg", {F::Gray8}},
      {"jpeg_cmyk.jpg", {F::Rgb24, F::Argb32}}, {"jpeg_ycck.jpg", {F::Rgb24, F::Argb32}},
  };
  for (const auto& c : cases) {
    const Bytes file = ReadFileBytes(FixturePath(c.file));
    ASSERT_FALSE(file.empty()) << c.file;
    EXPECT_EQ(Offered(file), c.formats) << c.file;
  }
}

TEST(PngJpeg, TransformsGiveTheDescribedValues) {
  // 2-bit grey expands to 0, 85, 170, 255.
  auto gray2 = DecodeBytes(ReadFileBytes(FixturePath("png_gray2.png")), ImageFormat::Gray8);
  ASSERT_TRUE(gray2);
  std::set<uint8_t> values(gray2->Pixels(), gray2->Pixels() + gray2->Width() * gray2->Height());
  for (uint8_t v : values) EXPECT_TRUE(v == 0 || v == 85 || v == 170 || v == 255) << int(v);
  EXPECT_GE(values.size(), 2u);
  // A 4-bit palette file gives one index per pixel, each below 16, looked up like the Argb32 decode.
  const Bytes pal4 = ReadFileBytes(FixturePath("png_palette4.png"));
  auto indexed = DecodeBytes(pal4, ImageFormat::Indexed8);
  auto argb = DecodeBytes(pal4, ImageFormat::Argb32);
  ASSERT_TRUE(indexed && argb);
  for (uint32_t y = 0; y < indexed->Height(); ++y) {
    for (uint32_t x = 0; x < indexed->Width(); ++x) {
      const uint8_t i = indexed->Pixels()[y * indexed->Stride() + x];
      ASSERT_LT(i, 16);
      const uint8_t* e = indexed->Palette() + 3 * i;
      EXPECT_EQ(ArgbAt(*argb, x, y), 0xFF000000u | e[0] << 16 | e[1] << 8 | e[2]);
    }
  }
  // tRNS on a palette gives alpha 0 for the transparent entries; the file's rectangle 2,2 - 5,4 is transparent.
  auto trns = DecodeBytes(ReadFileBytes(FixturePath("png_palette_trns.png")), ImageFormat::Argb32);
  ASSERT_TRUE(trns);
  EXPECT_EQ(ArgbAt(*trns, 3, 3) >> 24, 0u);
  EXPECT_EQ(ArgbAt(*trns, 0, 0) >> 24, 0xFFu);
  // A grey JPEG asked for as Argb32 comes through Gray8 as 0xFFvvvvvv.
  const Bytes grayJpeg = ReadFileBytes(FixturePath("jpeg_gray.jpg"));
  auto g = DecodeBytes(grayJpeg, ImageFormat::Gray8);
  auto ga = DecodeBytes(grayJpeg, ImageFormat::Argb32);
  ASSERT_TRUE(g && ga);
  for (uint32_t i = 0; i < g->Width() * g->Height(); i += 7) {
    EXPECT_EQ(ArgbAt(*ga, i % g->Width(), i / g->Width()), 0xFF000000u | g->Pixels()[i] * 0x010101u);
  }
}

TEST(PngJpeg, TruncatedAndEmptyFiles) {
  const Bytes png = ReadFileBytes(FixturePath("png_interlaced.png"));
  const Bytes jpeg = ReadFileBytes(FixturePath("jpeg_baseline.jpg"));
  const Bytes progressive = ReadFileBytes(FixturePath("jpeg_progressive.jpg"));
  // A PNG cut anywhere in its data fails; a JPEG cut after its header decodes (the rest as the library leaves it).
  for (size_t keep : {png.size() / 2, png.size() - 20, size_t(60)}) {
    EXPECT_FALSE(DecodeBytes(Bytes(png.begin(), png.begin() + static_cast<long>(keep)), ImageFormat::Argb32)) << keep;
  }
  for (const Bytes* j : {&jpeg, &progressive}) {
    auto cut = DecodeBytes(Bytes(j->begin(), j->begin() + static_cast<long>(j->size() * 2 / 3)), ImageFormat::Rgb24);
    ASSERT_TRUE(cut) << (j == &jpeg);
    if (j != &jpeg) continue;  // a cut progressive file has every row, each at the quality of the scans it got
    // In a baseline file the top rows arrived before the cut and are the same as in the whole file.
    auto whole = DecodeBytes(*j, ImageFormat::Rgb24);
    const Bytes a = PackedRows(*cut), b = PackedRows(*whole);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 3 * cut->Width() * 8, b.begin()));
    EXPECT_NE(a, b);
  }
  // Only the start of image marker: no header, so nothing to decode.
  EXPECT_FALSE(DecodeBytes(Bytes{0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ImageFormat::Rgb24));
}

TEST(PngJpeg, HeadersAreReadOnce) {
  for (const char* name : {"jpeg_baseline.jpg", "png_rgb8.png"}) {
    const Bytes file = ReadFileBytes(FixturePath(name));
    ImageMemorySourceStream stream(file.data(), file.size());
    std::unique_ptr<ImageDecoder> decoder;
    if (name[0] == 'j') {
      decoder = std::make_unique<JpegDecoder>(&stream);
    } else {
      decoder = std::make_unique<PngDecoder>(&stream);
    }
    EXPECT_TRUE(decoder->ReadHeader()) << name;
    EXPECT_FALSE(decoder->ReadHeader()) << name;
    // Decoding twice: the library objects are gone after the first decode.
    Image image(decoder->Width(), decoder->Height(), ImageFormat::Rgb24);
    EXPECT_TRUE(decoder->Decode(image.Pixels(), ImageFormat::Rgb24, image.Stride(), nullptr)) << name;
    EXPECT_FALSE(decoder->Decode(image.Pixels(), ImageFormat::Rgb24, image.Stride(), nullptr)) << name;
  }
}

TEST(PngJpeg, OversizedHeadersAreRefusedBeforeDecoding) {
  // The IHDR of a valid 1 x 1 PNG patched to 40000 x 1 (with its CRC fixed by libpng's tolerance being off, the
  // size check must come first either way): refused.
  Bytes png = ReadFileBytes(FixturePath("png_rgb8.png"));
  png[16] = 0, png[17] = 0, png[18] = 0x9C, png[19] = 0x40;  // width 40000
  EXPECT_FALSE(DecodeBytes(png, ImageFormat::Argb32));
  // A JPEG whose frame header says 40000 x 40000.
  Bytes jpeg = ReadFileBytes(FixturePath("jpeg_baseline.jpg"));
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = 0x9C, jpeg[i + 6] = 0x40, jpeg[i + 7] = 0x9C, jpeg[i + 8] = 0x40;
      break;
    }
  }
  EXPECT_FALSE(DecodeBytes(jpeg, ImageFormat::Argb32));
}

}  // namespace
}  // namespace ombrel
