// The hand-written decoders (BMP, PCX, Targa, GIF) and the generic decoder's detection and conversion, over small
// files built byte by byte, including damaged and hostile ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "image/codecs/decoder.h"
#include "tests/image/image_test_support.h"

namespace ombrel {
namespace {

using testing::Append;
using testing::ArgbAt;
using testing::Bytes;
using testing::DecodeBytes;
using testing::FixturePath;
using testing::PackedRows;
using testing::ReadFileBytes;
using testing::Put16;
using testing::Put32;

// ---------------------------------------------------------------------------------------------------------------
// Builders

struct BmpLayout {
  uint32_t infoSize = 40;  // 12, 16, 40, 52, 56, 64, 108 or 124
  uint32_t width = 2;
  int32_t height = 2;
  uint32_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t paletteCount = 0;  // the header field; entries written = paletteEntries.size() / 4
  std::vector<uint32_t> masks;  // R, G, B (and A): in the header from 52 bytes on, else right behind it
  Bytes paletteEntries;         // as stored (B, G, R, X)
  uint32_t gap = 0;             // extra bytes between the palette and the pixels
  Bytes pixels;                 // as stored, rows with their padding (or the run-length data)
};

Bytes MakeBmp(const BmpLayout& s) {
  Bytes info;
  Put32(info, s.infoSize);
  if (s.infoSize == 12) {
    Put16(info, s.width);
    Put16(info, static_cast<uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, s.bitCount);
  } else {
    Put32(info, s.width);
    Put32(info, static_cast<uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, s.bitCount);
    Put32(info, s.compression);
    Put32(info, 0);
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, s.paletteCount);
    Put32(info, 0);
    if (s.infoSize >= 52) {
      for (uint32_t m : s.masks) Put32(info, m);
    }
    info.resize(s.infoSize, 0);
    if (s.infoSize < 52) {
      for (uint32_t m : s.masks) Put32(info, m);
    }
  }
  Bytes file = {'B', 'M'};
  const uint32_t offset = 14 + static_cast<uint32_t>(info.size() + s.paletteEntries.size()) + s.gap;
  Put32(file, offset + static_cast<uint32_t>(s.pixels.size()));
  Put32(file, 0);
  Put32(file, offset);
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), s.paletteEntries.begin(), s.paletteEntries.end());
  file.insert(file.end(), s.gap, 0xEE);
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

Bytes MakePcxHeader(uint32_t xmin, uint32_t ymin, uint32_t xmax, uint32_t ymax, uint32_t planes,
                    uint32_t bytesPerLine) {
  Bytes h(128, 0);
  h[0] = 10;
  h[1] = 5;
  h[2] = 1;
  h[3] = 8;
  auto put = [&h](size_t at, uint32_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put(4, xmin);
  put(6, ymin);
  put(8, xmax);
  put(10, ymax);
  h[65] = static_cast<uint8_t>(planes);
  put(66, bytesPerLine);
  return h;
}

struct TgaLayout {
  uint8_t idLength = 0;
  uint8_t mapType = 0;
  uint8_t type = 2;
  uint16_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  uint16_t width = 2;
  uint16_t height = 2;
  uint8_t depth = 24;
  uint8_t descriptor = 0x20;
};

Bytes MakeTga(const TgaLayout& s, const Bytes& body) {
  Bytes b = {s.idLength, s.mapType, s.type, 0, 0};
  Put16(b, s.mapLength);
  b.push_back(s.mapEntryBits);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, s.width);
  Put16(b, s.height);
  b.push_back(s.depth);
  b.push_back(s.descriptor);
  b.insert(b.end(), s.idLength, 'i');
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A GIF LZW encoder written from the format's description (not from the decoder): variable code size, codes packed
// least significant bit first, sub-blocks of up to 255 bytes. When the table is full it either sends a clear code
// (as most encoders do) or keeps sending codes without one (a "deferred clear", which the format allows).
Bytes LzwEncode(const Bytes& indices, int minimumCodeSize, bool clearWhenFull) {
  const int clear = 1 << minimumCodeSize;
  Bytes packed;
  uint32_t bitBuffer = 0;
  int bitCount = 0;
  int codeSize = minimumCodeSize + 1;
  auto emit = [&](int code) {
    bitBuffer |= static_cast<uint32_t>(code) << bitCount;
    bitCount += codeSize;
    while (bitCount >= 8) {
      packed.push_back(static_cast<uint8_t>(bitBuffer));
      bitBuffer >>= 8;
      bitCount -= 8;
    }
  };
  std::map<std::pair<int, int>, int> table;
  int next = clear + 2;
  // The decoder defines one entry per code after the first following a clear and widens its codes when its next
  // free entry reaches 2^size; the encoder widens at the same moment, one code later than its own table grows.
  int decoderNext = clear + 2;
  bool decoderFirst = true;
  auto afterEmit = [&]() {
    if (decoderFirst) {
      decoderFirst = false;
      return;
    }
    if (decoderNext < 4096) {
      ++decoderNext;
      if (decoderNext >= (1 << codeSize) && codeSize < 12) ++codeSize;
    }
  };
  auto reset = [&]() {
    emit(clear);
    table.clear();
    next = clear + 2;
    decoderNext = clear + 2;
    codeSize = minimumCodeSize + 1;
    decoderFirst = true;
  };
  reset();
  int prefix = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const int c = indices[i];
    auto found = table.find({prefix, c});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    emit(prefix);
    afterEmit();
    if (next < 4096) {
      table[{prefix, c}] = next++;
    } else if (clearWhenFull) {
      reset();
    }
    prefix = c;
  }
  emit(prefix);
  afterEmit();
  emit(clear + 1);
  if (bitCount > 0) packed.push_back(static_cast<uint8_t>(bitBuffer));
  Bytes blocks;
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - at);
    blocks.push_back(static_cast<uint8_t>(n));
    blocks.insert(blocks.end(), packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + n));
  }
  blocks.push_back(0);
  return blocks;
}

