#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "image/codecs/decoder.h"

namespace ombrel {

namespace {

// The compression field's values this decoder reads. 4 (JPEG) and 5 (PNG inside a bitmap) are not read, nor the
// OS/2 meanings of 3 and 4 (Huffman, 24-bit run-length).
constexpr uint32_t kUncompressed = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

// A mask must be one run of set bits inside the pixel's bits (or 0: the channel is not stored).
bool MaskValid(uint32_t mask, uint32_t bitCount) {
  if (bitCount < 32 && (mask >> bitCount) != 0) return false;
  if (mask == 0) return true;
  const uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;
}

}  // namespace

// One channel of a 16- or 32-bit pixel given by its mask: the masked value v of n bits becomes
// v x 255 / (2^n - 1) rounded to nearest, so 5 bits give 0, 8, 16, 25, ... 255 and 8 bits stay as they are. A
// channel without a mask reads as `absent`. Up to 8 bits the values come from a table made once.
void BmpDecoder::Channel::Set(uint32_t m, uint8_t absentValue) {
  mask = m;
  shift = m == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(m));
  max = m >> shift;
  table[0] = absentValue;
  if (max == 0 || max > 255) return;
  for (uint32_t v = 0; v <= max; ++v) table[v] = static_cast<uint8_t>((v * 255 + max / 2) / max);
}

uint8_t BmpDecoder::Channel::Expand(uint32_t pixel) const {
  const uint32_t v = (pixel & mask) >> shift;
  if (max <= 255) return table[v];
  return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + max / 2) / max);
}

bool BmpDecoder::ReadHeader() {
  if (HeaderRead()) return false;
  ByteBlock<14> file;
  if (!file.ReadFrom(In()) || file.U16<0>() != 0x4D42) return false;
  // The pixel data's offset from the start of the file; what lies between the headers (with the masks and the
  // palette) and the pixels is skipped.
  gap_ = static_cast<int64_t>(file.U32<10>()) - 14;

  // The information header's known sizes: 12 (OS/2 1.x core header), 16 and 64 (OS/2 2.x, short and full), 40
  // (Windows), 52 and 56 (the Windows header with the colour masks, and with the alpha mask too), 108 (V4) and
  // 124 (V5). Fields a shorter header lacks read as 0.
  ByteBlock<124> info;
  if (!In().Read(info.bytes.data(), 4)) return false;
  const uint32_t infoSize = info.U32<0>();
  if (infoSize != 12 && infoSize != 16 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 64 &&
      infoSize != 108 && infoSize != 124) {
    return false;
  }
  if (!In().Read(info.bytes.data() + 4, infoSize - 4)) return false;
  gap_ -= infoSize;

  uint32_t width = 0;
  uint32_t height = 0;
  compression_ = kUncompressed;
  if (infoSize == 12) {
    width = info.U16<4>();
    height = info.U16<6>();
    if (info.U16<8>() != 1) return false;
    bitCount_ = info.U16<10>();
    paletteEntrySize_ = 3;
    paletteEntries_ = bitCount_ <= 8 ? 1u << bitCount_ : 0;
  } else {
    width = info.U32<4>();
    // A negative height marks a top-down bitmap: rows are stored from the top. INT32_MIN has no positive
    // counterpart and is refused by the size check below.
    const int32_t signedHeight = static_cast<int32_t>(info.U32<8>());
    topDown_ = signedHeight < 0;
    height = topDown_ ? static_cast<uint32_t>(-static_cast<int64_t>(signedHeight)) : static_cast<uint32_t>(signedHeight);
    if (info.U16<12>() != 1) return false;
    bitCount_ = info.U16<14>();
    compression_ = info.U32<16>();
    paletteEntrySize_ = 4;
    paletteEntries_ = 0;
    if (bitCount_ <= 8) {
      paletteEntries_ = info.U32<32>();
      if (paletteEntries_ == 0) paletteEntries_ = 1u << bitCount_;
      // The palette has room for 256 entries; a longer one cannot be meant for a picture of 8 bits or fewer.
      if (paletteEntries_ > 256) return false;
    }
  }

  // Which bit counts go with which compression; OS/2 headers (16 and 64 bytes) know no colour masks.
  const bool os2 = infoSize == 16 || infoSize == 64;
  switch (compression_) {
    case kUncompressed:
      if (bitCount_ != 1 && bitCount_ != 4 && bitCount_ != 8 && bitCount_ != 16 && bitCount_ != 24 &&
          bitCount_ != 32) {
        return false;
      }
      break;
    case kRle8:
      if (bitCount_ != 8) return false;
      break;
    case kRle4:
      if (bitCount_ != 4) return false;
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (os2 || (bitCount_ != 16 && bitCount_ != 32)) return false;
      break;
    default: return false;
  }

  // The colour masks: in the header from 52 bytes on (alpha from 56 on); behind a 40-byte header as three
  // 32-bit words (four with the alpha mask); fixed for uncompressed 16-bit pixels (5 bits each, the top bit
  // unused). Uncompressed 32-bit pixels are B, G, R and the fourth byte, which is alpha as it is stored, also when
  // it is 0 in every pixel (a file that stores 0 there loads fully transparent). Masked pixels follow the same
  // rule: with an alpha mask they have alpha as stored, without one they are opaque.
  uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
  if (compression_ == kBitFields || compression_ == kAlphaBitFields) {
    if (infoSize == 40) {
      ByteBlock<16> extra;
      const uint32_t count = compression_ == kAlphaBitFields ? 16 : 12;
      if (!In().Read(extra.bytes.data(), count)) return false;
      gap_ -= count;
      masks[0] = extra.U32<0>();
      masks[1] = extra.U32<4>();
      masks[2] = extra.U32<8>();
      masks[3] = extra.U32<12>();
    } else {
      masks[0] = info.U32<40>();
      masks[1] = info.U32<44>();
      masks[2] = info.U32<48>();
      masks[3] = info.U32<52>();
    }
    for (uint32_t m : masks) {
      if (!MaskValid(m, bitCount_)) return false;
    }
  } else if (bitCount_ == 32) {
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
    masks[3] = 0xFF000000;
  }
  for (int i = 0; i < 4; ++i) channels_[i].Set(masks[i], i == 3 ? 255 : 0);

  SetWidth(width);
  SetHeight(height);
  if (!SizeAcceptable()) return false;
  if (bitCount_ <= 8) {
    AddFormat(ImageFormat::Indexed8);
  } else if (bitCount_ == 24 || channels_[3].max == 0) {
    AddFormat(ImageFormat::Rgb24);
  } else {
    AddFormat(ImageFormat::Argb32);
  }
  MarkHeaderRead();
  return true;
}

