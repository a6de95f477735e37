// Import records as text: their pictures written by ombrel-render --info --pictures, read back by ombrel-recipe,
// byte for byte over generated documents; pictures of other sizes; the faults a picture line can have.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/registry.h"
#include "image/image.h"
#include "ops/operation_ids.h"
#include "recipe/text.h"
#include "support/layer_fixtures.h"
#include "tools/recipe_cli.h"
#include "tools/render_cli.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
// The operation id as the single byte that starts a record, so it can be compared with document
// bytes directly.
constexpr uint8_t kImport = Id(OperationId::Import);

// Every test gets a new fixture object and with it a folder named by the clock. Compile leaves its
// exit code and messages in code, out and err, where they describe the latest run only.
struct RecipePictures : ::testing::Test {
  fs::path dir = fs::temp_directory_path() /
                 ("ombrel-recipe-pictures-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the path is handed to a tool.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return (dir / name).string();
  }
  std::string WriteText(const std::string& name, const std::string& text) {
    // Goes through the binary writer, so line ends reach the tool exactly as given.
    return Write(name, Bytes(text.begin(), text.end()));
  }
  static Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // ombrel-recipe TEXT -o DOC; returns the document's bytes (empty on failure, with err set).
  Bytes Compile(const std::string& text) {
    out.clear();
    err.clear();
    const std::string doc = (dir / "compiled.vex").string();
    // All calls share one output name. Without this removal a document from an earlier call would
    // still be there after a failure, and the tests that expect no file would fail.
    fs::remove(doc);
    code = RunRecipeTool({text, "-o", doc}, &out, &err);
    return code == 0 ? ReadAll(doc) : Bytes{};
  }
  std::string out, err;
  int code = 0;
};

// A linear congruential generator that wraps at 32 bits. The lowest 8 bits are dropped because
// they repeat soonest, which leaves values below 2^24. The state advances through the reference,
// so one seed always gives the same document.
uint32_t Next(uint32_t& s) { return (s = s * 1664525u + 1013904223u) >> 8; }

// A valid document of 1 to 8 records with every parameter in range; about a third of the records are Imports whose
// pictures are noise, some opaque and some with every alpha value.
Bytes RandomDocument(uint32_t seed) {
  uint32_t s = seed;
  Bytes records;
  for (uint32_t n = 1 + Next(s) % 8; n > 0; --n) {
    // The second branch may draw Import too, so the share of Imports is slightly above a third.
    const uint32_t id = Next(s) % 3 == 0 ? kImport : 1 + Next(s) % kOperationCount;
    const OperationDescriptor* d = FindOperation(id);
    std::vector<int32_t> values;
    for (int32_t i = 0; i < d->parameterCount; ++i) {
      const ParameterDescriptor& p = d->parameters[i];
      const int32_t count = static_cast<int32_t>(ChoicesOf(p.type).count);
      if (p.type == ParameterType::Integer) {
        // The + 1 makes both ends reachable: a range of -100 to 100 has 201 values, and a
        // remainder of 200 gives 100.
        values.push_back(p.min + static_cast<int32_t>(Next(s) % static_cast<uint32_t>(p.max - p.min + 1)));
      } else {
        // A parameter with selections stores the index of one. With no selections to draw from it
        // keeps its default, which also avoids a remainder by zero.
        values.push_back(count ? static_cast<int32_t>(Next(s) % count) : p.defaultValue);
      }
    }
    records.push_back(static_cast<uint8_t>(id));
    // Layers are stored from 0, while the text counts them from 1.
    records.push_back(static_cast<uint8_t>(Next(s) % kLayerCount));
    Bytes parameters = testing::EncodeParameters(id, values);
    if (id == kImport) {
      const bool opaque = Next(s) % 2 == 0;
      for (uint32_t i = 0; i < kLayerBytes; ++i) {
        // Replaces the encoded picture by noise. Byte 3 of each little-endian pixel is its alpha,
        // fixed at 255 for an opaque picture.
        parameters[i] = (opaque && i % 4 == 3) ? 0xFF : static_cast<uint8_t>(Next(s));
      }
    }
    records.insert(records.end(), parameters.begin(), parameters.end());
  }
  return DocumentBytes(records);
}

