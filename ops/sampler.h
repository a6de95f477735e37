// The wrapped bilinear sampler shared by free rotation, the preview's offset and the distortions.
#pragma once

#include <cstdint>

namespace ombrel::ops {

// One pixel for the float source position (sx, sy) of a width x height layer copy, coordinates wrapping and the
// four neighbours blended bilinearly.
uint32_t SampleWrapped(const uint32_t* source, uint32_t width, uint32_t height, float sx, float sy);

}  // namespace ombrel::ops