// Run-length data, rows in file order (bottom-up unless the height was negative). A pair (n, v) with n > 0 writes n
// pixels: the index v for 8 bits, the two indices in v's high and low half by turns for 4 bits. A pair (0, c) is an
// escape: c = 0 ends the row, 1 ends the picture, 2 moves right by the next byte and on by the byte after it in
// rows, and c >= 3 gives c literal pixels, stored in bytes padded to an even count. Pixels past a row's end are
// dropped, pixels never written keep index 0, and data that ends before the picture does is an error.
bool BmpDecoder::DecodeRunLength(uint8_t* pixels, uint32_t stride) {
  StreamReader& in = In();
  const uint32_t width = Width();
  const uint32_t height = Height();
  for (uint32_t y = 0; y < height; ++y) std::memset(pixels + static_cast<size_t>(y) * stride, 0, width);
  const bool four = compression_ == kRle4;
  uint32_t x = 0;
  uint32_t y = 0;  // in file order
  uint8_t* row = pixels + static_cast<size_t>(topDown_ ? 0 : height - 1) * stride;
  auto moveToRow = [&](uint32_t fileRow) {
    y = fileRow;
    if (y < height) row = pixels + static_cast<size_t>(topDown_ ? y : height - 1 - y) * stride;
  };
  while (y < height) {
    uint8_t pair[2];
    if (!in.Read(pair, 2)) return false;
    if (pair[0] != 0) {
      for (uint32_t i = 0; i < pair[0] && x < width; ++i) {
        row[x++] = four ? static_cast<uint8_t>(i % 2 == 0 ? pair[1] >> 4 : pair[1] & 15) : pair[1];
      }
      continue;
    }
    switch (pair[1]) {
      case 0:
        x = 0;
        moveToRow(y + 1);
        break;
      case 1: return true;
      case 2: {
        uint8_t delta[2];
        if (!in.Read(delta, 2)) return false;
        x = std::min(x + delta[0], width);
        moveToRow(y + delta[1]);
        break;
      }
      default: {
        const uint32_t count = pair[1];
        const uint32_t bytes = four ? (count + 1) / 2 : count;
        uint8_t literal[256];
        if (!in.Read(literal, bytes + bytes % 2)) return false;
        for (uint32_t i = 0; i < count && x < width; ++i) {
          row[x++] = four ? static_cast<uint8_t>(i % 2 == 0 ? literal[i / 2] >> 4 : literal[i / 2] & 15) : literal[i];
        }
      }
    }
  }
  return true;
}

