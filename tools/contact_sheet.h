// One picture of a document's six layers as the editor's layer views show them: a grid of 3 columns by 2 rows,
// Layer 1 to 3 on top, each view a caption bar reading " Layer N" above its layer composited over the checkerboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/layers.h"

namespace ombrel {

// The grid of views: 3 columns by 2 rows, views edge to edge. A view is a 1-pixel frame around a caption bar of
// kSheetCaptionHeight rows and the layer below it.
constexpr uint32_t kSheetColumns = 3;
constexpr uint32_t kSheetRows = 2;
constexpr uint32_t kSheetFrame = 1;
constexpr uint32_t kSheetCaptionHeight = 18;
constexpr uint32_t kSheetFrameColour = 0xFF404040u;
constexpr uint32_t kSheetCaptionColour = 0xFF0A246Au;
constexpr uint32_t kSheetCaptionTextColour = 0xFFFFFFFFu;

struct SheetSize {
  uint32_t width;
  uint32_t height;
};
struct SheetPoint {
  uint32_t x;
  uint32_t y;
};

// The sheet's size for layers of the given size.
SheetSize ContactSheetSize(uint32_t layerWidth, uint32_t layerHeight);

// Where layer index's top-left pixel lies in the sheet, and where its view's caption bar starts.
SheetPoint LayerPositionInSheet(uint32_t index, uint32_t layerWidth, uint32_t layerHeight);
SheetPoint CaptionPositionInSheet(uint32_t index, uint32_t layerWidth, uint32_t layerHeight);

// One view of a sheet: a layer of the sheet's layer size and the text of its caption bar.
struct SheetView {
  const uint32_t* pixels;
  std::string caption;
};

// A sheet of views in a grid of the given number of columns (and as many rows as the views need), each framed,
// captioned and composited as the contact sheet shows a layer; cells without a view are frame colour.
// The columns of a square-ish grid of count views: the square root of count, rounded up.
uint32_t GridColumns(uint32_t count);
SheetSize GridSheetSize(uint32_t columns, uint32_t rows, uint32_t layerWidth, uint32_t layerHeight);
std::vector<uint32_t> MakeSheetGrid(const std::vector<SheetView>& views, uint32_t columns, uint32_t layerWidth,
                                    uint32_t layerHeight);

// The sheet of the six layers of the set (any size; rows top first), opaque 0xFFRRGGBB words, rows top first. Each
// layer is composited over the checkerboard exactly as its view shows it, the checkerboard counted from the
// layer's own top-left pixel.
std::vector<uint32_t> MakeContactSheet(const LayerSet& layers);

}  // namespace ombrel
