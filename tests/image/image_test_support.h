// Helpers for the image tests: file bytes in and out, little-endian byte builders for hand-made files, and
// decoding bytes through the generic decoder the way Image::Load does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/codecs/decoder.h"
#include "image/image.h"
#include "image/stream.h"

namespace ombrel::testing {

using Bytes = std::vector<uint8_t>;

inline std::string FixturePath(const std::string& name) {
  return std::string(OMBREL_SOURCE_DIR) + "/tests/image/fixtures/" + name;
}

inline Bytes ReadFileBytes(const std::string& path) {
  Bytes bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) != 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

inline bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
 public:
  explicit TempDir(const std::string& tag) {
    path_ = std::filesystem::temp_directory_path() /
            ("ombrel-" + tag + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void Append(Bytes& b, std::initializer_list<uint8_t> values) { b.insert(b.end(), values); }

// Decodes bytes through GenericImageDecoder into `format` (packed rows); null when the header or decode fails.
inline std::unique_ptr<Image> DecodeBytes(const Bytes& bytes, ImageFormat format, const char* name = nullptr) {
  ImageMemorySourceStream stream(bytes.data(), bytes.size());
  GenericImageDecoder decoder(&stream, name);
  if (!decoder.ReadHeader()) return nullptr;
  auto image = std::make_unique<Image>(decoder.Width(), decoder.Height(), format);
  if (!decoder.Decode(image->Pixels(), format, image->Stride(), image->Palette())) return nullptr;
  return image;
}

// Pixel x, y of an Argb32 image as its 0xAARRGGBB word.
inline uint32_t ArgbAt(const Image& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.Pixels() + static_cast<size_t>(y) * image.Stride() + 4 * x;
  return static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The image's rows as one packed byte string.
inline Bytes PackedRows(const Image& image) {
  Bytes out;
  const size_t row = static_cast<size_t>(image.Width()) * BytesPerPixel(image.Format());
  for (uint32_t y = 0; y < image.Height(); ++y) {
    const uint8_t* p = image.Pixels() + static_cast<size_t>(y) * image.Stride();
    out.insert(out.end(), p, p + row);
  }
  return out;
}

}  // namespace ombrel::testing
