// Recipe text: the lines it accepts and the bytes they give, its errors with their line numbers, the ombrel-recipe
// command, and the round trip through ombrel-render --info.
#include "recipe/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/registry.h"
#include "ops/operation_ids.h"
#include "support/layer_fixtures.h"
#include "tools/recipe_cli.h"
#include "tools/render_cli.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A name of its own under the temporary folder, so suites of two builds running at once do not meet.
fs::path TempPath(const std::string& name) {
  // The steady clock gives a new count as time passes. The path is only composed here; creating
  // and removing it is left to the caller.
  return fs::temp_directory_path() /
         (name + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// Compares the compiled bytes record by record. A record is the operation id, the layer counted
// from 0, then the parameters in the order of the operation and not in that of the text.
TEST(RecipeText, CompilesLinesToRecords) {
  struct Case {
    const char* text;
    Bytes records;
  };
  // In the Noise line Turbulence is written first but Amount is stored first: 40000 is 0x9C40 and
  // becomes 40 9C 00 00, then -100 becomes 9C FF FF FF. The records stand alone here, without the
  // header and closing byte of a document.
  const Case cases[] = {
      // Defaults fill what is not given; the --info prefix is optional.
      {"\"Sineplasma\" layer 1", {2, 0, 3, 2, 0, 2, 0}},
      {"offset 5: id 2 \"Sineplasma\" layer 1; Apply to = Red/Green/Blue; X Period = 2; X Offset = 0; "
       "Y Period = 2; Y Offset = 0",
       {2, 0, 3, 2, 0, 2, 0}},
      {"\"Sineplasma\" layer 2; Y Offset = 255; X Period = 7; Apply to = Alpha", {2, 1, 4, 7, 0, 2, 255}},
      // Labels and names in any case, selections by index, stray ';' and spaces.
      {"\"subplasma\"   LAYER 3 ; apply to = green ;", {3, 2, 1, 5}},
      {"\"Subplasma\" layer 3; Apply to = 4; Block Size = 7", {3, 2, 4, 7}},
      // Comments, blank lines, CRLF endings, a byte order mark; several records in order.
      {"\xEF\xBB\xBF# a wall\n\n\"Flip X\" layer 2   # mirrored\r\n  \t\n\"Flip Y\" layer 6\r\n", {6, 1, 7, 5}},
      // The degree sign in UTF-8 or as the stored byte; an id without a name.
      {"\"Rotate 90\xC2\xB0 CW\" layer 6\n\"Rotate 180\xF8\" layer 1\nid 9 layer 2", {8, 5, 10, 0, 9, 1}},
      // Signed 4-byte integers, little-endian.
      {"\"Noise\" layer 6; Turbulence = -100; Amount = 40000", {31, 5, 0x40, 0x9C, 0, 0, 0x9C, 0xFF, 0xFF, 0xFF}},
      {"\"Mandelbrot Fractal\" layer 1; Zoom = 300",
       {53, 0, 3, 0x2C, 1, 0, 0, 0x58, 0x9E, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"\"Hue/Saturation\" layer 4; Edit = Magentas; Hue = -30; Lightness = 0",
       {23, 3, 0xE2, 0xFF, 0xFF, 0xFF, 100, 0, 6}},
      // Constants take no bytes and may be written with their value; "#N" names a parameter by position.
      {"\"Radial Blur\" layer 1; Radius = 3; #2 = 0", {19, 0, 3}},
      {"\"Blur\" layer 1; Radius = 1\n\"Tile Vertical\" layer 1; Direction = 1; #1 = 4", {16, 0, 50, 0, 4, 0}},
      // Layers as labels or as stored indexes (index 4 is "Layer 5"); Copy Channel with all its selections.
      {"\"Copy\" layer 3; Destination = Layer 5\n\"Copy\" layer 3; Destination = 4", {36, 2, 4, 36, 2, 4}},
      {"\"Copy Channel\" layer 1; Dest Layer = Layer 6; Source Channel = Blue; Dest Channel = Alpha",
       {47, 0, 5, 2, 3}},
      {"\"Exchange Channels\" layer 1; Red = Blue; Blue = Red", {25, 0, 2, 1, 0}},
      {"\"Phong\" layer 1; Red = 200; Source Channel = Alpha", {29, 0, 3, 200, 128, 128, 128, 128, 32}},
      {"# nothing but a comment\n\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes records;
    std::string error;
    // An assertion, so a failed compile reports its own error instead of a mismatch of bytes.
    ASSERT_TRUE(CompileRecipeText(c.text, &records, &error)) << error;
    EXPECT_EQ(records, c.records);
    // Whatever compiles is a valid document that loads unchanged (nothing clamped).
    Bytes check = records;
    // Validation may change the bytes it is given, so it works on a copy. The comparison after it
    // shows whether a value had to be clamped.
    EXPECT_TRUE(ValidateRecipe(check.data(), static_cast<uint32_t>(check.size()), kLayerCount));
    EXPECT_EQ(check, records);
  }
}

TEST(RecipeText, ReportsErrorsWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The out-of-range cases sit just past a limit, such as 0 and 8 for 1 to 7 or -101 for -100 to
  // 100. A number too large for an integer, such as 99999999999, is a bad value instead.
  const Case cases[] = {
      {"\"Flip X\" layer 1\n\n\"Foo\" layer 1", "line 3: unknown operation \"Foo\""},
      {"Sineplasma layer 1", "line 1: expected an operation name in double quotes"},
      {"\"Sineplasma layer 1", "line 1: the operation name has no closing double quote"},
      {"id 99 layer 1", "line 1: unknown operation id 99"},
      {"id 0 layer 1", "line 1: unknown operation id 0"},
      {"id 3 \"Sineplasma\" layer 1", "line 1: id 3 is \"Subplasma\", not \"Sineplasma\""},
      {"offset x: \"Flip X\" layer 1", "line 1: expected \"offset N:\""},
      {"# fine\n\"Import\" layer 1", "line 2: \"Import\" cannot be written as text"},
      {"\"Flip X\"", "line 1: expected \"layer N\" (1 to 6)"},
      {"\"Flip X\" layer 7", "line 1: bad layer \"7\""},
      {"\"Flip X\" layer 0", "line 1: bad layer \"0\""},
      {"\"Flip X\" layer one", "line 1: bad layer \"one\""},
      {"\"Flip X\" layer 1 twice", "line 1: unexpected \"twice\" after the layer"},
      {"\"Flip X\" layer 1; Angle = 3", "line 1: unknown parameter \"Angle\" of \"Flip X\" (it has no parameters)"},
      {"\"Sineplasma\" layer 1; Colour = Red", "line 1: unknown parameter \"Colour\" of \"Sineplasma\" (its parameters:"},
      {"\"Radial Blur\" layer 1; #3 = 0", "line 1: unknown parameter \"#3\""},
      {"\"Sineplasma\" layer 1; X Period", "line 1: expected \"Parameter = value\", not \"X Period\""},
      {"\"Sineplasma\" layer 1; X Period = 2; x period = 3", "line 1: parameter \"x period\" is given twice"},
      {"\"Sineplasma\" layer 1; X Period = 8", "line 1: value out of range in X Period = 8 (1 to 7)"},
      {"\"Sineplasma\" layer 1; X Period = 0", "line 1: value out of range in X Period = 0 (1 to 7)"},
      {"\"Twirl\" layer 1; Amplitude = -101", "line 1: value out of range in Amplitude = -101 (-100 to 100)"},
      {"\"Noise\" layer 1; Amount = 99999999999", "line 1: bad value in Amount = 99999999999"},
      {"\"Sineplasma\" layer 1; X Period = 2.5", "line 1: bad value in X Period = 2.5 (a whole number from 1 to 7)"},
      {"\"Sineplasma\" layer 1; X Period =", "line 1: bad value in X Period = "},
      {"\"Sineplasma\" layer 1; Apply to = Purple", "line 1: bad value in Apply to = Purple (Red, Green, Blue,"},
      {"\"Sineplasma\" layer 1; Apply to = 5", "line 1: value out of range in Apply to = 5"},
      {"\"Exchange Channels\" layer 1; Red = Alpha", "line 1: bad value in Red = Alpha"},
      {"\"Copy\" layer 1; Destination = Layer 7", "line 1: bad value in Destination = Layer 7"},
      {"\"Copy\" layer 1; Destination = 6", "line 1: value out of range in Destination = 6"},
      {"\"Blur\" layer 1; Radius = 2", "line 1: Radius of \"Blur\" is fixed at 1, not \"2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes records;
    std::string error;
    EXPECT_FALSE(CompileRecipeText(c.text, &records, &error));
    // Searching backwards from position 0 can only match at the start, so this tests a prefix. An
    // expected text may therefore stop early, as "(its parameters:" does before the list.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// Import lines go through the picture reader: it sees the path as written (unquoted), its bytes land in the record,
// and its refusal is reported with the line.
TEST(RecipeText, ImportLinesReadTheirPictureThroughTheReader) {
  // Collects the paths in the order in which the reader is called, which must be that of the
  // Import lines.
  std::vector<std::string> asked;
  const PictureReader reader = [&asked](const std::string& path, uint8_t* pixels, std::string* error) {
    asked.push_back(path);
    if (path == "refused.png") {
      *error = "no such picture";
      return false;
    }
    // The pattern depends on the length of the path, so the bytes of the two pictures differ and a
    // swap would show.
    for (uint32_t i = 0; i < kLayerBytes; ++i) pixels[i] = static_cast<uint8_t>(i * 7 + path.size());
    return true;
  };
  Bytes records;
  std::string error;
  // The first path is unquoted and loses the spaces around it but keeps the one inside. The second
  // is quoted and keeps its outer spaces, ';' and '#'.
  ASSERT_TRUE(CompileRecipeText("\"Flip X\" layer 1\noffset 7: id 52 \"Import\" layer 3; Picture = a b.png\n"
                                "\"import\" layer 6; image = \" c;#d.png \"\n",
                                &records, &error, reader))
      << error;
  EXPECT_EQ(asked, (std::vector<std::string>{"a b.png", " c;#d.png "}));
  // Flip X takes 2 bytes; each Import takes its id, its layer and a full picture.
  ASSERT_EQ(records.size(), 2 + 2 * (2 + kLayerBytes));
  EXPECT_EQ(Bytes(records.begin(), records.begin() + 4), Bytes({6, 0, 52, 2}));
  // The first picture starts at byte 4, after Flip X and its own id and layer. "a b.png" has 7
  // characters, so byte 1000 is 7007 modulo 256, which is 95.
  EXPECT_EQ(records[4 + 1000], static_cast<uint8_t>(1000 * 7 + 7));
  EXPECT_EQ(Bytes(records.begin() + 4 + kLayerBytes, records.begin() + 6 + kLayerBytes), Bytes({52, 5}));
  // The last byte belongs to the second picture, whose path " c;#d.png " counts 10 characters with
  // both spaces.
  EXPECT_EQ(records.back(), static_cast<uint8_t>((kLayerBytes - 1) * 7 + 10));

  records.clear();
  EXPECT_FALSE(CompileRecipeText("\n\"Import\" layer 1; Picture = refused.png", &records, &error, reader));
  // The reader gives only the reason; the compiler adds the line, 2 because of the empty line in
  // front.
  EXPECT_EQ(error, "line 2: no such picture");
  // Without a reader an Import line is refused, as before.
  EXPECT_FALSE(CompileRecipeText("\"Import\" layer 1; Picture = a.png", &records, &error));
  EXPECT_EQ(error.rfind("line 1: \"Import\" cannot be written as text", 0), 0u) << error;
}

// Damaged text never slips through: every mutation of a valid recipe either compiles to records that validate
// without clamping, or fails with a line number inside the text.
TEST(RecipeText, MutatedTextCompilesToValidRecordsOrFailsWithItsLine) {
  // Covers the parts of the grammar a mutation can break: the offset prefix, ids, quoted names,
  // labels with a slash, negative numbers, a comment, a UTF-8 degree sign, a constant and a layer
  // label.
  const std::string base =
      "offset 5: id 2 \"Sineplasma\" layer 1; Apply to = Red/Green/Blue; X Period = 2; Y Offset = 30\n"
      "\"Noise\" layer 6; Amount = 40000; Turbulence = -100  # specks\n"
      "\"Rotate 90\xC2\xB0 CW\" layer 2\n"
      "\"Mandelbrot Fractal\" layer 3; Position X = -100000; Zoom = 10000\n"
      "\"Radial Blur\" layer 1; Radius = 3; #2 = 0\n"
      "\"Copy Channel\" layer 4; Dest Layer = Layer 6; Dest Channel = Alpha\n";
  // Mostly characters with a meaning in the grammar, so that edits hit structure more often than
  // plain letters would. The bytes of the degree sign appear singly, which can leave broken UTF-8.
  const std::string alphabet = "\"#;=:- 0123456789\n\xC2\xB0\xF8Layer";
  // A fixed seed makes every run try the same 3000 texts, so a failure can be repeated.
  uint32_t s = 12345;
  auto next = [&s]() { return (s = s * 1664525u + 1013904223u) >> 8; };
  int compiled = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::string text = base;
    for (uint32_t edits = 1 + next() % 3; edits > 0; --edits) {
      const size_t at = next() % text.size();
      switch (next() % 3) {
        // Removes 1 to 4 characters, fewer where the text ends sooner.
        case 0: text.erase(at, 1 + next() % 4); break;
        case 1: text.insert(at, 1, alphabet[next() % alphabet.size()]); break;
        default: text[at] = alphabet[next() % alphabet.size()]; break;
      }
      // Keeps the remainder by text.size() in the next edit from dividing by zero.
      if (text.empty()) text = "\n";
    }
    SCOPED_TRACE(text);
    Bytes records;
    std::string error;
    if (CompileRecipeText(text, &records, &error)) {
      ++compiled;
      Bytes check = records;
      ASSERT_TRUE(ValidateRecipe(check.data(), static_cast<uint32_t>(check.size()), kLayerCount));
      ASSERT_EQ(check, records);
    } else {
      // One more than the number of newlines, as a last line without a line end can be the faulty
      // one.
      const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
      int line = 0;
      ASSERT_EQ(std::sscanf(error.c_str(), "line %d: ", &line), 1) << error;
      ASSERT_GE(line, 1);
      ASSERT_LE(line, lines);
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(compiled, 100);
  EXPECT_LT(compiled, 2900);
}

// Every operation but Import, with values spread over each parameter's range and every selection label, written as
// a document, described by ombrel-render --info and compiled back.
TEST(RecipeText, RenderInfoCompilesToTheSameBytes) {
  Bytes records;
  for (uint32_t id = 1; id <= kOperationCount; ++id) {
    const OperationDescriptor* d = FindOperation(id);
    if (id == Id(OperationId::Import)) continue;  // its picture has no text form
    // Three variants suffice for integers: pick grows by one with each, so every integer parameter
    // takes all three of its values below.
    for (uint32_t variant = 0; variant < 3; ++variant) {
      std::vector<int32_t> values;
      for (int32_t i = 0; i < d->parameterCount; ++i) {
        const ParameterDescriptor& p = d->parameters[i];
        const uint32_t pick = id + variant + static_cast<uint32_t>(i);
        const int32_t count = static_cast<int32_t>(ChoicesOf(p.type).count);
        if (p.type == ParameterType::Integer) {
          // Both limits and a point a third of the way up. For -100 to 100 that is -100 + 200 / 3
          // = -34, a negative value that is not a limit.
          const int32_t choices[] = {p.min, p.max, p.min + (p.max - p.min) / 3};
          values.push_back(choices[pick % 3]);
        } else if (count) {
          // From one variant to the next the sum grows by 6, so among five selections the index
          // moves on by one: for id 2 and the first parameter it is 10, 16 and 22, giving 0, 1 and
          // 2.
          values.push_back(static_cast<int32_t>((pick * 5 + variant) % count));
        } else {
          // A parameter that is neither an integer nor a selection has one fixed value.
          values.push_back(p.defaultValue);
        }
      }
      records.push_back(static_cast<uint8_t>(id));
      // Moves the layer with the variant, so an operation is not tied to one layer.
      records.push_back(static_cast<uint8_t>((id + variant) % kLayerCount));
      const Bytes parameters = testing::EncodeParameters(id, values);
      records.insert(records.end(), parameters.begin(), parameters.end());
    }
  }
  const fs::path path = TempPath("ombrel-recipe-roundtrip");
  const Bytes file = DocumentBytes(records);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  std::string info, err;
  ASSERT_EQ(RunRender({path.string(), "--info"}, &info, &err), 0) << err;
  // Removed before the remaining checks, so a failure in them leaves no file behind.
  fs::remove(path);
  // One line for each record: three for every operation except Import.
  EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 3 * (kOperationCount - 1));

  Bytes compiled;
  std::string error;
  // No picture reader is passed, which works only because the loop left Import out.
  ASSERT_TRUE(CompileRecipeText(info, &compiled, &error)) << error;
  EXPECT_EQ(compiled, records);
}

// Runs the command on files in a folder of its own. The path is fixed when the fixture is built,
// so SetUp, TearDown and Write all mean the same folder, and out and err belong to the latest Run.
struct RecipeTool : ::testing::Test {
  fs::path dir = TempPath("ombrel-recipe-tool-test");
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text) {
    // Binary, so the line ends are not translated and the temporary stream is closed before the
    // path is used.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  int Run(const std::vector<std::string>& args) {
    // Emptied first, so that the check for a single error line counts this run alone.
    out.clear();
    err.clear();
    return RunRecipeTool(args, &out, &err);
  }
  std::string out, err;
};

TEST_F(RecipeTool, WritesTheDocument) {
  const std::string text = Write("a.txt", "# two records\n\"Sineplasma\" layer 1\n\"Copy\" layer 1; Destination = Layer 2\n");
  const std::string doc = (dir / "a.vex").string();
  ASSERT_EQ(Run({text, "-o", doc}), 0) << err;
  std::ifstream in(doc, std::ios::binary);
  const Bytes written{std::istreambuf_iterator<char>(in), {}};
  // The header "vex02", the Sineplasma record with its defaults, Copy on layer 1 with Layer 2
  // stored as index 1, and the closing zero.
  EXPECT_EQ(written, Bytes({'v', 'e', 'x', '0', '2', 2, 0, 3, 2, 0, 2, 0, 36, 0, 1, 0}));
}

TEST_F(RecipeTool, FailuresAndTheirExitCodes) {
  const std::string good = Write("good.txt", "\"Flip X\" layer 1\n");
  // The first line is valid, so the case also shows that one good record does not lead to a
  // partial document.
  const std::string bad = Write("bad.txt", "\"Flip X\" layer 1\n\"Flip Z\" layer 1\n");
  const std::string doc = (dir / "out.vex").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  // Code 2 covers faults in the text or the arguments, code 1 files that cannot be read or
  // written. For the latter only the file name is expected in the message.
  const Case cases[] = {
      {{bad, "-o", doc}, 2, "bad.txt: line 2: unknown operation \"Flip Z\""},
      {{good}, 2, "no document given"},
      {{"-o", doc}, 2, "no recipe text given"},
      {{good, "-o"}, 2, "missing value after -o"},
      {{good, good, "-o", doc}, 2, "more than one recipe text"},
      {{good, "--fast", "-o", doc}, 2, "unknown option \"--fast\""},
      {{(dir / "missing.txt").string(), "-o", doc}, 1, "missing.txt"},
      {{good, "-o", (dir / "no" / "such" / "dir.vex").string()}, 1, "dir.vex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Run(c.args), c.code);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Exactly one line on standard error: the first fault is reported and nothing follows it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(doc));  // nothing is written on failure
  }
  // Help is a success and goes to standard output, unlike the messages above.
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out.find("Usage: ombrel-recipe"), std::string::npos);
}

}  // namespace
}  // namespace ombrel
