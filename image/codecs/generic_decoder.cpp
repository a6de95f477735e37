/*
 * Recognises an image file from its first 16 bytes and passes the work to the decoder for that
 * format, converting pixels when that decoder cannot give the format asked for. Constructing
 * GenericImageDecoder peeks at the source through a caching stream; ReadHeader then builds the
 * matching decoder on that stream, which hands out the peeked bytes again from the start. Until a
 * decoder exists, the sizes are 0, no formats are listed and Decode fails. The format and buffer
 * checks of the ImageDecoder base, which the concrete decoders rely on, are here too.
 */
#include <png.h>

#include <algorithm>
#include <cstring>

#include "image/codecs/decoder.h"

namespace ombrel {

bool ImageDecoder::SupportsFormat(ImageFormat format) const {
  return std::find(supportedFormats_.begin(), supportedFormats_.end(), format) != supportedFormats_.end();
}

// Passes only after a successful header read, since the formats and width come from it. The row
// size is worked out in 64 bits so that a huge width cannot wrap and let a short stride through; 5
// pixels of Rgb24 need a stride of at least 15.
bool ImageDecoder::CanDecode(ImageFormat format, uint32_t stride, const uint8_t* palette) const {
  if (!headerRead_ || !SupportsFormat(format)) return false;
  if (format == ImageFormat::Indexed8 && palette == nullptr) return false;
  return static_cast<uint64_t>(stride) >= static_cast<uint64_t>(width_) * BytesPerPixel(format);
}

const char* ImageFileFormatName(ImageFileFormat format) {
  switch (format) {
    case ImageFileFormat::Bmp: return "BMP";
    case ImageFileFormat::Jpeg: return "JPEG";
    case ImageFileFormat::Pcx: return "PCX";
    case ImageFileFormat::Gif: return "GIF";
    case ImageFileFormat::Targa: return "Targa";
    case ImageFileFormat::Png: return "PNG";
    case ImageFileFormat::Unknown: break;
  }
  return "unknown";
}

const char* ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Rgb24: return "Rgb24";
    case ImageFormat::Argb32: return "Argb32";
    case ImageFormat::Gray8: return "Gray8";
    case ImageFormat::Indexed8: return "Indexed8";
  }
  return "?";
}

// The content decides before the name, which is consulted only for Targa, a format with no
// signature at its start. Fewer than 16 bytes give Unknown whatever they hold.
ImageFileFormat DetectImageFileFormat(const uint8_t* b, uint32_t count, const char* fileName) {
  if (count < 16) return ImageFileFormat::Unknown;
  if (b[0] == 'B' && b[1] == 'M') return ImageFileFormat::Bmp;
  // The second byte is the PCX version, 0 to 5.
  if (b[0] == 0x0A && b[1] <= 5) return ImageFileFormat::Pcx;
  if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return ImageFileFormat::Gif;
  if (b[0] == 0xFF) return ImageFileFormat::Jpeg;
  if (png_sig_cmp(b, 0, std::min<uint32_t>(count, 8)) == 0) return ImageFileFormat::Png;
  if (fileName != nullptr) {
    const size_t length = std::strlen(fileName);
    // A shorter name would put `tail` before the start of the string.
    if (length >= 4) {
      const char* tail = fileName + length - 4;
      static const char kTga[] = ".tga";
      bool same = true;
      for (int i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kTga[i]) same = false;
      }
      if (same) return ImageFileFormat::Targa;
    }
  }
  return ImageFileFormat::Unknown;
}

GenericImageDecoder::CachedImageStream::CachedImageStream(ImageSourceStream* source, const char* fileName)
    : source_(source) {
  buffered_ = source_->Read(buffer_, 16);
  if (buffered_ > 16) buffered_ = 0;  // a source that claims more than it was asked for is broken
  format_ = DetectImageFileFormat(buffer_, buffered_, fileName);
}

// Every byte passes through buffer_, so the peeked ones come out first and in order: a first read
// of 6 gives bytes 0 to 5 of the file and moves the rest to the front. The result falls short of
// `count` only when a top-up leaves the buffer empty.
uint32_t GenericImageDecoder::CachedImageStream::Read(void* buffer, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t delivered = 0;
  while (delivered < count) {
    if (buffered_ < sizeof buffer_) {
      const uint32_t want = static_cast<uint32_t>(sizeof buffer_) - buffered_;
      const uint32_t got = source_->Read(buffer_ + buffered_, want);
      if (got <= want) buffered_ += got;
    }
    if (buffered_ == 0) break;
    const uint32_t n = std::min(buffered_, count - delivered);
    std::memcpy(out + delivered, buffer_, n);
    std::memmove(buffer_, buffer_ + n, buffered_ - n);
    buffered_ -= n;
    delivered += n;
  }
  return delivered;
}

