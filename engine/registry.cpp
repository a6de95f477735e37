/*
 * Holds the table of operations and the rules for sizing, checking, reading and writing their
 * parameter bytes. Stored records carry no lengths, so ParameterWidth decides where the next value
 * or record begins, and the validator, decoder, encoder and recipe walk must all agree on it. The
 * table is filled once, on the first call of Operations(). ValidateRecipe prepares loaded bytes
 * for replay: it clamps integers in place, but refuses unknown ids, short records and selections
 * out of range.
 */
#include "engine/registry.h"

#include <algorithm>
#include <cstdio>

#include "engine/layers.h"

namespace ombrel {

static_assert(ChoicesOf(ParameterType::Layer).count == kLayerCount, "one choice per layer");

// Indexed by the stored ApplyTo byte, so the order is part of the file format: 0 selects red, 3
// all three colours, 4 alpha.
const uint32_t kChannelMaskTable[ChoicesOf(ParameterType::ApplyTo).count] = {kRedMask, kGreenMask, kBlueMask,
                                                                           kColourMask, kAlphaMask};

uint32_t OperationRegistry::RegisterOperation(const OperationDescriptor* descriptor) {
  // The count rises before the store, so the returned id is also the slot index. Ids follow
  // registration order; reordering registrations would make stored records name other operations.
  // Only the pointer is kept, so the descriptor must outlive the registry.
  slots_[++count_] = descriptor;
  return count_;
}

const OperationRegistry& Operations() {
  static const OperationRegistry registry = [] {
    OperationRegistry r;
    RegisterBuiltinOperations(r);
    return r;
  }();
  return registry;
}

namespace {

// Chooses the stored width: a range of 0 to 255 takes one byte, -100 to 100 takes four. Moving a
// limit across this boundary changes the record layout and breaks existing documents.
bool IsByteInteger(const ParameterDescriptor& p) { return p.min >= 0 && p.max <= 255; }

// The number of choices of a selection parameter, for the given layer count (a Layer names one of those present).
uint32_t SelectionLimit(ParameterType type, uint32_t layerCount) {
  const uint32_t count = ChoicesOf(type).count;
  // With a layerCount of 4, a Layer value of 4 or 5 is refused although the type has six choices.
  return type == ParameterType::Layer ? std::min(count, layerCount) : count;
}

int32_t ReadLe32(const uint8_t* p) {
  // The top byte is made unsigned before its shift because it can reach the sign bit. Bytes 9C FF
  // FF FF give -100.
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// A value in the parameter's bytes: Integer little-endian in its width, a selection as one byte; a Constant and an
// EmbeddedImage have no value bytes.
void WriteValue(const ParameterDescriptor& parameter, uint8_t* at, int32_t value) {
  if (parameter.type == ParameterType::Constant || parameter.type == ParameterType::EmbeddedImage) return;
  const uint32_t v = static_cast<uint32_t>(value);
  // Low byte first: 300 in a four-byte parameter is stored as 2C 01 00 00.
  for (uint32_t b = 0; b < ParameterWidth(parameter); ++b) at[b] = static_cast<uint8_t>(v >> (8 * b));
}

}  // namespace

uint32_t ParameterWidth(const ParameterDescriptor& parameter) {
  switch (parameter.type) {
    case ParameterType::Integer: return IsByteInteger(parameter) ? 1 : 4;
    case ParameterType::Constant: return 0;
    // One full layer: 256 x 256 pixels of 4 bytes.
    case ParameterType::EmbeddedImage: return 0x40000;
    default: return 1;
  }
}

uint32_t ParametersWidth(const OperationDescriptor* descriptor) {
  uint32_t width = 0;
  for (int32_t i = 0; i < descriptor->parameterCount; ++i) width += ParameterWidth(descriptor->parameters[i]);
  return width;
}

uint32_t ParametersWidth(uint32_t id) { return ParametersWidth(FindOperation(id)); }

bool ValidateRecipe(uint8_t* bytes, uint32_t count, uint32_t layerCount, RecipeError* error) {
  RecipeError local;
  // Failures are written through e without a null test; the local takes them when the caller
  // passes no error.
  RecipeError& e = error ? *error : local;
  e = RecipeError{};
  uint32_t position = 0;
  while (position < count) {
    const uint32_t start = position;
    const uint32_t id = bytes[position++];
    const OperationDescriptor* descriptor = FindOperation(id);
    // Set before the checks, so that each failure below already names its record.
    e.offset = start;
    e.id = id;
    if (!descriptor) {
      e.kind = RecipeError::Kind::UnknownOperation;
      e.valueOffset = start;
      return false;
    }
    if (position >= count) {
      e.kind = RecipeError::Kind::TruncatedRecord;
      e.valueOffset = count;
      return false;
    }
    const uint32_t layer = bytes[position++];
    if (layer >= layerCount) {
      e.kind = RecipeError::Kind::LayerOutOfRange;
      e.valueOffset = position - 1;
      e.value = layer;
      return false;
    }
    // Position is at most count here, so the subtraction cannot wrap. Checking the whole width at
    // once keeps the value reads below inside the data.
    if (ParametersWidth(descriptor) > count - position) {
      e.kind = RecipeError::Kind::TruncatedRecord;
      e.valueOffset = count;
      return false;
    }
    for (int32_t i = 0; i < descriptor->parameterCount; ++i) {
      const ParameterDescriptor& p = descriptor->parameters[i];
      uint8_t* value = bytes + position;
      // Integers are repaired but selections are refused. A limit of 0 ends the selection test
      // before the byte is read.
      if (p.type == ParameterType::Integer) {
        const int32_t v = IsByteInteger(p) ? *value : ReadLe32(value);
        // A stored 200 for a range of 1 to 100 becomes 100 in the caller's buffer.
        if (v < p.min || v > p.max) WriteValue(p, value, std::clamp(v, p.min, p.max));
      } else if (const uint32_t limit = SelectionLimit(p.type, layerCount); limit && *value >= limit) {
        e.kind = RecipeError::Kind::SelectionOutOfRange;
        e.valueOffset = position;
        e.parameter = i;
        e.value = *value;
        return false;
      }
      position += ParameterWidth(p);
    }
  }
  // Clears the offset and id that the last good record left behind.
  e = RecipeError{};
  return true;
}

std::string RecipeError::Describe(uint32_t baseOffset) const {
  char line[256];
  // Offsets count from the first record; a baseOffset of 5, the header's length, turns record
  // offset 14 into file offset 19.
  const uint32_t at = offset + baseOffset;
  switch (kind) {
    case Kind::None: return "valid";
    case Kind::UnknownOperation:
      std::snprintf(line, sizeof line, "unknown operation id %u at offset %u", id, at);
      break;
    case Kind::TruncatedRecord:
      std::snprintf(line, sizeof line, "truncated record at offset %u (operation id %u): the data ends at offset %u",
                    at, id, valueOffset + baseOffset);
      break;
    case Kind::LayerOutOfRange:
      std::snprintf(line, sizeof line, "layer byte out of range at offset %u: %u (record at offset %u)",
                    valueOffset + baseOffset, value, at);
      break;
    case Kind::SelectionOutOfRange: {
      const OperationDescriptor* d = FindOperation(id);
      std::snprintf(line, sizeof line,
                    "selection value out of range at offset %u: %u for parameter \"%s\" of \"%s\" (record at offset "
                    "%u)",
                    valueOffset + baseOffset, value, d ? d->parameters[parameter].name : "?", d ? d->name : "?", at);
      break;
    }
  }
  return line;
}

int32_t DecodeParameter(const OperationDescriptor* descriptor, const uint8_t* parameterBytes, int32_t index) {
  const uint8_t* p = parameterBytes;
  // Values have no offset table, so the widths before index are summed: after widths 1 and 4,
  // index 2 starts at byte 5.
  for (int32_t i = 0; i < index; ++i) p += ParameterWidth(descriptor->parameters[i]);
  const ParameterDescriptor& parameter = descriptor->parameters[index];
  switch (parameter.type) {
    case ParameterType::Integer: return IsByteInteger(parameter) ? *p : ReadLe32(p);
    case ParameterType::Constant: return parameter.defaultValue;
    case ParameterType::EmbeddedImage: return 0;
    default: return *p;
  }
}

void EncodeParameter(const OperationDescriptor* descriptor, uint8_t* parameterBytes, int32_t index, int32_t value) {
  uint8_t* p = parameterBytes;
  for (int32_t i = 0; i < index; ++i) p += ParameterWidth(descriptor->parameters[i]);
  // The value must already be in range, since nothing clamps it here: a one-byte parameter would
  // keep 300 as 44.
  WriteValue(descriptor->parameters[index], p, value);
}

// The buffer at out must hold ParametersWidth(descriptor) bytes.
void EncodeDefaultParameters(const OperationDescriptor* descriptor, uint8_t* out) {
  for (int32_t i = 0; i < descriptor->parameterCount; ++i) {
    const ParameterDescriptor& p = descriptor->parameters[i];
    const uint32_t width = ParameterWidth(p);
    if (p.type == ParameterType::EmbeddedImage) {
      // WriteValue skips images, so the zeros are written here.
      for (uint32_t k = 0; k < width; ++k) out[k] = 0;
    } else {
      WriteValue(p, out, p.defaultValue);
    }
    out += width;
  }
}

}  // namespace ombrel
