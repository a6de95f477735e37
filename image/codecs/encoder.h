// Picture encoders: the common base that picks and converts the pixel format, and the Targa, PCX, PNG and JPEG
// writers.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image.h"
#include "image/stream.h"

namespace ombrel {

// Encode(pixels, format, width, height, stride, palette) writes one complete file to the stream: in the forced
// format if one was forced, else in the source format when the writer takes it, else in the first one it takes of
// a fixed list per source format. Every writer stops with false at the first failed write. Encoders are destroyed
// through their own type.
class ImageEncoder {
 public:
  explicit ImageEncoder(ImageDestStream* stream) : stream_(stream) {}
  ImageEncoder(const ImageEncoder&) = delete;
  ImageEncoder& operator=(const ImageEncoder&) = delete;

  virtual bool SupportsFormat(ImageFormat format) const = 0;
  // Writes pixels that are already in a supported format.
  virtual bool WriteImage(const uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t height,
                          const uint8_t* palette, ImageFormat format) = 0;

  // False (and no change) when the writer does not take the format.
  bool ForceFormat(ImageFormat format);
  std::optional<ImageFormat> ChooseFormat(ImageFormat sourceFormat) const;
  bool Encode(const uint8_t* pixels, ImageFormat sourceFormat, uint32_t width, uint32_t height, uint32_t stride,
              const uint8_t* palette);
  bool WriteBytes(const void* data, uint32_t count) { return stream_->Write(data, count); }

 protected:
  ~ImageEncoder() = default;

 private:
  ImageDestStream* stream_;
  bool forced_ = false;
  ImageFormat forcedFormat_ = ImageFormat::Rgb24;
};

// Uncompressed Targa, top row first: Rgb24 and Argb32 as true colour (24 and 32 bits), Gray8 as grey.
class TargaEncoder final : public ImageEncoder {
 public:
  using ImageEncoder::ImageEncoder;
  bool SupportsFormat(ImageFormat format) const override;
  bool WriteImage(const uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t height, const uint8_t* palette,
                  ImageFormat format) override;
};

// Run-length encoded PCX version 5: Rgb24 as three planes, Indexed8 (and Gray8 with the grey ramp) as one plane
// followed by its palette.
class PcxEncoder final : public ImageEncoder {
 public:
  using ImageEncoder::ImageEncoder;
  bool SupportsFormat(ImageFormat format) const override;
  bool WriteImage(const uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t height, const uint8_t* palette,
                  ImageFormat format) override;
};

// PNG through libpng, 8 bits per channel: Rgb24 as RGB, Argb32 as RGB with alpha, Gray8 as grey.
class PngEncoder final : public ImageEncoder {
 public:
  using ImageEncoder::ImageEncoder;
  bool SupportsFormat(ImageFormat format) const override;
  bool WriteImage(const uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t height, const uint8_t* palette,
                  ImageFormat format) override;
};

// JPEG through libjpeg: Rgb24 and Gray8, at `quality` (75 unless changed; below 0 keeps the library's default).
class JpegEncoder final : public ImageEncoder {
 public:
  using ImageEncoder::ImageEncoder;
  bool SupportsFormat(ImageFormat format) const override;
  bool WriteImage(const uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t height, const uint8_t* palette,
                  ImageFormat format) override;

  int32_t quality = 75;
};

}  // namespace ombrel
