// Writing Argb32 pixels (a layer, or a picture decoded as Argb32) to a picture file the way layers are exported:
// the file carries alpha, where its format can, exactly when some pixel's alpha is below 0xFC.
#pragma once

#include <cstdint>

#include "image/formats.h"
#include "image/image.h"
#include "image/stream.h"

namespace ombrel {

// True when some pixel's alpha (the top byte of its 0xAARRGGBB word) is below 0xFC.
bool NeedsAlpha(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);

// Encodes width x height Argb32 pixels as Targa, PCX, PNG or JPEG (quality 75) to the stream, asking the encoder
// for Argb32 when NeedsAlpha holds and for Rgb24 otherwise (a request the encoder does not support is ignored, so
// JPEG and PCX always come out as Rgb24). False for another file format or a failed write.
bool EncodeArgb32Export(ImageDestStream* stream, ImageFileFormat fileFormat, const uint8_t* pixels, uint32_t width,
                        uint32_t height, uint32_t stride);

// EncodeArgb32Export into a new file at path (UTF-8). False when the file cannot be created or written; a failed
// write leaves the partly written file.
bool SaveArgb32Export(const char* path, ImageFileFormat fileFormat, const uint8_t* pixels, uint32_t width,
                      uint32_t height, uint32_t stride);

// Encodes width x height Argb32 pixels as a file of the type: a raw file's words as they are, any other type
// through EncodeArgb32Export.
bool EncodePictureFile(ImageDestStream* stream, const PictureFileType& type, const uint8_t* pixels, uint32_t width,
                       uint32_t height, uint32_t stride);

// EncodePictureFile into a new file at path (UTF-8), with SaveArgb32Export's failures.
bool SavePictureFile(const char* path, const PictureFileType& type, const uint8_t* pixels, uint32_t width,
                     uint32_t height, uint32_t stride);

}  // namespace ombrel
