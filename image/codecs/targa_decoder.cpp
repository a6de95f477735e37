#include <cstring>

#include "image/codecs/decoder.h"

namespace ombrel {
namespace {

// 5-bit channel to 8 bits, rounded to nearest: i x 255 / 31 (0, 8, 16, 25, 33, ..., 247, 255).
constexpr uint8_t Expand5(uint32_t i) { return static_cast<uint8_t>((i * 255 * 2 + 31) / 62); }

}  // namespace

bool TargaDecoder::ReadHeader() {
  if (HeaderRead()) return false;
  ByteBlock<18> header;
  if (!header.ReadFrom(In())) return false;
  const uint32_t idLength = header.U8<0>();
  const uint32_t mapType = header.U8<1>();
  uint32_t type = header.U8<2>();
  const uint32_t mapLength = header.U16<5>();
  const uint32_t mapEntryBits = header.U8<7>();
  uint32_t depth = header.U8<16>();
  const uint32_t descriptor = header.U8<17>();
  SetWidth(header.U16<12>());
  SetHeight(header.U16<14>());

  if (depth == 15) depth = 16;
  if (depth % 8 != 0 || depth / 8 < 1 || depth / 8 > 4) return false;
  bytesPerPixel_ = depth / 8;
  bottomUp_ = (descriptor & 0x20) == 0;
  if ((descriptor & 0xC0) != 0 || mapType > 1) return false;
  if (type > 8) {
    runLength_ = true;
    repeatCount_ = 0;
    rawCount_ = 0;
    type -= 8;
  }
  colorMapLength_ = 0;
  mapSkipBytes_ = 0;
  if (!SizeAcceptable()) return false;
  imageType_ = type;
  switch (type) {
    case 1:
      if (bytesPerPixel_ != 1 || mapType != 1 || mapEntryBits != 24) return false;
      // The palette has room for 256 entries, all an 8-bit index can reach.
      if (mapLength > 256) return false;
      colorMapLength_ = mapLength;
      AddFormat(ImageFormat::Indexed8);
      break;
    case 2:
      if (bytesPerPixel_ == 2 || bytesPerPixel_ == 3) {
        AddFormat(ImageFormat::Rgb24);
      } else if (bytesPerPixel_ == 4) {
        AddFormat(ImageFormat::Argb32);
      } else {
        return false;
      }
      break;
    case 3:
      if (bytesPerPixel_ != 1) return false;
      AddFormat(ImageFormat::Gray8);
      break;
    default: return false;
  }
  // A true-colour or grey picture may still carry a colour map; its bytes lie between the identification field
  // and the pixels and are skipped.
  if (type != 1 && mapType == 1) mapSkipBytes_ = mapLength * ((mapEntryBits + 7) / 8);
  if (!In().Skip(idLength)) return false;
  MarkHeaderRead();
  return true;
}

bool TargaDecoder::FetchPixel() {
  StreamReader& in = In();
  if (runLength_) {
    if (repeatCount_ > 0) {
      --repeatCount_;
      return true;
    }
    // A packet header h covers (h & 0x7F) + 1 pixels: one value repeated when bit 7 is set, else that many raw
    // values. Packets run on across row ends.
    if (rawCount_-- == 0) {
      uint8_t h;
      if (!in.Byte(h)) return false;
      if (h & 0x80) {
        repeatCount_ = h & 0x7F;
        rawCount_ = 0;
      } else {
        rawCount_ = h & 0x7F;
      }
    }
  }
  return in.Read(pixel_, bytesPerPixel_);
}

bool TargaDecoder::Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) {
  if (!CanDecode(format, stride, palette)) return false;
  StreamReader& in = In();
  if (imageType_ == 1) {
    std::memset(palette, 0, kPaletteBytes);  // indices past the map are black
    for (uint32_t i = 0; i < colorMapLength_; ++i) {
      uint8_t bgr[3];
      if (!in.Read(bgr, 3)) return false;
      palette[3 * i] = bgr[2];
      palette[3 * i + 1] = bgr[1];
      palette[3 * i + 2] = bgr[0];
    }
  } else if (mapSkipBytes_ != 0 && !in.Skip(mapSkipBytes_)) {
    return false;
  }
  const uint32_t width = Width();
  const uint32_t height = Height();
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* out = pixels + static_cast<size_t>(bottomUp_ ? height - 1 - r : r) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      if (!FetchPixel()) return false;
      switch (bytesPerPixel_) {
        case 1: *out++ = pixel_[0]; break;
        case 2: {
          const uint32_t v = pixel_[0] | pixel_[1] << 8;
          *out++ = Expand5((v >> 10) & 31);
          *out++ = Expand5((v >> 5) & 31);
          *out++ = Expand5(v & 31);
          break;
        }
        case 3:
          *out++ = pixel_[2];
          *out++ = pixel_[1];
          *out++ = pixel_[0];
          break;
        default: std::memcpy(out, pixel_, 4); out += 4; break;
      }
    }
  }
  return true;
}

}  // namespace ombrel
