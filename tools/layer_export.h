// Writing one layer to a picture file for the command-line tools.
#pragma once

#include <cstdint>
#include <string>

namespace ombrel {

// png, jpg, tga, pcx or raw.
bool IsExportFormat(const std::string& format);

// Writes width x height pixels 0xAARRGGBB (rows top first) as the format names. raw is the words themselves,
// little-endian. False with a reason (path and cause) on failure.
bool ExportLayer(const std::string& path, const std::string& format, const uint32_t* pixels, uint32_t width,
                 uint32_t height, std::string* error);

}  // namespace ombrel
