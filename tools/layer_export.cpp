/*
 * Encodes pixels into a memory stream and copies the result out. The overload that takes a name
 * looks up its type first and then uses the other one.
 */
#include "tools/layer_export.h"

#include "image/export.h"
#include "image/stream.h"

namespace ombrel {

const PictureFileType* ExportFormatNamed(const std::string& format) {
  const PictureFileType* type = FindPictureFileType(format);
  // Only the lower-case names themselves, as --help lists them.
  return type && !type->alias && type->extension == format ? type : nullptr;
}

// *bytes is replaced, not appended to, and stays untouched on failure. Rows must be packed: the
// stride is width * 4.
bool EncodeLayerFile(const PictureFileType& type, const uint32_t* pixels, uint32_t width, uint32_t height,
                     std::vector<uint8_t>* bytes) {
  ImageMemoryDestStream stream;
  if (!EncodePictureFile(&stream, type, reinterpret_cast<const uint8_t*>(pixels), width, height, width * 4)) {
    return false;
  }
  bytes->assign(stream.Data(), stream.Data() + stream.Size());
  return true;
}

bool EncodeLayerFile(const std::string& format, const uint32_t* pixels, uint32_t width, uint32_t height,
                     std::vector<uint8_t>* bytes) {
  const PictureFileType* type = ExportFormatNamed(format);
  return type && EncodeLayerFile(*type, pixels, width, height, bytes);
}

}  // namespace ombrel
