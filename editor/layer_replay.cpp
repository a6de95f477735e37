/*
 * Works out which layers one layer's final pixels depend on, then replays the recipe with separate
 * buffers for those alone. Each record is reduced to a pair of masks, and a backward walk over the
 * pairs gathers the dependencies. The resulting mask decides both how the replay's buffers are
 * assigned and the memory figure in its failure message.
 */
#include "editor/layer_replay.h"

#include <new>

#include "engine/layers.h"
#include "engine/registry.h"
#include "engine/sizes.h"

namespace ombrel {
namespace {

// What one record changes and what it reads, as layer masks.
struct RecordLayers {
  uint32_t changes;
  uint32_t reads;
};

RecordLayers LayersOf(const uint8_t* record) {
  const OperationDescriptor* d = FindOperation(record[0]);
  const uint32_t target = record[1];
  // Without a descriptor the record counts as reading and changing its target alone.
  RecordLayers out{1u << target, 1u << target};
  if (!d) return out;
  const uint8_t* parameters = record + 2;
  for (int32_t i = 0; i < d->parameterCount; ++i) {
    if (d->parameters[i].type != ParameterType::Layer) continue;
    const auto named = static_cast<uint32_t>(DecodeParameter(d, parameters, i));
    // A negative value turns into a large unsigned one and is skipped here too, before it could be
    // used as a shift count.
    if (named >= kLayerCount) continue;
    out.reads |= 1u << named;
    // Copy and Copy Channel change the layer their first parameter names (and Copy Channel keeps its other
    // channels, so that layer is read as well).
    if (i == 0 && (d->flags & kFlagDestination)) out.changes = 1u << named;
  }
  return out;
}

}  // namespace

uint32_t LayersNeededFor(const Recipe& recipe, uint32_t layer) {
  std::vector<RecordLayers> records;
  for (uint32_t position = 0; position < recipe.AppliedLength(); position += recipe.RecordLength(position)) {
    records.push_back(LayersOf(recipe.Data() + position));
  }
  uint32_t needed = 1u << layer;
  // Last record first, since a record matters only if its result is needed later. With layer 1
  // copied to 2 after 0 was copied to 1, a request for 2 grows from 0b100 to 0b110, then 0b111; a
  // forward walk would miss layer 0.
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    if (record->changes & needed) needed |= record->reads;
  }
  return needed;
}

uint64_t LayerReplayBytes(const Recipe& recipe, uint32_t layer, uint32_t size) {
  const uint32_t needed = LayersNeededFor(recipe, layer);
  uint32_t own = 0;
  for (uint32_t i = 0; i < kLayerCount; ++i) own += (needed >> i) & 1;
  // Two needed layers count as three, but all of them needed leaves no shared one to add.
  const uint32_t layers = own + (own < kLayerCount ? 1 : 0);
  return static_cast<uint64_t>(layers) * size * size * 4;
}

bool ReplayLayerAtSize(const Recipe& recipe, uint32_t layer, uint32_t size, const ProgressCallback& progress,
                       std::vector<uint32_t>* pixels, std::string* error) {
  const uint32_t needed = LayersNeededFor(recipe, layer);
  const size_t pixelsPerLayer = static_cast<size_t>(size) * size;
  try {
    std::vector<std::vector<uint32_t>> own(kLayerCount);
    std::vector<uint32_t> shared;
    LayerSet set;
    set.width = set.height = size;
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      if (needed & (1u << i)) {
        own[i].resize(pixelsPerLayer);
        set.layers[i] = own[i].data();
      } else {
        // Records of unneeded layers overwrite each other's pixels here, which is harmless because
        // no record that feeds the result reads them.
        if (shared.empty()) shared.resize(pixelsPerLayer);
        set.layers[i] = shared.data();
      }
    }
    ReplayAtSize(recipe, set, progress);
    *pixels = std::move(own[layer]);
    return true;
  } catch (const std::bad_alloc&) {
    const uint64_t mib = LayerReplayBytes(recipe, layer, size) >> 20;
    *error = "There is not enough memory to replay the layer at " + std::to_string(size) + " x " +
             std::to_string(size) + " pixels (it needs " + std::to_string(mib) +
             " MiB and more while an operation runs).";
    return false;
  }
}

}  // namespace ombrel
