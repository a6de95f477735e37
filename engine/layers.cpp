/*
 * Resets layers to one fixed pixel value, passing over null entries of the set.
 */
#include "engine/layers.h"

#include <algorithm>

namespace ombrel {

void ClearLayers(const LayerSet& set) {
  const size_t count = static_cast<size_t>(set.width) * set.height;
  for (uint32_t* layer : set.layers) {
    if (layer) std::fill(layer, layer + count, kClearPixel);
  }
}

}  // namespace ombrel
