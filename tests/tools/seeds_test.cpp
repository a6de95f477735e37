// ombrel-render's seeds, variations sheet and normal maps, run in-process on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/executor.h"
#include "image/checkerboard.h"
#include "image/image.h"
#include "image/normal_map.h"
#include "ops/operation_ids.h"
#include "recipe/values.h"
#include "tools/contact_sheet.h"
#include "tools/render_cli.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct SeedTool : ::testing::Test {
  fs::path dir;
  std::string out, err;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("ombrel-seed-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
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
};

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Two random generators and a layer mix: Fractalplasma on layer 1, Cells on layer 2, Noise on layer 1, then layer 1
// mixed into layer 3 (made by Sineplasma, which draws nothing).
Bytes RandomRecords() {
  Bytes records;
  AppendRecord(&records, OperationId::Fractalplasma, 0, std::vector<int32_t>{3, 60, 40});
  AppendRecord(&records, OperationId::Cells, 1, std::vector<int32_t>{3, 30, 200});
  AppendRecord(&records, OperationId::Noise, 0, std::vector<int32_t>{9000, 40});
  AppendRecord(&records, OperationId::Sineplasma, 2, std::vector<int32_t>{3, 3, 10, 2, 70});
  AppendRecord(&records, OperationId::MixLayers, 2, std::vector<int32_t>{0, 60, 40});
  return records;
}

// The straightforward replay: cleared layers, then every record in turn with the state starting at seed.
std::unique_ptr<OwnedLayers> ReplayFrom(const Bytes& records, uint32_t seed) {
  auto layers = std::make_unique<OwnedLayers>();
  ClearLayers(layers->Set());
  RandomState random = seed;
  for (size_t at = 0; at < records.size();) {
    const uint32_t id = records[at], target = records[at + 1];
    InvokeOperation(id, target, records.data() + at + 2, layers->Set(), &random);
    at += 2 + ParametersWidth(id);
  }
  return layers;
}

TEST_F(SeedTool, EachSeedIsTheReplayStartedThereAndZeroIsTheDocument) {
  const Bytes records = RandomRecords();
  const std::string doc = Write("r.vex", DocumentBytes(records));
  ASSERT_EQ(Run({doc, "-o", (dir / "plain").string(), "--format", "raw"}), 0) << err;
  for (const uint32_t seed : {0u, 1u, 2u, 123456789u, 4294967295u}) {
    SCOPED_TRACE(seed);
    const fs::path folder = dir / ("seed" + std::to_string(seed));
    ASSERT_EQ(Run({doc, "-o", folder.string(), "--format", "raw", "--seed", std::to_string(seed)}), 0) << err;
    EXPECT_EQ(err, "");
    const auto expected = ReplayFrom(records, seed);
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      const Bytes raw = ReadAll(folder / ("layer" + std::to_string(i + 1) + ".raw"));
      ASSERT_EQ(raw.size(), kLayerBytes);
      EXPECT_EQ(0, std::memcmp(raw.data(), (*expected)[i], kLayerBytes)) << "layer " << i + 1;
      if (seed == 0) EXPECT_EQ(raw, ReadAll(dir / "plain" / ("layer" + std::to_string(i + 1) + ".raw")));
    }
  }
  // Seeds really vary the random layers (and leave the one without randomness alone).
  EXPECT_NE(ReadAll(dir / "seed1" / "layer1.raw"), ReadAll(dir / "seed0" / "layer1.raw"));
  EXPECT_NE(ReadAll(dir / "seed1" / "layer2.raw"), ReadAll(dir / "seed0" / "layer2.raw"));
}

TEST_F(SeedTool, VariationsSheetHoldsEachSeedsLayerAsTheSheetShowsIt) {
  const Bytes records = RandomRecords();
  const std::string doc = Write("r.vex", DocumentBytes(records));
  const std::string sheet = (dir / "v.png").string();
  // Five variations of layer 2 from seed 40: three columns (the square root of 5, rounded up), two rows.
  ASSERT_EQ(Run({doc, "--variations", "5", "--seed", "40", "--layer", "2", "--sheet", sheet}), 0) << err;
  const std::unique_ptr<Image> image = Image::Load(sheet.c_str(), ImageFormat::Argb32);
  ASSERT_NE(image, nullptr);
  const SheetSize size = GridSheetSize(3, 2, kLayerSize, kLayerSize);
  ASSERT_EQ(image->Width(), size.width);
  ASSERT_EQ(image->Height(), size.height);
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(image->Pixels());
  std::vector<uint32_t> view(kLayerPixels);
  for (uint32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const auto layers = ReplayFrom(records, 40 + k);
    CompositeOverCheckerboard((*layers)[1], kLayerSize, kLayerSize, view.data(), kLayerSize, false);
    const SheetPoint origin = LayerPositionInSheet(k, kLayerSize, kLayerSize);  // three columns, as the sheet's
    for (uint32_t y = 0; y < kLayerSize; ++y) {
      for (uint32_t x = 0; x < kLayerSize; ++x) {
        ASSERT_EQ(pixels[(origin.y + y) * size.width + origin.x + x], view[y * kLayerSize + x] | 0xFF000000u)
            << x << ", " << y;
      }
    }
  }
  // The sixth cell stays frame colour.
  const SheetPoint empty = LayerPositionInSheet(5, kLayerSize, kLayerSize);
  EXPECT_EQ(pixels[(empty.y + 100) * size.width + empty.x + 100], kSheetFrameColour);
}

