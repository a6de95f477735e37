// Shared by the decoder fuzz targets: decoding one input with a fresh decoder into one pixel format.
#pragma once

#include <cstdint>
#include <vector>

#include "image/codecs/decoder.h"

namespace ombrel::fuzzing {

// Pictures above this many pixels are skipped after the header: the decoders accept up to 128 Mpixels, which a
// fuzzer cannot afford per input, and the size checks themselves run before this point.
constexpr uint64_t kMaxFuzzPixels = 1u << 16;

// ReadHeader, then Decode into `format` when the header is sane for fuzzing; the result must fit the header.
inline void DecodeOnce(ImageDecoder& decoder, ImageFormat format) {
  if (!decoder.ReadHeader()) return;
  const uint32_t width = decoder.Width();
  const uint32_t height = decoder.Height();
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) __builtin_trap();
  if (static_cast<uint64_t>(width) * height > kMaxFuzzPixels) return;
  const uint32_t bpp = BytesPerPixel(format);
  // One spare row after the picture, filled with a pattern that must survive: a decoder writing past its
  // height (which ASan would not see inside one allocation) is caught here.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * bpp * (height + 1), 0xA5);
  uint8_t palette[kPaletteBytes + 16];
  for (uint8_t& b : palette) b = 0x5A;
  decoder.Decode(pixels.data(), format, width * bpp, palette);
  for (size_t i = static_cast<size_t>(width) * bpp * height; i < pixels.size(); ++i) {
    if (pixels[i] != 0xA5) __builtin_trap();
  }
  for (size_t i = kPaletteBytes; i < sizeof palette; ++i) {
    if (palette[i] != 0x5A) __builtin_trap();
  }
}

}  // namespace ombrel::fuzzing
