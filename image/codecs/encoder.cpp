/*
 * Writes a pixel buffer as a Targa or PCX byte stream. Encode asks ChooseFormat for a target the
 * encoder supports, converts the rows if the source differs, and passes the result to WriteImage.
 * That emits the header first and then row after row through WriteBytes, with a PCX palette at the
 * very end. A format set by ForceFormat must be in place before Encode, since it overrides the
 * choice. Failure stops the work at once, and bytes already written are not taken back here.
 */
#include "image/codecs/encoder.h"

#include <vector>

namespace ombrel {

// A refused format leaves an earlier forced one in effect.
bool ImageEncoder::ForceFormat(ImageFormat format) {
  if (!SupportsFormat(format)) return false;
  forced_ = true;
  forcedFormat_ = format;
  return true;
}

std::optional<ImageFormat> ImageEncoder::ChooseFormat(ImageFormat sourceFormat) const {
  using F = ImageFormat;
  if (forced_) return forcedFormat_;
  if (!IsImageFormat(sourceFormat)) return std::nullopt;
  if (SupportsFormat(sourceFormat)) return sourceFormat;
  // Tried in order when the source format itself is not supported: an Argb32 picture goes to PCX
  // as Rgb24, and an Indexed8 one goes to Targa as Rgb24.
  F fallbacks[2];
  switch (sourceFormat) {
    case F::Rgb24: fallbacks[0] = F::Argb32, fallbacks[1] = F::Indexed8; break;
    case F::Argb32: fallbacks[0] = F::Rgb24, fallbacks[1] = F::Indexed8; break;
    default: fallbacks[0] = F::Rgb24, fallbacks[1] = F::Argb32; break;
  }
  for (F f : fallbacks) {
    if (SupportsFormat(f)) return f;
  }
  return std::nullopt;
}

bool ImageEncoder::Encode(const uint8_t* pixels, ImageFormat sourceFormat, uint32_t width, uint32_t height,
                          uint32_t stride, const uint8_t* palette) {
  const std::optional<ImageFormat> target = ChooseFormat(sourceFormat);
  // A forced format returns from ChooseFormat before the source is checked, so the source format
  // is tested here as well.
  if (!target || !IsImageFormat(sourceFormat)) return false;
  // Without a conversion the caller's rows, stride and palette go straight through; converted rows
  // are packed with no padding.
  if (*target == sourceFormat) return WriteImage(pixels, stride, width, height, palette, sourceFormat);
  if (sourceFormat == ImageFormat::Indexed8 && palette == nullptr) return false;
  const uint32_t bpp = BytesPerPixel(*target);
  // Multiplied in 64 bits, so the limit is checked against the true size before anything is
  // allocated.
  const uint64_t bytes = static_cast<uint64_t>(width) * height * bpp;
  if (width == 0 || height == 0 || bytes > kMaxImageBytes) return false;
  std::vector<uint8_t> converted(static_cast<size_t>(bytes));
  std::vector<uint8_t> newPalette(*target == ImageFormat::Indexed8 ? kPaletteBytes : 0);
  ConvertRows(converted.data(), width * bpp, *target, newPalette.empty() ? nullptr : newPalette.data(), pixels, stride,
              sourceFormat, palette, width, height, false);
  return WriteImage(converted.data(), width * bpp, width, height, newPalette.empty() ? nullptr : newPalette.data(),
                    *target);
}

bool TargaEncoder::SupportsFormat(ImageFormat format) const {
  return format == ImageFormat::Rgb24 || format == ImageFormat::Argb32 || format == ImageFormat::Gray8;
}

bool TargaEncoder::WriteImage(const uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t height,
                              const uint8_t*, ImageFormat format) {
  // The header holds 16-bit sides; a larger picture would be written with a wrong size.
  if (!SupportsFormat(format) || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return false;
  uint8_t header[18] = {};
  // Targa image types: 3 is uncompressed grey, 2 uncompressed true colour.
  header[2] = format == ImageFormat::Gray8 ? 3 : 2;
  header[12] = static_cast<uint8_t>(width);
  header[13] = static_cast<uint8_t>(width >> 8);
  header[14] = static_cast<uint8_t>(height);
  header[15] = static_cast<uint8_t>(height >> 8);
  header[16] = static_cast<uint8_t>(BitsPerPixel(format));
  header[17] = 0x20;  // first row is the top row; no attribute bits declared
  if (!WriteBytes(header, sizeof header)) return false;
  const uint32_t rowBytes = width * BytesPerPixel(format);
  // Targa stores B, G, R while Rgb24 holds R first, so those rows are swapped in this buffer;
  // Argb32 is already B, G, R, A and is written as it is.
  std::vector<uint8_t> bgr(format == ImageFormat::Rgb24 ? rowBytes : 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    if (format == ImageFormat::Rgb24) {
      for (uint32_t x = 0; x < width; ++x) {
        bgr[3 * x] = row[3 * x + 2];
        bgr[3 * x + 1] = row[3 * x + 1];
        bgr[3 * x + 2] = row[3 * x];
      }
      row = bgr.data();
    }
    if (!WriteBytes(row, rowBytes)) return false;
  }
  return true;
}

bool PcxEncoder::SupportsFormat(ImageFormat format) const {
  return format == ImageFormat::Rgb24 || format == ImageFormat::Gray8 || format == ImageFormat::Indexed8;
}

namespace {

// Appends one run: a single byte below 0xC0 alone, anything else as 0xC0 | length followed by the value.
void FlushRun(std::vector<uint8_t>& out, uint32_t length, uint8_t value) {
  // The two top bits mark a count byte, so a lone value of 0xC0 or more needs a count of 1: 0xC5
  // becomes 0xC1 0xC5, while 0x05 stays one byte. The length must be 1 to 63 to fit the low six
  // bits.
  if (length != 1 || value >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | length));
  out.push_back(value);
}

}  // namespace

bool PcxEncoder::WriteImage(const uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t height,
                            const uint8_t* palette, ImageFormat format) {
  // The header holds xmax = width - 1, ymax = height - 1 and the even bytes per line in 16 bits each, so the
  // widest picture it can describe is 65534 pixels (65535 would need 65536 bytes per line).
  if (!SupportsFormat(format) || width == 0 || height == 0 || width > 65534 || height > 65536) return false;
  // Grey is written as an indexed picture whose palette is a grey ramp.
  if (format == ImageFormat::Gray8) {
    uint8_t ramp[kPaletteBytes];
    FillGreyRamp(ramp);
    return WriteImage(pixels, stride, width, height, ramp, ImageFormat::Indexed8);
  }
  if (format == ImageFormat::Indexed8 && palette == nullptr) return false;
  const uint32_t planes = format == ImageFormat::Indexed8 ? 1 : 3;
  // Rounded up to an even count: width 5 gives 6.
  const uint32_t bytesPerLine = (width + 1) & ~1u;
  uint8_t header[128] = {};
  header[0] = 0x0A;
  header[1] = 5;
  header[2] = 1;
  header[3] = 8;
  header[8] = static_cast<uint8_t>(width - 1);
  header[9] = static_cast<uint8_t>((width - 1) >> 8);
  header[10] = static_cast<uint8_t>(height - 1);
  header[11] = static_cast<uint8_t>((height - 1) >> 8);
  header[12] = 72;
  header[14] = 72;
  for (int i = 0; i < 48; ++i) header[16 + i] = static_cast<uint8_t>(15 - i / 3);
  header[65] = static_cast<uint8_t>(planes);
  header[66] = static_cast<uint8_t>(bytesPerLine);
  header[67] = static_cast<uint8_t>(bytesPerLine >> 8);
  if (!WriteBytes(header, sizeof header)) return false;

  std::vector<uint8_t> line;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    for (uint32_t p = 0; p < planes; ++p) {
      line.clear();
      uint32_t length = 0;
      uint8_t value = 0;
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t b = row[static_cast<size_t>(x) * planes + p];
        // A run ends when the value changes or at 63, the largest count; 100 equal bytes become
        // 0xFF v, 0xE5 v (63 + 37).
        if (length != 0 && (b != value || length == 63)) {
          FlushRun(line, length, value);
          length = 0;
        }
        value = b;
        ++length;
      }
      if (length != 0) FlushRun(line, length, value);
      // An odd width gets one zero byte after the last run, so every plane's line decodes to
      // bytesPerLine bytes.
      for (uint32_t i = width; i < bytesPerLine; ++i) line.push_back(0);
      if (!WriteBytes(line.data(), static_cast<uint32_t>(line.size()))) return false;
    }
  }
  // The 256-colour palette follows the pixels, announced by the byte 12; three-plane pictures have
  // none.
  if (planes == 1) {
    const uint8_t marker = 12;
    if (!WriteBytes(&marker, 1) || !WriteBytes(palette, kPaletteBytes)) return false;
  }
  return true;
}

}  // namespace ombrel
