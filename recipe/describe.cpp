/*
 * Turns a recipe's records into text lines that the recipe compiler can read back, and words the
 * reason a document is refused. Both DescribeRecords forms run one loop over the applied records;
 * with a picture writer the loop stores each embedded picture and prints its path, otherwise it
 * prints a short placeholder. Each record's id must be a registered operation, because its
 * descriptor is used directly.
 */
#include "recipe/describe.h"

#include "engine/document.h"
#include "engine/registry.h"
#include "recipe/values.h"

namespace ombrel {
namespace {

// A picture path as a field value: in double quotes when the line's reader would otherwise cut or trim it.
bool PathField(const std::string& path, std::string* field) {
  // The text form has no escape for a double quote, since its reader flips between quoted and
  // unquoted at each one.
  if (path.find_first_of("\"\r\n") != std::string::npos) return false;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  // The path a;b.png comes out as "a;b.png" in quotes. The empty test must stand before front()
  // and back(), which need at least one character.
  const bool quote = path.find_first_of(";#") != std::string::npos || path.empty() || blank(path.front()) ||
                     blank(path.back());
  *field = quote ? "\"" + path + "\"" : path;
  return true;
}

bool Describe(const Recipe& recipe, const PictureWriter* writePicture, std::string* out, std::string* error) {
  for (uint32_t position = 0; position < recipe.AppliedLength(); position += recipe.RecordLength(position)) {
    const uint8_t* record = recipe.Data() + position;
    const uint32_t offset = position + kDocumentMagicLength;
    const OperationDescriptor* d = FindOperation(record[0]);
    std::string line = "offset " + std::to_string(offset) + ": id " + std::to_string(record[0]) + " \"" +
                       OperationNameText(d->name) + "\" layer " + std::to_string(record[1] + 1);
    // Follows the start of parameter i, because the picture writer takes raw bytes while
    // DecodeParameter finds its place from the index.
    const uint8_t* value = record + 2;
    for (int32_t i = 0; i < d->parameterCount; ++i) {
      const ParameterDescriptor& p = d->parameters[i];
      if (p.type == ParameterType::EmbeddedImage && writePicture) {
        std::string path, field;
        if (!(*writePicture)(offset, value, &path, error)) return false;
        if (!PathField(path, &field)) {
          *error = "the picture path \"" + path + "\" holds a double quote or a line break";
          return false;
        }
        line += "; Picture = " + field;
      } else {
        line += "; " + ParameterLabel(d, i) + " = " + ValueText(p, DecodeParameter(d, record + 2, i));
      }
      value += ParameterWidth(p);
    }
    *out += line + "\n";
  }
  return true;
}

}  // namespace

std::string DescribeRecords(const Recipe& recipe) {
  std::string out, unused;
  // Without a writer the loop has no failing path, so the result and the error can be ignored.
  Describe(recipe, nullptr, &out, &unused);
  return out;
}

bool DescribeRecords(const Recipe& recipe, const PictureWriter& writePicture, std::string* text, std::string* error) {
  // An empty function becomes null, which gives the placeholder instead of a throwing call.
  return Describe(recipe, writePicture ? &writePicture : nullptr, text, error);
}

std::string RejectionReason(const uint8_t* file, size_t size, const RecipeError& error) {
  const std::string magic = std::string("\"") + kDocumentMagic + "\"";
  if (size < kDocumentFrameLength) {
    return "the file is " + std::to_string(size) + " bytes long, too short for the " + magic +
           " header and end byte";
  }
  if (!HasDocumentFrame(file, size)) {
    return "bad magic at offset 0 (expected " + magic + " or \"" + kDocumentMagicOld + "\")";
  }
  return error.Describe(kDocumentMagicLength);
}

std::string DescribeRejection(const std::vector<uint8_t>& file, const RecipeError& error) {
  return "not a valid document: " + RejectionReason(file.data(), file.size(), error);
}

}  // namespace ombrel
