#include "engine/sizes.h"

namespace ombrel {

bool IsScaledSize(uint32_t size) {
  for (uint32_t n : kScaledSizes) {
    if (size == n) return true;
  }
  return false;
}

namespace {

bool Scaled(const LayerSet& layers) { return layers.width == layers.height && IsScaledSize(layers.width); }

}  // namespace

uint32_t ExecuteRecipeAtSize(const Recipe& recipe, uint32_t start, const LayerSet& layers, RandomState* random,
                             const ProgressCallback& progress) {
  return ExecuteRecipeWith(recipe, start, layers, random, progress, Scaled(layers) ? ScaledOperationFunction : nullptr);
}

uint32_t InvokeOperationAtSize(uint32_t id, uint32_t target, const uint8_t* parameters, const LayerSet& layers,
                               RandomState* random) {
  const OperationDescriptor* descriptor = FindOperation(id);
  const OperationFunction function = Scaled(layers) ? ScaledOperationFunction(id) : descriptor->function;
  return InvokeDescriptorWith(descriptor, function, target, parameters, layers, random);
}

uint32_t ReplayAtSize(const Recipe& recipe, const LayerSet& layers, const ProgressCallback& progress,
                      RandomState* finalState, RandomState start) {
  ClearLayers(layers);
  RandomState random = start;
  const uint32_t mask = ExecuteRecipeAtSize(recipe, 0, layers, &random, progress);
  if (finalState) *finalState = random;
  return mask;
}

}  // namespace ombrel
