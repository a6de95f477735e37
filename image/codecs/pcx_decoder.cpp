#include <algorithm>
#include <cstring>
#include <vector>

#include "image/codecs/decoder.h"

namespace ombrel {

bool PcxDecoder::ReadHeader() {
  if (HeaderRead()) return false;
  ByteBlock<128> header;
  if (!header.ReadFrom(In())) return false;
  if (header.U8<0>() != 10 || header.U8<1>() > 5 || header.U8<2>() != 1 || header.U8<3>() != 8) return false;
  const uint32_t xmin = header.U16<4>();
  const uint32_t ymin = header.U16<6>();
  const uint32_t xmax = header.U16<8>();
  const uint32_t ymax = header.U16<10>();
  // A window whose end lies before its start has no pixels.
  if (xmax < xmin || ymax < ymin) return false;
  SetWidth(xmax - xmin + 1);
  SetHeight(ymax - ymin + 1);
  planes_ = header.U8<65>();
  bytesPerLine_ = header.U16<66>();
  if (planes_ != 1 && planes_ != 3) return false;
  if (bytesPerLine_ != Width() && bytesPerLine_ != Width() + 1) return false;
  if (!SizeAcceptable()) return false;
  AddFormat(planes_ == 1 ? ImageFormat::Indexed8 : ImageFormat::Rgb24);
  MarkHeaderRead();
  return true;
}

bool PcxDecoder::Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) {
  if (!CanDecode(format, stride, palette)) return false;
  StreamReader& in = In();
  const uint32_t width = Width();
  const size_t lineBytes = static_cast<size_t>(bytesPerLine_) * planes_;  // at most 32769 x 3
  std::vector<uint8_t> line(lineBytes);
  for (uint32_t y = 0; y < Height(); ++y) {
    // Run-length data: a byte below 0xC0 is one value; 0xC0 + n is followed by a value repeated n times (0 to 63).
    // A run that crosses the end of the line is cut there.
    size_t filled = 0;
    while (filled < lineBytes) {
      uint8_t b;
      if (!in.Byte(b)) return false;
      if (b < 0xC0) {
        line[filled++] = b;
        continue;
      }
      uint8_t value;
      if (!in.Byte(value)) return false;
      const size_t n = std::min<size_t>(b - 0xC0u, lineBytes - filled);
      std::memset(line.data() + filled, value, n);
      filled += n;
    }
    uint8_t* out = pixels + static_cast<size_t>(y) * stride;
    if (planes_ == 1) {
      std::memcpy(out, line.data(), width);
    } else {
      for (uint32_t x = 0; x < width; ++x) {
        out[3 * x] = line[x];
        out[3 * x + 1] = line[bytesPerLine_ + x];
        out[3 * x + 2] = line[2 * static_cast<size_t>(bytesPerLine_) + x];
      }
    }
  }
  if (planes_ == 1 && palette != nullptr) {
    uint8_t marker;
    if (!in.Byte(marker) || marker != 12) return false;
    if (!in.Read(palette, kPaletteBytes)) return false;
  }
  return true;
}

}  // namespace ombrel
