// Documents described in words: the record lines ombrel-render --info prints (which ombrel-recipe reads back), and
// the one-line reason a document is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/recipe.h"
#include "engine/registry.h"

namespace ombrel {

// One line per applied record: offset N: id N "Name" layer N; Parameter = value; ... (offsets count the file's
// five header bytes). Names are UTF-8.
std::string DescribeRecords(const Recipe& recipe);

// Why the document file was refused, in one line with the file offset, from the validation's error.
std::string DescribeRejection(const std::vector<uint8_t>& file, const RecipeError& error);

}  // namespace ombrel
