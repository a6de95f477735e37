// The encoders: format choice, conversion on the way, the Targa and PCX byte layouts, PNG and JPEG through their
// libraries, round trips through the project's own decoders, Image::Save, the export rule, and exported files written
// whole or not at all.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "image/codecs/encoder.h"
#include "image/export.h"
#include "tests/image/image_test_support.h"

namespace ombrel {
namespace {

using testing::ArgbAt;
using testing::Bytes;
using testing::DecodeBytes;
using testing::PackedRows;
using F = ImageFormat;

Bytes Written(const ImageMemoryDestStream& s) { return Bytes(s.Data(), s.Data() + s.Size()); }

Image Textured(uint32_t width, uint32_t height, F format, uint32_t seed = 1) {
  Image image(width, height, format);
  uint32_t s = seed;
  for (uint32_t i = 0; i < height * image.Stride(); ++i) {
    s = s * 1664525u + 1013904223u;
    image.Pixels()[i] = static_cast<uint8_t>(s >> 24);
  }
  if (image.Palette()) {
    for (uint32_t i = 0; i < kPaletteBytes; ++i) image.Palette()[i] = static_cast<uint8_t>(i * 5 + 1);
  }
  return image;
}

// A sink that fails after `limit` bytes.
class FailingStream final : public ImageDestStream {
 public:
  explicit FailingStream(uint32_t limit) : limit_(limit) {}
  bool Write(const void*, uint32_t count) override {
    if (written_ + count > limit_) return false;
    written_ += count;
    return true;
  }

