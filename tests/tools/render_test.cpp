// ombrel-render run in-process on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/document.h"
#include "engine/sizes.h"
#include "image/checkerboard.h"
#include "image/image.h"
#include "ops/operation_ids.h"
#include "recipe/values.h"
#include "support/layer_fixtures.h"
#include "support/render_tool.h"
#include "tools/contact_sheet.h"
#include "tools/render_cli.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using testing::ReadAll;
using testing::RenderTool;

// Builds a whole document around bare records: five magic bytes, the records, and one zero byte. A
// record's first byte therefore sits at file offset 5, so index 7 in a records list is offset 12
// in the tool's messages, and Doc({}) is a valid document of 6 bytes. Exactly five characters of
// magic are copied, so a shorter string must not be passed.
Bytes Doc(const Bytes& records, const char* magic = "vex02") {
  Bytes file(5 + records.size() + 1, 0);  // the last byte stays 0
  std::copy(magic, magic + 5, file.begin());
  std::copy(records.begin(), records.end(), file.begin() + 5);
  return file;
}

// Sineplasma on layer 1, Subplasma on layer 3, Copy layer 3 to layer 5, Rotate 90 CW on layer 2.
const Bytes kRecords = {2, 0, 3, 2, 0, 2, 0, 3, 2, 1, 5, 36, 2, 4, 8, 1};

// Each record is an id byte, a layer byte counted from 0, then the operation's values; --info
// prints the layer counted from 1. The four records take 7, 4, 3 and 2 bytes, which puts them at
// offsets 5, 12, 16 and 19. Layer operands are shifted the same way: the 4 stored by Copy prints
// as Layer 5.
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

// Wide values are stored in four bytes, low byte first: 0x50, 0xC3, 0, 0 is 50000, and 0x9C, 0xFF,
// 0xFF, 0xFF is -100 in two's complement. The Noise record takes 2 + 4 + 4 bytes, so the next one
// starts at offset 15.
TEST_F(RenderTool, InfoShowsClampedAndSignedValues) {
  // Noise with Amount 50000 (stored as 40000 after clamping) and Turbulence -100; Radial Blur's unnamed constant.
  const std::string doc = Write("n.vex", Doc({31, 5, 0x50, 0xC3, 0, 0, 0x9C, 0xFF, 0xFF, 0xFF, 19, 0, 3}));
  ASSERT_EQ(Run({doc, "--info"}), 0) << err;
  EXPECT_EQ(out,
            "offset 5: id 31 \"Noise\" layer 6; Amount = 40000; Turbulence = -100\n"
            "offset 15: id 19 \"Radial Blur\" layer 1; Radius = 3; #2 = 0\n");
}

// Compares the raw files with a replay made directly through Document, so the tool must add
// nothing of its own to the pixels.
TEST_F(RenderTool, WritesTheReplayedLayers) {
  const std::string doc = Write("a.vex", Doc(kRecords));
  const fs::path outDir = dir / "out";
  ASSERT_EQ(Run({doc, "-o", outDir.string(), "--format", "raw"}), 0) << err;

  OwnedLayers layers;
  Document document(layers.Set());
  const Bytes file = Doc(kRecords);
  ASSERT_TRUE(document.LoadDocument(file.data(), file.size()));
  // The files are numbered from 1 and the layers in memory from 0.
  for (int i = 0; i < 6; ++i) {
    const Bytes raw = ReadAll(outDir / ("layer" + std::to_string(i + 1) + ".raw"));
    ASSERT_EQ(raw.size(), kLayerBytes);
    // A step of 257 on rows of 256 pixels moves one row down and one column right, so the 256
    // samples run down the diagonal and touch each row and column once.
    for (uint32_t p = 0; p < kLayerPixels; p += 257) {
      // Raw files hold each pixel as a 32-bit word with its low byte first. The top byte is cast
      // before the shift because it would otherwise be a signed int, and a value of 128 or more
      // shifted by 24 would run into the sign bit.
      const uint32_t word = raw[4 * p] | raw[4 * p + 1] << 8 | raw[4 * p + 2] << 16 | uint32_t(raw[4 * p + 3]) << 24;
      ASSERT_EQ(word, layers[i][p]) << "layer " << i + 1 << " pixel " << p;
    }
  }
}

