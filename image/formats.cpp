/*
 * Finds a picture file type from a path's extension by a linear search of kPictureFileTypes,
 * falling back to the caller's format where no encoder applies.
 */
#include "image/formats.h"

namespace ombrel {
namespace {

// Changes ASCII letters alone, whatever the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string FileExtension(std::string_view path) {
  // Folders are cut off first, so a dot in one is no extension: "a.b/c" gives an empty string,
  // "a.b/c.PNG" gives "png".
  const size_t slash = path.find_last_of("\\/");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  std::string extension(dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1));
  for (char& c : extension) c = Lower(c);
  return extension;
}

const PictureFileType* FindPictureFileType(std::string_view extension) {
  for (const PictureFileType& type : kPictureFileTypes) {
    if (extension.size() != type.extension.size()) continue;
    bool same = true;
    for (size_t i = 0; i < extension.size() && same; ++i) same = Lower(extension[i]) == type.extension[i];
    if (same) return &type;
  }
  return nullptr;
}

ImageFileFormat EncodedFormatOf(std::string_view path, ImageFileFormat otherwise) {
  const PictureFileType* type = PictureFileTypeOf(path);
  return type && !type->IsRaw() ? type->format : otherwise;
}

}  // namespace ombrel