struct GifSpec {
  uint16_t width = 4;
  uint16_t height = 2;
  int globalBits = 1;  // the table-size bits: 2 << bits entries (4 here); -1 for no global table
  Bytes globalTable;   // R, G, B triples; padded to the declared size
  int localBits = -1;
  Bytes localTable;
  bool interlaced = false;
  int transparentIndex = -1;
  int minimumCodeSize = 2;
  Bytes between;  // bytes placed before the image descriptor
};

Bytes MakeGif(const GifSpec& s, const Bytes& imageData) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, s.width);
  Put16(b, s.height);
  b.push_back(s.globalBits >= 0 ? static_cast<uint8_t>(0x80 | s.globalBits) : 0);
  Append(b, {0, 0});
  if (s.globalBits >= 0) {
    Bytes table = s.globalTable;
    table.resize(static_cast<size_t>(3 * (2 << s.globalBits)), 0);
    b.insert(b.end(), table.begin(), table.end());
  }
  b.insert(b.end(), s.between.begin(), s.between.end());
  if (s.transparentIndex >= 0) Append(b, {'!', 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(s.transparentIndex), 0});
  b.push_back(',');
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, s.width);
  Put16(b, s.height);
  uint8_t flags = s.interlaced ? 0x40 : 0;
  if (s.localBits >= 0) flags |= static_cast<uint8_t>(0x80 | s.localBits);
  b.push_back(flags);
  if (s.localBits >= 0) {
    Bytes table = s.localTable;
    table.resize(static_cast<size_t>(3 * (2 << s.localBits)), 0);
    b.insert(b.end(), table.begin(), table.end());
  }
  b.push_back(static_cast<uint8_t>(s.minimumCodeSize));
  b.insert(b.end(), imageData.begin(), imageData.end());
  b.push_back(';');
  return b;
}

// ---------------------------------------------------------------------------------------------------------------
// Detection and the generic decoder

TEST(Detection, FirstMatchInOrderWins) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  auto with = [](std::initializer_list<uint8_t> head) {
    Bytes b(head);
    b.resize(16, 0x11);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    const char* name;
    ImageFileFormat expected;
  } cases[] = {
      {"BM", with({'B', 'M'}), nullptr, ImageFileFormat::Bmp},
      {"PCX version 5", with({0x0A, 5}), nullptr, ImageFileFormat::Pcx},
      {"0x0A then 6 is no PCX", with({0x0A, 6}), nullptr, ImageFileFormat::Unknown},
      {"GIF", with({'G', 'I', 'F'}), nullptr, ImageFileFormat::Gif},
      {"JPEG", with({0xFF, 0xD8}), nullptr, ImageFileFormat::Jpeg},
      {"PNG", png, nullptr, ImageFileFormat::Png},
      {"PNG named .tga stays PNG", png, "x.tga", ImageFileFormat::Png},
      {"Targa by name", with({0, 0, 2}), "pic.tga", ImageFileFormat::Targa},
      {"Targa by capital name", with({0, 0, 2}), "PIC.TGA", ImageFileFormat::Targa},
      {"Targa whose id length is 10", with({10, 1, 1}), "pic.tga", ImageFileFormat::Pcx},
      {"Targa whose id length is 0xFF", with({0xFF, 0, 2}), "pic.tga", ImageFileFormat::Jpeg},
      {"no name", with({0, 0, 2}), nullptr, ImageFileFormat::Unknown},
      {"other name", with({0, 0, 2}), "pic.tg", ImageFileFormat::Unknown},
      {"15 bytes of BMP", Bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), nullptr,
       ImageFileFormat::Unknown},
  };
  for (const Case& c : cases) {
    ImageMemorySourceStream stream(c.bytes.data(), c.bytes.size());
    GenericImageDecoder decoder(&stream, c.name);
    EXPECT_EQ(decoder.DetectedFormat(), c.expected) << c.what;
  }
}

TEST(Detection, ConsumesNothingAndCacheDeliversEveryByte) {
  // A 24-bit BMP of 2 x 2 read through the cache in one piece: detection's 16 bytes are delivered again.
  BmpLayout s;
  s.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  const Bytes file = MakeBmp(s);
  ImageMemorySourceStream stream(file.data(), file.size());
  GenericImageDecoder::CachedImageStream cache(&stream, nullptr);
  EXPECT_EQ(cache.DetectedFormat(), ImageFileFormat::Bmp);
  Bytes all(file.size() + 10);
  EXPECT_EQ(cache.Read(all.data(), static_cast<uint32_t>(all.size())), file.size());
  all.resize(file.size());
  EXPECT_EQ(all, file);
}

TEST(GenericDecoder, ConvertsThroughTheFirstOfferedIntermediate) {
  // An 8-bit BMP offers only Indexed8: palette entry 0 = (30, 60, 90), entry 1 = (255, 0, 3).
  BmpLayout s;
  s.bitCount = 8;
  s.paletteCount = 2;
  s.paletteEntries = {90, 60, 30, 0, 3, 0, 255, 0};
  s.pixels = {1, 0, 0, 0, 0, 1, 0, 0};  // bottom row first
  const Bytes file = MakeBmp(s);
  auto argb = DecodeBytes(file, ImageFormat::Argb32);
  ASSERT_TRUE(argb);
  EXPECT_EQ(ArgbAt(*argb, 0, 0), 0xFF1E3C5Au);
  EXPECT_EQ(ArgbAt(*argb, 1, 0), 0xFFFF0003u);
  EXPECT_EQ(ArgbAt(*argb, 0, 1), 0xFFFF0003u);
  auto gray = DecodeBytes(file, ImageFormat::Gray8);
  ASSERT_TRUE(gray);
  EXPECT_EQ(PackedRows(*gray), (Bytes{60, 86, 86, 60}));  // (30 + 60 + 90) / 3 and (255 + 0 + 3) / 3
  auto rgb = DecodeBytes(file, ImageFormat::Rgb24);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(PackedRows(*rgb), (Bytes{30, 60, 90, 255, 0, 3, 255, 0, 3, 30, 60, 90}));
}

