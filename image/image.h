// The in-memory picture of the image-file subsystem: a rectangle of pixels in one of four formats with an optional
// 256-entry palette, its conversions and scaling, and loading from and saving to picture files.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ombrel {

// Stored as 32-bit integers. Rgb24 is bytes R, G, B; Argb32 is the little-endian word 0xAARRGGBB, so bytes
// B, G, R, A (the layer pixel layout).
enum class ImageFormat : int32_t { Rgb24 = 0, Argb32 = 1, Gray8 = 2, Indexed8 = 3 };

enum class ImageFileFormat : int32_t { Bmp = 0, Jpeg = 1, Pcx = 2, Gif = 3, Targa = 4, Png = 5, Unknown = 6 };

// 24, 32, 8, 8 for the four formats, 0 for any other value.
uint32_t BitsPerPixel(ImageFormat format);
// (bits + 7) / 8.
inline uint32_t BytesPerPixel(ImageFormat format) { return (BitsPerPixel(format) + 7) / 8; }
bool IsImageFormat(ImageFormat format);

// Limits on pictures taken from files: no side above 32768 pixels and no pixel buffer above 512 MiB. Decoders refuse
// such headers before anything is allocated.
constexpr uint32_t kMaxImageSide = 32768;
constexpr uint64_t kMaxImageBytes = 512ull << 20;
constexpr uint32_t kPaletteBytes = 768;

// True when width and height are both 1 to kMaxImageSide.
bool ImageSideValid(uint32_t width, uint32_t height);
// width x height x bytesPerPixel computed in 64 bits, or 0 when a side is invalid or the product is above
// kMaxImageBytes (so 0 always means "refuse").
uint64_t ImageBufferBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel);

class Image {
 public:
  // height x width x bytes-per-pixel zero bytes and, for Indexed8, a zeroed palette.
  Image(uint32_t width, uint32_t height, ImageFormat format);
  // Adopts the buffers. palette is empty or kPaletteBytes long.
  Image(std::vector<uint8_t> pixels, uint32_t width, uint32_t height, uint32_t stride, ImageFormat format,
        std::vector<uint8_t> palette);
  Image(const Image& other);
  Image& operator=(const Image& other);

  // Takes over the source's size, format, palette and pixels (rows packed).
  void Assign(const Image& source);

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t Stride() const { return stride_; }
  ImageFormat Format() const { return format_; }
  uint8_t* Pixels() { return pixels_.data(); }
  const uint8_t* Pixels() const { return pixels_.data(); }
  // Null when the image has no palette (every format but Indexed8).
  uint8_t* Palette() { return palette_.empty() ? nullptr : palette_.data(); }
  const uint8_t* Palette() const { return palette_.empty() ? nullptr : palette_.data(); }

  // A new image of the same size in `format` (packed rows); dither matters only for Rgb24 and Argb32 to Indexed8.
  // Null when the format is not one of the four.
  std::unique_ptr<Image> Convert(ImageFormat format, bool dither) const;
  // A new image of the new size in the same format. Smooth uses ResampleSmooth for Rgb24, Argb32 and Gray8 and
  // nearest neighbour for Indexed8 and when smooth is false. Null for a size outside 1..32768 or one whose buffer
  // would pass 512 MiB.
  std::unique_ptr<Image> Scale(uint32_t width, uint32_t height, bool smooth) const;
  // Scale followed by Assign onto this image; false (and no change) where Scale gives null.
  bool ScaleInPlace(uint32_t width, uint32_t height, bool smooth);

  // Decodes a picture file into `format`. Null when the file cannot be opened, is not a picture this program
  // reads, is damaged, or is too large. fileSize receives the file's size (all ones when the size is unknown) and
  // fileFormat the detected format, both only when the file could be opened. The path is UTF-8.
  static std::unique_ptr<Image> Load(const char* path, ImageFormat format, uint64_t* fileSize = nullptr,
                                     ImageFileFormat* fileFormat = nullptr);
  // Writes the image as a Jpeg (quality 75), Pcx, Targa or Png file; Bmp, Gif and Unknown give false without
  // touching the file system. A failed encode leaves the partly written file.
  bool Save(const char* path, ImageFileFormat fileFormat) const;

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t stride_ = 0;
  ImageFormat format_ = ImageFormat::Rgb24;
  std::vector<uint8_t> pixels_;
  std::vector<uint8_t> palette_;
};

// Row converters: `height` rows of `width` pixels from one format to another, each side stepping by its own stride.
// sourcePalette is read for an Indexed8 source; destinationPalette is written for an Indexed8 destination.
// False (nothing written) for a pair that is not a conversion (the same format, or a value that is not a format).
bool ConvertRows(uint8_t* destination, uint32_t destinationStride, ImageFormat destinationFormat,
                 uint8_t* destinationPalette, const uint8_t* source, uint32_t sourceStride, ImageFormat sourceFormat,
                 const uint8_t* sourcePalette, uint32_t width, uint32_t height, bool dither);

// 0xFF000000 | R << 16 | G << 8 | B for every pixel (bytes B, G, R, 0xFF).
void Rgb24ToArgb32Rows(uint8_t* destination, uint32_t destinationStride, const uint8_t* source, uint32_t sourceStride,
                       uint32_t width, uint32_t height);

// Fills a 768-byte palette with the grey ramp: entry i is i, i, i.
void FillGreyRamp(uint8_t* palette);

}  // namespace ombrel