// Runs without --format and reads the PNG files back. Loading as Argb32 gives both kinds of file
// the same pixel layout, so the opaque layer must come back with the alpha it has in memory
// although its file stores none.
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
    // The hash runs over whole 32-bit pixels, so a wrong alpha fails as a wrong colour does.
    EXPECT_EQ(testing::HashPixels(pixels, kLayerPixels), testing::HashPixels(layers[i], kLayerPixels));
  }
}

// Counting the folder's entries proves that --layer holds back the other five layers, which
// checking only for layer3.raw would miss. The file size shows that the layer was written at 64 x
// 64 with four bytes a pixel.
TEST_F(RenderTool, OneLayerAtPreviewSize) {
  const std::string doc = Write("a.vex", Doc(kRecords));
  const fs::path outDir = dir / "small";
  ASSERT_EQ(Run({doc, "-o", outDir.string(), "--layer", "3", "--size", "64", "--format", "raw"}), 0) << err;
  EXPECT_EQ(std::distance(fs::directory_iterator(outDir), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::file_size(outDir / "layer3.raw"), 64u * 64u * 4u);
}

// A document that does not parse must give exit code 2, one line on err with the reason, and no
// output at all. Offsets in the messages count from the start of the file, magic included.
TEST_F(RenderTool, RejectsBadDocumentsWithTheirPlace) {
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  // The record {6, 0} is complete in two bytes, so the cases that begin with it fail at the second
  // record, offset 5 + 2 = 7. In the truncated case id 31 needs eight bytes of values and has
  // fewer left. In the selection case the id is at 5, the layer at 6 and the values at 7, 8 and 9,
  // so the bad 3 is reported at 9.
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
    // The folder must not even be created, so the document has to be checked before any output is
    // prepared.
    EXPECT_FALSE(fs::exists(outDir));
    EXPECT_EQ(Run({doc, "--info"}), 2);
    // Some cases have a good record before the bad one. Its description must not be printed
    // either: --info prints the whole document or nothing.
    EXPECT_TRUE(out.empty());
  }
}

// Fixes the exit codes that scripts can tell apart: 0 for success, 1 when a file or folder cannot
// be read or made, 2 when the arguments are wrong.
TEST_F(RenderTool, ArgumentAndFileErrors) {
  // A document without records is valid, so the failures below come from the arguments and not
  // from the input.
  const std::string doc = Write("a.vex", Doc({}));
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out.find("Usage: ombrel-render"), std::string::npos);
  EXPECT_EQ(Run({(dir / "missing.vex").string(), "--info"}), 1);
  EXPECT_NE(err.find("missing.vex"), std::string::npos);
  EXPECT_EQ(Run({doc, "-o", (dir / "o").string(), "--layer", "7"}), 2);
  EXPECT_EQ(Run({doc, "-o", (dir / "o").string(), "--format", "bmp"}), 2);
  EXPECT_EQ(Run({doc, "-o", (dir / "o").string(), "--size", "128"}), 2);
  // An input alone asks for no output, which is an argument error and not a run that quietly does
  // nothing.
  EXPECT_EQ(Run({doc}), 2);
  EXPECT_EQ(Run({doc, "-o"}), 2);
  // An output folder that cannot be made is an I/O failure.
  const std::string blocker = Write("file", {1});
  // The parent of sub is a regular file, so creating the folder fails in the file system although
  // the arguments are well formed. That is why the code is 1 and not 2.
  EXPECT_EQ(Run({doc, "-o", (fs::path(blocker) / "sub").string()}), 1);
}

