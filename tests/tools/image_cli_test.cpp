// The ombrel-image command: info output and refusals, convert to every output kind with the export rules,
// scaling on the way, and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "tools/image_cli.h"
#include "tests/image/image_test_support.h"

namespace ombrel {
namespace {

using testing::Bytes;
using testing::FixturePath;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// What one in-process run leaves behind. The tests look at code first and then at one of the two
// texts: out holds the description after a success, err the reason after a failure.
struct Result {
  int code;
  std::string out, err;
};

// Each call starts from a fresh Result, so no text carries over from one case to the next. The
// arguments begin with the subcommand; there is no program name in front.
Result RunTool(std::vector<std::string> args) {
  Result r;
  r.code = RunImageCommand(args, r.out, r.err);
  return r;
}

TEST(ImageCli, InfoDescribesOrRefuses) {
  testing::TempDir dir("cli-info");
  const std::string tiny = dir.File("tiny.bin");
  // Ten bytes of 'B' begin with "BB", not the "BM" of a bitmap, so the refusal must be the general
  // one for an unknown format.
  ASSERT_TRUE(WriteFileBytes(tiny, Bytes(10, 'B')));
  Bytes badBmp = ReadFileBytes(FixturePath("bmp24.bmp"));
  // Byte 28 is the low byte of the bit count in a BMP header. The signature stays intact, so the
  // file is still recognised as BMP and the refusal has to name that format.
  badBmp[28] = 2;  // 2 bits per pixel
  const std::string bmp2 = dir.File("bad.bmp");
  ASSERT_TRUE(WriteFileBytes(bmp2, badBmp));
  const Bytes jpeg = ReadFileBytes(FixturePath("jpeg_gray.jpg"));
  const std::string cutJpeg = dir.File("cut.jpg");  // the file ends inside its first marker segment
  // The first 20 bytes keep the JPEG signature, which is why the message expected below names JPEG
  // instead of an unknown format.
  ASSERT_TRUE(WriteFileBytes(cutJpeg, Bytes(jpeg.begin(), jpeg.begin() + 20)));
  const struct {
    std::string path;
    // 2 stands for a file that was read but refused, 1 for one that could not be opened.
    int code;
    const char* text;  // expected in out (code 0) or err
  } cases[] = {
      {FixturePath("gif_transparent.gif"), 0, "format: GIF\nsize: 13 x 7\npixel formats: Indexed8 Argb32\n"},
      {FixturePath("jpeg_gray.jpg"), 0, "format: JPEG\nsize: 61 x 37\npixel formats: Gray8\n"},
      {FixturePath("tga_raw.tga"), 0, "format: Targa\nsize: 13 x 7\npixel formats: Argb32\n"},
      {tiny, 2, "not a picture format this program reads"},
      {bmp2, 2, "refused BMP file"},
      {FixturePath("jpeg_cmyk.jpg"), 0, "format: JPEG\nsize: 61 x 37\npixel formats: Rgb24 Argb32\n"},
      {cutJpeg, 2, "refused JPEG file"},
      {dir.File("missing.png"), 1, "cannot open"},
  };
  for (const auto& c : cases) {
    const Result r = RunTool({"info", c.path});
    EXPECT_EQ(r.code, c.code) << c.path << r.err;
    // A description must match to the last character, line ends included. For a failure a fragment
    // is enough, so the text around it, such as a path, may vary.
    if (c.code == 0) {
      EXPECT_EQ(r.out, c.text) << c.path;
    } else {
      EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
  }
}

// One source goes through every extension and is loaded back, so the written file is judged by its
// contents. "a.TGA" shows that the case of the extension does not matter.
TEST(ImageCli, ConvertWritesEveryKindByExtension) {
  testing::TempDir dir("cli-convert");
  const std::string source = FixturePath("png_rgba8.png");  // 13 x 7 with alpha
  // The reference for all later comparisons, in Argb32 because that is also the layout of a .raw
  // file.
  auto original = Image::Load(source.c_str(), ImageFormat::Argb32);
  ASSERT_TRUE(original);
  const struct {
    const char* name;
    ImageFileFormat detected;
    bool keepsAlpha;
  } cases[] = {
      {"a.png", ImageFileFormat::Png, true},   {"a.TGA", ImageFileFormat::Targa, true},
      {"a.pcx", ImageFileFormat::Pcx, false},  {"a.jpg", ImageFileFormat::Jpeg, false},
      {"a.jpeg", ImageFileFormat::Jpeg, false},
  };
  for (const auto& c : cases) {
    const std::string out = dir.File(c.name);
    const Result r = RunTool({"convert", source, out});
    // An assertion, since loading the output makes sense only after a successful conversion.
    ASSERT_EQ(r.code, 0) << c.name << r.err;
    ImageFileFormat detected = ImageFileFormat::Unknown;
    auto back = Image::Load(out.c_str(), ImageFormat::Argb32, nullptr, &detected);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(detected, c.detected) << c.name;
    if (c.keepsAlpha) {
      // PNG and Targa must give back every pixel unchanged, alpha included.
      EXPECT_EQ(testing::PackedRows(*back), testing::PackedRows(*original)) << c.name;
    } else {
      // Pixel (12, 6) is the last one of a 13 x 7 picture. Only its alpha is compared, as JPEG
      // does not keep colours exactly.
      EXPECT_EQ(testing::ArgbAt(*back, 12, 6) >> 24, 0xFFu) << c.name;
    }
  }
  // .raw: width x height little-endian words, rows top first: exactly the Argb32 bytes.
  const std::string raw = dir.File("a.raw");
  ASSERT_EQ(RunTool({"convert", source, raw}).code, 0);
  EXPECT_EQ(ReadFileBytes(raw), testing::PackedRows(*original));
  // --size scales smoothly, as import does.
  ASSERT_EQ(RunTool({"convert", source, raw, "--size", "26x3"}).code, 0);
  // 26 x 3 enlarges the width and reduces the height in one call. The result is 26 * 3 * 4 = 312
  // bytes against 13 * 7 * 4 = 364 before, so equality also proves that the longer file of the
  // same name was replaced.
  EXPECT_EQ(ReadFileBytes(raw), testing::PackedRows(*original->Scale(26, 3, true)));
  // An opaque picture gives a file without alpha (24-bit Targa).
  const std::string opaque = dir.File("o.tga");
  ASSERT_EQ(RunTool({"convert", FixturePath("png_rgb8.png"), opaque}).code, 0);
  // Byte 16 of a Targa header is the number of bits per pixel.
  EXPECT_EQ(ReadFileBytes(opaque)[16], 24);
}

// Separates the codes: 2 for a bad command line or a refused picture, 1 for a file that cannot be
// read or written, 0 for success and for --help.
TEST(ImageCli, ExitCodes) {
  testing::TempDir dir("cli-codes");
  const std::string good = FixturePath("bmp24.bmp");
  const std::string tiny = dir.File("tiny.bin");
  ASSERT_TRUE(WriteFileBytes(tiny, Bytes(10, 0)));
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"info"}, 2},
      {{"convert", good}, 2},
      {{"convert", good, dir.File("x.bmp")}, 2},                       // no encoder for BMP
      {{"convert", good, dir.File("x.png"), "--size", "0x5"}, 2},       // bad size
      {{"convert", good, dir.File("x.png"), "--size", "32769x1"}, 2},
      {{"convert", good, dir.File("x.png"), "--size"}, 2},
      {{"convert", tiny, dir.File("x.png")}, 2},                         // refused input
      {{"convert", dir.File("missing.bmp"), dir.File("x.png")}, 1},      // cannot read
      {{"convert", good, dir.File("no/such/dir/x.png")}, 1},             // cannot write
      {{"convert", good, dir.File("x.png"), "--size", "4x4"}, 0},
      {{"--help"}, 0},
  };
  for (const auto& c : cases) {
    const Result r = RunTool(c.args);
    std::string joined;
    // Only for the failure message, so that a failing case can be told by its arguments.
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.code, c.code) << joined << r.err;
  }
  // The refused BMP output must not leave a file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.bmp")));
}

}  // namespace
}  // namespace ombrel
