/*
 * Turns stored records back into calls on pixel operations. The replay loop reads a record's two
 * header bytes, finds its descriptor, copies out the parameter bytes and passes them on to be
 * unpacked into argument words for the call. Records share the layers and the random state, so
 * their order decides the result. Ids, layer indexes and selection values are used directly as
 * indexes, so they must be in range before a replay starts.
 */
#include "engine/executor.h"

#include <cstring>
#include <memory>
#include <string>

#include "engine/registry.h"

namespace ombrel {

uint32_t ExecuteRecipe(const Recipe& recipe, uint32_t start, const LayerSet& layers, RandomState* random,
                       const ProgressCallback& progress) {
  return ExecuteRecipeWith(recipe, start, layers, random, progress, nullptr);
}

uint32_t ExecuteRecipeWith(const Recipe& recipe, uint32_t start, const LayerSet& layers, RandomState* random,
                           const ProgressCallback& progress, FunctionChooser choose) {
  uint32_t mask = 0;
  uint32_t position = start;
  const uint32_t end = recipe.AppliedLength();
  // Divides only inside the loop, where it cannot be 0; an empty range just reports 1.0 and
  // returns mask 0.
  const uint32_t total = end - start;
  while (position < end) {
    const uint32_t id = recipe.ReadByte(&position);
    const uint32_t target = recipe.ReadByte(&position);
    const OperationDescriptor* descriptor = FindOperation(id);
    if (progress) {
      // The fraction is taken with the position already past the two header bytes, so the first report of a run
      // is slightly above 0.
      const std::string text = std::string(" Filter: ") + descriptor->name;
      progress(static_cast<float>(position - start) / static_cast<float>(total), text.c_str());
    }
    const uint32_t width = ParametersWidth(descriptor);
    // An embedded image is passed as a pointer into this copy, which is freed when the iteration
    // ends, so an operation must not keep it.
    std::unique_ptr<uint8_t[]> parameters(new uint8_t[width ? width : 1]);
    if (width) std::memcpy(parameters.get(), recipe.Data() + position, width);
    position += width;
    const OperationFunction function = choose ? choose(id) : descriptor->function;
    const uint32_t changed = InvokeDescriptorWith(descriptor, function, target, parameters.get(), layers, random);
    mask |= 1u << changed;
  }
  if (progress) progress(1.0f, nullptr);
  return mask;
}

uint32_t InvokeOperation(uint32_t id, uint32_t target, const uint8_t* parameters, const LayerSet& layers,
                         RandomState* random) {
  return InvokeDescriptor(FindOperation(id), target, parameters, layers, random);
}

uint32_t InvokeDescriptor(const OperationDescriptor* descriptor, uint32_t target, const uint8_t* parameters,
                          const LayerSet& layers, RandomState* random) {
  return InvokeDescriptorWith(descriptor, descriptor->function, target, parameters, layers, random);
}

uint32_t InvokeDescriptorWith(const OperationDescriptor* descriptor, OperationFunction function, uint32_t target,
                              const uint8_t* parameters, const LayerSet& layers, RandomState* random) {
  // For a destination operation the first parameter byte is a layer index. The first argument word
  // still points at the record's own target layer.
  const uint32_t changed = (descriptor->flags & kFlagDestination) ? parameters[0] : target;

  // The argument list: target pixels, width, height, one word per parameter, then the random state.
  uintptr_t words[kMaxArguments + 1] = {};
  int count = 0;
  // Counted before anything is stored, so the words cannot run past the array. Six parameters and
  // the random state need 3 + 6 + 1 = 10.
  const int needed = 3 + descriptor->parameterCount + ((descriptor->flags & kFlagRandom) ? 1 : 0);
  if (needed > kMaxArguments) return changed;
  words[count++] = reinterpret_cast<uintptr_t>(layers.layers[target]);
  words[count++] = layers.width;
  words[count++] = layers.height;
  const uint8_t* p = parameters;
  for (int32_t i = 0; i < descriptor->parameterCount; ++i) {
    const ParameterDescriptor& parameter = descriptor->parameters[i];
    uintptr_t word = 0;
    switch (parameter.type) {
      case ParameterType::Integer:
        // Going through uint32_t keeps a negative value to 32 bits: -1 becomes 0xFFFFFFFF, which
        // FromWord turns back into -1.
        word = static_cast<uint32_t>(DecodeParameter(descriptor, parameters, i));
        break;
      case ParameterType::ApplyTo: word = kChannelMaskTable[*p]; break;
      case ParameterType::Layer: word = reinterpret_cast<uintptr_t>(layers.layers[*p]); break;
      case ParameterType::Constant: word = static_cast<uint32_t>(parameter.defaultValue); break;
      case ParameterType::EmbeddedImage: word = reinterpret_cast<uintptr_t>(p); break;
      default: word = *p; break;  // RgbChannel, Channel, HueRange: the index
    }
    words[count++] = word;
    // A Constant has width 0, so it fills an argument word without moving p.
    p += ParameterWidth(parameter);
  }
  if (descriptor->flags & kFlagRandom) words[count++] = reinterpret_cast<uintptr_t>(random);
  function(words);
  return changed;
}

}  // namespace ombrel
