// Interoperability with ImageMagick, a reader and writer nobody on this project wrote.
//
// Files ImageMagick wrote (tests/image/fixtures, made by make_fixtures.sh together with the pixels ImageMagick
// itself decodes from them) must decode to those pixels; these run in every build. Files the project writes must
// read back in ImageMagick to the source pixels; these need /usr/bin/convert and are skipped without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "image/codecs/encoder.h"
#include "tests/image/image_test_support.h"

namespace ombrel {
namespace {

using testing::Bytes;
using testing::FixturePath;
using testing::PackedRows;
using testing::ReadFileBytes;

// R, G, B, A bytes per pixel from an Argb32 image.
Bytes ToRgba(const Image& argb) {
  Bytes out;
  for (uint32_t y = 0; y < argb.Height(); ++y) {
    const uint8_t* p = argb.Pixels() + static_cast<size_t>(y) * argb.Stride();
    for (uint32_t x = 0; x < argb.Width(); ++x, p += 4) out.insert(out.end(), {p[2], p[1], p[0], p[3]});
  }
  return out;
}

int MaxDifference(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(Interop, DecodesWhatImageMagickWrites) {
  const struct {
    const char* file;
    int tolerance;  // 0 everywhere but where the two readers round differently
  } cases[] = {
      {"bmp8.bmp", 0},
      {"bmp24.bmp", 0},
      {"bmp24_topdown.bmp", 0},
      {"bmp32.bmp", 0},
      {"bmp_v4_24.bmp", 0},
      {"bmp_v5_24.bmp", 0},
      {"bmp_v5_32_alpha.bmp", 0},
      {"bmp1.bmp", 0},
      {"bmp1_os2.bmp", 0},
      {"bmp4.bmp", 0},
      {"bmp4_v5.bmp", 0},
      {"bmp_rle4.bmp", 0},
      {"bmp_rle8.bmp", 0},
      // 5- and 6-bit channels: rounded to nearest here, through 16 bits in ImageMagick.
      {"bmp_rgb565.bmp", 1},
      {"bmp_rgb555.bmp", 1},
      // References widened from ImageMagick's values to the full range (make_fixtures.sh).
      {"bmp_argb4444.bmp", 0},
      {"bmp_argb1555.bmp", 0},
      {"gif_interlaced.gif", 0},
      {"gif_transparent.gif", 0},
      {"pcx8.pcx", 0},
      {"pcx24.pcx", 0},
      {"tga_raw.tga", 0},
      {"tga_rle.tga", 0},
      {"tga_gray.tga", 0},
      {"tga_topleft.tga", 0},
      // 5-bit channels: this decoder rounds i x 255 / 31 to nearest, ImageMagick goes through 16 bits.
      {"tga16.tga", 1},
      {"png_gray1.png", 0},
      {"png_gray2.png", 0},
      {"png_gray4.png", 0},
      {"png_gray8.png", 0},
      {"png_gray16.png", 0},
      {"png_rgb8.png", 0},
      {"png_rgb16.png", 0},
      {"png_palette1.png", 0},
      {"png_palette2.png", 0},
      {"png_palette4.png", 0},
      {"png_palette8.png", 0},
      {"png_palette_trns.png", 0},
      {"png_gray_alpha8.png", 0},
      {"png_gray_alpha16.png", 0},
      {"png_rgba8.png", 0},
      {"png_rgba16.png", 0},
      {"png_interlaced.png", 0},
      // Both sides use libjpeg's default decoding; a different build of it may round an odd sample differently.
      {"jpeg_baseline.jpg", 2},
      {"jpeg_progressive.jpg", 2},
      {"jpeg_gray.jpg", 2},
      {"jpeg_cmyk.jpg", 2},
      {"jpeg_ycck.jpg", 2},
  };
  for (const auto& c : cases) {
    const std::string path = FixturePath(c.file);
    auto image = Image::Load(path.c_str(), ImageFormat::Argb32);
    ASSERT_TRUE(image) << c.file;
    const Bytes expected = ReadFileBytes(path + ".rgba");
    const Bytes actual = ToRgba(*image);
    ASSERT_EQ(actual.size(), expected.size()) << c.file;
    EXPECT_LE(MaxDifference(actual, expected), c.tolerance) << c.file;
    if (c.tolerance == 0) {
      EXPECT_EQ(actual, expected) << c.file;
    }
  }
}

#ifndef _WIN32
constexpr const char* kImageMagick = "/usr/bin/convert";

// ImageMagick's decode of path as R, G, B, A bytes, oriented as displayed; empty on failure.
Bytes ImageMagickDecode(const std::string& path, const std::string& rgbaPath) {
  const std::string command = std::string(kImageMagick) + " '" + path + "' -auto-orient -depth 8 'rgba:" + rgbaPath +
                              "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return ReadFileBytes(rgbaPath);
}
#endif

TEST(Interop, ImageMagickReadsWhatTheProjectWrites) {
#ifdef _WIN32
  GTEST_SKIP() << "ImageMagick is not available in the Windows build (it runs under Wine)";
#else
  if (!std::filesystem::exists(kImageMagick)) GTEST_SKIP() << "ImageMagick (" << kImageMagick << ") is not installed";
  testing::TempDir dir("interop");
  // A source with every channel varying and alpha below 0xFF, converted to each source format.
  auto base = Image::Load(FixturePath("png_rgba8.png").c_str(), ImageFormat::Argb32);
  ASSERT_TRUE(base);
  auto big = base->Scale(37, 23, true);
  const struct {
    ImageFileFormat format;
    const char* extension;
    int tolerance;
  } outputs[] = {{ImageFileFormat::Png, "png", 0},
                 {ImageFileFormat::Targa, "tga", 0},
                 {ImageFileFormat::Pcx, "pcx", 0},
                 {ImageFileFormat::Jpeg, "jpg", 40}};
  for (const auto& out : outputs) {
    for (ImageFormat source : {ImageFormat::Argb32, ImageFormat::Rgb24, ImageFormat::Gray8, ImageFormat::Indexed8}) {
      auto image = big->Convert(source, false);
      const std::string path = dir.File(std::string("out") + std::to_string(static_cast<int>(source)) + "." +
                                        out.extension);
      ASSERT_TRUE(image->Save(path.c_str(), out.format)) << path;
      // What the file should hold: the source in the format the encoder chose, opaque where it has no alpha.
      ImageMemoryDestStream unused;
      std::optional<ImageFormat> written;
      switch (out.format) {
        case ImageFileFormat::Png: written = PngEncoder(&unused).ChooseFormat(source); break;
        case ImageFileFormat::Targa: written = TargaEncoder(&unused).ChooseFormat(source); break;
        case ImageFileFormat::Pcx: written = PcxEncoder(&unused).ChooseFormat(source); break;
        default: written = JpegEncoder(&unused).ChooseFormat(source); break;
      }
      ASSERT_TRUE(written);
      const Bytes expected = ToRgba(*image->Convert(*written, false)->Convert(ImageFormat::Argb32, false));
      const Bytes actual = ImageMagickDecode(path, path + ".rgba");
      ASSERT_EQ(actual.size(), expected.size()) << path;
      if (out.tolerance == 0) {
        EXPECT_EQ(actual, expected) << path;
      } else {
        EXPECT_LE(MaxDifference(actual, expected), out.tolerance) << path;
      }
    }
  }
#endif
}

}  // namespace
}  // namespace ombrel
