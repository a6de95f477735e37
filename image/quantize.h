// Median-cut colour quantization and the two palette mappers. Pixels are Rgb24 triples (R, G, B); a palette is 256
// entries of three bytes in the same order (768 bytes).
#pragma once

#include <cstdint>

namespace ombrel {

// Fills the first n palette entries and returns n, from 1 to maxColours (at most 256).
int MedianCutPalette(const uint8_t* source, uint32_t width, uint32_t height, uint32_t sourceStride, uint8_t* palette,
                     int maxColours);

// The entry nearest to (c0, c1, c2) by 2|dR| + 3|dG| + |dB|; the first of equally near entries wins.
int NearestPaletteIndex(const uint8_t* palette, int entryCount, int c0, int c1, int c2);

// One index byte per pixel: the nearest entry.
void MapToPalette(uint8_t* destination, uint32_t destinationStride, const uint8_t* source, uint32_t sourceStride,
                  uint32_t width, uint32_t height, const uint8_t* palette, int entryCount);

// Like MapToPalette, with serpentine error diffusion.
void DitherToPalette(uint8_t* destination, uint32_t destinationStride, const uint8_t* source, uint32_t sourceStride,
                     uint32_t width, uint32_t height, const uint8_t* palette, int entryCount);

}  // namespace ombrel
