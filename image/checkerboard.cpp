/*
 * Blends a layer's pixels with a position-dependent checkerboard shade, the short overload fixing
 * the size at 256 x 256 and flipping the rows.
 */
#include "image/checkerboard.h"

namespace ombrel {

void CompositeOverCheckerboard(const uint32_t* layer, uint32_t width, uint32_t height, uint32_t* out,
                               uint32_t stride, bool bottomUp) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* in = layer + static_cast<uint64_t>(y) * width;
    uint32_t* row = out + static_cast<uint64_t>(bottomUp ? height - 1 - y : y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = in[x];
      const uint32_t a = p >> 24;
      const uint32_t b = (((x >> 3) + (y >> 3)) & 1) == 0 ? 255 : 192;
      // Shifting by 8 divides by 256 rather than 255, so results fall slightly short: opaque 255
      // gives 65025 >> 8 = 254, and fully transparent grey gives 191.
      auto channel = [a, b](uint32_t c) { return (c * a + b * (255 - a)) >> 8; };
      row[x] = (channel((p >> 16) & 0xFF) << 16) | (channel((p >> 8) & 0xFF) << 8) | channel(p & 0xFF);
    }
  }
}

void CompositeOverCheckerboard(const uint32_t* layer, uint32_t* bitmapBits) {
  CompositeOverCheckerboard(layer, 256, 256, bitmapBits, 256, true);
}

}  // namespace ombrel
