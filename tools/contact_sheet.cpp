/*
 * Lays out equally sized pictures as framed, captioned cells in one sheet. The size and position
 * functions share one cell size, the layer plus its caption bar and frame, so the positions they
 * report match where MakeSheetGrid draws. MakeSheetGrid starts from a sheet filled with the frame
 * colour and paints each view's bar, text and layer over it, so the frames are simply the pixels
 * left untouched. MakeContactSheet passes it the layers of a set.
 */
#include "tools/contact_sheet.h"

#include <string>

#include "image/checkerboard.h"
#include "tools/bitmap_font.h"

namespace ombrel {
namespace {

// Each view carries its own frame, so two neighbours are parted by two frame pixels: a layer 256
// wide takes 258 columns.
uint32_t ViewWidth(uint32_t layerWidth) { return layerWidth + 2 * kSheetFrame; }
uint32_t ViewHeight(uint32_t layerHeight) { return layerHeight + kSheetCaptionHeight + 2 * kSheetFrame; }

}  // namespace

uint32_t GridColumns(uint32_t count) {
  // Starting at 1 keeps the result usable as a divisor even for a count of 0. A count of 5 gives
  // 3, since 2 * 2 is too few.
  uint32_t columns = 1;
  while (columns * columns < count) ++columns;
  return columns;
}

SheetSize GridSheetSize(uint32_t columns, uint32_t rows, uint32_t layerWidth, uint32_t layerHeight) {
  return {columns * ViewWidth(layerWidth), rows * ViewHeight(layerHeight)};
}

SheetSize ContactSheetSize(uint32_t layerWidth, uint32_t layerHeight) {
  return GridSheetSize(kSheetColumns, kSheetRows, layerWidth, layerHeight);
}

namespace {

SheetPoint CaptionPositionInGrid(uint32_t index, uint32_t columns, uint32_t layerWidth, uint32_t layerHeight) {
  // With 3 columns and 256x256 layers, index 4 is column 1 of row 1, so its bar starts at x = 258
  // + 1 and y = 276 + 1.
  return {(index % columns) * ViewWidth(layerWidth) + kSheetFrame,
          (index / columns) * ViewHeight(layerHeight) + kSheetFrame};
}

}  // namespace

SheetPoint CaptionPositionInSheet(uint32_t index, uint32_t layerWidth, uint32_t layerHeight) {
  return CaptionPositionInGrid(index, kSheetColumns, layerWidth, layerHeight);
}

SheetPoint LayerPositionInSheet(uint32_t index, uint32_t layerWidth, uint32_t layerHeight) {
  const SheetPoint caption = CaptionPositionInSheet(index, layerWidth, layerHeight);
  return {caption.x, caption.y + kSheetCaptionHeight};
}

std::vector<uint32_t> MakeSheetGrid(const std::vector<SheetView>& views, uint32_t columns, uint32_t w, uint32_t h) {
  const uint32_t count = static_cast<uint32_t>(views.size());
  // Rows are rounded up, so 7 views in 3 columns take 3 rows; columns must not be 0.
  const SheetSize size = GridSheetSize(columns, (count + columns - 1) / columns, w, h);
  std::vector<uint32_t> sheet(static_cast<size_t>(size.width) * size.height, kSheetFrameColour);
  for (uint32_t i = 0; i < count; ++i) {
    const SheetPoint caption = CaptionPositionInGrid(i, columns, w, h);
    for (uint32_t y = 0; y < kSheetCaptionHeight; ++y) {
      uint32_t* row = sheet.data() + static_cast<size_t>(caption.y + y) * size.width + caption.x;
      for (uint32_t x = 0; x < w; ++x) row[x] = kSheetCaptionColour;
    }
    // Capitals centred in the bar, clipped to the view when the layer is too narrow for the whole caption.
    const uint32_t textTop = caption.y + (kSheetCaptionHeight - kGlyphCapHeight) / 2;
    // The pointer is moved sideways only, so x counts from the bar while y stays a row of the
    // whole sheet. The width w and the bar's bottom row are the clipping limits that keep text out
    // of the frame, the next view and the layer.
    DrawBitmapText(sheet.data() + caption.x, w, caption.y + kSheetCaptionHeight, size.width, 2,
                   static_cast<int32_t>(textTop), views[i].caption, kSheetCaptionTextColour);

    uint32_t* out = sheet.data() + static_cast<size_t>(caption.y + kSheetCaptionHeight) * size.width + caption.x;
    CompositeOverCheckerboard(views[i].pixels, w, h, out, size.width, false);
    // Forces alpha to 255 whatever the compositing left there, as the sheet's words must be
    // opaque.
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) out[static_cast<size_t>(y) * size.width + x] |= 0xFF000000u;
    }
  }
  return sheet;
}

std::vector<uint32_t> MakeContactSheet(const LayerSet& layers) {
  std::vector<SheetView> views;
  for (uint32_t i = 0; i < kLayerCount; ++i) views.push_back({layers[i], " Layer " + std::to_string(i + 1)});
  return MakeSheetGrid(views, kSheetColumns, layers.width, layers.height);
}

}  // namespace ombrel
