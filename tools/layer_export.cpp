#include "tools/layer_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ombrel {
namespace {

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int saved = errno;
  if (std::fclose(f) != 0 || !ok) {
    *error = path + ": " + std::strerror(ok ? errno : saved);
    return false;
  }
  return true;
}

void PutWord(std::vector<uint8_t>& out, uint32_t w) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
}

}  // namespace

bool IsExportFormat(const std::string& format) { return format == "tga" || format == "raw"; }

bool ExportLayer(const std::string& path, const std::string& format, const uint32_t* pixels, uint32_t width,
                 uint32_t height, std::string* error) {
  std::vector<uint8_t> out;
  if (format == "raw") {
    out.reserve(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) PutWord(out, pixels[i]);
  } else if (format == "tga") {
    // Uncompressed true-colour Targa, 32 bits with 8 alpha bits, rows top first.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(width),
                                static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
                                static_cast<uint8_t>(height >> 8), 32, 0x28};
    out.assign(header, header + 18);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) PutWord(out, pixels[i]);
  } else {
    *error = path + ": unsupported format " + format;
    return false;
  }
  return WriteAll(path, out, error);
}

}  // namespace ombrel
