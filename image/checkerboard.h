// How a layer looks on screen: composited over the 8 x 8 white (255) and light grey (192) checkerboard. The layer
// views, the filter dialog's small preview, the render tool's contact sheet and the web page all show layers this
// way, so they share this one function.
#pragma once

#include <cstdint>

namespace ombrel {

// Composites a width x height layer (rows top to bottom, 0xAARRGGBB) over the checkerboard: each colour channel
// (c * a + b * (255 - a)) >> 8 with b = 255 where ((x >> 3) + (y >> 3)) is even, else 192, counted from the layer's
// top-left pixel; the output alpha byte is 0. Output rows go top to bottom, or bottom to top (a bottom-up DIB: layer
// row y into output row height - 1 - y) when bottomUp is set. stride is the output row length in pixels.
void CompositeOverCheckerboard(const uint32_t* layer, uint32_t width, uint32_t height, uint32_t* out,
                               uint32_t stride, bool bottomUp);

// The layer views' form: a 256 x 256 layer into bottom-up 256 x 256 bitmap rows.
void CompositeOverCheckerboard(const uint32_t* layer, uint32_t* bitmapBits);

}  // namespace ombrel