GenericImageDecoder::GenericImageDecoder(ImageSourceStream* source, const char* fileName)
    : ImageDecoder(source), cache_(std::make_unique<CachedImageStream>(source, fileName)) {}

// The decoder holds a pointer to the cache as its stream, so it goes first.
GenericImageDecoder::~GenericImageDecoder() {
  decoder_.reset();
  cache_.reset();
}

// Works once: a decoder whose header failed stays in place, and a second call returns false.
bool GenericImageDecoder::ReadHeader() {
  if (decoder_) return false;
  ImageSourceStream* in = cache_.get();
  switch (cache_->DetectedFormat()) {
    case ImageFileFormat::Bmp: decoder_ = std::make_unique<BmpDecoder>(in); break;
    case ImageFileFormat::Jpeg: decoder_ = std::make_unique<JpegDecoder>(in); break;
    case ImageFileFormat::Pcx: decoder_ = std::make_unique<PcxDecoder>(in); break;
    case ImageFileFormat::Gif: decoder_ = std::make_unique<GifDecoder>(in); break;
    case ImageFileFormat::Targa: decoder_ = std::make_unique<TargaDecoder>(in); break;
    case ImageFileFormat::Png: decoder_ = std::make_unique<PngDecoder>(in); break;
    case ImageFileFormat::Unknown: return false;
  }
  return decoder_->ReadHeader();
}

uint32_t GenericImageDecoder::Width() const { return decoder_ ? decoder_->Width() : 0; }
uint32_t GenericImageDecoder::Height() const { return decoder_ ? decoder_->Height() : 0; }

void GenericImageDecoder::GetFormats(std::vector<ImageFormat>& formats) const {
  if (decoder_) decoder_->GetFormats(formats);
}

bool GenericImageDecoder::SupportsFormat(ImageFormat format) const {
  return decoder_ && decoder_->SupportsFormat(format);
}

bool GenericImageDecoder::Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) {
  if (!decoder_) return false;
  if (decoder_->SupportsFormat(format)) return decoder_->Decode(pixels, format, stride, palette);
  using F = ImageFormat;
  // Indexed by the numeric value of the wanted format, so the rows must keep the order of the
  // enum. The first entry the decoder supports wins: Gray8 from a GIF without transparency skips
  // Rgb24 and Argb32 and goes through Indexed8.
  static const F kIntermediates[4][3] = {
      {F::Argb32, F::Indexed8, F::Gray8},  // for Rgb24
      {F::Rgb24, F::Indexed8, F::Gray8},   // for Argb32
      {F::Rgb24, F::Argb32, F::Indexed8},  // for Gray8
      {F::Rgb24, F::Argb32, F::Gray8},     // for Indexed8
  };
  // Keeps a value outside the enum from indexing past the table.
  if (!IsImageFormat(format)) return false;
  const uint32_t width = decoder_->Width();
  const uint32_t height = decoder_->Height();
  // The decoder will check only the temporary buffer, so the caller's stride and palette are
  // checked here.
  if (static_cast<uint64_t>(stride) < static_cast<uint64_t>(width) * BytesPerPixel(format)) return false;
  if (format == F::Indexed8 && palette == nullptr) return false;
  for (F intermediate : kIntermediates[static_cast<int>(format)]) {
    if (!decoder_->SupportsFormat(intermediate)) continue;
    const uint32_t bpp = BytesPerPixel(intermediate);
    // The decoder refused headers whose Argb32 buffer would pass the limit, so this is at most 512 MiB.
    const uint64_t bytes = ImageBufferBytes(width, height, bpp);
    if (bytes == 0) return false;
    std::vector<uint8_t> temporary(static_cast<size_t>(bytes));
    uint8_t localPalette[kPaletteBytes] = {};
    // A failure is final; the next intermediate is not tried, as the stream has already been read
    // from.
    if (!decoder_->Decode(temporary.data(), intermediate, width * bpp, localPalette)) return false;
    return ConvertRows(pixels, stride, format, palette, temporary.data(), width * bpp, intermediate, localPalette,
                       width, height, false);
  }
  return false;
}

}  // namespace ombrel