// Options that would do nothing beside the others given are refused, each in one line naming it.
TEST_F(RenderTool, OptionsThatWouldBeLeftOutAreRefused) {
  // The document is valid and would render, so each refusal comes from the combination of options.
  const std::string doc = Write("a.vex", Doc(kRecords));
  const std::string o = (dir / "o").string(), sheet = (dir / "s.png").string();
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--info", "-o", o}, "--info prints the records and renders nothing: -o does not go with it"},
      {{"--info", "--size", "512"}, "--size does not go with it"},
      {{"--info", "--seed", "3"}, "--seed does not go with it"},
      {{"--info", "--watch"}, "--watch does not go with it"},
      {{"--sheet", sheet, "--layer", "3"}, "--layer chooses the layer of -o or of --variations"},
      {{"--sheet", sheet, "--format", "raw"}, "--format is the format of the -o layers"},
      {{"-o", o, "--normal-strength", "5"}, "--normal-strength goes with --normal"},
      {{"-o", o, "--normal-channel", "g"}, "--normal-channel goes with --normal"},
      {{"-o", o, "--normal-convention", "directx"}, "--normal-convention goes with --normal"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{doc};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The failure text reads the first two arguments, so each row of the table needs at least two.
    EXPECT_EQ(Run(args), 2) << c.args[0] << " " << c.args[1];
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // One newline means one line: a usage text printed after the reason would fail here.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(out.empty()) << out;
  }
  // Checked once after the loop, since the rows share these two paths and a single run that wrote
  // anything would leave it behind.
  EXPECT_FALSE(fs::exists(o));
  EXPECT_FALSE(fs::exists(sheet));
}

// The files of a render are written all or none: one that cannot be written (its name is a folder) leaves the
// files written before it as they were, and no temporary file stays.
TEST_F(RenderTool, AFileThatCannotBeWrittenLeavesTheOthersAsTheyWere) {
  const std::string doc = Write("a.vex", Doc(kRecords));
  const fs::path o = dir / "o";
  // This makes the output folder and, inside it, a folder with the name of the third file. Layers
  // 1 and 2 come before it in number, so the test shows what becomes of files that could have been
  // written first.
  fs::create_directories(o / "layer3.png");
  // The temporary stream is closed at the end of this statement, so the old content is on disk
  // before the tool runs.
  std::ofstream(o / "layer1.png") << "old";
  EXPECT_EQ(Run({doc, "-o", o.string()}), 1);
  EXPECT_NE(err.find("layer3.png: is a folder"), std::string::npos) << err;
  EXPECT_EQ(ReadAll(o / "layer1.png"), Bytes({'o', 'l', 'd'}));
  // Names containing .part- mark the temporary files; a failed run has to remove them as well.
  for (const auto& entry : fs::directory_iterator(o)) {
    EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
  }
  // Layer 2 had no file before the run, so leaving things as they were means that it still has
  // none.
  EXPECT_FALSE(fs::exists(o / "layer2.png"));
}

// Layers 2 and 4 are partly transparent (an alpha plasma), layer 1 and 3 opaque, 5 and 6 cleared.
const Bytes kSheetRecords = {2, 0, 3, 2, 0, 2, 0, 2, 1, 4, 3, 0, 1, 0, 3, 2, 1, 5, 36, 0, 3, 2, 3, 4, 1, 64, 2, 0};

// The layers of a document replayed at the given size.
struct Replayed {
  // The members are built in the order of their declaration, whatever the order written here. The
  // layers must stay declared before the document, which is given their buffers. EXPECT is used
  // because the ASSERT macros return from the function and do not compile in a constructor.
  Replayed(const Bytes& records, uint32_t size) : layers(size, size), document(layers.Set()) {
    const Bytes file = Doc(records);
    EXPECT_TRUE(document.LoadDocument(file.data(), file.size()));
  }
  OwnedLayers layers;
  Document document;
};

