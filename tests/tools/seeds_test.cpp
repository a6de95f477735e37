// ombrel-render's seeds, variations sheet and normal maps, run in-process on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/executor.h"
#include "engine/sizes.h"
#include "image/checkerboard.h"
#include "image/image.h"
#include "image/normal_map.h"
#include "ops/operation_ids.h"
#include "recipe/values.h"
#include "support/render_tool.h"
#include "tools/contact_sheet.h"
#include "tools/render_cli.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using testing::ReadAll;

// Adds nothing to the fixture; the name of its own makes GoogleTest group these tests as a
// separate suite.
struct SeedTool : testing::RenderTool {};

// Two random generators and a layer mix: Fractalplasma on layer 1, Cells on layer 2, Noise on layer 1, then layer 1
// mixed into layer 3 (made by Sineplasma, which draws nothing).
Bytes RandomRecords() {
  Bytes records;
  // AppendRecord takes the layer counted from 0, and so does the first value of MixLayers below.
  AppendRecord(&records, OperationId::Fractalplasma, 0, std::vector<int32_t>{3, 60, 40});
  AppendRecord(&records, OperationId::Cells, 1, std::vector<int32_t>{3, 30, 200});
  // Noise returns to layer 1 after Cells has drawn for layer 2. One random state runs through all
  // records, so a state restarted for each layer would give other pixels here.
  AppendRecord(&records, OperationId::Noise, 0, std::vector<int32_t>{9000, 40});
  AppendRecord(&records, OperationId::Sineplasma, 2, std::vector<int32_t>{3, 3, 10, 2, 70});
  AppendRecord(&records, OperationId::MixLayers, 2, std::vector<int32_t>{0, 60, 40});
  return records;
}

// The straightforward replay: cleared layers, then every record in turn with the state starting at seed (at a
// scaled size, each record's scaled version).
std::unique_ptr<OwnedLayers> ReplayFrom(const Bytes& records, uint32_t seed, uint32_t size = kLayerSize) {
  auto layers = std::make_unique<OwnedLayers>(size, size);
  ClearLayers(layers->Set());
  // One state serves the whole replay. Each operation gets its address and continues where the one
  // before it stopped.
  RandomState random = seed;
  // Steps from record to record: id, layer, then as many value bytes as the id needs. Sineplasma
  // has five, so the next record starts 7 bytes on. Nothing here checks the bounds, so the records
  // must be whole.
  for (size_t at = 0; at < records.size();) {
    const uint32_t id = records[at], target = records[at + 1];
    if (size == kLayerSize) {
      InvokeOperation(id, target, records.data() + at + 2, layers->Set(), &random);
    } else {
      InvokeOperationAtSize(id, target, records.data() + at + 2, layers->Set(), &random);
    }
    at += 2 + ParametersWidth(id);
  }
  return layers;
}

// Covers both ends of the 32-bit range. Seed 0 must also give the same files as a run without
// --seed, because a document's own replay starts its state at 0.
TEST_F(SeedTool, EachSeedIsTheReplayStartedThereAndZeroIsTheDocument) {
  const Bytes records = RandomRecords();
  const std::string doc = Write("r.vex", DocumentBytes(records));
  ASSERT_EQ(Run({doc, "-o", (dir / "plain").string(), "--format", "raw"}), 0) << err;
  for (const uint32_t seed : {0u, 1u, 2u, 123456789u, 4294967295u}) {
    SCOPED_TRACE(seed);
    const fs::path folder = dir / ("seed" + std::to_string(seed));
    ASSERT_EQ(Run({doc, "-o", folder.string(), "--format", "raw", "--seed", std::to_string(seed)}), 0) << err;
    // Nothing may be said on err here: the note about missing randomness belongs only to documents
    // that draw no numbers.
    EXPECT_EQ(err, "");
    const auto expected = ReplayFrom(records, seed);
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      const Bytes raw = ReadAll(folder / ("layer" + std::to_string(i + 1) + ".raw"));
      ASSERT_EQ(raw.size(), kLayerBytes);
      EXPECT_EQ(0, std::memcmp(raw.data(), (*expected)[i], kLayerBytes)) << "layer " << i + 1;
      if (seed == 0) {
        EXPECT_EQ(raw, ReadAll(dir / "plain" / ("layer" + std::to_string(i + 1) + ".raw")));
      }
    }
  }
  // Seeds really vary the random layers (and leave the one without randomness alone).
  EXPECT_NE(ReadAll(dir / "seed1" / "layer1.raw"), ReadAll(dir / "seed0" / "layer1.raw"));
  EXPECT_NE(ReadAll(dir / "seed1" / "layer2.raw"), ReadAll(dir / "seed0" / "layer2.raw"));
}