TEST(GenericDecoder, RefusesWithoutHeaderOrFormat) {
  const Bytes noise(64, 0x33);
  ImageMemorySourceStream stream(noise.data(), noise.size());
  GenericImageDecoder decoder(&stream, nullptr);
  EXPECT_FALSE(decoder.ReadHeader());
  EXPECT_EQ(decoder.Width(), 0u);
  std::vector<ImageFormat> formats = {ImageFormat::Gray8};
  decoder.GetFormats(formats);
  EXPECT_EQ(formats.size(), 1u);  // unchanged without a concrete decoder
  uint8_t pixel[4];
  EXPECT_FALSE(decoder.Decode(pixel, ImageFormat::Argb32, 4, nullptr));

  BmpLayout s;
  s.width = 1;
  s.height = 1;
  s.pixels = {1, 2, 3, 0};
  const Bytes file = MakeBmp(s);
  ImageMemorySourceStream stream2(file.data(), file.size());
  GenericImageDecoder decoder2(&stream2, nullptr);
  ASSERT_TRUE(decoder2.ReadHeader());
  EXPECT_FALSE(decoder2.Decode(pixel, static_cast<ImageFormat>(7), 4, nullptr));
  EXPECT_FALSE(decoder2.Decode(pixel, ImageFormat::Argb32, 3, nullptr));  // stride shorter than a row
}

// ---------------------------------------------------------------------------------------------------------------
// BMP