// Recomputes each pixel of the sheet from a separate replay: the frame positions, the blend over
// the checkerboard, the tiling and the caption bars.
TEST_F(RenderTool, SheetShowsEveryLayerOverTheCheckerboardUnderItsCaption) {
  const std::string doc = Write("s.vex", Doc(kSheetRecords));
  {
    // The document shows the checkerboard: layers 2 and 4 run through the whole range of alpha.
    const Replayed replayed(kSheetRecords, 256);
    // Guards the test's own data. If these layers were opaque, the checkerboard would never show
    // and the comparison below would pass without testing the blend.
    for (uint32_t i : {1, 3}) {
      uint32_t low = 255, high = 0;
      for (uint32_t p = 0; p < kLayerPixels; ++p) {
        low = std::min(low, replayed.layers[i][p] >> 24);
        high = std::max(high, replayed.layers[i][p] >> 24);
      }
      EXPECT_LT(low, 10u);
      EXPECT_GT(high, 245u);
    }
  }
  struct Case {
    uint32_t size, tile;
  };
  // The first case is the plain sheet. The second repeats a 64-pixel layer twice each way, so a
  // cell is 128 pixels wide and the tiling is covered too.
  for (const Case c : {Case{256, 1}, Case{64, 2}}) {
    // Packs both values into one number for the failure text: 256 and 1 give 2561, 64 and 2 give
    // 642.
    SCOPED_TRACE(c.size * 10 + c.tile);
    // Nothing in this test makes the folder sheets, so the first run also shows that the tool
    // makes the missing parent of the sheet.
    const std::string sheet = (dir / "sheets" / "s.png").string();
    ASSERT_EQ(Run({doc, "--sheet", sheet, "--size", std::to_string(c.size), "--tile", std::to_string(c.tile)}), 0)
        << err;
    const std::unique_ptr<Image> image = Image::Load(sheet.c_str(), ImageFormat::Argb32);
    ASSERT_NE(image, nullptr);
    const uint32_t side = c.size * c.tile;
    const SheetSize size = ContactSheetSize(side, side);
    ASSERT_EQ(image->Width(), size.width);
    ASSERT_EQ(image->Height(), size.height);
    // Three columns, each with one frame pixel on either side: 774 pixels for a side of 256.
    EXPECT_EQ(size.width, 3 * side + 6);
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(image->Pixels());

    const Replayed replayed(kSheetRecords, c.size);
    std::vector<Bytes> captions;
    for (uint32_t i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      const SheetPoint origin = LayerPositionInSheet(i, side, side);
      // A cell is the layer plus 2 pixels across and plus 20 down: one frame row, 18 caption rows,
      // the layer, one frame row. For i = 4 and a side of 256 the layer starts at x = 1 * 258 + 1
      // = 259 and y = 1 * 276 + 19 = 295.
      EXPECT_EQ(origin.x, (i % 3) * (side + 2) + 1);
      EXPECT_EQ(origin.y, (i / 3) * (side + 20) + 19);
      for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
          // The remainders fold a position in the tiled picture back into the single layer.
          const uint32_t p = replayed.layers[i][(y % c.size) * c.size + x % c.size];
          const uint32_t a = p >> 24;
          // The squares are 8 pixels wide, beginning with the light one at the layer's own corner
          // and not at the sheet's.
          const uint32_t back = ((x / 8 + y / 8) % 2) ? 192 : 255;
          uint32_t expected = 0xFF000000u;
          // The division is by 256 and not 255, so a full 255 at full alpha shows as 255 * 255 /
          // 256 = 254. A channel of 200 at alpha 128 on a dark square gives (25600 + 24384) / 256
          // = 195. The division binds before the shift, so its fraction is dropped before the
          // channel is moved into place.
          for (int shift : {16, 8, 0}) expected |= (((p >> shift) & 0xFF) * a + back * (255 - a)) / 256 << shift;
          ASSERT_EQ(pixels[(origin.y + y) * size.width + origin.x + x], expected) << x << ", " << y;
        }
      }
      // The caption bar above the layer holds text: two colours, both present.
      Bytes caption;
      uint32_t text = 0;
      // Takes the bar's colour from the right end of its last row, where the text must not reach;
      // a pixel of any other colour then counts as text.
      const uint32_t background = pixels[(origin.y - 1) * size.width + origin.x + side - 1];
      for (uint32_t y = origin.y - 18; y < origin.y; ++y) {
        for (uint32_t x = origin.x; x < origin.x + side; ++x) {
          const uint32_t q = pixels[y * size.width + x];
          if (q != background) {
            ++text;
            EXPECT_EQ(q, 0xFFFFFFFFu);
          }
          // Stores the shape of the text as zeros and ones, so the captions are compared by their
          // letters and not by their colours.
          caption.push_back(q != background);
        }
      }
      EXPECT_GT(text, 100u);
      // Each caption is compared with all earlier ones, 15 pairs in total, so a number repeated
      // anywhere on the sheet is found.
      for (const Bytes& other : captions) EXPECT_NE(caption, other);  // " Layer 1" ... " Layer 6"
      captions.push_back(caption);
    }
  }
}

