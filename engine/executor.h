// Replays recipe records into a layer set.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/layers.h"
#include "engine/random.h"
#include "engine/recipe.h"
#include "engine/registry.h"

namespace ombrel {

// Receives the fraction done (single precision) and a text, or null for none.
using ProgressCallback = std::function<void(float fraction, const char* text)>;

// Replays the records from start to the recipe's applied length on the layer set and returns the changed-layer mask
// (bit i for layer i). Reports " Filter: <name>" before each record and 1.0 with no text at the end.
uint32_t ExecuteRecipe(const Recipe& recipe, uint32_t start, const LayerSet& layers, RandomState* random,
                       const ProgressCallback& progress);

// Runs one decoded record: parameters holds the record's parameter bytes as stored. Returns the index of the layer
// that changed (the target, or for a destination operation the layer its first parameter names).
uint32_t InvokeOperation(uint32_t id, uint32_t target, const uint8_t* parameters, const LayerSet& layers,
                         RandomState* random);

// InvokeOperation for a descriptor that need not be registered (the decoding step on its own).
uint32_t InvokeDescriptor(const OperationDescriptor* descriptor, uint32_t target, const uint8_t* parameters,
                          const LayerSet& layers, RandomState* random);

// Picks the function that runs a record of operation id in place of the descriptor's own; it takes the same
// argument list. The scaled replay (engine/sizes.h) picks the operations' versions for larger layers this way.
using FunctionChooser = OperationFunction (*)(uint32_t id);

// ExecuteRecipe and InvokeDescriptor with the functions a chooser picks (none: the descriptors' own).
uint32_t ExecuteRecipeWith(const Recipe& recipe, uint32_t start, const LayerSet& layers, RandomState* random,
                           const ProgressCallback& progress, FunctionChooser choose);
uint32_t InvokeDescriptorWith(const OperationDescriptor* descriptor, OperationFunction function, uint32_t target,
                              const uint8_t* parameters, const LayerSet& layers, RandomState* random);

}  // namespace ombrel
