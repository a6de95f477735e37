// Picture decoders: the common base, the six format decoders, and the generic decoder that detects the format,
// picks the decoder and converts its output to the format the caller asks for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/image.h"
#include "image/stream.h"

namespace ombrel {

// Use: ReadHeader, then Width/Height/GetFormats, then one Decode. Decode writes Height() rows, top row first, each
// `stride` bytes after the previous, in a format from GetFormats (and the 768-byte palette for Indexed8); it
// returns false before a successful ReadHeader, for a format the decoder does not offer, or for a stride shorter
// than a row. Bad input gives false and may leave the caller's buffers partly written.
class ImageDecoder {
 public:
  explicit ImageDecoder(ImageSourceStream* source) : source_(source), reader_(source) {}
  ImageDecoder(const ImageDecoder&) = delete;
  ImageDecoder& operator=(const ImageDecoder&) = delete;

  virtual bool ReadHeader() = 0;
  virtual uint32_t Width() const { return width_; }
  virtual uint32_t Height() const { return height_; }
  virtual void GetFormats(std::vector<ImageFormat>& formats) const { formats = supportedFormats_; }
  virtual bool SupportsFormat(ImageFormat format) const;
  virtual bool Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) = 0;
  virtual ~ImageDecoder() = default;

 protected:
  void SetWidth(uint32_t width) { width_ = width; }
  void SetHeight(uint32_t height) { height_ = height; }
  void AddFormat(ImageFormat format) { supportedFormats_.push_back(format); }
  void MarkHeaderRead() { headerRead_ = true; }
  bool HeaderRead() const { return headerRead_; }
  // The size limits every decoder applies to its header's width and height before it marks the header read:
  // both sides 1 to 32768 and the picture within 512 MiB even as Argb32, the widest format any caller or the
  // generic decoder's intermediate buffer can ask for.
  bool SizeAcceptable() const { return ImageBufferBytes(width_, height_, 4) != 0; }
  // The checks that open every Decode: header read, format offered, palette given for Indexed8, stride holding a
  // row.
  bool CanDecode(ImageFormat format, uint32_t stride, const uint8_t* palette) const;
  ImageSourceStream* Source() const { return source_; }
  StreamReader& In() { return reader_; }

 private:
  ImageSourceStream* source_;
  StreamReader reader_;
  bool headerRead_ = false;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<ImageFormat> supportedFormats_;
};

// Windows and OS/2 bitmaps: every information header from the 12-byte core header to V5; 1, 4 and 8 bits per pixel
// with a palette (uncompressed, and run-length encoded at 4 and 8 bits), 16 and 32 bits through colour masks
// (fixed or stored, with alpha where a mask gives it), 24 bits; bottom-up or top-down.
class BmpDecoder final : public ImageDecoder {
 public:
  using ImageDecoder::ImageDecoder;
  bool ReadHeader() override;
  bool Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) override;

 private:
  // One channel of a 16- or 32-bit pixel: its mask, the mask's lowest bit, its largest value, and its 8-bit values
  // for masks of up to 8 bits (entry 0 is the value of a channel without a mask).
  struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t max = 0;
    std::array<uint8_t, 256> table{};
    void Set(uint32_t m, uint8_t absentValue);
    uint8_t Expand(uint32_t pixel) const;
  };

  bool DecodeRunLength(uint8_t* pixels, uint32_t stride);

  uint32_t bitCount_ = 0;
  uint32_t compression_ = 0;
  uint32_t paletteEntries_ = 0;
  uint32_t paletteEntrySize_ = 0;
  int64_t gap_ = 0;
  bool topDown_ = false;
  Channel channels_[4];  // R, G, B, A
};

// ZSoft PCX: 8 bits per plane, one plane (palette) or three (R, G, B), run-length encoded.
class PcxDecoder final : public ImageDecoder {
 public:
  using ImageDecoder::ImageDecoder;
  bool ReadHeader() override;
  bool Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) override;

 private:
  uint32_t planes_ = 0;
  uint32_t bytesPerLine_ = 0;
};

