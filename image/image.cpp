/*
 * Holds a picture as rows of pixels a stride apart, with a palette beside them for Indexed8, and
 * copies, converts and scales it. Convert and Scale leave the image as it is and return a new one,
 * or null when they refuse; ScaleInPlace runs Scale and copies the result back with Assign.
 * Convert leaves the pixel work to ConvertRows, which has one case per pair of formats. Rgb24 lies
 * in memory as R, G, B but Argb32 as B, G, R, A, so going between them reorders bytes.
 */
#include "image/image.h"

#include <cstring>

#include "image/quantize.h"
#include "image/resample.h"

namespace ombrel {

// A value outside the four formats gives 0, which is what IsImageFormat tests for.
uint32_t BitsPerPixel(ImageFormat format) {
  switch (format) {
    case ImageFormat::Rgb24: return 24;
    case ImageFormat::Argb32: return 32;
    case ImageFormat::Gray8: return 8;
    case ImageFormat::Indexed8: return 8;
  }
  return 0;
}

bool IsImageFormat(ImageFormat format) { return BitsPerPixel(format) != 0; }

bool ImageSideValid(uint32_t width, uint32_t height) {
  return width >= 1 && width <= kMaxImageSide && height >= 1 && height <= kMaxImageSide;
}

// Zero means refused: a side out of range, a pixel size outside 1 to 4, or a total above
// kMaxImageBytes. An accepted size is at least 1, so one test against zero is enough, as in Scale.
uint64_t ImageBufferBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
  if (!ImageSideValid(width, height) || bytesPerPixel == 0 || bytesPerPixel > 4) return 0;
  // At most 32768 x 32768 x 4 = 2^32: no overflow in 64 bits.
  const uint64_t bytes = static_cast<uint64_t>(width) * height * bytesPerPixel;
  return bytes > kMaxImageBytes ? 0 : bytes;
}

// Fills 768 bytes; entry 200 becomes (200, 200, 200), so a grey value can serve as its own index.
void FillGreyRamp(uint8_t* palette) {
  for (int i = 0; i < 256; ++i) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<uint8_t>(i);
}

// Rows are packed without padding: 5 pixels of Rgb24 give a stride of 15. The size is not checked
// here, so Scale calls ImageBufferBytes before it constructs an image.
Image::Image(uint32_t width, uint32_t height, ImageFormat format)
    : width_(width),
      height_(height),
      stride_(width * BytesPerPixel(format)),
      format_(format),
      pixels_(static_cast<size_t>(height) * width * BytesPerPixel(format)) {
  if (format == ImageFormat::Indexed8) palette_.assign(kPaletteBytes, 0);
}

// Takes over both buffers by move and does not check them against the size. The stride may be
// larger than a row's bytes; Assign then drops the padding when it copies.
Image::Image(std::vector<uint8_t> pixels, uint32_t width, uint32_t height, uint32_t stride, ImageFormat format,
             std::vector<uint8_t> palette)
    : width_(width),
      height_(height),
      stride_(stride),
      format_(format),
      pixels_(std::move(pixels)),
      palette_(std::move(palette)) {}

Image::Image(const Image& other) { Assign(other); }

Image& Image::operator=(const Image& other) {
  if (this != &other) Assign(other);
  return *this;
}

// Makes this a packed copy of source, reusing the pixel buffer when size, format and packing
// already agree. The self test matters because the palette and pixel buffers would otherwise be
// rewritten while being read.
void Image::Assign(const Image& source) {
  if (this == &source) return;
  const uint32_t bpp = BytesPerPixel(source.format_);
  const size_t rowBytes = static_cast<size_t>(source.width_) * bpp;
  // A padded buffer counts as a mismatch: with 5 Rgb24 pixels a stride of 16 is not 15, so the
  // buffer is laid out anew. From here on stride_ equals rowBytes.
  if (source.width_ != width_ || source.height_ != height_ || source.format_ != format_ || stride_ != rowBytes) {
    pixels_.assign(rowBytes * source.height_, 0);
    width_ = source.width_;
    height_ = source.height_;
    format_ = source.format_;
    stride_ = static_cast<uint32_t>(rowBytes);
  }
  if (source.palette_.empty()) {
    palette_.clear();
  } else {
    palette_.assign(source.palette_.begin(), source.palette_.end());
  }
  // Copied row by row, since source may be padded while this image is packed.
  for (uint32_t y = 0; y < height_; ++y) {
    std::memcpy(pixels_.data() + static_cast<size_t>(y) * stride_,
                source.pixels_.data() + static_cast<size_t>(y) * source.stride_, rowBytes);
  }
}

