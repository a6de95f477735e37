// Every input the fuzzers ever flagged (fuzz/regressions/TARGET/NAME) decodes again here, in every build, through
// the same path as its fuzz target: it must finish, and a picture that decodes must fill exactly its own rows. The
// seed pictures go through the same path, where every one must decode.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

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

TEST(FuzzRegressions, SeedPicturesDecodeToEveryFormatWithinTheirRows) {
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

TEST(FuzzRegressions, EveryKeptInputDecodesSafely) {
  const std::filesystem::path root = std::filesystem::path(OMBREL_SOURCE_DIR) / "fuzz" / "regressions";
  const std::pair<const char*, std::function<std::unique_ptr<ImageDecoder>(ImageSourceStream*)>> targets[] = {
      {"bmp_decoder", [](ImageSourceStream* s) { return std::make_unique<BmpDecoder>(s); }},
      {"gif_decoder", [](ImageSourceStream* s) { return std::make_unique<GifDecoder>(s); }},
      {"pcx_decoder", [](ImageSourceStream* s) { return std::make_unique<PcxDecoder>(s); }},
      {"targa_decoder", [](ImageSourceStream* s) { return std::make_unique<TargaDecoder>(s); }},
  };
  int count = 0;
  for (const auto& [target, make] : targets) {
    const std::filesystem::path dir = root / target;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      DecodeEveryFormat(ReadFileBytes(entry.path().string()), make, entry.path().string());
      ++count;
    }
  }
  // The generic target's inputs start with a byte whose bit 0 names the stream "input.tga".
  const std::filesystem::path generic = root / "image_decoder";
  if (std::filesystem::exists(generic)) {
    for (const auto& entry : std::filesystem::directory_iterator(generic)) {
      const Bytes raw = ReadFileBytes(entry.path().string());
      if (raw.empty()) continue;
      const Bytes data(raw.begin() + 1, raw.end());
      const char* name = (raw[0] & 1) ? "input.tga" : nullptr;
      DecodeEveryFormat(
          data, [name](ImageSourceStream* s) { return std::make_unique<GenericImageDecoder>(s, name); },
          entry.path().string());
      ++count;
    }
  }
  RecordProperty("inputs", count);
}

}  // namespace
}  // namespace ombrel
