#include <cstring>
#include <utility>

#include "image/codecs/decoder.h"

namespace ombrel {

bool BmpDecoder::ReadHeader() {
  if (HeaderRead()) return false;
  ByteBlock<14> file;
  if (!file.ReadFrom(In()) || file.U16<0>() != 0x4D42) return false;
  // The pixel data's offset from the start of the file; what lies between the headers (and palette) and the
  // pixels is skipped.
  gap_ = static_cast<int64_t>(file.U32<10>()) - 14;

  ByteBlock<64> info;
  if (!In().Read(info.bytes.data(), 4)) return false;
  const uint32_t infoSize = info.U32<0>();
  if (infoSize < 12 || infoSize > 64) return false;
  if (!In().Read(info.bytes.data() + 4, infoSize - 4)) return false;

  uint32_t width = 0;
  uint32_t height = 0;
  if (infoSize == 12) {
    width = info.U16<4>();
    height = info.U16<6>();
    if (info.U16<8>() != 1) return false;
    bitCount_ = info.U16<10>();
    paletteEntrySize_ = 3;
    paletteEntries_ = bitCount_ == 24 ? 0 : 256;
  } else if (infoSize == 40 || infoSize == 64) {
    width = info.U32<4>();
    // A negative height marks a top-down bitmap: rows are stored from the top. INT32_MIN has no positive
    // counterpart and is refused by the size check below.
    const int32_t signedHeight = static_cast<int32_t>(info.U32<8>());
    topDown_ = signedHeight < 0;
    height = topDown_ ? static_cast<uint32_t>(-static_cast<int64_t>(signedHeight)) : static_cast<uint32_t>(signedHeight);
    if (info.U16<12>() != 1) return false;
    bitCount_ = info.U16<14>();
    if (info.U32<16>() != 0) return false;  // compressed bitmaps are not read
    paletteEntries_ = info.U32<32>();
    if (paletteEntries_ == 0) paletteEntries_ = 256;
    // The palette has room for 256 entries; a longer one cannot be meant for an 8-bit picture.
    if (paletteEntries_ > 256) return false;
    paletteEntrySize_ = 4;
  } else {
    return false;
  }
  gap_ -= infoSize;

  SetWidth(width);
  SetHeight(height);
  if (!SizeAcceptable()) return false;
  switch (bitCount_) {
    case 8: AddFormat(ImageFormat::Indexed8); break;
    case 24: AddFormat(ImageFormat::Rgb24); break;
    case 32: AddFormat(ImageFormat::Argb32); break;
    default: return false;
  }
  MarkHeaderRead();
  return true;
}

bool BmpDecoder::Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) {
  if (!CanDecode(format, stride, palette)) return false;
  StreamReader& in = In();
  if (bitCount_ < 24) {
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

  const uint32_t width = Width();
  const uint32_t height = Height();
  const uint32_t bytesPerPixel = bitCount_ / 8;
  const uint32_t rowBytes = width * bytesPerPixel;  // at most 32768 x 4
  const uint32_t padding = (4 - rowBytes % 4) % 4;
  for (uint32_t r = 0; r < height; ++r) {
    const uint32_t y = topDown_ ? r : height - 1 - r;
    uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    if (!in.Read(row, rowBytes)) return false;
    if (bitCount_ == 24) {
      for (uint32_t x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    }
    if (padding != 0 && !in.Skip(padding)) return false;
  }
  return true;
}

}  // namespace ombrel