// Variation k is the whole document replayed from seed 40 + k, not a continuation of the variation
// before it. The cells are filled row by row.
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
    // Its fixed three columns fit only because five variations also make three; another number of
    // variations could need other positions.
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
  // Samples well inside the cell, 100 pixels from its corner, so a border cannot be mistaken for
  // an empty cell.
  EXPECT_EQ(pixels[(empty.y + 100) * size.width + empty.x + 100], kSheetFrameColour);
}

// A seed without effect is worth a note but is not an error: the code stays 0 and the files are
// written. The note appears only when --seed or --variations was given.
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

// Sets all three normal map options away from what the formula test below uses by default, so an
// option that was dropped would change the pixels. The maps are computed from the replayed layers
// and not from the written files.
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
  // With a number instead of all, only that layer's map is written.
  ASSERT_EQ(Run({doc, "-o", (dir / "one").string(), "--normal", "4"}), 0) << err;
  EXPECT_TRUE(fs::exists(dir / "one" / "normal4.png"));
  EXPECT_FALSE(fs::exists(dir / "one" / "normal1.png"));
}

// Checks the files against two references: the replay record by record above, and ReplayAtSize
// given the same starting state.
TEST_F(SeedTool, SeedAtAScaledSizeIsTheScaledReplayFromThatState) {
  const Bytes records = RandomRecords();
  const std::string doc = Write("r.vex", DocumentBytes(records));
  const size_t bytes = 512 * 512 * 4;
  for (const uint32_t seed : {0u, 77u}) {
    SCOPED_TRACE(seed);
    const fs::path folder = dir / ("seed" + std::to_string(seed));
    ASSERT_EQ(Run({doc, "-o", folder.string(), "--format", "raw", "--size", "512", "--seed", std::to_string(seed)}),
              0)
        << err;
    const auto expected = ReplayFrom(records, seed, 512);
    OwnedLayers replayed(512, 512);
    Recipe recipe;
    recipe.Assign(records.data(), static_cast<uint32_t>(records.size()));
    ReplayAtSize(recipe, replayed.Set(), {}, nullptr, seed);
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      const Bytes raw = ReadAll(folder / ("layer" + std::to_string(i + 1) + ".raw"));
      ASSERT_EQ(raw.size(), bytes);
      EXPECT_EQ(0, std::memcmp(raw.data(), (*expected)[i], bytes)) << "layer " << i + 1;
      EXPECT_EQ(0, std::memcmp(raw.data(), replayed[i], bytes)) << "layer " << i + 1;
    }
  }
  EXPECT_NE(ReadAll(dir / "seed77" / "layer1.raw"), ReadAll(dir / "seed0" / "layer1.raw"));

  // Variations at the size: each seed's layer, as the sheet shows it.
  const std::string sheet = (dir / "v.png").string();
  // Two variations from seed 76 give seeds 76 and 77, so the second cell can be compared with a
  // replay from 77. No --layer is given, and the sheet then shows layer 1.
  ASSERT_EQ(Run({doc, "--variations", "2", "--seed", "76", "--size", "512", "--sheet", sheet}), 0) << err;
  const std::unique_ptr<Image> image = Image::Load(sheet.c_str(), ImageFormat::Argb32);
  ASSERT_NE(image, nullptr);
  const SheetSize size = GridSheetSize(2, 1, 512, 512);
  ASSERT_EQ(image->Width(), size.width);
  ASSERT_EQ(image->Height(), size.height);
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(image->Pixels());
  std::vector<uint32_t> view(512 * 512);
  const auto seed77 = ReplayFrom(records, 77, 512);
  CompositeOverCheckerboard((*seed77)[0], 512, 512, view.data(), 512, false);
  // A two-column sheet and the three-column layout agree on the first row, so the second cell
  // starts at x = 514 + 1 = 515 in both.
  const SheetPoint origin = LayerPositionInSheet(1, 512, 512);  // the second cell
  for (uint32_t y = 0; y < 512; ++y) {
    for (uint32_t x = 0; x < 512; ++x) {
      ASSERT_EQ(pixels[(origin.y + y) * size.width + origin.x + x], view[y * 512 + x] | 0xFF000000u) << x << ", " << y;
    }
  }
}

