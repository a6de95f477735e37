// Parameter values as numbers and as words, and records built from them: what the filter dialog, the recipe text
// and the record lines of ombrel-render --info share.
//
// A parameter's value is the number DecodeParameter reads (engine/registry.h): the integer itself, the index of a
// selection's choice (ChoicesOf gives the choices' words), the fixed value of a constant, 0 for a picture. The bytes
// are written by EncodeParameter, DecodeParameter's inverse; this file adds whole parameter lists and records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/registry.h"
#include "ops/operation_ids.h"

namespace ombrel {

// True when a and b are the same but for the case of ASCII letters: how text compares names and labels.
bool SameWords(std::string_view a, std::string_view b);

// An operation's name as UTF-8 text. The stored names of the quarter and half turns carry the degree sign as byte
// 0xF8 (code page 437); the text has "°" there.
std::string OperationNameText(const char* storedName);

// The inverse: "°" in UTF-8 becomes the stored byte 0xF8; everything else stays.
std::string StoredOperationName(std::string_view text);

// The id of the operation named by text (its stored name or its UTF-8 text, ASCII letters in any case), or 0.
uint32_t FindOperationByName(std::string_view text);

// Parameter index's name as text shows it: its label, or "#N" (its position, from 1) when it has none.
std::string ParameterLabel(const OperationDescriptor* descriptor, int32_t index);

// A value in words: a selection's choice label, "256x256 picture" for a picture, the decimal number otherwise.
std::string ValueText(const ParameterDescriptor& parameter, int32_t value);

// The default value of every parameter, in order.
std::vector<int32_t> DefaultValues(const OperationDescriptor* descriptor);

// Every parameter's value as DecodeParameter reads it from a record's parameter bytes.
std::vector<int32_t> DecodeValues(const OperationDescriptor* descriptor, const uint8_t* parameterBytes);

// The parameter bytes (ParametersWidth of them) for one value per parameter, each in its range, through
// EncodeParameter. An embedded picture's bytes are copied from picture, or zeroed when picture is null.
void EncodeValues(const OperationDescriptor* descriptor, std::span<const int32_t> values, uint8_t* parameterBytes,
                  const uint8_t* picture = nullptr);

// Appends one record: the id byte, the layer byte (0 to 5) and EncodeValues' bytes.
void AppendRecord(std::vector<uint8_t>* records, uint32_t id, uint32_t layer, std::span<const int32_t> values,
                  const uint8_t* picture = nullptr);
inline void AppendRecord(std::vector<uint8_t>* records, OperationId id, uint32_t layer,
                         std::span<const int32_t> values, const uint8_t* picture = nullptr) {
  AppendRecord(records, Id(id), layer, values, picture);
}

}  // namespace ombrel