// With --tile 3 a layer of 256 pixels becomes a file of 768 x 768 that holds it nine times without
// seams or scaling.
TEST_F(RenderTool, TileRepeatsEachWrittenLayer) {
  const std::string doc = Write("t.vex", Doc(kSheetRecords));
  ASSERT_EQ(Run({doc, "-o", (dir / "t").string(), "--tile", "3", "--layer", "4", "--format", "raw"}), 0) << err;
  const Bytes raw = ReadAll(dir / "t" / "layer4.raw");
  ASSERT_EQ(raw.size(), 768u * 768u * 4u);
  const Replayed replayed(kSheetRecords, 256);
  for (uint32_t y = 0; y < 768; ++y) {
    for (uint32_t x = 0; x < 768; ++x) {
      // The index is computed as size_t and counts bytes, four to a pixel.
      const size_t at = 4 * (static_cast<size_t>(y) * 768 + x);
      const uint32_t word = raw[at] | raw[at + 1] << 8 | raw[at + 2] << 16 | uint32_t(raw[at + 3]) << 24;
      ASSERT_EQ(word, replayed.layers[3][(y % 256) * 256 + x % 256]) << x << ", " << y;
    }
  }
  EXPECT_EQ(Run({doc, "-o", (dir / "t").string(), "--tile", "9"}), 2);
  EXPECT_NE(err.find("--tile takes a number from 1 to 8"), std::string::npos);
  // The name of the sheet must fit its format: .bmp is refused as a wrong argument with code 2,
  // before any write is tried.
  EXPECT_EQ(Run({doc, "--sheet", (dir / "s.bmp").string()}), 2);
}

// The layers of ReplayAtSize for a document's records.
std::unique_ptr<OwnedLayers> ScaledReplay(const Bytes& records, uint32_t size) {
  auto layers = std::make_unique<OwnedLayers>(size, size);
  Recipe recipe;
  // A Recipe takes the bare records, without the magic and the last byte that
  // Document::LoadDocument expects.
  recipe.Assign(records.data(), static_cast<uint32_t>(records.size()));
  ReplayAtSize(recipe, layers->Set());
  return layers;
}

// At sizes above 256 the expected pixels come from ReplayAtSize, while at 256 they must be those
// of the plain document.
TEST_F(RenderTool, EveryScaledSizeWritesTheScaledReplay) {
  // Sineplasma, then Area Blur, whose radius grows with the layer in the scaled replay.
  Bytes records;
  AppendRecord(&records, OperationId::Sineplasma, 0, std::vector<int32_t>{3, 2, 0, 2, 0});
  // This operation makes the test meaningful: its radius of 6 is scaled with the layer, so a
  // replay that kept the radius would give other pixels.
  AppendRecord(&records, OperationId::AreaBlur, 0, std::vector<int32_t>{6});
  const std::string doc = Write("a.vex", Doc(records));
  // 2048 and 4096 take the same path (a replay there takes seconds); the refusals below show the tool takes them.
  for (const uint32_t size : {512u, 1024u}) {
    SCOPED_TRACE(size);
    const fs::path outDir = dir / std::to_string(size);
    ASSERT_EQ(Run({doc, "-o", outDir.string(), "--size", std::to_string(size), "--layer", "1", "--format", "raw"}), 0)
        << err;
    const auto expected = ScaledReplay(records, size);
    const size_t bytes = size_t{size} * size * 4;
    const Bytes raw = ReadAll(outDir / "layer1.raw");
    ASSERT_EQ(raw.size(), bytes);
    EXPECT_EQ(0, std::memcmp(raw.data(), (*expected)[0], bytes));
    // One size is enough to show that the two kinds of replay differ; without this check the
    // comparison above could hold for a tool that ignored scaling.
    if (size == 512) {
      // The scaled replay, not the document's arithmetic on a larger layer.
      OwnedLayers plain(size, size);
      const Bytes file = Doc(records);
      Document document(plain.Set());
      ASSERT_TRUE(document.LoadDocument(file.data(), file.size()));
      EXPECT_NE(0, std::memcmp(raw.data(), plain[0], bytes));
    }
    // Each size writes to its own folder, which is removed before the next; the raw layer takes 1
    // MiB at 512 and 4 MiB at 1024.
    fs::remove_all(outDir);
  }
  // 256 is the document.
  ASSERT_EQ(Run({doc, "-o", (dir / "256").string(), "--size", "256", "--layer", "1", "--format", "raw"}), 0) << err;
  const Replayed document(records, 256);
  const Bytes raw = ReadAll(dir / "256" / "layer1.raw");
  ASSERT_EQ(raw.size(), kLayerBytes);
  EXPECT_EQ(0, std::memcmp(raw.data(), document.layers[0], kLayerBytes));
}

