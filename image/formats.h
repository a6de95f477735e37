// The one table of the picture files the program writes, picked by the file name's extension: the editor's Export,
// ombrel-render's layers and contact sheets and ombrel-image convert all choose their format here.
#pragma once

#include <string>
#include <string_view>

#include "image/image.h"

namespace ombrel {

struct PictureFileType {
  std::string_view extension;  // lower case, without the dot
  ImageFileFormat format;      // the encoder; Unknown for raw, which holds the pixel words themselves
  bool alias;                  // another spelling of the extension before it in the table ("jpeg" of "jpg")

  // width x height little-endian 0xAARRGGBB words, rows top first, no header.
  constexpr bool IsRaw() const { return format == ImageFileFormat::Unknown; }
};

inline constexpr PictureFileType kPictureFileTypes[] = {
    {"png", ImageFileFormat::Png, false},   {"jpg", ImageFileFormat::Jpeg, false},
    {"jpeg", ImageFileFormat::Jpeg, true},  {"tga", ImageFileFormat::Targa, false},
    {"pcx", ImageFileFormat::Pcx, false},   {"raw", ImageFileFormat::Unknown, false},
};

// The extension of the file name at the end of path (after its last '/' or '\'): what follows its last '.', in
// lower case; empty when there is none.
std::string FileExtension(std::string_view path);

// The type an extension (without the dot, in any case) names, or null.
const PictureFileType* FindPictureFileType(std::string_view extension);

// The type the path's extension names, or null.
inline const PictureFileType* PictureFileTypeOf(std::string_view path) {
  return FindPictureFileType(FileExtension(path));
}

// The encoder format for a file at path: the one its extension names, or otherwise when its extension names none or
// raw (the editor writes Targa then).
ImageFileFormat EncodedFormatOf(std::string_view path, ImageFileFormat otherwise);

}  // namespace ombrel