// The same format gives a plain copy. Dithering matters only from Rgb24 or Argb32 to Indexed8;
// ConvertRows ignores the flag elsewhere.
std::unique_ptr<Image> Image::Convert(ImageFormat format, bool dither) const {
  if (!IsImageFormat(format)) return nullptr;
  if (format == format_) return std::make_unique<Image>(*this);
  auto result = std::make_unique<Image>(width_, height_, format);
  ConvertRows(result->Pixels(), result->Stride(), format, result->Palette(), Pixels(), stride_, format_, Palette(),
              width_, height_, dither);
  return result;
}

std::unique_ptr<Image> Image::Scale(uint32_t width, uint32_t height, bool smooth) const {
  const uint32_t bpp = BytesPerPixel(format_);
  if (ImageBufferBytes(width, height, bpp) == 0 || width_ == 0 || height_ == 0) return nullptr;
  auto result = std::make_unique<Image>(width, height, format_);
  if (format_ == ImageFormat::Indexed8 && !palette_.empty()) result->palette_ = palette_;
  // Indices cannot be blended: the mean of indices 2 and 4 is 3, whose colour may have nothing to
  // do with either. Indexed8 therefore takes the nearest pixel even when smooth is asked for, and
  // keeps its palette.
  if (smooth && format_ != ImageFormat::Indexed8) {
    ResampleSmooth(result->Pixels(), width, height, Pixels(), width_, height_, stride_, static_cast<int>(bpp));
  } else {
    ResampleNearest(result->Pixels(), width, height, Pixels(), width_, height_, stride_, static_cast<int>(bpp));
  }
  return result;
}

// The scaled copy is complete before Assign touches this image, so a refused size leaves it
// unchanged.
bool Image::ScaleInPlace(uint32_t width, uint32_t height, bool smooth) {
  std::unique_ptr<Image> scaled = Scale(width, height, smooth);
  if (!scaled) return false;
  Assign(*scaled);
  return true;
}

namespace {

// (R + G + B) / 3, truncated.
inline uint8_t Average3(uint32_t a, uint32_t b, uint32_t c) { return static_cast<uint8_t>((a + b + c) / 3); }

// Stores an opaque pixel in Argb32 byte order: r 0x11, g 0x22, b 0x33 become the bytes 33 22 11
// FF, the little-endian word 0xFF112233.
inline void PutArgb(uint8_t* out, uint8_t r, uint8_t g, uint8_t b) {
  out[0] = b;
  out[1] = g;
  out[2] = r;
  out[3] = 0xFF;
}

// Applies `pixel(out, in)` to every pixel, stepping by the given byte counts within a row.
template <typename Pixel>
void ForEachPixel(uint8_t* destination, uint32_t destinationStride, uint32_t outBytes, const uint8_t* source,
                  uint32_t sourceStride, uint32_t inBytes, uint32_t width, uint32_t height, Pixel pixel) {
  for (uint32_t y = 0; y < height; ++y) {
    // Widened before multiplying, as a row offset can pass 32 bits. Padding after the last pixel
    // of a row is neither read nor written.
    uint8_t* out = destination + static_cast<size_t>(y) * destinationStride;
    const uint8_t* in = source + static_cast<size_t>(y) * sourceStride;
    for (uint32_t x = 0; x < width; ++x, out += outBytes, in += inBytes) pixel(out, in);
  }
}

// Median cut with at most 256 colours into the palette (unused entries zero), then dithering or plain mapping.
void Rgb24ToIndexed8Rows(uint8_t* destination, uint32_t destinationStride, uint8_t* palette, const uint8_t* source,
                         uint32_t sourceStride, uint32_t width, uint32_t height, bool dither) {
  std::memset(palette, 0, kPaletteBytes);
  const int count = MedianCutPalette(source, width, height, sourceStride, palette, 256);
  if (dither) {
    DitherToPalette(destination, destinationStride, source, sourceStride, width, height, palette, count);
  } else {
    MapToPalette(destination, destinationStride, source, sourceStride, width, height, palette, count);
  }
}

}  // namespace

void Rgb24ToArgb32Rows(uint8_t* destination, uint32_t destinationStride, const uint8_t* source, uint32_t sourceStride,
                       uint32_t width, uint32_t height) {
  ForEachPixel(destination, destinationStride, 4, source, sourceStride, 3, width, height,
               [](uint8_t* o, const uint8_t* i) { PutArgb(o, i[0], i[1], i[2]); });
}

