// One layer of a document replayed at a scaled size (512 to 4096 pixels a side) for Export Layer at Size. Portable:
// it runs on a worker thread while the editor's window stays responsive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/executor.h"
#include "engine/recipe.h"

namespace ombrel {

// The layers whose pixels layer `layer` depends on after the applied part of the recipe, as a bit mask: the layer
// itself, and for every record that changes a layer in the mask, the layers it reads (its target and the layers its
// parameters name). Records that change no layer in the mask still run, for their random numbers, but their pixels
// never reach the layer.
uint32_t LayersNeededFor(const Recipe& recipe, uint32_t layer);

// The bytes the replay of `layer` at size x size holds at once: one layer for each needed layer, one more that every
// other layer shares, before the scratch an operation takes while it runs.
uint64_t LayerReplayBytes(const Recipe& recipe, uint32_t layer, uint32_t size);

// Replays the applied part of the recipe at size x size (a scaled size, or 256) and gives layer `layer`'s pixels,
// equal to that layer of ReplayAtSize with six layers of their own. Only the needed layers get memory of their own;
// the others share one. False with a reason when the memory cannot be had.
bool ReplayLayerAtSize(const Recipe& recipe, uint32_t layer, uint32_t size, const ProgressCallback& progress,
                       std::vector<uint32_t>* pixels, std::string* error);

}  // namespace ombrel
