// The two resamplers shared by the image model, the Import operation and the small layer previews.
// 16.16 fixed point, unsigned 32-bit; destination rows are packed.
#pragma once

#include <cstdint>

namespace ombrel {

// Separable smooth resampling of 1, 3 or 4 one-byte channels per pixel: bilinear when enlarging, an exact area
// average when reducing.
void ResampleSmooth(uint8_t* destination, uint32_t destinationWidth, uint32_t destinationHeight, const uint8_t* source,
                    uint32_t sourceWidth, uint32_t sourceHeight, uint32_t sourceStride, int channels);

// ResampleSmooth with 4 channels over packed 0xAARRGGBB words; equal sizes copy the words.
void ResampleArgb32(uint32_t* destination, uint32_t destinationWidth, uint32_t destinationHeight,
                    const uint32_t* source, uint32_t sourceWidth, uint32_t sourceHeight);

// Nearest-neighbour resampling of 1, 3 or 4 bytes per pixel; whole pixels are copied.
void ResampleNearest(uint8_t* destination, uint32_t destinationWidth, uint32_t destinationHeight,
                     const uint8_t* source, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t sourceStride,
                     int bytesPerPixel);

}  // namespace ombrel
