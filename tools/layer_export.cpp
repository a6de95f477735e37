#include "tools/layer_export.h"

#include <cerrno>
#include <cstring>

#include "image/export.h"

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

bool ExportLayer(const std::string& path, const std::string& format, const uint32_t* pixels, uint32_t width,
                 uint32_t height, std::string* error) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
  ImageFileFormat fileFormat = ImageFileFormat::Unknown;
  errno = 0;
  const bool ok = format == "raw" ? SaveRawArgb32(path.c_str(), bytes, width, height, width * 4)
                  : FileFormatOf(format, &fileFormat)
                      ? SaveArgb32Export(path.c_str(), fileFormat, bytes, width, height, width * 4)
                      : false;
  if (!ok) *error = path + ": " + (errno ? std::strerror(errno) : "cannot write the " + format + " file");
  return ok;
}

}  // namespace ombrel
