// The wrapped bilinear sampler shared by free rotation, the preview's offset and the distortions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ombrel::ops {

// One pixel for the float source position (sx, sy) of a width x height layer copy, coordinates wrapping and the
// four neighbours blended bilinearly.
uint32_t SampleWrapped(const uint32_t* source, uint32_t width, uint32_t height, float sx, float sy);

using Layer = std::vector<uint32_t>;

// The full copy that an operation reads from while it overwrites the target.
inline Layer CopyOf(const uint32_t* pixels, uint32_t width, uint32_t height) {
  return Layer(pixels, pixels + static_cast<size_t>(width) * height);
}

// Sets every target pixel to SampleWrapped(copy, W, H, position(x, y)), reading only the copy.
template <typename Position>
void ResampleWrapped(uint32_t* pixels, uint32_t width, uint32_t height, Position position) {
  const Layer copy = CopyOf(pixels, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto [sx, sy] = position(x, y);
      pixels[y * width + x] = SampleWrapped(copy.data(), width, height, sx, sy);
    }
  }
}

}  // namespace ombrel::ops
