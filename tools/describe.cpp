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
    if (static_cast<unsigned char>(*p) == 0xF8) {
      out += "\xC2\xB0";
    } else {
      out += *p;
    }
  }
  return out;
}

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

}  // namespace

std::string DescribeRecords(const Recipe& recipe) {
  std::string out;
  for (uint32_t position = 0; position < recipe.AppliedLength(); position += recipe.RecordLength(position)) {
    const uint8_t* record = recipe.Data() + position;
    const OperationDescriptor* d = FindOperation(record[0]);
    std::string line = "offset " + std::to_string(position + kDocumentMagicLength) + ": id " +
                       std::to_string(record[0]) + " \"" + Printable(d->name) + "\" layer " +
                       std::to_string(record[1] + 1);
    for (int32_t i = 0; i < d->parameterCount; ++i) {
      const ParameterDescriptor& p = d->parameters[i];
      const std::string name = p.name[0] ? p.name : "#" + std::to_string(i + 1);
      line += "; " + name + " = " + DescribeValue(p, DecodeParameter(d, record + 2, i));
    }
    out += line + "\n";
  }
  return out;
}

std::string DescribeRejection(const std::vector<uint8_t>& file, const RecipeError& error) {
  if (file.size() < 6) return "not a valid document: the file is " + std::to_string(file.size()) +
                              " bytes long, too short for the \"vex02\" header and end byte";
  if (std::memcmp(file.data(), kDocumentMagic, 5) != 0 && std::memcmp(file.data(), kDocumentMagicOld, 5) != 0) {
    return "not a valid document: bad magic at offset 0 (expected \"vex02\" or \"vex01\")";
  }
  return "not a valid document: " + error.Describe(kDocumentMagicLength);
}

}  // namespace ombrel