// Asks for a sheet and a layer file in one run. --layer narrows only the files of -o; the sheet
// keeps its full size and is checked at layer 2's cell.
TEST_F(RenderTool, SheetAndTileAtAScaledSize) {
  const std::string doc = Write("t.vex", Doc(kSheetRecords));
  const std::string sheet = (dir / "s.png").string();
  ASSERT_EQ(Run({doc, "--size", "512", "--tile", "2", "--sheet", sheet, "-o", (dir / "t").string(), "--format",
                 "raw", "--layer", "2"}),
            0)
      << err;
  const auto layers = ScaledReplay(kSheetRecords, 512);
  const Bytes raw = ReadAll(dir / "t" / "layer2.raw");
  ASSERT_EQ(raw.size(), 1024u * 1024u * 4u);
  const std::unique_ptr<Image> image = Image::Load(sheet.c_str(), ImageFormat::Argb32);
  ASSERT_NE(image, nullptr);
  const SheetSize size = ContactSheetSize(1024, 1024);
  ASSERT_EQ(image->Width(), size.width);
  ASSERT_EQ(image->Height(), size.height);
  // Layer 2 is partly transparent: the sheet shows it over the checkerboard, four times.
  std::vector<uint32_t> tiled(1024 * 1024), shown(1024 * 1024);
  for (uint32_t y = 0; y < 1024; ++y) {
    // Tiling comes after the replay: the layer is computed once at 512 and repeated to 1024, not
    // replayed at 1024.
    for (uint32_t x = 0; x < 1024; ++x) tiled[y * 1024 + x] = (*layers)[1][(y % 512) * 512 + x % 512];
  }
  EXPECT_EQ(0, std::memcmp(raw.data(), tiled.data(), raw.size()));
  // The checkerboard is laid under the tiled picture as a whole, in the same order of steps as the
  // sheet: tile first, then blend.
  CompositeOverCheckerboard(tiled.data(), 1024, 1024, shown.data(), 1024, false);
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(image->Pixels());
  const SheetPoint origin = LayerPositionInSheet(1, 1024, 1024);
  for (uint32_t y = 0; y < 1024; ++y) {
    for (uint32_t x = 0; x < 1024; ++x) {
      // Alpha is forced to full on the expected side only, so a sheet pixel that is not opaque
      // fails.
      ASSERT_EQ(pixels[(origin.y + y) * size.width + origin.x + x], shown[y * 1024 + x] | 0xFF000000u)
          << x << ", " << y;
    }
  }
}

// Covers two kinds of refusal: a size that is not in the list, and sizes from the list whose
// picture grows too large once tiled or put on a sheet. With --size 4096 and --tile 5 a side is
// 20480 pixels; with --tile 2 the sheet is 3 * 8192 + 6 = 24582 wide.
TEST_F(RenderTool, SizesOutsideTheListAndPicturesTooLargeAreRefused) {
  const std::string doc = Write("a.vex", Doc(kRecords));
  const std::string o = (dir / "o").string(), sheet = (dir / "s.png").string();
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--size", "128", "-o", o}, "--size takes 64, 256, 512, 1024, 2048 or 4096, not \"128\""},
      {{"--size", "8192", "-o", o}, "--size takes 64, 256, 512, 1024, 2048 or 4096, not \"8192\""},
      {{"--size", "1000", "--sheet", sheet}, "--size takes 64, 256, 512, 1024, 2048 or 4096, not \"1000\""},
      {{"--size", "-512", "-o", o}, "--size takes"},
      {{"--size", "2k", "-o", o}, "--size takes"},
      {{"-o", o, "--size"}, "missing value after --size"},
      // Sizes the tool takes, in pictures larger than a file may hold.
      {{"--size", "4096", "--tile", "5", "-o", o}, "makes a picture of 20480 x 20480 pixels"},
      {{"--size", "4096", "--tile", "2", "--sheet", sheet}, "--size 4096 with --tile 2 makes a picture of"},
      {{"--size", "2048", "--variations", "64", "--sheet", sheet}, "and --variations 64 makes a picture of"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{doc};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Run(args), 2) << c.args[0] << " " << c.args[1];
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // The size of the picture has to be worked out before rendering, so that a refusal leaves
  // neither folder nor sheet.
  EXPECT_FALSE(fs::exists(o));
  EXPECT_FALSE(fs::exists(sheet));
}

