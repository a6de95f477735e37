// The decoder fuzz targets' seed pictures (tests/image/fixtures) through the targets' own path, in every build:
// a fresh decoder per pixel format, and a picture must fill exactly its own rows. Every seed must decode.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/image/image_test_support.h"

namespace ombrel {
namespace {

using testing::Bytes;
using testing::ReadFileBytes;

// Decodes with a fresh decoder into each format, with a guard row after the picture that must stay untouched.
// Returns how many of the four formats decoded.
template <typename MakeDecoder>
int DecodeEveryFormat(const Bytes& data, MakeDecoder make, const std::string& what) {
  int decoded = 0;
  for (ImageFormat format : {ImageFormat::Rgb24, ImageFormat::Argb32, ImageFormat::Gray8, ImageFormat::Indexed8}) {
    ImageMemorySourceStream stream(data.data(), data.size());
    std::unique_ptr<ImageDecoder> decoder = make(&stream);
    if (!decoder->ReadHeader()) continue;
    const uint32_t width = decoder->Width(), height = decoder->Height();
    EXPECT_TRUE(ImageSideValid(width, height)) << what;
    if (!ImageSideValid(width, height)) return decoded;
    if (static_cast<uint64_t>(width) * height > (1u << 22)) continue;
    const uint32_t bpp = BytesPerPixel(format);
    Bytes pixels(static_cast<size_t>(width) * bpp * (height + 1), 0xA5);
    uint8_t palette[kPaletteBytes];
    if (decoder->Decode(pixels.data(), format, width * bpp, palette)) ++decoded;
    for (size_t i = static_cast<size_t>(width) * bpp * height; i < pixels.size(); ++i) {
      EXPECT_EQ(pixels[i], 0xA5) << what << " wrote past its rows";
      if (pixels[i] != 0xA5) break;
    }
  }
  return decoded;
}

TEST(FuzzSeeds, SeedPicturesDecodeToEveryFormatWithinTheirRows) {
  const std::filesystem::path fixtures = std::filesystem::path(OMBREL_SOURCE_DIR) / "tests" / "image" / "fixtures";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.substr(name.size() - 5) == ".rgba") continue;
    const int decoded = DecodeEveryFormat(
        ReadFileBytes(entry.path().string()),
        [&name](ImageSourceStream* s) { return std::make_unique<GenericImageDecoder>(s, name.c_str()); }, name);
    EXPECT_EQ(decoded, 4) << name;
    ++count;
  }
  EXPECT_GE(count, 30);
}

}  // namespace
}  // namespace ombrel
