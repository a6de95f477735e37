#include "engine/registry.h"

#include <cstdio>

namespace ombrel {

const uint32_t kChannelMaskTable[5] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x00FFFFFFu, 0xFF000000u};

uint32_t OperationRegistry::RegisterOperation(const OperationDescriptor* descriptor) {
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

bool IsByteInteger(const ParameterDescriptor& p) { return p.min >= 0 && p.max <= 255; }

// The number of choices of a selection parameter, for the given layer count.
uint32_t SelectionLimit(ParameterType type, uint32_t layerCount) {
  switch (type) {
    case ParameterType::ApplyTo: return 5;
    case ParameterType::RgbChannel: return 3;
    case ParameterType::Channel: return 4;
    case ParameterType::Layer: return layerCount;
    case ParameterType::HueRange: return 7;
    default: return 0;
  }
}

int32_t ReadLe32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void WriteLe32(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF, p[2] = (v >> 16) & 0xFF, p[3] = v >> 24;
}

}  // namespace

uint32_t ParameterWidth(const ParameterDescriptor& parameter) {
  switch (parameter.type) {
    case ParameterType::Integer: return IsByteInteger(parameter) ? 1 : 4;
    case ParameterType::Constant: return 0;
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
  RecipeError& e = error ? *error : local;
  e = RecipeError{};
  uint32_t position = 0;
  while (position < count) {
    const uint32_t start = position;
    const uint32_t id = bytes[position++];
    const OperationDescriptor* descriptor = FindOperation(id);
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
    if (ParametersWidth(descriptor) > count - position) {
      e.kind = RecipeError::Kind::TruncatedRecord;
      e.valueOffset = count;
      return false;
    }
    for (int32_t i = 0; i < descriptor->parameterCount; ++i) {
      const ParameterDescriptor& p = descriptor->parameters[i];
      uint8_t* value = bytes + position;
      if (p.type == ParameterType::Integer) {
        if (IsByteInteger(p)) {
          const int32_t v = *value;
          if (v < p.min) *value = static_cast<uint8_t>(p.min);
          if (v > p.max) *value = static_cast<uint8_t>(p.max);
        } else {
          const int32_t v = ReadLe32(value);
          if (v < p.min) WriteLe32(value, p.min);
          if (v > p.max) WriteLe32(value, p.max);
        }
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
  e = RecipeError{};
  return true;
}

std::string RecipeError::Describe(uint32_t baseOffset) const {
  char line[256];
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
  for (int32_t i = 0; i < index; ++i) p += ParameterWidth(descriptor->parameters[i]);
  const ParameterDescriptor& parameter = descriptor->parameters[index];
  switch (parameter.type) {
    case ParameterType::Integer: return IsByteInteger(parameter) ? *p : ReadLe32(p);
    case ParameterType::Constant: return parameter.defaultValue;
    case ParameterType::EmbeddedImage: return 0;
    default: return *p;
  }
}

void EncodeDefaultParameters(const OperationDescriptor* descriptor, uint8_t* out) {
  for (int32_t i = 0; i < descriptor->parameterCount; ++i) {
    const ParameterDescriptor& p = descriptor->parameters[i];
    const uint32_t width = ParameterWidth(p);
    if (p.type == ParameterType::EmbeddedImage) {
      for (uint32_t k = 0; k < width; ++k) out[k] = 0;
    } else if (width == 4) {
      WriteLe32(out, p.defaultValue);
    } else if (width == 1) {
      *out = static_cast<uint8_t>(p.defaultValue);
    }
    out += width;
  }
}

}  // namespace ombrel
