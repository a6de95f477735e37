// The wrapped bilinear sampler shared by free rotation, the preview's offset, Motion Blur and the distortions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/thread_pool.h"

namespace ombrel::ops {

// One pixel for the float source position (sx, sy) of a width x height layer copy, coordinates wrapping and the
// four neighbours blended bilinearly.
uint32_t SampleWrapped(const uint32_t* source, uint32_t width, uint32_t height, float sx, float sy);

// out[i] = SampleWrapped(source, width, height, sx[i], sy[i]) for i below count, several positions at a time.
void SampleRow(const uint32_t* source, uint32_t width, uint32_t height, const float* sx, const float* sy,
               uint32_t* out, uint32_t count);

using Layer = std::vector<uint32_t>;

// The full copy that an operation reads from while it overwrites the target.
inline Layer CopyOf(const uint32_t* pixels, uint32_t width, uint32_t height) {
  return Layer(pixels, pixels + static_cast<size_t>(width) * height);
}

// Sets every target pixel (x, y) to SampleWrapped(copy, W, H, sx[x], sy[x]), where positions(y, sx, sy) fills the
// source positions of row y. Rows run in bands on the pool and read only the copy, so positions must only read.
template <typename RowPositions>
void ResampleWrapped(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t cost, RowPositions positions) {
  const Layer copy = CopyOf(pixels, width, height);
  ParallelFor(height, RowGrain(width, cost), [&](uint32_t begin, uint32_t end) {
    std::vector<float> sx(width), sy(width);
    for (uint32_t y = begin; y < end; ++y) {
      positions(y, sx.data(), sy.data());
      SampleRow(copy.data(), width, height, sx.data(), sy.data(), pixels + static_cast<size_t>(y) * width, width);
    }
  });
}

}  // namespace ombrel::ops
