/*
 * Puts a recipe's records, or the reason a file was refused, into words. Describe walks the
 * applied records, finds each one's descriptor and decodes its parameters into one line. Both
 * DescribeRecords overloads run through it and differ in whether an embedded picture goes to a
 * writer, whose path is then printed, or is only named by a fixed text.
 */
#include "tools/describe.h"

#include <cstring>

#include "engine/document.h"
#include "engine/registry.h"

namespace ombrel {
namespace {

// The names of ids 8 to 10 carry byte 0xF8, the degree sign of code page 437; terminals want UTF-8.
std::string Printable(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    // The cast matters where char is signed: the byte would then compare as -8 and never equal
    // 0xF8.
    if (static_cast<unsigned char>(*p) == 0xF8) {
      out += "\xC2\xB0";
    } else {
      out += *p;
    }
  }
  return out;
}

// The named cases index their tables directly, so value must already be in the parameter's range,
// such as 0 to 4 for ApplyTo. Layers are stored from 0 and shown from 1.
std::string DescribeValue(const ParameterDescriptor& p, int32_t value) {
  static const char* const kApplyTo[] = {"Red", "Green", "Blue", "Red/Green/Blue", "Alpha"};
  static const char* const kChannels[] = {"Red", "Green", "Blue", "Alpha"};
  static const char* const kHueRanges[] = {"Master", "Reds", "Yellows", "Greens", "Cyans", "Blues", "Magentas"};
  switch (p.type) {
    case ParameterType::ApplyTo: return kApplyTo[value];
    case ParameterType::RgbChannel:
    case ParameterType::Channel: return kChannels[value];
    case ParameterType::HueRange: return kHueRanges[value];
    case ParameterType::Layer: return "Layer " + std::to_string(value + 1);
    case ParameterType::EmbeddedImage: return "256x256 picture";
    default: return std::to_string(value);
  }
}

// A picture path as a field value: in double quotes when the line's reader would otherwise cut or trim it.
bool PathField(const std::string& path, std::string* field) {
  // Quoting has no escape for these characters, so such a path is refused and field is left as it
  // was.
  if (path.find_first_of("\"\r\n") != std::string::npos) return false;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  // A path such as a;b.png gets quotes because a semicolon also parts the fields of a line. The
  // empty test must come before front and back, which need at least one character.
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
                       Printable(d->name) + "\" layer " + std::to_string(record[1] + 1);
    // Points at the current parameter's raw bytes, after the id and layer bytes. Only the picture
    // writer reads through it; DecodeParameter finds its value from the index instead.
    const uint8_t* value = record + 2;
    for (int32_t i = 0; i < d->parameterCount; ++i) {
      const ParameterDescriptor& p = d->parameters[i];
      if (p.type == ParameterType::EmbeddedImage && writePicture) {
        std::string path, field;
        // A failure here leaves the lines of earlier records in out, but nothing of this record,
        // whose line is appended only once complete.
        if (!(*writePicture)(offset, value, &path, error)) return false;
        if (!PathField(path, &field)) {
          *error = "the picture path \"" + path + "\" holds a double quote or a line break";
          return false;
        }
        line += "; Picture = " + field;
      } else {
        // A parameter without a name is shown by its place counted from 1, so the second becomes
        // #2.
        const std::string name = p.name[0] ? p.name : "#" + std::to_string(i + 1);
        line += "; " + name + " = " + DescribeValue(p, DecodeParameter(d, record + 2, i));
      }
      // Must advance for every parameter, printed or written, or a later picture would be read
      // from the wrong bytes.
      value += ParameterWidth(p);
    }
    *out += line + "\n";
  }
  return true;
}

}  // namespace

std::string DescribeRecords(const Recipe& recipe) {
  std::string out, unused;
  // Without a writer neither failing return can be reached, so the result and the error text are
  // ignored.
  Describe(recipe, nullptr, &out, &unused);
  return out;
}

bool DescribeRecords(const Recipe& recipe, const PictureWriter& writePicture, std::string* text, std::string* error) {
  // An empty writer becomes null, so pictures fall back to the fixed text instead of being
  // written.
  return Describe(recipe, writePicture ? &writePicture : nullptr, text, error);
}

std::string DescribeRejection(const std::vector<uint8_t>& file, const RecipeError& error) {
  // Comes first so that the five-byte comparisons below cannot read past the end of a short file.
  if (file.size() < 6) return "not a valid document: the file is " + std::to_string(file.size()) +
                              " bytes long, too short for the \"vex02\" header and end byte";
  if (std::memcmp(file.data(), kDocumentMagic, 5) != 0 && std::memcmp(file.data(), kDocumentMagicOld, 5) != 0) {
    return "not a valid document: bad magic at offset 0 (expected \"vex02\" or \"vex01\")";
  }
  return "not a valid document: " + error.Describe(kDocumentMagicLength);
}

}  // namespace ombrel
