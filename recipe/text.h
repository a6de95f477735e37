// Recipes as text people can read and write, one record per line, in the shape ombrel-render --info prints:
//
//   # a comment; blank lines are ignored
//   offset 5: id 2 "Sineplasma" layer 1; Apply to = Red/Green/Blue; X Period = 2
//   "Flip X" layer 1
//
// The "offset N:" and "id N" prefixes are optional (when both the id and the name are given they must agree; the
// offset is not checked, so edited --info output still compiles). The layer counts from 1 to 6. Parameters may come
// in any order and each at most once; the ones not given take their defaults. A parameter without a label is named
// "#N" (its position, from 1), and any parameter may be named that way. Integers are decimal with an optional sign
// and must lie in the parameter's range. Selections take their label ("Red/Green/Blue", "Alpha", "Magentas",
// "Layer 3") or their stored index (0 for the first choice, so "2" means "Layer 3"). A constant may be written only
// with its fixed value. Names and labels compare without regard to ASCII case; the degree sign in the names of the
// quarter and half turns may be written as UTF-8 "°" or as the stored byte 0xF8. A '#' starts a comment unless it
// begins a parameter name.
//
// An Import line names the picture its record carries: "Import" layer 2; Picture = pics/offset5.png (the path in
// double quotes when it holds a ';' or a '#' or starts or ends with a space). Only the form of CompileRecipeText that
// is given a picture reader takes such lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// Appends the records of the text to records (no header, no end byte: DocumentBytes in engine/document.h adds
// them). On the first fault returns false with error set to "line N: what is wrong"; records then holds only the
// lines before the faulty one.
bool CompileRecipeText(std::string_view text, std::vector<uint8_t>* records, std::string* error);

// Reads the picture an Import line names (the path as written, without its quotes) into 0x40000 bytes of layer
// pixels. False with a reason, which the compiler reports after "line N: ".
using PictureReader = std::function<bool(const std::string& path, uint8_t* pixels, std::string* error)>;

// CompileRecipeText that also compiles Import lines, reading their pictures through readPicture.
bool CompileRecipeText(std::string_view text, std::vector<uint8_t>* records, std::string* error,
                       const PictureReader& readPicture);

}  // namespace ombrel
