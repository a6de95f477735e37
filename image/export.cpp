#include "image/export.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "image/codecs/encoder.h"

#ifdef _WIN32
#include <process.h>
#define OMBREL_GETPID _getpid
#else
#include <unistd.h>
#define OMBREL_GETPID getpid
#endif

namespace ombrel {

bool NeedsAlpha(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      if (row[4 * x + 3] < 0xFC) return true;
    }
  }
  return false;
}

namespace {

template <typename Encoder>
bool ExportWith(ImageDestStream* stream, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
  Encoder encoder(stream);
  encoder.ForceFormat(NeedsAlpha(pixels, width, height, stride) ? ImageFormat::Argb32 : ImageFormat::Rgb24);
  return encoder.Encode(pixels, ImageFormat::Argb32, width, height, stride, nullptr);
}

}  // namespace

bool EncodeArgb32Export(ImageDestStream* stream, ImageFileFormat fileFormat, const uint8_t* pixels, uint32_t width,
                        uint32_t height, uint32_t stride) {
  switch (fileFormat) {
    case ImageFileFormat::Targa: return ExportWith<TargaEncoder>(stream, pixels, width, height, stride);
    case ImageFileFormat::Pcx: return ExportWith<PcxEncoder>(stream, pixels, width, height, stride);
    case ImageFileFormat::Png: return ExportWith<PngEncoder>(stream, pixels, width, height, stride);
    case ImageFileFormat::Jpeg: return ExportWith<JpegEncoder>(stream, pixels, width, height, stride);
    default: return false;
  }
}

bool EncodePictureFile(ImageDestStream* stream, const PictureFileType& type, const uint8_t* pixels, uint32_t width,
                       uint32_t height, uint32_t stride) {
  if (!type.IsRaw()) return EncodeArgb32Export(stream, type.format, pixels, width, height, stride);
  // The pixels are already little-endian words in memory (bytes B, G, R, A): each row is written as it is.
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; ++y) ok = stream->Write(pixels + static_cast<size_t>(y) * stride, width * 4);
  return ok;
}

namespace {

bool Encodable(ImageFileFormat format) {
  return format == ImageFileFormat::Targa || format == ImageFileFormat::Pcx || format == ImageFileFormat::Png ||
         format == ImageFileFormat::Jpeg;
}

}  // namespace

bool WriteFileWhole(const char* path, const std::function<bool(ImageDestStream*)>& write) {
  // The temporary name is unique per process and call, so two writers of one path never share a temporary file,
  // and it lies in the target's folder, so that the rename replaces the target without copying across volumes.
  static std::atomic<uint32_t> counter{0};
  const std::string temporary =
      std::string(path) + ".part-" + std::to_string(OMBREL_GETPID()) + "-" + std::to_string(++counter);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = false;
  {
    ImageFileDestStream stream(file);
    try {
      ok = write(&stream);
    } catch (...) {
      stream.Close();
      std::remove(temporary.c_str());
      throw;
    }
    // Bytes the final close cannot write count as a failed write too.
    ok = stream.Close() && ok;
  }
  // std::filesystem::rename replaces an existing target on Windows as well (MoveFileEx there), which std::rename
  // does not.
  std::error_code error;
  if (ok) {
    std::filesystem::rename(temporary, path, error);
    if (!error) return true;
  }
  std::remove(temporary.c_str());
  return false;
}

bool SaveArgb32Export(const char* path, ImageFileFormat fileFormat, const uint8_t* pixels, uint32_t width,
                      uint32_t height, uint32_t stride) {
  if (!Encodable(fileFormat)) return false;
  return WriteFileWhole(path, [&](ImageDestStream* stream) {
    return EncodeArgb32Export(stream, fileFormat, pixels, width, height, stride);
  });
}

bool SavePictureFile(const char* path, const PictureFileType& type, const uint8_t* pixels, uint32_t width,
                     uint32_t height, uint32_t stride) {
  if (!type.IsRaw() && !Encodable(type.format)) return false;
  return WriteFileWhole(path, [&](ImageDestStream* stream) {
    return EncodePictureFile(stream, type, pixels, width, height, stride);
  });
}

}  // namespace ombrel