TEST(Bmp, ReadsEachLayout) {
  struct Case {
    const char* what;
    BmpLayout layout;
    ImageFormat format;
    Bytes expected;  // packed rows, top first
  };
  BmpLayout rgb;  // 3 x 2: rows of 9 bytes and 3 padding bytes, bottom row first
  rgb.width = 3;
  rgb.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
  BmpLayout topDown = rgb;
  topDown.height = -2;
  BmpLayout withGap = rgb;
  withGap.gap = 7;
  BmpLayout argb;
  argb.width = 1;
  argb.bitCount = 32;
  argb.pixels = {1, 2, 3, 0, 5, 6, 7, 0x80};
  BmpLayout palette0;  // 8 bits, palette count 0 means 256 entries
  palette0.width = 2;
  palette0.height = 1;
  palette0.bitCount = 8;
  palette0.paletteCount = 0;
  for (int i = 0; i < 256; ++i) Append(palette0.paletteEntries, {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0});
  palette0.pixels = {255, 7, 0, 0};
  BmpLayout core;  // 12-byte header: 3-byte entries, 256 of them for 8 bits
  core.infoSize = 12;
  core.width = 1;
  core.height = 1;
  core.bitCount = 8;
  for (int i = 0; i < 256; ++i) Append(core.paletteEntries, {uint8_t(i), 0, 1});
  core.pixels = {9, 0, 0, 0};
  BmpLayout header64 = rgb;
  header64.infoSize = 64;
  BmpLayout header108 = rgb;
  header108.infoSize = 108;
  BmpLayout bits1;  // 9 pixels cross a byte: each row is 2 bytes and 2 padding bytes
  bits1.width = 9;
  bits1.height = -2;
  bits1.bitCount = 1;
  bits1.paletteCount = 2;
  bits1.paletteEntries = {1, 2, 3, 0, 4, 5, 6, 0};
  bits1.pixels = {0xB1, 0x80, 0, 0, 0x4E, 0x00, 0, 0};
  BmpLayout bits4;  // indices 0, 1 and 5 of a 2-entry palette
  bits4.width = 3;
  bits4.height = 1;
  bits4.bitCount = 4;
  bits4.paletteCount = 2;
  bits4.paletteEntries = {1, 2, 3, 0, 4, 5, 6, 0};
  bits4.pixels = {0x01, 0x50, 0, 0};
  BmpLayout rgb555;  // uncompressed 16 bits: 5 bits each, the top bit unused
  rgb555.height = 1;
  rgb555.bitCount = 16;
  rgb555.pixels = {0xFF, 0x7F, 0x1F, 0x80};
  BmpLayout rgb565 = rgb555;  // masks behind a 40-byte header
  rgb565.compression = 3;
  rgb565.masks = {0xF800, 0x07E0, 0x001F};
  rgb565.pixels = {0x00, 0xF8, 0x00, 0x04};
  BmpLayout argb4444;  // masks in a V5 header, alpha in the top 4 bits
  argb4444.infoSize = 124;
  argb4444.width = 1;
  argb4444.height = 1;
  argb4444.bitCount = 16;
  argb4444.compression = 3;
  argb4444.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
  argb4444.pixels = {0x21, 0x43, 0, 0};
  BmpLayout gaps;  // 10 bits per channel in a 56-byte header, the top 2 bits unused and set, no alpha mask
  gaps.infoSize = 56;
  gaps.width = 1;
  gaps.height = 1;
  gaps.bitCount = 32;
  gaps.compression = 3;
  gaps.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0};
  gaps.pixels = {0x00, 0x00, 0xF8, 0xFF};  // R 1023, G 512, B 0
  BmpLayout zeroMask = gaps;  // a channel without a mask reads 0
  zeroMask.infoSize = 40;
  zeroMask.masks = {0x00FF0000, 0, 0x000000FF};
  zeroMask.pixels = {1, 2, 3, 4};
  BmpLayout alphaFields = zeroMask;  // compression 6: four masks behind a 40-byte header
  alphaFields.compression = 6;
  alphaFields.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  alphaFields.pixels = {1, 2, 3, 0x80};
  BmpLayout v4Argb = argb;  // uncompressed 32 bits in a V4 header: the fourth byte is alpha, as at 40 bytes
  v4Argb.infoSize = 108;
  const Case cases[] = {
      {"24-bit, odd width, padded rows, bottom-up", rgb, ImageFormat::Rgb24,
       {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
      {"24-bit top-down", topDown, ImageFormat::Rgb24,
       {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}},
      {"gap before the pixels", withGap, ImageFormat::Rgb24,
       {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
      {"32-bit keeps the fourth byte as alpha", argb, ImageFormat::Argb32, {5, 6, 7, 0x80, 1, 2, 3, 0}},
      {"8-bit, palette count 0", palette0, ImageFormat::Rgb24, {127, 0, 255, 3, 248, 7}},
      {"core header", core, ImageFormat::Rgb24, {1, 0, 9}},
      {"64-byte header", header64, ImageFormat::Rgb24,
       {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
      {"108-byte header", header108, ImageFormat::Rgb24,
       {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
      {"1-bit, two entries, top-down", bits1, ImageFormat::Indexed8,
       {1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0}},
      {"4-bit, an index past the palette is black", bits4, ImageFormat::Rgb24, {3, 2, 1, 6, 5, 4, 0, 0, 0}},
      {"16-bit uncompressed is 5-5-5", rgb555, ImageFormat::Rgb24, {255, 255, 255, 0, 0, 255}},
      // 32 of 63 is 32 x 255 / 63 = 129.5 rounded up.
      {"16-bit 5-6-5 masks", rgb565, ImageFormat::Rgb24, {255, 0, 0, 0, 130, 0}},
      {"16-bit with an alpha mask", argb4444, ImageFormat::Argb32, {0x11, 0x22, 0x33, 0x44}},
      // 512 of 1023 is 127.6; no alpha mask: opaque.
      {"10-bit masks with unused bits", gaps, ImageFormat::Argb32, {0, 128, 255, 255}},
      {"zero mask", zeroMask, ImageFormat::Rgb24, {3, 0, 1}},
      {"alpha bit fields", alphaFields, ImageFormat::Argb32, {1, 2, 3, 0x80}},
      {"V4, 32-bit uncompressed", v4Argb, ImageFormat::Argb32, {5, 6, 7, 0x80, 1, 2, 3, 0}},
  };
  for (const Case& c : cases) {
    auto image = DecodeBytes(MakeBmp(c.layout), c.format);
    ASSERT_TRUE(image) << c.what;
    EXPECT_EQ(PackedRows(*image), c.expected) << c.what;
  }
}

TEST(Bmp, RunLengthEscapes) {
  // Pairs (n, v) write n pixels; (0, 0) ends a row, (0, 1) the picture, (0, 2, dx, dy) moves, (0, n >= 3) gives n
  // literal pixels padded to whole 16-bit words. Pixels never written are index 0, pixels past the row dropped.
  struct Case {
    const char* what;
    uint32_t bitCount;
    uint32_t width;
    int32_t height;
    Bytes data;
    Bytes expected;  // indices, top row first
  };
  // Row 0 (the bottom row): a run of 2, then 3 literals padded with one byte. The delta from the start of row 1
  // moves 2 right and 1 up, so row 1 stays 0; a run of 5 then gets cut at the end of row 2.
  const Bytes rle8 = {2, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 1, 9, 5, 4, 0, 1};
  const Case cases[] = {
      {"RLE8, bottom-up", 8, 5, 3, rle8, {0, 0, 9, 4, 4, 0, 0, 0, 0, 0, 7, 7, 1, 2, 3}},
      {"RLE8, top-down", 8, 5, -3, rle8, {7, 7, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 9, 4, 4}},
      // Runs alternate the two halves of their byte; 3 literals fill 2 bytes, 5 fill 3 and a pad byte. The last
      // row ends with the end of the picture instead of the end of the row.
      {"RLE4", 4, 7, 2,
       {3, 0x12, 0, 3, 0x34, 0x50, 1, 0xF0, 0, 0, 0, 5, 0x67, 0x89, 0xA0, 0, 2, 0xBC, 0, 1},
       {6, 7, 8, 9, 10, 11, 12, 1, 2, 1, 3, 4, 5, 15}},
      {"runs and literals past the row end are dropped", 8, 2, 2, {5, 1, 0, 0, 0, 4, 2, 3, 4, 5, 0, 1},
       {2, 3, 1, 1}},
      {"a delta past the last row ends the picture", 8, 2, 2, {1, 6, 0, 2, 0, 9}, {0, 0, 6, 0}},
      {"the last end of row ends the picture", 8, 1, 1, {1, 8, 0, 0}, {8}},
  };
  for (const Case& c : cases) {
    BmpLayout s;
    s.width = c.width;
    s.height = c.height;
    s.bitCount = c.bitCount;
    s.compression = c.bitCount == 8 ? 1 : 2;
    s.paletteCount = 1;
    s.paletteEntries = {0, 0, 0, 0};
    s.pixels = c.data;
    auto image = DecodeBytes(MakeBmp(s), ImageFormat::Indexed8);
    ASSERT_TRUE(image) << c.what;
    EXPECT_EQ(PackedRows(*image), c.expected) << c.what;
  }
}

TEST(Bmp, OffersTheFormatItsLayoutHolds) {
  using F = ImageFormat;
  const struct {
    const char* file;
    F format;
  } cases[] = {
      {"bmp1.bmp", F::Indexed8},        {"bmp1_os2.bmp", F::Indexed8},   {"bmp4.bmp", F::Indexed8},
      {"bmp_rle4.bmp", F::Indexed8},    {"bmp_rle8.bmp", F::Indexed8},   {"bmp_v4_24.bmp", F::Rgb24},
      {"bmp_v5_24.bmp", F::Rgb24},      {"bmp_rgb565.bmp", F::Rgb24},    {"bmp_rgb555.bmp", F::Rgb24},
      {"bmp_argb4444.bmp", F::Argb32},  {"bmp_argb1555.bmp", F::Argb32}, {"bmp_v5_32_alpha.bmp", F::Argb32},
  };
  for (const auto& c : cases) {
    const Bytes file = ReadFileBytes(FixturePath(c.file));
    ASSERT_FALSE(file.empty()) << c.file;
    ImageMemorySourceStream stream(file.data(), file.size());
    BmpDecoder decoder(&stream);
    ASSERT_TRUE(decoder.ReadHeader()) << c.file;
    std::vector<ImageFormat> formats;
    decoder.GetFormats(formats);
    EXPECT_EQ(formats, std::vector<ImageFormat>{c.format}) << c.file;
  }
}

TEST(Bmp, RefusesWhatItCannotRead) {
  struct Case {
    const char* what;
    BmpLayout layout;
  };
  auto with = [](auto change) {
    BmpLayout s;
    s.pixels.assign(16, 0);
    change(s);
    return s;
  };
  auto rle = [](uint32_t bitCount, Bytes data) {
    BmpLayout s;
    s.width = 5;
    s.bitCount = bitCount;
    s.compression = bitCount == 8 ? 1 : 2;
    s.paletteCount = 1;
    s.paletteEntries = {0, 0, 0, 0};
    s.pixels = std::move(data);
    return s;
  };
  const Case cases[] = {
      {"2 bits", with([](BmpLayout& s) { s.bitCount = 2; })},
      {"0 bits", with([](BmpLayout& s) { s.bitCount = 0; })},
      {"48 bits", with([](BmpLayout& s) { s.bitCount = 48; })},
      {"JPEG inside", with([](BmpLayout& s) { s.compression = 4; })},
      {"PNG inside", with([](BmpLayout& s) { s.compression = 5; })},
      {"compression 7", with([](BmpLayout& s) { s.compression = 7; })},
      {"RLE8 at 4 bits", with([](BmpLayout& s) { s.bitCount = 4, s.compression = 1; })},
      {"RLE4 at 8 bits", with([](BmpLayout& s) { s.bitCount = 8, s.compression = 2; })},
      {"bit fields at 24 bits", with([](BmpLayout& s) { s.compression = 3, s.masks = {0xFF0000, 0xFF00, 0xFF}; })},
      {"bit fields in an OS/2 header", with([](BmpLayout& s) {
         s.infoSize = 64, s.bitCount = 32, s.compression = 3;
       })},
      {"mask with a hole", with([](BmpLayout& s) {
         s.bitCount = 32, s.compression = 3, s.masks = {0x00FF00FF, 0xFF00, 0xFF};
       })},
      {"mask past 16 bits", with([](BmpLayout& s) {
         s.bitCount = 16, s.compression = 3, s.masks = {0x1F0000, 0x7E0, 0x1F};
       })},
      {"header of 20 bytes", with([](BmpLayout& s) { s.infoSize = 20; })},
      {"header of 100 bytes", with([](BmpLayout& s) { s.infoSize = 100; })},
      {"header of 128 bytes", with([](BmpLayout& s) { s.infoSize = 128; })},
      {"palette of 257", with([](BmpLayout& s) { s.bitCount = 8, s.paletteCount = 257; })},
      {"palette of 2^32 - 1", with([](BmpLayout& s) { s.bitCount = 8, s.paletteCount = 0xFFFFFFFF; })},
      {"width 0", with([](BmpLayout& s) { s.width = 0; })},
      {"height 0", with([](BmpLayout& s) { s.height = 0; })},
      {"negative width", with([](BmpLayout& s) { s.width = 0xFFFFFFFE; })},
      {"height INT32_MIN", with([](BmpLayout& s) { s.height = INT32_MIN; })},
      {"width 32769", with([](BmpLayout& s) { s.width = 32769; })},
      {"32768 x 32768 x 4 bytes is past 512 MiB", with([](BmpLayout& s) { s.width = s.height = 32768; })},
      {"truncated pixels", with([](BmpLayout& s) { s.pixels.resize(10); })},
      {"truncated 1-bit pixels", with([](BmpLayout& s) {
         s.bitCount = 1, s.paletteCount = 2, s.paletteEntries.assign(8, 0), s.pixels.resize(7);
       })},
      {"truncated 16-bit pixels", with([](BmpLayout& s) { s.bitCount = 16, s.pixels.resize(7); })},
      {"run-length data without its end", rle(8, {2, 7, 0, 0, 5, 1})},
      {"run-length data cut in a pair", rle(8, {2, 7, 0, 0, 5})},
      {"run-length data cut in a delta", rle(8, {2, 7, 0, 2, 1})},
      {"run-length data cut in literals", rle(8, {0, 5, 1, 2, 3, 4})},
      {"run-length data cut in a literal pad", rle(8, {0, 5, 1, 2, 3, 4, 5})},
      {"RLE4 cut in literals", rle(4, {0, 5, 0x12, 0x34})},
      {"no run-length data", rle(4, {})},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DecodeBytes(MakeBmp(c.layout), ImageFormat::Argb32)) << c.what;
  }
}

TEST(Bmp, LargestAcceptedSizeIsReadHeaderOnly) {
  // 16384 x 8192 x 4 = 512 MiB exactly: the header is accepted (decoding would then need the data).
  BmpLayout s;
  s.width = 16384;
  s.height = 8192;
  s.bitCount = 32;
  const Bytes file = MakeBmp(s);
  ImageMemorySourceStream stream(file.data(), file.size());
  BmpDecoder decoder(&stream);
  EXPECT_TRUE(decoder.ReadHeader());
  s.height = 8193;
  const Bytes bigger = MakeBmp(s);
  ImageMemorySourceStream stream2(bigger.data(), bigger.size());
  BmpDecoder decoder2(&stream2);
  EXPECT_FALSE(decoder2.ReadHeader());
}

// ---------------------------------------------------------------------------------------------------------------
// PCX

TEST(Pcx, RunLengthAndPlanes) {
  struct Case {
    const char* what;
    Bytes header;
    Bytes data;
    bool withPalette;
    ImageFormat format;
    Bytes expected;
  };
  const Case cases[] = {
      // 0xC5 0x07 writes five 7s; the line is 5 bytes (width 5, bytes per line 5).
      {"run of five", MakePcxHeader(0, 0, 4, 0, 1, 5), {0xC5, 0x07}, true, ImageFormat::Indexed8, {7, 7, 7, 7, 7}},
      // A run crossing the end of a line is cut there; the next line starts with fresh data.
      {"run cut at line end", MakePcxHeader(0, 0, 2, 1, 1, 3), {0xC5, 0x01, 0x02, 0x03, 0x04}, true,
       ImageFormat::Indexed8, {1, 1, 1, 2, 3, 4}},
      {"count 0 writes nothing", MakePcxHeader(0, 0, 1, 0, 1, 2), {0xC0, 0x09, 0x05, 0x06}, true,
       ImageFormat::Indexed8, {5, 6}},
      // Three planes, width 1, bytes per line 2 (width + 1): R line, G line, B line each with a pad byte.
      {"three planes", MakePcxHeader(0, 0, 0, 0, 3, 2), {10, 0, 20, 0, 30, 0}, false, ImageFormat::Rgb24,
       {10, 20, 30}},
      {"window not at 0", MakePcxHeader(5, 7, 5, 7, 3, 1), {0xC3, 0xC1}, false, ImageFormat::Rgb24,
       {0xC1, 0xC1, 0xC1}},
  };
  for (const Case& c : cases) {
    Bytes file = c.header;
    file.insert(file.end(), c.data.begin(), c.data.end());
    if (c.withPalette) {
      file.push_back(12);
      for (int i = 0; i < 256; ++i) Append(file, {uint8_t(i), 0, 0});
    }
    ImageMemorySourceStream stream(file.data(), file.size());
    PcxDecoder decoder(&stream);
    ASSERT_TRUE(decoder.ReadHeader()) << c.what;
    Image image(decoder.Width(), decoder.Height(), c.format);
    ASSERT_TRUE(decoder.Decode(image.Pixels(), c.format, image.Stride(), image.Palette())) << c.what;
    EXPECT_EQ(PackedRows(image), c.expected) << c.what;
    if (c.withPalette) {
      EXPECT_EQ(image.Palette()[3 * 200], 200) << c.what;
    }
  }
}

TEST(Pcx, RefusesBadHeadersAndMissingPalette) {
  struct Case {
    const char* what;
    Bytes header;
  };
  Bytes bits4 = MakePcxHeader(0, 0, 1, 1, 1, 2);
  bits4[3] = 4;
  Bytes raw = MakePcxHeader(0, 0, 1, 1, 1, 2);
  raw[2] = 0;
  const Case cases[] = {
      {"xmax below xmin", MakePcxHeader(5, 0, 4, 0, 1, 0)},
      {"ymax below ymin", MakePcxHeader(0, 5, 0, 4, 1, 1)},
      {"two planes", MakePcxHeader(0, 0, 1, 1, 2, 2)},
      {"bytes per line too short", MakePcxHeader(0, 0, 3, 0, 1, 3)},
      {"bytes per line too long", MakePcxHeader(0, 0, 3, 0, 1, 6)},
      {"4 bits per plane", bits4},
      {"not run-length encoded", raw},
      {"65536 x 65536", MakePcxHeader(0, 0, 0xFFFF, 0xFFFF, 1, 0)},
  };
  for (const Case& c : cases) {
    ImageMemorySourceStream stream(c.header.data(), c.header.size());
    PcxDecoder decoder(&stream);
    EXPECT_FALSE(decoder.ReadHeader()) << c.what;
  }
  // An 8-bit single-plane file without the 12 and the palette after the pixels fails to decode.
  for (const Bytes& tail : {Bytes{}, Bytes{11}, Bytes{12, 1, 2, 3}}) {
    Bytes file = MakePcxHeader(0, 0, 1, 0, 1, 2);
    Append(file, {4, 5});
    file.insert(file.end(), tail.begin(), tail.end());
    EXPECT_FALSE(DecodeBytes(file, ImageFormat::Argb32)) << tail.size();
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Targa

TEST(Targa, PixelLayoutsAndRunLength) {
  struct Case {
    const char* what;
    TgaLayout layout;
    Bytes body;
    ImageFormat format;
    Bytes expected;
  };
  TgaLayout rgb;  // 2 x 2, bottom-up (descriptor 0)
  rgb.descriptor = 0;
  TgaLayout rgbTop;  // top-down
  TgaLayout rle = rgbTop;
  rle.type = 10;
  rle.width = 7;
  rle.height = 1;
  TgaLayout rleAcrossRows = rle;
  rleAcrossRows.width = 2;
  rleAcrossRows.height = 2;
  TgaLayout argb = rgbTop;
  argb.depth = 32;
  argb.width = 1;
  argb.height = 1;
  argb.descriptor = 0x28;  // 8 attribute bits: the fourth byte is alpha either way
  TgaLayout rgb16 = rgbTop;
  rgb16.depth = 16;
  rgb16.width = 3;
  rgb16.height = 1;
  TgaLayout rgb15 = rgb16;
  rgb15.depth = 15;
  TgaLayout mapped = rgbTop;
  mapped.type = 1;
  mapped.mapType = 1;
  mapped.mapLength = 2;
  mapped.mapEntryBits = 24;
  mapped.depth = 8;
  mapped.width = 3;
  mapped.height = 1;
  mapped.idLength = 3;
  TgaLayout grayWithMap = rgbTop;  // a grey picture that carries a colour map: the map is skipped
  grayWithMap.type = 3;
  grayWithMap.mapType = 1;
  grayWithMap.mapLength = 3;
  grayWithMap.mapEntryBits = 15;
  grayWithMap.depth = 8;
  grayWithMap.width = 2;
  grayWithMap.height = 1;
  const Case cases[] = {
      {"24-bit bottom-up", rgb, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, ImageFormat::Rgb24,
       {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
      {"24-bit top-down", rgbTop, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, ImageFormat::Rgb24,
       {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
      // 0x83 repeats one value four times; 0x02 gives three raw values.
      {"run-length packets", rle, {0x83, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12}, ImageFormat::Rgb24,
       {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
      {"packets run across rows", rleAcrossRows, {0x82, 1, 2, 3, 0x00, 4, 5, 6}, ImageFormat::Rgb24,
       {3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4}},
      {"32-bit as stored", argb, {1, 2, 3, 4}, ImageFormat::Argb32, {1, 2, 3, 4}},
      // 0x7FFF white, 0x0000 black, 0x8000 black (top bit ignored), 0x0421 = 1,1,1 -> 8,8,8
      {"16-bit", rgb16, {0xFF, 0x7F, 0x00, 0x80, 0x21, 0x04}, ImageFormat::Rgb24, {255, 255, 255, 0, 0, 0, 8, 8, 8}},
      {"15-bit as 16", rgb15, {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C}, ImageFormat::Rgb24,
       {0, 0, 255, 0, 255, 0, 255, 0, 0}},
      {"colour mapped with id field, index past the map black", mapped, {30, 20, 10, 3, 2, 1, 1, 0, 5},
       ImageFormat::Rgb24, {1, 2, 3, 10, 20, 30, 0, 0, 0}},
      {"grey with a map to skip", grayWithMap, {9, 9, 9, 9, 9, 9, 77, 88}, ImageFormat::Gray8, {77, 88}},
  };
  for (const Case& c : cases) {
    auto image = DecodeBytes(MakeTga(c.layout, c.body), c.format, "t.tga");
    ASSERT_TRUE(image) << c.what;
    EXPECT_EQ(PackedRows(*image), c.expected) << c.what;
  }
}

TEST(Targa, ExpandsFiveBitChannelsRoundedToNearest) {
  TgaLayout s;
  s.depth = 16;
  s.width = 32;
  s.height = 1;
  Bytes body;
  for (uint32_t i = 0; i < 32; ++i) Put16(body, i);  // blue channel i
  auto image = DecodeBytes(MakeTga(s, body), ImageFormat::Rgb24, "t.tga");
  ASSERT_TRUE(image);
  for (uint32_t i = 0; i < 32; ++i) {
    const double exact = i * 255.0 / 31.0;
    EXPECT_LE(std::abs(image->Pixels()[3 * i + 2] - exact), 0.5) << i;
  }
}

TEST(Targa, RefusesWhatItCannotRead) {
  auto with = [](auto change) {
    TgaLayout s;
    change(s);
    return s;
  };
  const std::pair<const char*, TgaLayout> cases[] = {
      {"map longer than 256", with([](TgaLayout& s) {
         s.type = 1, s.mapType = 1, s.mapLength = 257, s.mapEntryBits = 24, s.depth = 8;
       })},
      {"map of 16-bit entries", with([](TgaLayout& s) {
         s.type = 1, s.mapType = 1, s.mapLength = 2, s.mapEntryBits = 16, s.depth = 8;
       })},
      {"mapped without map", with([](TgaLayout& s) { s.type = 1, s.depth = 8; })},
      {"depth 12", with([](TgaLayout& s) { s.depth = 12; })},
      {"depth 40", with([](TgaLayout& s) { s.depth = 40; })},
      {"8-bit true colour", with([](TgaLayout& s) { s.depth = 8; })},
      {"interleaved rows", with([](TgaLayout& s) { s.descriptor = 0x60; })},
      {"map type 2", with([](TgaLayout& s) { s.mapType = 2; })},
      {"type 0, no image", with([](TgaLayout& s) { s.type = 0; })},
      {"width 0", with([](TgaLayout& s) { s.width = 0; })},
      {"height 0", with([](TgaLayout& s) { s.height = 0; })},
      {"65535 x 65535", with([](TgaLayout& s) { s.width = s.height = 65535; })},
  };
  for (const auto& [what, layout] : cases) {
    EXPECT_FALSE(DecodeBytes(MakeTga(layout, Bytes(64, 1)), ImageFormat::Argb32, "t.tga")) << what;
  }
  TgaLayout s;
  s.type = 10;
  EXPECT_FALSE(DecodeBytes(MakeTga(s, {0x81, 1, 2, 3}), ImageFormat::Rgb24, "t.tga")) << "truncated packets";
}

// ---------------------------------------------------------------------------------------------------------------
// GIF

Bytes Indices(uint32_t count, uint32_t modulo, uint32_t seed) {
  Bytes out(count);
  uint32_t s = seed;
  for (uint32_t i = 0; i < count; ++i) {
    s = s * 1664525u + 1013904223u;
    out[i] = static_cast<uint8_t>((s >> 24) % modulo);
  }
  return out;
}

TEST(Gif, DecodesLzwDataFromAnIndependentEncoder) {
  struct Case {
    const char* what;
    uint16_t width, height;
    int codeSize;
    uint32_t colours;
    bool clearWhenFull;
  };
  // Random indices of 256 colours fill the 4096-entry table many times over.
  const Case cases[] = {
      {"small, 2-bit codes", 5, 3, 2, 4, true},
      {"table fills, clear sent", 160, 120, 8, 256, true},
      {"table fills, no clear (deferred)", 160, 120, 8, 256, false},
      {"few colours, long strings", 300, 40, 2, 3, false},
      {"odd sizes, 5-bit", 37, 29, 5, 32, true},
  };
  for (const Case& c : cases) {
    const Bytes indices = Indices(uint32_t(c.width) * c.height, c.colours, c.width);
    GifSpec s;
    s.width = c.width;
    s.height = c.height;
    s.globalBits = 7;
    s.minimumCodeSize = c.codeSize;
    const Bytes file = MakeGif(s, LzwEncode(indices, c.codeSize, c.clearWhenFull));
    auto image = DecodeBytes(file, ImageFormat::Indexed8);
    ASSERT_TRUE(image) << c.what;
    EXPECT_EQ(PackedRows(*image), indices) << c.what;
  }
}

TEST(Gif, TablesTransparencyAndInterlacing) {
  const Bytes table = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  {
    // A transparent colour makes Argb32 direct: that index gets alpha 0 with its colour kept.
    GifSpec s;
    s.globalBits = 1;
    s.globalTable = table;
    s.transparentIndex = 2;
    s.between = {'x', 0x00, '!', 0xFE, 3, 'a', 'b', 'c', 0};  // stray bytes and a comment are skipped
    const Bytes file = MakeGif(s, LzwEncode({0, 1, 2, 3, 2, 1, 0, 3}, 2, true));
    ImageMemorySourceStream stream(file.data(), file.size());
    GifDecoder decoder(&stream);
    ASSERT_TRUE(decoder.ReadHeader());
    EXPECT_TRUE(decoder.SupportsFormat(ImageFormat::Argb32));
    Image image(4, 2, ImageFormat::Argb32);
    ASSERT_TRUE(decoder.Decode(image.Pixels(), ImageFormat::Argb32, image.Stride(), nullptr));
    EXPECT_EQ(ArgbAt(image, 0, 0), 0xFF0A141Eu);
    EXPECT_EQ(ArgbAt(image, 2, 0), 0x0046505Au);
    EXPECT_EQ(ArgbAt(image, 3, 0), 0xFF646E78u);
  }
  {
    // Without transparency only Indexed8 is offered; Argb32 comes through the palette, opaque. A local table
    // replaces the global one.
    GifSpec s;
    s.globalBits = 1;
    s.globalTable = table;
    s.localBits = 0;
    s.localTable = {1, 2, 3, 4, 5, 6};
    const Bytes file = MakeGif(s, LzwEncode({0, 1, 1, 0, 1, 0, 0, 1}, 2, true));
    ImageMemorySourceStream stream(file.data(), file.size());
    GifDecoder decoder(&stream);
    ASSERT_TRUE(decoder.ReadHeader());
    EXPECT_FALSE(decoder.SupportsFormat(ImageFormat::Argb32));
    auto image = DecodeBytes(file, ImageFormat::Argb32);
    ASSERT_TRUE(image);
    EXPECT_EQ(ArgbAt(*image, 0, 0), 0xFF010203u);
    EXPECT_EQ(ArgbAt(*image, 1, 0), 0xFF040506u);
  }
  {
    // Interlaced 1 x 8: rows arrive in the order 0, 4, 2, 6, 1, 3, 5, 7.
    GifSpec s;
    s.width = 1;
    s.height = 8;
    s.globalBits = 2;
    s.interlaced = true;
    s.minimumCodeSize = 3;
    const Bytes file = MakeGif(s, LzwEncode({0, 4, 2, 6, 1, 3, 5, 7}, 3, true));
    auto image = DecodeBytes(file, ImageFormat::Indexed8);
    ASSERT_TRUE(image);
    EXPECT_EQ(PackedRows(*image), (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
  }
}

TEST(Gif, DefaultTablesAndIndicesPastTheTable) {
  // No colour table at all: a grey ramp over the declared count (4 entries: 0, 85, 170, 255).
  GifSpec s;
  s.globalBits = -1;
  Bytes file = MakeGif(s, LzwEncode({0, 1, 2, 3, 3, 2, 1, 0}, 2, true));
  file[10] = 1;  // the screen's table-size bits say 4 entries, without the table flag
  auto image = DecodeBytes(file, ImageFormat::Argb32);
  ASSERT_TRUE(image);
  EXPECT_EQ(ArgbAt(*image, 0, 0), 0xFF000000u);
  EXPECT_EQ(ArgbAt(*image, 1, 0), 0xFF555555u);
  EXPECT_EQ(ArgbAt(*image, 3, 0), 0xFFFFFFFFu);
  // A 2-entry table with 2-bit codes: indices 2 and 3 are past it and come out black.
  GifSpec two;
  two.globalBits = 0;
  two.globalTable = {200, 201, 202, 100, 101, 102};
  auto past = DecodeBytes(MakeGif(two, LzwEncode({0, 1, 2, 3, 0, 1, 2, 3}, 2, true)), ImageFormat::Rgb24);
  ASSERT_TRUE(past);
  EXPECT_EQ(PackedRows(*past), (Bytes{200, 201, 202, 100, 101, 102, 0, 0, 0, 0, 0, 0, 200, 201, 202, 100, 101, 102,
                                      0, 0, 0, 0, 0, 0}));
}

TEST(Gif, DamagedDataDecodesAsIndexZero) {
  GifSpec s;
  s.width = 8;
  s.height = 4;
  s.globalBits = 1;
  const Bytes indices = Indices(32, 4, 3);
  const Bytes data = LzwEncode(indices, 2, true);
  struct Case {
    const char* what;
    Bytes data;
    size_t validPixels;  // pixels before the damage that must still be right
    bool dropTrailer;    // the file ends with the data
  };
  Bytes early = {data[0], data[1], data[2], 0};  // first sub-block cut to two bytes, then the terminator
  early[0] = 2;
  const Case cases[] = {
      {"data stops after two bytes", early, 1, false},
      {"no data blocks at all", Bytes{0}, 0, false},
      {"file ends inside the first sub-block", Bytes(data.begin(), data.begin() + 4), 0, true},
      // Codes far beyond the next free entry (all ones in 3-bit codes) must not loop or overrun.
      {"undefined codes", Bytes{3, 0xFF, 0xFF, 0xFF, 0}, 0, false},
  };
  for (const Case& c : cases) {
    Bytes file = MakeGif(s, c.data);
    if (c.dropTrailer) file.pop_back();
    auto image = DecodeBytes(file, ImageFormat::Indexed8);
    ASSERT_TRUE(image) << c.what;
    const Bytes rows = PackedRows(*image);
    for (size_t i = 0; i < c.validPixels; ++i) EXPECT_EQ(rows[i], indices[i]) << c.what;
    // After the data ends every pixel is index 0.
    EXPECT_EQ(rows.back(), 0) << c.what;
  }
}

TEST(Gif, RefusesBadHeaders) {
  GifSpec s;
  const Bytes good = MakeGif(s, LzwEncode(Bytes(8, 1), 2, true));
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes trailerFirst = good;
  trailerFirst.insert(trailerFirst.begin() + 13 + 12, ';');  // after the header and the 4-entry global table
  Bytes codeSize1 = good;
  Bytes codeSize12 = good;
  const size_t codeAt = 13 + 12 + 10;
  codeSize1[codeAt] = 1;
  codeSize12[codeAt] = 12;
  Bytes zeroWidth = good;
  zeroWidth[13 + 12 + 5] = 0;  // image descriptor width
  Bytes shortTable = Bytes(good.begin(), good.begin() + 20);
  const Case cases[] = {
      {"trailer before the image", trailerFirst},
      {"minimum code size 1", codeSize1},
      {"minimum code size 12", codeSize12},
      {"width 0", zeroWidth},
      {"table cut short", shortTable},
      {"signature only", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeBytes(c.file, ImageFormat::Indexed8)) << c.what;
}

}  // namespace
}  // namespace ombrel
