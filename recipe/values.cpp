/*
 * Converts names, labels and parameter values between their stored form and text, and writes
 * records as bytes. Describing and compiling recipes both rely on these functions, so a change to
 * one direction must be matched in the other or printed text will no longer compile. Parameter
 * values travel as one integer per descriptor entry, with picture bytes passed separately.
 */
#include "recipe/values.h"

#include <cstring>

namespace ombrel {
namespace {

constexpr char kStoredDegree = '\xF8';
constexpr std::string_view kDegreeText = "\xC2\xB0";

// Folds ASCII letters only, whatever the locale, and leaves bytes of UTF-8 sequences unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SameWords(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string OperationNameText(const char* storedName) {
  std::string out;
  for (const char* p = storedName; *p; ++p) {
    if (*p == kStoredDegree) {
      out += kDegreeText;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string StoredOperationName(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Near the end substr gives a shorter view, which can't match. A degree sign already in its
    // stored byte is copied as it is.
    if (text.substr(i, kDegreeText.size()) == kDegreeText) {
      out += kStoredDegree;
      // The sign takes two bytes; this skips one and the loop's own step the other.
      i += kDegreeText.size() - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

uint32_t FindOperationByName(std::string_view text) {
  const std::string stored = StoredOperationName(text);
  for (uint32_t id = 1; id < 256; ++id) {
    const OperationDescriptor* d = FindOperation(id);
    if (d && SameWords(stored, d->name)) return id;
  }
  return 0;
}

std::string ParameterLabel(const OperationDescriptor* descriptor, int32_t index) {
  const char* label = descriptor->parameters[index].name;
  return label[0] ? label : "#" + std::to_string(index + 1);
}

std::string ValueText(const ParameterDescriptor& parameter, int32_t value) {
  if (parameter.type == ParameterType::EmbeddedImage) return "256x256 picture";
  const SelectionChoices choices = ChoicesOf(parameter.type);
  // A value outside the choices falls through and prints as a number, so the labels aren't read
  // past their end.
  if (choices.count && value >= 0 && static_cast<uint32_t>(value) < choices.count) return choices.labels[value];
  return std::to_string(value);
}

std::vector<int32_t> DefaultValues(const OperationDescriptor* descriptor) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < descriptor->parameterCount; ++i) values.push_back(descriptor->parameters[i].defaultValue);
  return values;
}

std::vector<int32_t> DecodeValues(const OperationDescriptor* descriptor, const uint8_t* parameterBytes) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < descriptor->parameterCount; ++i) {
    values.push_back(DecodeParameter(descriptor, parameterBytes, i));
  }
  return values;
}

// Values needs an entry for each parameter, even a picture, whose entry is ignored. A null picture
// writes zeros.
void EncodeValues(const OperationDescriptor* descriptor, std::span<const int32_t> values, uint8_t* parameterBytes,
                  const uint8_t* picture) {
  uint8_t* at = parameterBytes;
  for (int32_t i = 0; i < descriptor->parameterCount; ++i) {
    const ParameterDescriptor& p = descriptor->parameters[i];
    const uint32_t width = ParameterWidth(p);
    if (p.type == ParameterType::EmbeddedImage) {
      if (picture) {
        std::memcpy(at, picture, width);
      } else {
        std::memset(at, 0, width);
      }
    } else {
      EncodeParameter(descriptor, parameterBytes, i, values[i]);
    }
    // Advanced for ordinary parameters too, so that a picture after them lands in its place.
    at += width;
  }
}

void AppendRecord(std::vector<uint8_t>* records, uint32_t id, uint32_t layer, std::span<const int32_t> values,
                  const uint8_t* picture) {
  const OperationDescriptor* descriptor = FindOperation(id);
  const size_t start = records->size();
  // Two bytes for id and layer, then the parameters. Resizing may move the buffer, so the data
  // pointer is taken afterwards.
  records->resize(start + 2 + ParametersWidth(descriptor));
  (*records)[start] = static_cast<uint8_t>(id);
  (*records)[start + 1] = static_cast<uint8_t>(layer);
  EncodeValues(descriptor, values, records->data() + start + 2, picture);
}

}  // namespace ombrel