 private:
  uint32_t limit_;
  uint32_t written_ = 0;
};

TEST(Encoder, ChoosesFormatsByTheTable) {
  ImageMemoryDestStream sink;
  TargaEncoder targa(&sink);
  PcxEncoder pcx(&sink);
  PngEncoder png(&sink);
  JpegEncoder jpeg(&sink);
  const struct {
    const char* what;
    ImageEncoder* encoder;
    F source;
    std::optional<F> expected;
  } cases[] = {
      {"Targa Argb32", &targa, F::Argb32, F::Argb32},      {"Targa Indexed8", &targa, F::Indexed8, F::Rgb24},
      {"PCX Argb32", &pcx, F::Argb32, F::Rgb24},           {"PCX Gray8", &pcx, F::Gray8, F::Gray8},
      {"PNG Indexed8", &png, F::Indexed8, F::Rgb24},       {"JPEG Argb32", &jpeg, F::Argb32, F::Rgb24},
      {"JPEG Indexed8", &jpeg, F::Indexed8, F::Rgb24},     {"JPEG Gray8", &jpeg, F::Gray8, F::Gray8},
      {"not a format", &png, static_cast<F>(11), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoder->ChooseFormat(c.source), c.expected) << c.what;
  // Forcing an unsupported format changes nothing; a supported one wins over the source format.
  EXPECT_FALSE(jpeg.ForceFormat(F::Argb32));
  EXPECT_FALSE(pcx.ForceFormat(F::Argb32));
  EXPECT_EQ(jpeg.ChooseFormat(F::Argb32), F::Rgb24);
  EXPECT_EQ(pcx.ChooseFormat(F::Argb32), F::Rgb24);
  EXPECT_TRUE(targa.ForceFormat(F::Rgb24));
  EXPECT_EQ(targa.ChooseFormat(F::Argb32), F::Rgb24);
}

TEST(Targa, HeaderAndRows) {
  Image argb(2, 1, F::Argb32);
  const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(argb.Pixels(), pixels, 8);
  {
    ImageMemoryDestStream sink;
    TargaEncoder encoder(&sink);
    ASSERT_TRUE(encoder.Encode(argb.Pixels(), F::Argb32, 2, 1, 8, nullptr));
    EXPECT_EQ(Written(sink), (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0x20, 1, 2, 3, 4, 5, 6, 7, 8}));
  }
  {
    // Forced to Rgb24: alpha dropped, 24 bits, B, G, R per pixel.
    ImageMemoryDestStream sink;
    TargaEncoder encoder(&sink);
    encoder.ForceFormat(F::Rgb24);
    ASSERT_TRUE(encoder.Encode(argb.Pixels(), F::Argb32, 2, 1, 8, nullptr));
    EXPECT_EQ(Written(sink), (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20, 1, 2, 3, 5, 6, 7}));
  }
  {
    ImageMemoryDestStream sink;
    TargaEncoder encoder(&sink);
    const uint8_t gray[3] = {9, 8, 7};
    ASSERT_TRUE(encoder.Encode(gray, F::Gray8, 3, 1, 3, nullptr));
    EXPECT_EQ(Written(sink), (Bytes{0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 8, 0x20, 9, 8, 7}));
  }
  // A 256 x 256 layer is 18 + 262144 bytes.
  const Image layer = Textured(256, 256, F::Argb32);
  ImageMemoryDestStream sink;
  TargaEncoder encoder(&sink);
  ASSERT_TRUE(encoder.Encode(layer.Pixels(), F::Argb32, 256, 256, 1024, nullptr));
  EXPECT_EQ(sink.Size(), 18u + 262144u);
  // The 16-bit size fields cannot hold 65536.
  uint8_t one[4] = {};
  EXPECT_FALSE(encoder.WriteImage(one, 0, 65536, 1, nullptr, F::Argb32));
}

TEST(Pcx, RunLengthCases) {
  // One row of one plane (Indexed8), each case's bytes after the 128-byte header and before the palette.
  const struct {
    const char* what;
    Bytes row;
    Bytes expected;
  } cases[] = {
      {"64 times 0x41", Bytes(64, 0x41), {0xFF, 0x41, 0x41}},  // a run of 63, then the last byte alone
      {"single 0xC8", {0xC8, 0x00}, {0xC1, 0xC8, 0x00}},
      {"odd width pads one 0", {1, 2, 2}, {1, 0xC2, 2, 0}},
      {"single below 0xC0 alone", {0xBF, 0xC0}, {0xBF, 0xC1, 0xC0}},
  };
  for (const auto& c : cases) {
    ImageMemoryDestStream sink;
    PcxEncoder encoder(&sink);
    uint8_t palette[kPaletteBytes] = {};
    ASSERT_TRUE(encoder.Encode(c.row.data(), F::Indexed8, static_cast<uint32_t>(c.row.size()), 1,
                               static_cast<uint32_t>(c.row.size()), palette));
    const Bytes all = Written(sink);
    ASSERT_EQ(all.size(), 128 + c.expected.size() + 1 + 768) << c.what;
    EXPECT_EQ(Bytes(all.begin() + 128, all.begin() + 128 + static_cast<long>(c.expected.size())), c.expected)
        << c.what;
    EXPECT_EQ(all[128 + c.expected.size()], 12) << c.what;
  }
}

TEST(Pcx, HeaderPlanesAndGreyRamp) {
  // Rgb24, 3 x 1: header fields, then R plane, G plane, B plane, each padded to 4 bytes.
  const uint8_t rgb[9] = {1, 2, 3, 1, 5, 6, 1, 8, 9};
  ImageMemoryDestStream sink;
  PcxEncoder encoder(&sink);
  ASSERT_TRUE(encoder.Encode(rgb, F::Rgb24, 3, 1, 9, nullptr));
  const Bytes all = Written(sink);
  ASSERT_EQ(all.size(), 128u + 11u);
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 4), (Bytes{0x0A, 5, 1, 8}));
  EXPECT_EQ(all[8], 2);    // xmax
  EXPECT_EQ(all[10], 0);   // ymax
  EXPECT_EQ(all[12], 72);  // resolution
  EXPECT_EQ(all[16], 15);
  EXPECT_EQ(all[16 + 47], 0);  // the 16-colour palette runs 15, 15, 15, 14, ... 0, 0, 0
  EXPECT_EQ(all[65], 3);
  EXPECT_EQ(all[66], 4);
  EXPECT_EQ(Bytes(all.begin() + 128, all.end()), (Bytes{0xC3, 1, 0, 2, 5, 8, 0, 3, 6, 9, 0}));

  // Gray8 comes out as a one-plane file with the grey ramp, and decodes back to the same values.
  const Image gray = Textured(5, 4, F::Gray8);
  ImageMemoryDestStream graySink;
  PcxEncoder grayEncoder(&graySink);
  ASSERT_TRUE(grayEncoder.Encode(gray.Pixels(), F::Gray8, 5, 4, 5, nullptr));
  const Bytes file = Written(graySink);
  EXPECT_EQ(file[65], 1);
  EXPECT_EQ(file[file.size() - 768 + 3 * 77], 77);
  auto back = DecodeBytes(file, F::Gray8);
  ASSERT_TRUE(back);
  EXPECT_EQ(PackedRows(*back), PackedRows(gray));
  // Widths whose even bytes per line do not fit 16 bits are refused.
  uint8_t dummy[4] = {};
  EXPECT_FALSE(grayEncoder.WriteImage(dummy, 0, 65535, 1, nullptr, F::Gray8));
  EXPECT_FALSE(grayEncoder.WriteImage(dummy, 0, 0, 1, nullptr, F::Gray8));
}