// Returns false, with nothing written, for an unknown format or for equal formats, which Convert
// handles itself. The source palette is read only when the source is Indexed8, and the destination
// palette written only when the destination is; otherwise either may be null. An Indexed8
// destination needs room for a full 256-entry palette.
bool ConvertRows(uint8_t* destination, uint32_t destinationStride, ImageFormat destinationFormat,
                 uint8_t* destinationPalette, const uint8_t* source, uint32_t sourceStride, ImageFormat sourceFormat,
                 const uint8_t* sourcePalette, uint32_t width, uint32_t height, bool dither) {
  using F = ImageFormat;
  uint8_t* d = destination;
  const uint8_t* s = source;
  const uint32_t ds = destinationStride;
  const uint32_t ss = sourceStride;
  const uint8_t* pal = sourcePalette;
  switch (sourceFormat) {
    case F::Rgb24:
      switch (destinationFormat) {
        case F::Argb32: Rgb24ToArgb32Rows(d, ds, s, ss, width, height); return true;
        case F::Gray8:
          // A plain mean without weights for brightness: pure red (255, 0, 0) becomes 85.
          ForEachPixel(d, ds, 1, s, ss, 3, width, height,
                       [](uint8_t* o, const uint8_t* i) { o[0] = Average3(i[0], i[1], i[2]); });
          return true;
        case F::Indexed8: Rgb24ToIndexed8Rows(d, ds, destinationPalette, s, ss, width, height, dither); return true;
        default: return false;
      }
    case F::Argb32:
      switch (destinationFormat) {
        case F::Rgb24:
          // The buffers must not overlap: o[0] is written before i[0] is read, so in place the
          // first pixel would lose its blue.
          ForEachPixel(d, ds, 3, s, ss, 4, width, height, [](uint8_t* o, const uint8_t* i) {
            o[0] = i[2];
            o[1] = i[1];
            o[2] = i[0];
          });
          return true;
        case F::Gray8:
          ForEachPixel(d, ds, 1, s, ss, 4, width, height,
                       [](uint8_t* o, const uint8_t* i) { o[0] = Average3(i[2], i[1], i[0]); });
          return true;
        case F::Indexed8: {
          // Alpha is dropped on the way through a packed Rgb24 copy.
          std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
          // Lands in the Rgb24 case just above. Neither side is Indexed8 there, so both palettes
          // can be null.
          ConvertRows(rgb.data(), width * 3, F::Rgb24, nullptr, s, ss, F::Argb32, nullptr, width, height, false);
          Rgb24ToIndexed8Rows(d, ds, destinationPalette, rgb.data(), width * 3, width, height, dither);
          return true;
        }
        default: return false;
      }
    case F::Indexed8:
      switch (destinationFormat) {
        case F::Argb32:
          // Entries are R, G, B triples, so index 5 starts at byte 15. Indices are not checked
          // against the palette's length; index 255 reads bytes 765 to 767.
          ForEachPixel(d, ds, 4, s, ss, 1, width, height, [pal](uint8_t* o, const uint8_t* i) {
            const uint8_t* e = pal + 3 * i[0];
            PutArgb(o, e[0], e[1], e[2]);
          });
          return true;
        case F::Rgb24:
          ForEachPixel(d, ds, 3, s, ss, 1, width, height,
                       [pal](uint8_t* o, const uint8_t* i) { std::memcpy(o, pal + 3 * i[0], 3); });
          return true;
        case F::Gray8:
          ForEachPixel(d, ds, 1, s, ss, 1, width, height, [pal](uint8_t* o, const uint8_t* i) {
            const uint8_t* e = pal + 3 * i[0];
            o[0] = Average3(e[0], e[1], e[2]);
          });
          return true;
        default: return false;
      }
    case F::Gray8:
      switch (destinationFormat) {
        case F::Argb32:
          ForEachPixel(d, ds, 4, s, ss, 1, width, height,
                       [](uint8_t* o, const uint8_t* i) { PutArgb(o, i[0], i[0], i[0]); });
          return true;
        case F::Rgb24:
          ForEachPixel(d, ds, 3, s, ss, 1, width, height,
                       [](uint8_t* o, const uint8_t* i) { o[0] = o[1] = o[2] = i[0]; });
          return true;
        case F::Indexed8:
          // With entry i set to grey i, the pixel bytes are already correct indices and need no
          // mapping.
          FillGreyRamp(destinationPalette);
          // Converting in place with one stride is finished once the palette is filled.
          if (d == s && ds == ss) return true;
          for (uint32_t y = 0; y < height; ++y) {
            // memmove, unlike memcpy, allows a row's source and destination to overlap.
            std::memmove(d + static_cast<size_t>(y) * ds, s + static_cast<size_t>(y) * ss, width);
          }
          return true;
        default: return false;
      }
  }
  // Reached when the source format is none of the four.
  return false;
}

}  // namespace ombrel
