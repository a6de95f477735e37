// The sample documents: each samples/NAME.txt compiles to exactly the committed samples/NAME.vex, whose --info
// description compiles back to it, and which loads and replays to the golden pixels of all six layers (the same in
// every build).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/document.h"
#include "recipe/text.h"
#include "support/layer_fixtures.h"
#include "tools/render_cli.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using LayerHashes = std::array<const char*, kLayerCount>;

// HashPixels of layers 1 to 6 after replaying each sample at 256 x 256.
const std::map<std::string, LayerHashes> kGolden = {
    {"brick-wall",
     {"cac7276f8b4d4ca9", "e205c445998540b4", "46a50b138c251021",
      "1380edd2cd19c6f9", "53eb0cbe294a2325", "53eb0cbe294a2325"}},
    {"crystals",
     {"b1c18b427be8574c", "de50f49d2e96d619", "200096973deff031",
      "faa63fd89643d492", "6a5184cf2ac6bda5", "53eb0cbe294a2325"}},
    {"flare-sky",
     {"fcc0fe373bd08d81", "397900eec1fea4f1", "ada5a98b3cd713bf",
      "53eb0cbe294a2325", "53eb0cbe294a2325", "53eb0cbe294a2325"}},
    {"mandelbrot",
     {"46bfaeb9a460a65b", "06cacdc68a8bd3d9", "3d269ec69632e952",
      "53eb0cbe294a2325", "53eb0cbe294a2325", "53eb0cbe294a2325"}},
    {"marble",
     {"60ab824ac12df09d", "c1815cf67b6b2fbf", "ac8a916d44998b25",
      "8ff6f03ce4ff0f73", "53eb0cbe294a2325", "53eb0cbe294a2325"}},
    {"metal-plate",
     {"ef17416da56548a1", "9a01cdbd7a89b025", "1859e8c47cd46025",
      "0500ec210b959425", "53eb0cbe294a2325", "53eb0cbe294a2325"}},
    {"wood",
     {"9d4d98ad3fd5a0b1", "a1099460f2516b9e", "15400421c2cecc71",
      "850a5d7e29ddace5", "53eb0cbe294a2325", "53eb0cbe294a2325"}},
};

// The build passes in the source folder, so the samples are found whatever folder the test is
// started from.
fs::path SamplesDir() { return fs::path(OMBREL_SOURCE_DIR) / "samples"; }

// Reads in binary so that no byte of a .vex file is translated. A missing file gives an empty
// string, which the caller's checks then report.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every .txt file in the folder is a sample, so a new one is tested without being listed here. A
// directory is read in no fixed order; sorting gives the order in which a std::map holds its keys.
std::vector<std::string> SampleNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(SamplesDir())) {
    if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Compares the two lists whole, so a sample without hashes fails and so do hashes whose sample is
// gone. The minimum count keeps an almost empty folder from looking complete.
TEST(Samples, EverySampleHasGoldenHashes) {
  const std::vector<std::string> names = SampleNames();
  EXPECT_GE(names.size(), 6u);
  std::vector<std::string> golden;
  for (const auto& [name, hashes] : kGolden) golden.push_back(name);
  EXPECT_EQ(names, golden);
}

TEST(Samples, TextCompilesToTheDocumentWhichReplaysToTheGoldenPixels) {
  for (const std::string& name : SampleNames()) {
    SCOPED_TRACE(name);
    const std::string text = ReadAll(SamplesDir() / (name + ".txt"));
    // Searching backwards from position 0 can match only at the very start of the text.
    ASSERT_EQ(text.rfind("# ", 0), 0u) << "a sample starts with a comment line saying what it makes";

    Bytes records;
    std::string error;
    ASSERT_TRUE(CompileRecipeText(text, &records, &error)) << error;
    ASSERT_FALSE(records.empty());
    const std::string committed = ReadAll(SamplesDir() / (name + ".vex"));
    const Bytes file = DocumentBytes(records);
    // Text and document are committed as a pair, so editing one without the other fails here.
    ASSERT_EQ(Bytes(committed.begin(), committed.end()), file) << "run scripts/make-samples.sh";

    // The committed document described by ombrel-render --info compiles back to itself.
    std::string info, err;
    // The printed description is itself recipe text, offsets included, so it must compile to the
    // same records.
    ASSERT_EQ(RunRender({(SamplesDir() / (name + ".vex")).string(), "--info"}, &info, &err), 0) << err;
    Bytes described;
    ASSERT_TRUE(CompileRecipeText(info, &described, &error)) << error;
    EXPECT_EQ(described, records);

    OwnedLayers layers;
    Document document(layers.Set());
    ASSERT_TRUE(document.LoadDocument(file.data(), file.size()));
    // Serializing gives back the values as loaded; a value outside its range would return changed.
    EXPECT_EQ(document.SerializeDocument(), file);  // nothing was clamped on the way in

    const auto golden = kGolden.find(name);
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      const std::string hash = testing::HashHex(testing::HashPixels(layers[i], kLayerPixels));
      // A sample missing from the table fails on each layer with its actual hash shown, and the
      // end iterator is never read.
      const std::string expected = golden == kGolden.end() ? "(none)" : golden->second[i];
      EXPECT_EQ(hash, expected) << "layer " << i + 1;
    }
  }
}

}  // namespace
}  // namespace ombrel