TEST_F(RecipePictures, GeneratedDocumentsRoundTripThroughTextWithTheirPictures) {
  int imports = 0;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Bytes document = RandomDocument(seed);
    // Walks the records: the first starts after the 5-byte header, and each is an id, a layer and
    // its parameters. The + 1 keeps the closing byte from being taken for an id.
    for (size_t p = 5; p + 1 < document.size(); p += 2 + ParametersWidth(document[p])) imports += document[p] == kImport;
    const std::string doc = Write("random.vex", document);
    // One folder for each seed, used by both descriptions of that seed. The paths are part of the
    // text, so another folder for the second run would make the two texts differ.
    const std::string pictures = (dir / ("pictures" + std::to_string(seed))).string();

    // document -> text -> document
    std::string text, e;
    ASSERT_EQ(RunRender({doc, "--info", "--pictures", pictures}, &text, &e), 0) << e;
    const std::string textPath = WriteText("random.txt", text);
    const Bytes compiled = Compile(textPath);
    ASSERT_EQ(code, 0) << err;
    ASSERT_EQ(compiled, document);

    // text -> document -> text -> document: the second description is the first, and compiles to the same bytes.
    const std::string again = Write("again.vex", compiled);
    std::string text2;
    ASSERT_EQ(RunRender({again, "--info", "--pictures", pictures}, &text2, &e), 0) << e;
    EXPECT_EQ(text2, text);
    EXPECT_EQ(Compile(WriteText("again.txt", text2)), document) << err;
  }
  // Guards the test itself: without enough Imports the loop could pass while hardly touching a
  // picture.
  EXPECT_GE(imports, 8);
}

TEST_F(RecipePictures, OtherSizesAreStretchedSmoothlyToTheLayer) {
  // 512 x 256: every horizontal pair of pixels is alike, so the halving average gives exactly that colour.
  Image wide(512, 256, ImageFormat::Argb32);
  uint32_t* pixels = reinterpret_cast<uint32_t*>(wide.Pixels());
  for (uint32_t y = 0; y < 256; ++y) {
    // Halving x gives both pixels of a pair the same value and keeps it within one byte, as 511 /
    // 2 = 255. For x = 6 or 7 and y = 5 the red is 3, the green 5 and the blue 3 ^ 5 = 6, so the
    // word is 0x80030506.
    for (uint32_t x = 0; x < 512; ++x) pixels[y * 512 + x] = 0x80000000u | (x / 2) << 16 | y << 8 | ((x / 2) ^ y);
  }
  // PNG is lossless, so any difference found later comes from the scaling or the compiling.
  ASSERT_TRUE(wide.Save((dir / "wide.png").string().c_str(), ImageFileFormat::Png));
  // 40 x 40 of one colour stays that colour when enlarged.
  Image small(40, 40, ImageFormat::Argb32);
  for (uint32_t i = 0; i < 1600; ++i) reinterpret_cast<uint32_t*>(small.Pixels())[i] = 0x7F102030u;
  ASSERT_TRUE(small.Save((dir / "small.png").string().c_str(), ImageFileFormat::Png));

  const Bytes document =
      Compile(WriteText("sizes.txt", "\"Import\" layer 2; Picture = wide.png\n\"Import\" layer 3; Image = small.png\n"));
  ASSERT_EQ(code, 0) << err;
  // A header of 5 bytes, two records of id, layer and picture, and one closing byte.
  ASSERT_EQ(document.size(), 5 + 2 * (2 + kLayerBytes) + 1);
  EXPECT_EQ(document[5], kImport);
  // "layer 2" in the text is stored as 1.
  EXPECT_EQ(document[6], 1);
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 256; ++x) {
      uint32_t word;
      // Copied instead of read through a pointer, because pixels that start at byte 7 are not
      // aligned to 4 bytes.
      std::memcpy(&word, document.data() + 7 + 4 * (y * 256 + x), 4);
      ASSERT_EQ(word, 0x80000000u | x << 16 | y << 8 | (x ^ y)) << x << ", " << y;
      // The second picture begins after the first one and the 2 bytes of its own record's id and
      // layer.
      std::memcpy(&word, document.data() + 7 + kLayerBytes + 2 + 4 * (y * 256 + x), 4);
      ASSERT_EQ(word, 0x7F102030u) << x << ", " << y;
    }
  }
}