// The normal map at a scaled size against the formula, computed here pixel by pixel: k = S * size / 256.
TEST_F(SeedTool, NormalMapAtAScaledSizeFollowsTheFormula) {
  const Bytes records = RandomRecords();
  const std::string doc = Write("r.vex", DocumentBytes(records));
  // The cases vary size, strength and direction. Their factors k are 2 * 512 / 256 = 4, 0.5 * 512
  // / 256 = 1 and 1 * 1024 / 256 = 4.
  const struct {
    uint32_t size;
    double strength;
    const char* convention;
  } cases[] = {{512, 2.0, "opengl"}, {512, 0.5, "directx"}, {1024, 1.0, "opengl"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const fs::path folder = dir / (std::to_string(c.size) + c.convention);
    char strength[16];
    // %g writes the number without trailing zeros, such as 2 or 0.5, and fits the buffer for the
    // strengths listed.
    std::snprintf(strength, sizeof strength, "%g", c.strength);
    ASSERT_EQ(Run({doc, "-o", folder.string(), "--size", std::to_string(c.size), "--layer", "1", "--normal", "1",
                   "--normal-strength", strength, "--normal-convention", c.convention}),
              0)
        << err;
    const std::string path = (folder / "normal1.png").string();
    const std::unique_ptr<Image> image = Image::Load(path.c_str(), ImageFormat::Argb32);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->Width(), c.size);
    const uint32_t* map = reinterpret_cast<const uint32_t*>(image->Pixels());
    const auto layers = ReplayFrom(records, 0, c.size);
    const uint32_t n = c.size;
    const uint32_t* layer = (*layers)[0];
    // Height is the weighted brightness of a pixel from 0 to 1. The weights add up to 1000, so
    // white gives 1000 * 255 / 255000 = 1. The remainders wrap the coordinates, so the map tiles
    // like its layer.
    const auto h = [&](uint32_t x, uint32_t y) {
      const uint32_t p = layer[(y % n) * n + x % n];
      return (299.0 * (p >> 16 & 0xFF) + 587.0 * (p >> 8 & 0xFF) + 114.0 * (p & 0xFF)) / 255000.0;
    };
    // At twice the size neighbouring pixels lie half as far apart in the picture and differ about
    // half as much; the factor n / 256 makes up for that, so the slopes keep their strength. The
    // two conventions differ only in the sign of green.
    const double k = c.strength * n / 256.0, flip = c.convention[0] == 'd' ? -1.0 : 1.0;
    int worst = 0;
    uint32_t tilted = 0;  // pixels whose normal is not straight up
    for (uint32_t y = 0; y < n; ++y) {
      for (uint32_t x = 0; x < n; ++x) {
        // Adding n - 1 stands for one step back: the coordinates are unsigned, and 0 - 1 would
        // become a huge number. For x = 0 this gives n - 1, the far edge.
        const uint32_t l = x + n - 1, r = x + 1, u = y + n - 1, d = y + 1;
        // Sobel differences: the right column minus the left, then below the lower row minus the
        // upper, with the middle pixel counted twice.
        const double gx = (h(r, u) + 2 * h(r, y) + h(r, d)) - (h(l, u) + 2 * h(l, y) + h(l, d));
        const double gy = (h(l, d) + 2 * h(x, d) + h(r, d)) - (h(l, u) + 2 * h(x, u) + h(r, u));
        // The normal leans away from rising height, so x takes the negative slope. Rows run
        // downwards, so the y slope already has the sign for green pointing up, and flip turns it
        // for directx. The 1.0 is the z part, which keeps the length above zero on flat ground.
        const double nx = -k * gx, ny = flip * k * gy, len = std::sqrt(nx * nx + ny * ny + 1.0);
        const double expected[3] = {nx / len, ny / len, 1.0 / len};
        const uint32_t p = map[y * n + x];
        for (int ch = 0; ch < 3; ++ch) {
          const int stored = static_cast<int>(p >> (16 - 8 * ch) & 0xFF);
          // A component from -1 to 1 is stored as 0 to 255. A level one, 0, becomes 127.5 and
          // rounds to 128.
          worst = std::max(worst, std::abs(stored - static_cast<int>(std::lround((expected[ch] * 0.5 + 0.5) * 255))));
        }
        ASSERT_EQ(p >> 24, 0xFFu);
        // A flat pixel stores 0x80 in both red and green; blue is masked out because those two
        // already decide it.
        tilted += (p & 0xFFFF00u) != 0x808000u;
      }
    }
    // One step of difference is allowed for rounding at the half; the largest error over all
    // pixels and channels counts.
    EXPECT_LE(worst, 1);
    // More than half the pixels must be tilted, or a layer that is nearly flat would agree with
    // almost any formula.
    EXPECT_GT(tilted, n * n / 2);
  }
}

// Each value is one that a loose number parser could accept or wrap: 4294967296 is one past the
// largest 32-bit seed, 12x has digits in front, and nan parses as a double. Some rows give a good
// value with an output it does not fit, such as --variations with -o.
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
      {{"--normal", "1", "-o", o, "--normal-strength", "1e7"}, "--normal-strength"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{doc};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Run(args), 2) << c.args[0] << " " << c.args[1];
    // Only the name of the option is required in the message, so its wording can change without
    // breaking this test.
    EXPECT_NE(err.find(c.option), std::string::npos) << err;
  }
  // Most rows name this folder, and none of them may have made it.
  EXPECT_FALSE(fs::exists(o));
}

}  // namespace
}  // namespace ombrel