TEST(Encoders, RoundTripThroughTheProjectsDecoders) {
  // Every encoder from every source format: the decoded file equals the source converted to the written format
  // (JPEG within its loss).
  enum class Kind { Targa, Pcx, Png, Jpeg };
  for (Kind kind : {Kind::Targa, Kind::Pcx, Kind::Png, Kind::Jpeg}) {
    for (F source : {F::Rgb24, F::Argb32, F::Gray8, F::Indexed8}) {
      const Image image = Textured(19, 11, source, 7);
      ImageMemoryDestStream sink;
      std::optional<F> chosen;
      bool ok = false;
      const char* name = nullptr;
      auto run = [&](ImageEncoder& e) {
        chosen = e.ChooseFormat(source);
        ok = e.Encode(image.Pixels(), source, 19, 11, image.Stride(), image.Palette());
      };
      switch (kind) {
        case Kind::Targa: { TargaEncoder e(&sink); run(e); name = "x.tga"; break; }
        case Kind::Pcx: { PcxEncoder e(&sink); run(e); break; }
        case Kind::Png: { PngEncoder e(&sink); run(e); break; }
        case Kind::Jpeg: { JpegEncoder e(&sink); run(e); break; }
      }
      ASSERT_TRUE(ok) << static_cast<int>(kind) << " " << static_cast<int>(source);
      auto written = image.Convert(*chosen, false);
      auto decoded = DecodeBytes(Written(sink), F::Argb32, name);
      ASSERT_TRUE(decoded) << static_cast<int>(kind) << " " << static_cast<int>(source);
      const Bytes expected = PackedRows(*written->Convert(F::Argb32, false));
      const Bytes actual = PackedRows(*decoded);
      if (kind == Kind::Jpeg) {
        int worst = 0;
        double total = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
          worst = std::max(worst, std::abs(expected[i] - actual[i]));
          total += std::abs(expected[i] - actual[i]);
        }
        // Noise is JPEG's worst case; the mean error stays small even so.
        EXPECT_LT(total / expected.size(), 40.0) << static_cast<int>(source);
      } else {
        EXPECT_EQ(actual, expected) << static_cast<int>(kind) << " " << static_cast<int>(source);
      }
    }
  }
}

TEST(Encoders, StopAtTheFirstFailedWrite) {
  const Image image = Textured(40, 30, F::Rgb24);
  for (uint32_t limit : {0u, 17u, 200u, 1000u}) {
    FailingStream a(limit), b(limit), c(limit), d(limit);
    TargaEncoder targa(&a);
    PcxEncoder pcx(&b);
    PngEncoder png(&c);
    JpegEncoder jpeg(&d);
    EXPECT_FALSE(targa.Encode(image.Pixels(), F::Rgb24, 40, 30, 120, nullptr)) << limit;
    EXPECT_FALSE(pcx.Encode(image.Pixels(), F::Rgb24, 40, 30, 120, nullptr)) << limit;
    EXPECT_FALSE(png.Encode(image.Pixels(), F::Rgb24, 40, 30, 120, nullptr)) << limit;
    EXPECT_FALSE(jpeg.Encode(image.Pixels(), F::Rgb24, 40, 30, 120, nullptr)) << limit;
  }
}