#if defined(__linux__)
// One watch cycle on a recipe text: the first render, an edit and its render, then a bad edit that prints its error
// line and leaves the last good files as they were.
TEST_F(RenderTool, WatchRendersEachEditAndKeepsTheLastGoodOutputOnABadOne) {
  // The stream is a temporary, so the text is flushed and the file closed before edit returns.
  const auto edit = [&](const std::string& text) {
    std::ofstream(dir / "w.txt", std::ios::binary) << text;
  };
  edit("\"Sineplasma\" layer 1\n");
  const std::string input = (dir / "w.txt").string();
  const fs::path output = dir / "w";

  std::mutex mutex;
  std::condition_variable printed;
  std::vector<std::string> lines;
  std::atomic<bool> stop{false};
  RenderWatch watch;
  // Runs on the watching thread while the test reads the lines, so both sides take the mutex.
  // Notifying after the push wakes the test as soon as its line exists.
  watch.print = [&](const std::string& line, bool error) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back((error ? "error: " : "") + line);
    printed.notify_all();
  };
  watch.stop = &stop;
  // Set by the watching thread and read only after the join. The value -1 shows that RunRender has
  // not returned.
  int code = -1;
  // The thread uses out, err, watch and output by reference, so the test must not touch out or err
  // until it has joined.
  std::thread watcher([&] { code = RunRender({input, "--watch", "-o", output.string(), "--format", "raw"}, &out, &err, watch); });
  // A failed ASSERT leaves the test early, and destroying a thread that is still joinable ends the
  // whole process. This guard stops and joins it on every way out. It is declared after the
  // thread, the mutex and the lines, so it is destroyed before them.
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } join{stop, watcher};
  // Waits up to 20 seconds for the line with this index and returns a copy made under the lock.
  // The predicate is tested before sleeping, so a line printed earlier is found at once. On a
  // timeout the placeholder text makes the comparison fail instead of reading past the end.
  const auto line = [&](size_t index) {
    std::unique_lock<std::mutex> lock(mutex);
    printed.wait_for(lock, std::chrono::seconds(20), [&] { return lines.size() > index; });
    return lines.size() > index ? lines[index] : "(nothing printed)";
  };
  const auto layer1 = [&] { return ReadAll(output / "layer1.raw"); };
  const auto expected = [](const Bytes& records) {
    const Replayed replayed(records, 256);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(replayed.layers[0]);
    // Copies the bytes out before the replay and its layers are destroyed at the end of the
    // lambda.
    return Bytes(bytes, bytes + kLayerBytes);
  };

  EXPECT_EQ(line(0), "ombrel-render: watching " + input + " (interrupt to stop)\n");
  // The files may be read only after this line has arrived, since it tells that the render is
  // finished. The same order of waiting, then reading, holds for each edit below.
  ASSERT_EQ(line(1), "ombrel-render: rendered " + input + "\n");
  EXPECT_EQ(layer1(), expected({2, 0, 3, 2, 0, 2, 0}));

  edit("\"Sineplasma\" layer 1\n\"Invert\" layer 1\n");
  ASSERT_EQ(line(2), "ombrel-render: rendered " + input + "\n");
  // The records that the edited text should compile to: Sineplasma as before, then 24, 0 for
  // Invert on layer 1.
  const Bytes good = expected({2, 0, 3, 2, 0, 2, 0, 24, 0});
  EXPECT_EQ(layer1(), good);

  edit("\"Sineplasma\" layer 1\n\"Invrt\" layer 1\n");
  ASSERT_EQ(line(3), "error: ombrel-render: " + input + ": line 2: unknown operation \"Invrt\"\n");
  // The error line has arrived by now, so the bad edit was handled and the files are still those
  // of the edit before it.
  EXPECT_EQ(layer1(), good);
  EXPECT_EQ(std::distance(fs::directory_iterator(output), fs::directory_iterator()), 6);  // no temporary files

  // Stopping by the flag is a normal end and gives code 0. The join must come before code is read;
  // the guard then finds nothing left to join.
  stop = true;
  watcher.join();
  EXPECT_EQ(code, 0);
}
#endif

}  // namespace
}  // namespace ombrel
