// Writing Argb32 pixels (a layer, or a picture decoded as Argb32) to a picture file the way layers are exported:
// the file carries alpha, where its format can, exactly when some pixel's alpha is below 0xFC.
#pragma once

#include <cstdint>
#include <functional>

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

// Writes a file at path (as fopen takes it: UTF-8 on Linux, the ANSI code page on Windows) through write, whole or
// not at all: the bytes go to a new file beside path, which replaces path only when write returned true and the file
// was closed without error. Otherwise the new file is removed and whatever was at path stays as it was; so it is too
// when write throws, and the exception goes on.
bool WriteFileWhole(const char* path, const std::function<bool(ImageDestStream*)>& write);

// EncodeArgb32Export into the file at path through WriteFileWhole. False when the file cannot be created or written
// or the encoder fails, and the file at path is then left as it was.
bool SaveArgb32Export(const char* path, ImageFileFormat fileFormat, const uint8_t* pixels, uint32_t width,
                      uint32_t height, uint32_t stride);

// Encodes width x height Argb32 pixels as a file of the type: a raw file's words as they are, any other type
// through EncodeArgb32Export.
bool EncodePictureFile(ImageDestStream* stream, const PictureFileType& type, const uint8_t* pixels, uint32_t width,
                       uint32_t height, uint32_t stride);

// EncodePictureFile into the file at path through WriteFileWhole, with SaveArgb32Export's failures.
bool SavePictureFile(const char* path, const PictureFileType& type, const uint8_t* pixels, uint32_t width,
                     uint32_t height, uint32_t stride);

}  // namespace ombrel
