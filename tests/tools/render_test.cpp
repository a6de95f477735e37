// ombrel-render run in-process on real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/document.h"
#include "image/image.h"
#include "support/layer_fixtures.h"
#include "tools/render_cli.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct RenderTool : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("ombrel-render-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path.string();
  }
  int Run(const std::vector<std::string>& args) {
    out.clear();
    err.clear();
    return RunRender(args, &out, &err);
  }
  std::string out, err;
};

Bytes Doc(const Bytes& records, const char* magic = "vex02") {
  Bytes file(magic, magic + 5);
  file.insert(file.end(), records.begin(), records.end());
  file.push_back(0);
  return file;
}

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Sineplasma on layer 1, Subplasma on layer 3, Copy layer 3 to layer 5, Rotate 90 CW on layer 2.
const Bytes kRecords = {2, 0, 3, 2, 0, 2, 0, 3, 2, 1, 5, 36, 2, 4, 8, 1};

TEST_F(RenderTool, InfoDescribesEveryRecord) {
  const std::string doc = Write("a.vex", Doc(kRecords));
  ASSERT_EQ(Run({doc, "--info"}), 0) << err;
  EXPECT_EQ(out,
            "offset 5: id 2 \"Sineplasma\" layer 1; Apply to = Red/Green/Blue; X Period = 2; X Offset = 0; "
            "Y Period = 2; Y Offset = 0\n"
            "offset 12: id 3 \"Subplasma\" layer 3; Apply to = Green; Block Size = 5\n"
            "offset 16: id 36 \"Copy\" layer 3; Destination = Layer 5\n"
            "offset 19: id 8 \"Rotate 90\xC2\xB0 CW\" layer 2\n");
}

TEST_F(RenderTool, InfoShowsClampedAndSignedValues) {
  // Noise with Amount 50000 (stored as 40000 after clamping) and Turbulence -100; Radial Blur's unnamed constant.
  const std::string doc = Write("n.vex", Doc({31, 5, 0x50, 0xC3, 0, 0, 0x9C, 0xFF, 0xFF, 0xFF, 19, 0, 3}));
  ASSERT_EQ(Run({doc, "--info"}), 0) << err;
  EXPECT_EQ(out,
            "offset 5: id 31 \"Noise\" layer 6; Amount = 40000; Turbulence = -100\n"
            "offset 15: id 19 \"Radial Blur\" layer 1; Radius = 3; #2 = 0\n");
}

TEST_F(RenderTool, WritesTheReplayedLayers) {
  const std::string doc = Write("a.vex", Doc(kRecords));
  const fs::path outDir = dir / "out";
  ASSERT_EQ(Run({doc, "-o", outDir.string(), "--format", "raw"}), 0) << err;

  OwnedLayers layers;
  Document document(layers.Set());
  const Bytes file = Doc(kRecords);
  ASSERT_TRUE(document.LoadDocument(file.data(), file.size()));
  for (int i = 0; i < 6; ++i) {
    const Bytes raw = ReadAll(outDir / ("layer" + std::to_string(i + 1) + ".raw"));
    ASSERT_EQ(raw.size(), kLayerBytes);
    for (uint32_t p = 0; p < kLayerPixels; p += 257) {
      const uint32_t word = raw[4 * p] | raw[4 * p + 1] << 8 | raw[4 * p + 2] << 16 | uint32_t(raw[4 * p + 3]) << 24;
      ASSERT_EQ(word, layers[i][p]) << "layer " << i + 1 << " pixel " << p;
    }
  }
}

TEST_F(RenderTool, PngByDefaultWithTheExportAlphaRule) {
  // Layer 1 stays opaque (a file without alpha); layer 2's alpha is cut to 100, so its file carries alpha.
  const Bytes records = {2, 0, 3, 2, 0, 2, 0, 26, 1, 3, 100};  // Sineplasma on layer 1; alpha cut at 100 on layer 2
  const std::string doc = Write("p.vex", Doc(records));
  const fs::path outDir = dir / "png";
  ASSERT_EQ(Run({doc, "-o", outDir.string()}), 0) << err;
  OwnedLayers layers;
  Document document(layers.Set());
  const Bytes file = Doc(records);
  ASSERT_TRUE(document.LoadDocument(file.data(), file.size()));
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    const std::string path = (outDir / ("layer" + std::to_string(i + 1) + ".png")).string();
    const std::unique_ptr<Image> image = Image::Load(path.c_str(), ImageFormat::Argb32);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->Width(), 256u);
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(image->Pixels());
    EXPECT_EQ(testing::HashPixels(pixels, kLayerPixels), testing::HashPixels(layers[i], kLayerPixels));
  }
}

TEST_F(RenderTool, OneLayerAtPreviewSize) {
  const std::string doc = Write("a.vex", Doc(kRecords));
  const fs::path outDir = dir / "small";
  ASSERT_EQ(Run({doc, "-o", outDir.string(), "--layer", "3", "--size", "64", "--format", "raw"}), 0) << err;
  EXPECT_EQ(std::distance(fs::directory_iterator(outDir), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::file_size(outDir / "layer3.raw"), 64u * 64u * 4u);
}

TEST_F(RenderTool, RejectsBadDocumentsWithTheirPlace) {
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  const Case cases[] = {
      {"bad magic", Doc({}, "vex03"), "bad magic at offset 0"},
      {"empty file", Bytes{}, "too short"},
      {"too short", Bytes{'v', 'e', 'x'}, "too short"},
      {"truncated", Doc({6, 0, 31, 0, 1, 2}), "truncated record at offset 7"},
      {"unknown id", Doc({6, 0, 99, 0}), "unknown operation id 99 at offset 7"},
      {"layer", Doc({6, 7}), "layer byte out of range at offset 6: 7"},
      {"selection", Doc({25, 0, 0, 1, 3}), "selection value out of range at offset 9: 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string doc = Write("bad.vex", c.file);
    const fs::path outDir = dir / "never";
    EXPECT_EQ(Run({doc, "-o", outDir.string()}), 2);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(outDir));
    EXPECT_EQ(Run({doc, "--info"}), 2);
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(RenderTool, ArgumentAndFileErrors) {
  const std::string doc = Write("a.vex", Doc({}));
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out.find("Usage: ombrel-render"), std::string::npos);
  EXPECT_EQ(Run({(dir / "missing.vex").string(), "--info"}), 1);
  EXPECT_NE(err.find("missing.vex"), std::string::npos);
  EXPECT_EQ(Run({doc, "-o", (dir / "o").string(), "--layer", "7"}), 2);
  EXPECT_EQ(Run({doc, "-o", (dir / "o").string(), "--format", "bmp"}), 2);
  EXPECT_EQ(Run({doc, "-o", (dir / "o").string(), "--size", "128"}), 2);
  EXPECT_EQ(Run({doc}), 2);
  EXPECT_EQ(Run({doc, "-o"}), 2);
  // An output folder that cannot be made is an I/O failure.
  const std::string blocker = Write("file", {1});
  EXPECT_EQ(Run({doc, "-o", (fs::path(blocker) / "sub").string()}), 1);
}

}  // namespace
}  // namespace ombrel
