// The static descriptions of the 53 operations, their parameters, and the validation of recipe bytes.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

namespace ombrel {

enum class ParameterType : int32_t {
  Integer = 0,        // 1 byte when min >= 0 and max <= 255, else 4 bytes signed little-endian
  ApplyTo = 1,        // selection (see SelectionChoices), passed as a channel mask
  RgbChannel = 2,     // selection of a colour channel
  Channel = 3,        // selection of a channel, alpha included
  Layer = 4,          // selection of a layer, passed as that layer's pixels
  HueRange = 5,       // selection of the hues Hue/Saturation edits
  Constant = 6,       // no bytes; the default is passed
  EmbeddedImage = 7,  // a whole 256 x 256 picture (0x40000 bytes), passed as its address
};

// The choices of a selection parameter, by stored index (one byte, 0 to count - 1): the words the filter dialog's
// lists show, ombrel-render --info prints and recipe texts take. The count is what validation allows.
struct SelectionChoices {
  const char* const* labels;
  uint32_t count;  // 0 for the types that are no selection
};

namespace choices {
inline constexpr const char* kApplyTo[] = {"Red", "Green", "Blue", "Red/Green/Blue", "Alpha"};
inline constexpr const char* kChannel[] = {"Red", "Green", "Blue", "Alpha"};  // RgbChannel takes the first three
inline constexpr const char* kLayer[] = {"Layer 1", "Layer 2", "Layer 3", "Layer 4", "Layer 5", "Layer 6"};
inline constexpr const char* kHueRange[] = {"Master", "Reds", "Yellows", "Greens", "Cyans", "Blues", "Magentas"};
}  // namespace choices

constexpr SelectionChoices ChoicesOf(ParameterType type) {
  switch (type) {
    case ParameterType::ApplyTo: return {choices::kApplyTo, std::size(choices::kApplyTo)};
    case ParameterType::RgbChannel: return {choices::kChannel, 3};
    case ParameterType::Channel: return {choices::kChannel, std::size(choices::kChannel)};
    case ParameterType::Layer: return {choices::kLayer, std::size(choices::kLayer)};
    case ParameterType::HueRange: return {choices::kHueRange, std::size(choices::kHueRange)};
    default: return {nullptr, 0};
  }
}

constexpr bool IsSelection(ParameterType type) { return ChoicesOf(type).count != 0; }

struct ParameterDescriptor {
  ParameterType type;
  const char* name;  // the control's label; may be empty
  int32_t min;
  int32_t max;
  int32_t defaultValue;
};

// An operation receives its argument list as words: the target layer's pixels, the width, the height, one value per
// parameter (see ParameterType), and the RandomState address when it draws random numbers. At most ten arguments.
// Operation functions are written with real types and bound to this shape by BindOperation (operation_call.h).
constexpr int kMaxArguments = 10;
using OperationFunction = void (*)(const uintptr_t* arguments);

constexpr uint32_t kFlagRandom = 1u << 0;       // receives the RandomState last
constexpr uint32_t kFlagDestination = 1u << 1;  // changes the layer named by its first parameter

struct OperationDescriptor {
  const char* name;
  OperationFunction function;
  const ParameterDescriptor* parameters;
  int32_t parameterCount;
  uint32_t flags;
};

// The masks of an ApplyTo parameter's choices: red, green, blue, all colours, alpha.
extern const uint32_t kChannelMaskTable[ChoicesOf(ParameterType::ApplyTo).count];

// 256 slots indexed by id; slot 0 and unregistered slots are empty, so any byte is a valid index.
class OperationRegistry {
 public:
  // Stores the descriptor at count + 1 and returns that id.
  uint32_t RegisterOperation(const OperationDescriptor* descriptor);
  const OperationDescriptor* FindOperation(uint32_t id) const { return id < 256 ? slots_[id] : nullptr; }
  uint32_t Count() const { return count_; }

 private:
  const OperationDescriptor* slots_[256] = {};
  uint32_t count_ = 0;
};

// The registry of the program's operations; the 53 built-in ones are registered in their fixed order the first time
// it is asked for. Ids are stored in documents and never move.
const OperationRegistry& Operations();
inline const OperationDescriptor* FindOperation(uint32_t id) { return Operations().FindOperation(id); }
constexpr uint32_t kOperationCount = 53;

// Called once by Operations(); defined with the operation table.
void RegisterBuiltinOperations(OperationRegistry& registry);

uint32_t ParameterWidth(const ParameterDescriptor& parameter);
uint32_t ParametersWidth(const OperationDescriptor* descriptor);
uint32_t ParametersWidth(uint32_t id);

// What ValidateRecipe found wrong, and where (offsets from the start of the byte range).
struct RecipeError {
  enum class Kind { None, UnknownOperation, TruncatedRecord, LayerOutOfRange, SelectionOutOfRange };
  Kind kind = Kind::None;
  uint32_t offset = 0;        // start of the offending record
  uint32_t valueOffset = 0;   // the offending byte (layer or selection), or the end of the data
  uint32_t id = 0;
  int32_t parameter = -1;     // index of the offending parameter, when there is one
  uint32_t value = 0;         // the offending byte's value

  // One line that names the fault and its position, for the command-line tools.
  std::string Describe(uint32_t baseOffset = 0) const;
};

// True when bytes[0, count) is a well-formed sequence of records. Integer values are clamped to their range in place
// while checking; an unknown id, a bad target layer, an out-of-range selection or a truncated record fails.
bool ValidateRecipe(uint8_t* bytes, uint32_t count, uint32_t layerCount, RecipeError* error = nullptr);

// Reads parameter i of a record's parameter bytes as the operation function would see it (the number for Integer,
// the selection index, the layer index for Layer, the default for Constant, 0 for EmbeddedImage).
int32_t DecodeParameter(const OperationDescriptor* descriptor, const uint8_t* parameterBytes, int32_t index);

// The inverse of DecodeParameter: writes value as parameter i of a record's parameter bytes (an Integer in its width,
// little-endian; a selection index as one byte). A Constant and an EmbeddedImage write nothing: the one has no
// bytes, the other's picture is copied in whole by whoever builds the record. The value must lie in the parameter's
// range; what is written then decodes to it.
void EncodeParameter(const OperationDescriptor* descriptor, uint8_t* parameterBytes, int32_t index, int32_t value);

// Writes the default parameter bytes of an operation (ParametersWidth bytes; an embedded picture is left zero).
void EncodeDefaultParameters(const OperationDescriptor* descriptor, uint8_t* out);

}  // namespace ombrel