TEST_F(RecipePictures, PathsQuotedOrBesideTheTextAndTheirFaults) {
  Image picture(256, 256, ImageFormat::Argb32);
  testing::FillTextured(reinterpret_cast<uint32_t*>(picture.Pixels()), 256, 256, 7);
  // The folder name holds a ';', which separates parameters, and a '#', which starts a comment.
  fs::create_directories(dir / "a;b #c");
  ASSERT_TRUE(picture.Save((dir / "a;b #c" / "p.png").string().c_str(), ImageFileFormat::Png));
  // Import on layer 5, whose stored index is 4.
  Bytes expected = {kImport, 4};
  expected.insert(expected.end(), picture.Pixels(), picture.Pixels() + kLayerBytes);
  expected = DocumentBytes(expected);
  // A quoted path keeps its ';' and '#'; a relative one is found beside the text, "#1" names the parameter too.
  EXPECT_EQ(Compile(WriteText("q.txt", "\"Import\" layer 5; Picture = \"a;b #c/p.png\"  # comment\n")), expected)
      << err;
  fs::create_directories(dir / "sub");
  // Unquoted, the path ends at "../a" and the rest is no longer part of it, so nothing may be
  // compiled.
  EXPECT_EQ(Compile(WriteText("sub/r.txt", "\"Import\" layer 5; #1 = ../a;b #c/p.png\n")), Bytes{}) << "cut at ';'";
  // The "../" leads out of sub, the folder of the text, so the path is not taken from the working
  // directory.
  EXPECT_EQ(Compile(WriteText("sub/r.txt", "\"Import\" layer 5; #1 = \"../a;b #c/p.png\"\n")), expected) << err;

  // ombrel-render --info quotes such a folder where it writes the pictures.
  std::string text, e;
  ASSERT_EQ(RunRender({Write("q.vex", expected), "--info", "--pictures", (dir / "x;y").string()}, &text, &e), 0) << e;
  // The picture is named after the offset of its record, here 5, the first byte after the header.
  EXPECT_NE(text.find("; Picture = \"" + (dir / "x;y").string() + "/offset5.png\"\n"), std::string::npos) << text;
  EXPECT_EQ(Compile(WriteText("x.txt", text)), expected) << err;

  // The extension is right but the contents are not, which separates a refused picture (code 2)
  // from a missing one (code 1).
  WriteText("junk.png", "not a picture");
  struct Case {
    const char* text;
    int code;
    const char* error;
  };
  // In the first case a valid line comes before the bad one, so the message must count lines and
  // the good record must not be written. In the last, Picture and Image name the same parameter,
  // which makes the second a repetition.
  const Case cases[] = {
      {"\"Flip X\" layer 1\n\"Import\" layer 1; Picture = missing.png", 1,
       "line 2: cannot open the picture \"missing.png\""},
      {"\"Import\" layer 1; Picture = junk.png", 2,
       "line 1: the picture \"junk.png\" is not a supported and/or valid picture file"},
      {"\"Import\" layer 1", 2, "line 1: \"Import\" needs its picture: Picture = FILE.png"},
      {"\"Import\" layer 1; Picture =", 2, "line 1: no picture file given"},
      {"\"Import\" layer 1; Picture = \"p.png", 2, "line 1: the picture path has no closing double quote"},
      {"\"Import\" layer 1; Picture = \"a;b #c/p.png\"; Image = junk.png", 2,
       "line 1: parameter \"Image\" is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(Compile(WriteText("bad.txt", c.text)).empty());
    EXPECT_EQ(code, c.code);
    // The command puts the name of the text file in front of the line number.
    EXPECT_NE(err.find("bad.txt: " + std::string(c.error)), std::string::npos) << err;
    // Compile removed any earlier document, so a file found here could only come from this failed
    // run.
    EXPECT_FALSE(fs::exists(dir / "compiled.vex"));
  }
}

}  // namespace
}  // namespace ombrel
