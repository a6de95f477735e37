// Documents described in words: the record lines ombrel-render --info prints and the web page shows (which
// CompileRecipeText reads back), and the one-line reason a document is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/recipe.h"
#include "engine/registry.h"

namespace ombrel {

// One line per applied record: offset N: id N "Name" layer N; Parameter = value; ... (offsets count the file's
// five header bytes). Names are UTF-8. An Import record's picture shows as "Image = 256x256 picture".
std::string DescribeRecords(const Recipe& recipe);

// Stores the picture of the Import record at a file offset (0x40000 bytes of layer pixels) and gives the path its
// line shows; false with a reason.
using PictureWriter =
    std::function<bool(uint32_t offset, const uint8_t* pixels, std::string* path, std::string* error)>;

// DescribeRecords, but each Import record's picture is written through writePicture and its line ends in
// "; Picture = PATH" (the path in double quotes when it holds a ';' or a '#' or starts or ends with a space), so
// that CompileRecipeText with a picture reader gives back the same bytes. False on the first picture that could not
// be written or whose path holds a double quote or a line break, which no line can carry.
bool DescribeRecords(const Recipe& recipe, const PictureWriter& writePicture, std::string* text, std::string* error);

// Why the document file was refused, in one line with the file offset, from the validation's error:
// "not a valid document: " and the reason.
std::string DescribeRejection(const std::vector<uint8_t>& file, const RecipeError& error);
// The reason alone ("unknown operation id 60 at offset 5"), which the editor shows under its own message.
std::string RejectionReason(const uint8_t* file, size_t size, const RecipeError& error);

}  // namespace ombrel
