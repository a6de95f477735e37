#include "tools/contact_sheet.h"

#include <string>

#include "image/checkerboard.h"
#include "tools/bitmap_font.h"

namespace ombrel {
namespace {

uint32_t ViewWidth(uint32_t layerWidth) { return layerWidth + 2 * kSheetFrame; }
uint32_t ViewHeight(uint32_t layerHeight) { return layerHeight + kSheetCaptionHeight + 2 * kSheetFrame; }

}  // namespace

SheetSize ContactSheetSize(uint32_t layerWidth, uint32_t layerHeight) {
  return {kSheetColumns * ViewWidth(layerWidth), kSheetRows * ViewHeight(layerHeight)};
}

SheetPoint CaptionPositionInSheet(uint32_t index, uint32_t layerWidth, uint32_t layerHeight) {
  return {(index % kSheetColumns) * ViewWidth(layerWidth) + kSheetFrame,
          (index / kSheetColumns) * ViewHeight(layerHeight) + kSheetFrame};
}

SheetPoint LayerPositionInSheet(uint32_t index, uint32_t layerWidth, uint32_t layerHeight) {
  const SheetPoint caption = CaptionPositionInSheet(index, layerWidth, layerHeight);
  return {caption.x, caption.y + kSheetCaptionHeight};
}

std::vector<uint32_t> MakeContactSheet(const LayerSet& layers) {
  const uint32_t w = layers.width;
  const uint32_t h = layers.height;
  const SheetSize size = ContactSheetSize(w, h);
  std::vector<uint32_t> sheet(static_cast<size_t>(size.width) * size.height, kSheetFrameColour);
  for (uint32_t i = 0; i < kLayerCount; ++i) {
    const SheetPoint caption = CaptionPositionInSheet(i, w, h);
    for (uint32_t y = 0; y < kSheetCaptionHeight; ++y) {
      uint32_t* row = sheet.data() + static_cast<size_t>(caption.y + y) * size.width + caption.x;
      for (uint32_t x = 0; x < w; ++x) row[x] = kSheetCaptionColour;
    }
    // Capitals centred in the bar, clipped to the view when the layer is too narrow for the whole caption.
    const std::string title = " Layer " + std::to_string(i + 1);
    const uint32_t textTop = caption.y + (kSheetCaptionHeight - kGlyphCapHeight) / 2;
    DrawBitmapText(sheet.data() + caption.x, w, caption.y + kSheetCaptionHeight, size.width, 2,
                   static_cast<int32_t>(textTop), title, kSheetCaptionTextColour);

    const SheetPoint origin = LayerPositionInSheet(i, w, h);
    uint32_t* out = sheet.data() + static_cast<size_t>(origin.y) * size.width + origin.x;
    CompositeOverCheckerboard(layers[i], w, h, out, size.width, false);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) out[static_cast<size_t>(y) * size.width + x] |= 0xFF000000u;
    }
  }
  return sheet;
}

}  // namespace ombrel