TEST(Png, WritesRgbaInFileOrder) {
  // One Argb32 pixel 0x80112233 is stored as R, G, B, A = 11 22 33 80 in the image data; decoded back it is the
  // same word.
  const uint8_t pixel[4] = {0x33, 0x22, 0x11, 0x80};
  ImageMemoryDestStream sink;
  PngEncoder encoder(&sink);
  ASSERT_TRUE(encoder.Encode(pixel, F::Argb32, 1, 1, 4, nullptr));
  const Bytes file = Written(sink);
  EXPECT_EQ(file[25], 6);  // IHDR colour type: RGB with alpha
  auto back = DecodeBytes(file, F::Argb32);
  ASSERT_TRUE(back);
  EXPECT_EQ(ArgbAt(*back, 0, 0), 0x80112233u);
}

TEST(MemoryStream, GrowsByDoublingAndKeepsContent) {
  ImageMemoryDestStream sink;
  Bytes expected;
  const uint32_t counts[] = {3, 1, 10, 0, 100, 7};
  uint32_t previous = 0;
  for (uint32_t n : counts) {
    Bytes chunk(n);
    for (uint32_t i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>(expected.size() + i);
    ASSERT_TRUE(sink.Write(chunk.data(), n));
    expected.insert(expected.end(), chunk.begin(), chunk.end());
    // Growth happens only when the bytes do not fit, to the larger of twice the capacity and the new size.
    if (sink.Capacity() != previous) {
      EXPECT_GT(sink.Size(), previous) << n;
      EXPECT_EQ(sink.Capacity(), std::max<uint32_t>(previous * 2, sink.Size())) << n;
    }
    EXPECT_LE(sink.Size(), sink.Capacity());
    previous = sink.Capacity();
  }
  EXPECT_EQ(Written(sink), expected);
}

TEST(Save, WritesTheFourFormatsAndRefusesTheOthers) {
  testing::TempDir dir("save");
  const Image image = Textured(9, 4, F::Argb32, 3);
  const struct {
    ImageFileFormat format;
    const char* name;
    bool ok;
  } cases[] = {
      {ImageFileFormat::Png, "a.png", true},   {ImageFileFormat::Targa, "a.tga", true},
      {ImageFileFormat::Pcx, "a.pcx", true},   {ImageFileFormat::Jpeg, "a.jpg", true},
      {ImageFileFormat::Bmp, "a.bmp", false},  {ImageFileFormat::Gif, "a.gif", false},
      {ImageFileFormat::Unknown, "a.x", false},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File(c.name);
    EXPECT_EQ(image.Save(path.c_str(), c.format), c.ok) << c.name;
    EXPECT_EQ(std::filesystem::exists(path), c.ok) << c.name;
    if (!c.ok) continue;
    uint64_t size = 0;
    ImageFileFormat detected = ImageFileFormat::Unknown;
    auto loaded = Image::Load(path.c_str(), F::Argb32, &size, &detected);
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(detected, c.format) << c.name;
    EXPECT_EQ(size, std::filesystem::file_size(path)) << c.name;
    if (c.format == ImageFileFormat::Png || c.format == ImageFileFormat::Targa) {
      EXPECT_EQ(PackedRows(*loaded), PackedRows(image)) << c.name;  // alpha kept
    }
  }
  EXPECT_FALSE(image.Save(dir.File("missing/dir/a.png").c_str(), ImageFileFormat::Png));
}

TEST(Export, AlphaOnlyWhenSomePixelIsBelow0xFC) {
  Image layer = Textured(8, 8, F::Argb32);
  for (uint32_t i = 0; i < 64; ++i) layer.Pixels()[4 * i + 3] = 0xFC;
  const struct {
    ImageFileFormat format;
    size_t depthOffset;  // where the file says how many channels or bits it has
  } formats[] = {{ImageFileFormat::Targa, 16}, {ImageFileFormat::Png, 25}};
  for (const auto& f : formats) {
    for (uint8_t alpha : {uint8_t(0xFC), uint8_t(0xFB)}) {
      layer.Pixels()[4 * 37 + 3] = alpha;
      ImageMemoryDestStream sink;
      ASSERT_TRUE(EncodeArgb32Export(&sink, f.format, layer.Pixels(), 8, 8, 32));
      const uint8_t expected = f.format == ImageFileFormat::Targa ? (alpha < 0xFC ? 32 : 24) : (alpha < 0xFC ? 6 : 2);
      EXPECT_EQ(sink.Data()[f.depthOffset], expected) << static_cast<int>(f.format) << " " << int(alpha);
    }
  }
  // JPEG and PCX never carry alpha and still succeed.
  for (ImageFileFormat format : {ImageFileFormat::Jpeg, ImageFileFormat::Pcx}) {
    ImageMemoryDestStream sink;
    EXPECT_TRUE(EncodeArgb32Export(&sink, format, layer.Pixels(), 8, 8, 32));
  }
  ImageMemoryDestStream sink;
  EXPECT_FALSE(EncodeArgb32Export(&sink, ImageFileFormat::Bmp, layer.Pixels(), 8, 8, 32));
}


// The names of the files in the folder that holds path.
std::vector<std::string> FilesBeside(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// An export that fails, whether its encoder refuses the picture, its writing stops part way or it runs out of memory,
// leaves the file it was to replace byte for byte as it was and no other file beside it.
TEST(Export, AFailedExportLeavesTheFileAsItWas) {
  testing::TempDir dir("export-fails");
  const std::string path = dir.File("layer.tga");
  const Bytes old = {'o', 'l', 'd', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  // A row of 65536 pixels: Targa's 16-bit sides cannot hold it, so its encoder refuses the picture.
  const std::vector<uint8_t> wide(65536 * 4, 0x80);
  const struct {
    const char* name;
    std::function<bool()> save;
  } cases[] = {
      {"the encoder refuses",
       [&] { return SaveArgb32Export(path.c_str(), ImageFileFormat::Targa, wide.data(), 65536, 1, 65536 * 4); }},
      {"the writing fails part way",
       [&] {
         return WriteFileWhole(path.c_str(), [](ImageDestStream* stream) {
           stream->Write("new bytes", 9);
           return false;
         });
       }},
      {"the encoder runs out of memory",
       [&] {
         bool returned = false;
         EXPECT_THROW(returned = WriteFileWhole(path.c_str(),
                                                [](ImageDestStream* stream) -> bool {
                                                  stream->Write("new bytes", 9);
                                                  throw std::bad_alloc();
                                                }),
                      std::bad_alloc);
         return returned;
       }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(testing::WriteFileBytes(path, old));
    EXPECT_FALSE(c.save()) << c.name;
    EXPECT_EQ(testing::ReadFileBytes(path), old) << c.name;
    EXPECT_EQ(FilesBeside(path), std::vector<std::string>{"layer.tga"}) << c.name;
  }
}

// A successful export replaces an existing file with exactly the encoder's bytes and leaves no other file.
TEST(Export, ASuccessfulExportReplacesTheFile) {
  testing::TempDir dir("export-replaces");
  const Image layer = Textured(8, 8, F::Argb32, 5);
  const struct {
    const char* name;
    ImageFileFormat format;
  } cases[] = {{"layer.png", ImageFileFormat::Png}, {"layer.tga", ImageFileFormat::Targa}};
  for (const auto& c : cases) {
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(testing::WriteFileBytes(path, Bytes(100000, 0x55)));  // longer than the picture
    ASSERT_TRUE(SaveArgb32Export(path.c_str(), c.format, layer.Pixels(), 8, 8, layer.Stride())) << c.name;
    ImageMemoryDestStream expected;
    ASSERT_TRUE(EncodeArgb32Export(&expected, c.format, layer.Pixels(), 8, 8, layer.Stride()));
    EXPECT_EQ(testing::ReadFileBytes(path), Written(expected)) << c.name;
    EXPECT_EQ(FilesBeside(path), std::vector<std::string>{c.name});
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace ombrel