TEST_F(SeedTool, DocumentWithoutRandomnessSaysSoAndStillWrites) {
  Bytes records;
  AppendRecord(&records, OperationId::Sineplasma, 0, std::vector<int32_t>{3, 2, 0, 2, 0});
  const std::string doc = Write("s.vex", DocumentBytes(records));
  ASSERT_EQ(Run({doc, "-o", (dir / "o").string(), "--seed", "9"}), 0);
  EXPECT_NE(err.find("draws no random numbers"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(dir / "o" / "layer1.png"));
  ASSERT_EQ(Run({doc, "--variations", "2", "--sheet", (dir / "v.png").string()}), 0);
  EXPECT_NE(err.find("draws no random numbers"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(dir / "v.png"));
  ASSERT_EQ(Run({doc, "-o", (dir / "p").string()}), 0);  // no seed asked for: nothing to say
  EXPECT_EQ(err, "");
}

TEST_F(SeedTool, NormalMapsGoBesideTheLayers) {
  const Bytes records = RandomRecords();
  const std::string doc = Write("r.vex", DocumentBytes(records));
  ASSERT_EQ(Run({doc, "-o", dir.string(), "--normal", "all", "--normal-channel", "g", "--normal-convention",
                 "directx", "--normal-strength", "3.5"}),
            0)
      << err;
  const auto layers = ReplayFrom(records, 0);
  for (uint32_t i = 0; i < kLayerCount; ++i) {
    const std::string path = (dir / ("normal" + std::to_string(i + 1) + ".png")).string();
    const std::unique_ptr<Image> image = Image::Load(path.c_str(), ImageFormat::Argb32);
    ASSERT_NE(image, nullptr) << path;
    const auto expected =
        MakeNormalMap((*layers)[i], kLayerSize, kLayerSize, {HeightSource::Green, NormalConvention::DirectX, 3.5});
    EXPECT_EQ(0, std::memcmp(image->Pixels(), expected.data(), kLayerBytes)) << path;
  }
  ASSERT_EQ(Run({doc, "-o", (dir / "one").string(), "--normal", "4"}), 0) << err;
  EXPECT_TRUE(fs::exists(dir / "one" / "normal4.png"));
  EXPECT_FALSE(fs::exists(dir / "one" / "normal1.png"));
}

TEST_F(SeedTool, BadValuesNameTheirOption) {
  const std::string doc = Write("r.vex", DocumentBytes(RandomRecords()));
  const std::string o = (dir / "o").string(), sheet = (dir / "s.png").string();
  const struct {
    std::vector<std::string> args;
    const char* option;
  } cases[] = {
      {{"--seed", "4294967296", "-o", o}, "--seed"},
      {{"--seed", "-1", "-o", o}, "--seed"},
      {{"--seed", "12x", "-o", o}, "--seed"},
      {{"--variations", "0", "--sheet", sheet}, "--variations"},
      {{"--variations", "65", "--sheet", sheet}, "--variations"},
      {{"--variations", "4", "-o", o}, "--variations"},
      {{"--normal", "0", "-o", o}, "--normal"},
      {{"--normal", "2", "--sheet", sheet}, "--normal"},
      {{"--normal", "1", "-o", o, "--normal-channel", "hue"}, "--normal-channel"},
      {{"--normal", "1", "-o", o, "--normal-convention", "vulkan"}, "--normal-convention"},
      {{"--normal", "1", "-o", o, "--normal-strength", "strong"}, "--normal-strength"},
      {{"--normal", "1", "-o", o, "--normal-strength", "nan"}, "--normal-strength"},
      {{"--normal", "1", "-o", o, "--normal-strength", "-0.5"}, "--normal-strength"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{doc};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Run(args), 2) << c.args[0] << " " << c.args[1];
    EXPECT_NE(err.find(c.option), std::string::npos) << err;
  }
  EXPECT_FALSE(fs::exists(o));
}

}  // namespace
}  // namespace ombrel
