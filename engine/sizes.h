// The scaled replay: a document replayed at N x N for N = 512, 1024, 2048 or 4096 with the look of its 256 x 256
// render and real detail at the new size.
//
// The scale is s = N / 256. Lengths that the operations measure in pixels of the document (blur radii, distortion
// amplitudes, the one-pixel kernels, positions given in 1/256 of the layer) are multiplied by s; counts (cells,
// tiles, periods, colours) are not. Each record draws from the random state exactly the numbers it draws at 256,
// so every later record starts from the same state as at 256; randomness that the finer grid needs beyond that
// comes from FineRandom (engine/fine_random.h). docs/sizes.md lists the rule of every operation.
//
// The document itself (256 x 256) and the filter dialog's preview (64 x 64) keep their own arithmetic: these entry
// points replay them exactly as ExecuteRecipe does.
#pragma once

#include <cstdint>

#include "engine/executor.h"
#include "engine/layers.h"
#include "engine/random.h"
#include "engine/recipe.h"
#include "engine/registry.h"

namespace ombrel {

// The sizes of the scaled replay, smallest first.
constexpr uint32_t kScaledSizes[] = {512, 1024, 2048, 4096};
constexpr uint32_t kLargestScaledSize = 4096;

// True for 512, 1024, 2048 and 4096.
bool IsScaledSize(uint32_t size);

// The version of operation id for layers of 256 * s pixels a side, s a power of two from 2 to 16: a function with
// the operation's own argument list that reads s from the width. It is the operation's own function where that
// already gives the look of the document at any size. Defined with the operation table.
OperationFunction ScaledOperationFunction(uint32_t id);

// ExecuteRecipe for layers of any size: square layers of a scaled size replay with the scaled versions of the
// operations; any other size (the document's 256, the preview's 64) replays exactly as ExecuteRecipe does.
uint32_t ExecuteRecipeAtSize(const Recipe& recipe, uint32_t start, const LayerSet& layers, RandomState* random,
                             const ProgressCallback& progress = {});

// InvokeOperation with the same choice of functions.
uint32_t InvokeOperationAtSize(uint32_t id, uint32_t target, const uint8_t* parameters, const LayerSet& layers,
                               RandomState* random);

// Replays the applied part of a recipe from the start into six layers of one size (N x N for a scaled size; 256
// and 64 as the document and the preview): clears the layers, starts the random state at start (0 is the document;
// another start gives the sibling texture that ombrel-render --seed makes), returns the changed-layer mask. The
// layers are the caller's: six layers of 4096 x 4096 take 384 MiB, and an operation needs at most two more layers
// of scratch while it runs. progress hears of each record as ExecuteRecipe reports it.
uint32_t ReplayAtSize(const Recipe& recipe, const LayerSet& layers, const ProgressCallback& progress = {},
                      RandomState* finalState = nullptr, RandomState start = 0);

}  // namespace ombrel
