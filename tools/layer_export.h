// Encoding a layer (or any picture of 0xAARRGGBB words) as a picture file for the command-line tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/formats.h"

namespace ombrel {

// The type a --format value names: a table entry's own extension (png, jpg, tga, pcx or raw), not another spelling
// of one; null for anything else.
const PictureFileType* ExportFormatNamed(const std::string& format);

// The bytes of a file holding width x height pixels 0xAARRGGBB (rows top first) of the type: raw is the words
// themselves, little-endian; the others carry alpha, where the format can, exactly when some alpha byte is below
// 0xFC (as the editor exports a layer). False if encoding failed.
bool EncodeLayerFile(const PictureFileType& type, const uint32_t* pixels, uint32_t width, uint32_t height,
                     std::vector<uint8_t>* bytes);

// The same for a --format value; false also when ExportFormatNamed knows no such format.
bool EncodeLayerFile(const std::string& format, const uint32_t* pixels, uint32_t width, uint32_t height,
                     std::vector<uint8_t>* bytes);

}  // namespace ombrel