// Truevision Targa: colour-mapped, true colour (16, 24, 32 bits) and grey, raw or run-length encoded.
class TargaDecoder final : public ImageDecoder {
 public:
  using ImageDecoder::ImageDecoder;
  bool ReadHeader() override;
  bool Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) override;

 private:
  bool FetchPixel();

  uint32_t colorMapLength_ = 0;
  uint32_t mapSkipBytes_ = 0;
  uint32_t bytesPerPixel_ = 0;
  uint32_t imageType_ = 0;
  bool bottomUp_ = false;
  bool runLength_ = false;
  uint8_t pixel_[4] = {};
  int32_t repeatCount_ = 0;
  int32_t rawCount_ = 0;
};

// GIF 87a and 89a: the first image, with its colour table, interlacing and transparent colour.
class GifDecoder final : public ImageDecoder {
 public:
  using ImageDecoder::ImageDecoder;
  bool ReadHeader() override;
  bool Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) override;

 private:
  bool ReadColorTable(int32_t count);
  void ReadExtension();

  int32_t colorCount_ = 0;
  uint8_t colorTable_[kPaletteBytes] = {};
  bool hasColorTable_ = false;
  bool interlaced_ = false;
  uint8_t minimumCodeSize_ = 0;
  bool transparent_ = false;
  uint8_t transparentIndex_ = 0;
};

// PNG through libpng.
class PngDecoder final : public ImageDecoder {
 public:
  using ImageDecoder::ImageDecoder;
  ~PngDecoder() override;
  bool ReadHeader() override;
  bool Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) override;

 private:
  void DestroyStructures();

  void* png_ = nullptr;      // png_structp
  void* info_ = nullptr;     // png_infop
  void* endInfo_ = nullptr;  // png_infop
  std::vector<uint8_t*> rows_;
};

// JPEG through libjpeg: YCbCr, CMYK and YCCK (Rgb24, Argb32) and grey (Gray8).
class JpegDecoder final : public ImageDecoder {
 public:
  explicit JpegDecoder(ImageSourceStream* source);
  ~JpegDecoder() override;
  bool ReadHeader() override;
  bool Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Detects the format from the first 16 bytes (and, for Targa, the file name) and forwards to the matching decoder;
// Decode converts through an intermediate format when the decoder cannot deliver the requested one directly.
class GenericImageDecoder final : public ImageDecoder {
 public:
  // A 4096-byte read-ahead cache over the caller's stream; detection reads through it and consumes nothing.
  class CachedImageStream final : public ImageSourceStream {
   public:
    CachedImageStream(ImageSourceStream* source, const char* fileName);
    uint32_t Read(void* buffer, uint32_t count) override;
    ImageFileFormat DetectedFormat() const { return format_; }

   private:
    ImageSourceStream* source_;
    uint32_t buffered_ = 0;
    uint8_t buffer_[4096];
    ImageFileFormat format_ = ImageFileFormat::Unknown;
  };

  // fileName may be null; it is used only to recognise Targa files by their ".tga" ending.
  GenericImageDecoder(ImageSourceStream* source, const char* fileName);
  ~GenericImageDecoder() override;

  ImageFileFormat DetectedFormat() const { return cache_->DetectedFormat(); }

  bool ReadHeader() override;
  uint32_t Width() const override;
  uint32_t Height() const override;
  void GetFormats(std::vector<ImageFormat>& formats) const override;
  bool SupportsFormat(ImageFormat format) const override;
  bool Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) override;

 private:
  std::unique_ptr<CachedImageStream> cache_;
  std::unique_ptr<ImageDecoder> decoder_;
};

// The format detection rules over the first bytes of a file (at least 16 for anything but Unknown).
ImageFileFormat DetectImageFileFormat(const uint8_t* bytes, uint32_t count, const char* fileName);

// The name of a file format as the tools print it ("BMP", "JPEG", "PCX", "GIF", "Targa", "PNG", "unknown").
const char* ImageFileFormatName(ImageFileFormat format);
// "Rgb24", "Argb32", "Gray8", "Indexed8", or "?" for another value.
const char* ImageFormatName(ImageFormat format);

}  // namespace ombrel
