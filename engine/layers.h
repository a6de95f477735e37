// The six layers of a document and the pixel layout every operation works on.
#pragma once

#include <cstdint>

namespace ombrel {

// A document layer is 256 x 256 pixels, rows top first, each pixel one 32-bit word 0xAARRGGBB (bytes B, G, R, A in
// memory). The filter dialog's small preview runs the same operations on 64 x 64 copies.
constexpr uint32_t kLayerSize = 256;
constexpr uint32_t kLayerPixels = kLayerSize * kLayerSize;
constexpr uint32_t kLayerBytes = kLayerPixels * 4;  // 0x40000
constexpr uint32_t kLayerCount = 6;
constexpr uint32_t kPreviewSize = 64;

// A cleared layer is opaque black.
constexpr uint32_t kClearPixel = 0xFF000000u;

constexpr uint32_t kRedMask = 0x00FF0000u;
constexpr uint32_t kGreenMask = 0x0000FF00u;
constexpr uint32_t kBlueMask = 0x000000FFu;
constexpr uint32_t kColourMask = 0x00FFFFFFu;
constexpr uint32_t kAlphaMask = 0xFF000000u;

// Six pixel buffers of one width and height. The engine never owns them: the document's layers belong to the
// editor's layer views, the preview's to the filter dialog.
struct LayerSet {
  uint32_t* layers[kLayerCount] = {};
  uint32_t width = kLayerSize;
  uint32_t height = kLayerSize;

  uint32_t* operator[](uint32_t index) const { return layers[index]; }
};

// Sets every pixel of the six layers to kClearPixel.
void ClearLayers(const LayerSet& set);

}  // namespace ombrel