bool BmpDecoder::Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) {
  if (!CanDecode(format, stride, palette)) return false;
  StreamReader& in = In();
  if (bitCount_ <= 8) {
    std::memset(palette, 0, kPaletteBytes);  // entries the file does not define are black
    for (uint32_t i = 0; i < paletteEntries_; ++i) {
      uint8_t entry[4];
      if (!in.Read(entry, paletteEntrySize_)) return false;
      palette[3 * i] = entry[2];
      palette[3 * i + 1] = entry[1];
      palette[3 * i + 2] = entry[0];
    }
    gap_ -= static_cast<int64_t>(paletteEntries_) * paletteEntrySize_;
  }
  if (gap_ > 0 && !in.Skip(static_cast<uint64_t>(gap_))) return false;
  gap_ = 0;
  if (compression_ == kRle8 || compression_ == kRle4) return DecodeRunLength(pixels, stride);

  // Each stored row holds width x bit count bits, padded to a multiple of 4 bytes (at most 32768 x 4 bytes).
  const uint32_t width = Width();
  const uint32_t height = Height();
  const uint32_t rowBytes = (width * bitCount_ + 31) / 32 * 4;
  std::vector<uint8_t> stored(rowBytes);
  const uint8_t* s = stored.data();
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* row = pixels + static_cast<size_t>(topDown_ ? r : height - 1 - r) * stride;
    if (!in.Read(stored.data(), rowBytes)) return false;
    switch (bitCount_) {
      case 1:
      case 4:
      case 8: {
        // Indices packed from each byte's high bits down.
        const uint32_t perByte = 8 / bitCount_;
        const uint32_t low = (1u << bitCount_) - 1;
        for (uint32_t x = 0; x < width; ++x) {
          const uint32_t shift = (perByte - 1 - x % perByte) * bitCount_;
          row[x] = static_cast<uint8_t>(s[x / perByte] >> shift & low);
        }
        break;
      }
      case 24:
        for (uint32_t x = 0; x < width; ++x) {
          row[3 * x] = s[3 * x + 2];
          row[3 * x + 1] = s[3 * x + 1];
          row[3 * x + 2] = s[3 * x];
        }
        break;
      case 32:
        // Uncompressed 32-bit pixels are stored as Argb32 is (B, G, R, A).
        if (compression_ == kUncompressed) {
          std::memcpy(row, s, static_cast<size_t>(width) * 4);
          break;
        }
        [[fallthrough]];
      default: {
        // 16 and 32 bits through the masks, into R, G, B or B, G, R, A.
        const bool argb = format == ImageFormat::Argb32;
        const uint32_t bytes = bitCount_ / 8;
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t* p = s + bytes * x;
          uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8;
          if (bytes == 4) v |= static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
          const uint8_t r = channels_[0].Expand(v);
          const uint8_t g = channels_[1].Expand(v);
          const uint8_t b = channels_[2].Expand(v);
          if (argb) {
            uint8_t* out = row + 4 * x;
            out[0] = b;
            out[1] = g;
            out[2] = r;
            out[3] = channels_[3].Expand(v);
          } else {
            uint8_t* out = row + 3 * x;
            out[0] = r;
            out[1] = g;
            out[2] = b;
          }
        }
      }
    }
  }
  return true;
}

}  // namespace ombrel
