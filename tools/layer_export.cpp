#include "tools/layer_export.h"

#include "image/export.h"
#include "image/stream.h"

namespace ombrel {
namespace {

bool FileFormatOf(const std::string& format, ImageFileFormat* out) {
  if (format == "png") *out = ImageFileFormat::Png;
  else if (format == "jpg") *out = ImageFileFormat::Jpeg;
  else if (format == "tga") *out = ImageFileFormat::Targa;
  else if (format == "pcx") *out = ImageFileFormat::Pcx;
  else return false;
  return true;
}

}  // namespace

bool IsExportFormat(const std::string& format) {
  ImageFileFormat unused;
  return format == "raw" || FileFormatOf(format, &unused);
}

bool EncodeLayerFile(const std::string& format, const uint32_t* pixels, uint32_t width, uint32_t height,
                     std::vector<uint8_t>* bytes) {
  const size_t count = static_cast<size_t>(width) * height;
  if (format == "raw") {
    bytes->resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
      for (int b = 0; b < 4; ++b) (*bytes)[4 * i + b] = static_cast<uint8_t>(pixels[i] >> (8 * b));
    }
    return true;
  }
  ImageFileFormat fileFormat;
  if (!FileFormatOf(format, &fileFormat)) return false;
  ImageMemoryDestStream stream;
  if (!EncodeArgb32Export(&stream, fileFormat, reinterpret_cast<const uint8_t*>(pixels), width, height, width * 4)) {
    return false;
  }
  bytes->assign(stream.Data(), stream.Data() + stream.Size());
  return true;
}

}  // namespace ombrel
