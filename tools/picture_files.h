// The pictures of Import records as picture files: written by ombrel-render --info --pictures, read back by
// ombrel-recipe and by every tool that takes a recipe text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recipe/text.h"

namespace ombrel {

// 256 x 256 pixels in the layer layout (0xAARRGGBB words, bytes B, G, R, A) as a PNG file's bytes, without loss:
// RGB when every alpha byte is 0xFF, RGB with alpha otherwise. Empty if encoding failed.
std::vector<uint8_t> EncodePicturePng(const uint8_t* pixels);

// Loads a picture file (any format the program imports) into 0x40000 bytes of layer pixels the way the editor
// imports one: a 256 x 256 picture exactly as decoded, any other size scaled smoothly (stretched, not cropped) to
// 256 x 256. False with the reason when the file cannot be opened (ioFailure set: the system's reason) or is not a
// picture this program reads (ioFailure cleared: "not a supported and/or valid picture file").
bool LoadImportPicture(const std::string& path, uint8_t* pixels, std::string* error, bool* ioFailure);

// Where a picture path written in the recipe text at textPath points: an absolute path as it stands; a relative one
// beside the recipe text when such a file is there, else from the current folder (where ombrel-render --info
// --pictures DIR > TEXT puts them when TEXT is elsewhere).
std::string ResolvePicturePath(const std::string& written, const std::string& textPath);

// The PictureReader of the tools for the recipe text at textPath: paths resolved as above, pictures loaded with
// LoadImportPicture. ioFailure, when given, is set when a picture could not be opened; read, when given, collects
// the resolved paths of the pictures read (and of the one that failed).
PictureReader FilePictureReader(const std::string& textPath, bool* ioFailure, std::vector<std::string>* read);

}  // namespace ombrel
