// Encoding a layer (or any picture of 0xAARRGGBB words) as a picture file for the command-line tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel {

// png, jpg, tga, pcx or raw.
bool IsExportFormat(const std::string& format);

// The bytes of a file holding width x height pixels 0xAARRGGBB (rows top first) in the format: raw is the words
// themselves, little-endian; the others carry alpha, where the format can, exactly when some alpha byte is below
// 0xFC (as the editor exports a layer). False if the format is unknown or encoding failed.
bool EncodeLayerFile(const std::string& format, const uint32_t* pixels, uint32_t width, uint32_t height,
                     std::vector<uint8_t>* bytes);

}  // namespace ombrel
