// Loading a picture file into an Image and saving an Image as a picture file.
#include <cstdio>
#include <memory>

#include "image/codecs/decoder.h"
#include "image/codecs/encoder.h"
#include "image/image.h"
#include "image/stream.h"

namespace ombrel {
namespace {

// The file's size in bytes, or all ones when it cannot be told. Leaves the position at the start.
uint64_t FileSize(std::FILE* file) {
#ifdef _WIN32
  // The 64-bit calls matter here because long is 32 bits on Windows, so plain ftell could not
  // report sizes of 2 GiB or more.
  const bool ok = _fseeki64(file, 0, SEEK_END) == 0;
  const long long size = ok ? _ftelli64(file) : -1;
  _fseeki64(file, 0, SEEK_SET);
#else
  const bool ok = fseeko(file, 0, SEEK_END) == 0;
  const long long size = ok ? static_cast<long long>(ftello(file)) : -1;
  fseeko(file, 0, SEEK_SET);
#endif
  return size < 0 ? ~0ull : static_cast<uint64_t>(size);
}

}  // namespace

// Both out parameters are filled before the format check and the header read, so a caller can
// receive size and type even when the result is null.
std::unique_ptr<Image> Image::Load(const char* path, ImageFormat format, uint64_t* fileSize,
                                   ImageFileFormat* fileFormat) {
  if (path == nullptr) return nullptr;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  const uint64_t size = FileSize(file);
  if (fileSize != nullptr) *fileSize = size;
  ImageFileStream stream(file);
  // The decoder holds a pointer to stream, so stream must be declared first: locals are destroyed
  // in reverse order.
  GenericImageDecoder decoder(&stream, path);
  if (fileFormat != nullptr) *fileFormat = decoder.DetectedFormat();
  if (!IsImageFormat(format) || !decoder.ReadHeader()) return nullptr;
  const uint32_t width = decoder.Width();
  const uint32_t height = decoder.Height();
  const uint32_t bpp = BytesPerPixel(format);
  // The limit applies to the requested format, not the file's own: 20000 x 10000 needs 800,000,000
  // bytes as Argb32 and is refused, but 200,000,000 as Gray8 and passes. Testing for 0 before the
  // vectors are made keeps a huge header from causing a huge allocation.
  const uint64_t bytes = ImageBufferBytes(width, height, bpp);
  if (bytes == 0) return nullptr;
  std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
  std::vector<uint8_t> palette(format == ImageFormat::Indexed8 ? kPaletteBytes : 0);
  if (!decoder.Decode(pixels.data(), format, width * bpp, palette.empty() ? nullptr : palette.data())) {
    return nullptr;
  }
  return std::make_unique<Image>(std::move(pixels), width, height, width * bpp, format, std::move(palette));
}

bool Image::Save(const char* path, ImageFileFormat fileFormat) const {
  if (path == nullptr) return false;
  // This test must precede fopen, since mode "wb" would already have emptied an existing file at
  // that path.
  if (fileFormat != ImageFileFormat::Jpeg && fileFormat != ImageFileFormat::Pcx &&
      fileFormat != ImageFileFormat::Targa && fileFormat != ImageFileFormat::Png) {
    return false;
  }
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  ImageFileDestStream stream(file);
  // The result is kept instead of returned from the switch, so that Close, placed left of &&
  // below, also runs after a failed encode.
  bool ok = false;
  switch (fileFormat) {
    case ImageFileFormat::Jpeg: {
      JpegEncoder encoder(&stream);
      ok = encoder.Encode(Pixels(), format_, width_, height_, stride_, Palette());
      break;
    }
    case ImageFileFormat::Pcx: {
      PcxEncoder encoder(&stream);
      ok = encoder.Encode(Pixels(), format_, width_, height_, stride_, Palette());
      break;
    }
    case ImageFileFormat::Targa: {
      TargaEncoder encoder(&stream);
      ok = encoder.Encode(Pixels(), format_, width_, height_, stride_, Palette());
      break;
    }
    // Only Png can arrive here because of the test above; a newly supported format needs both an
    // entry there and its own case.
    default: {
      PngEncoder encoder(&stream);
      ok = encoder.Encode(Pixels(), format_, width_, height_, stride_, Palette());
      break;
    }
  }
  // Bytes still in the C library's buffer are written by the close; a failure there is a failed save too.
  return stream.Close() && ok;
}

}  // namespace ombrel
