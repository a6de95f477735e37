// The Open Image dialog: the system's open-file dialog with a panel below the list that previews the selected picture
// over a checkerboard and shows its size in pixels, its file size and its file type. The selected file is decoded on
// a worker thread (OpenPreviewWorker) so that the list stays responsive.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "image/image.h"

namespace ombrel {

// Runs the dialog owned by `owner` with the title ("Open Image" when empty). Returns the chosen path, or an empty
// string when the user cancels. The worker has ended before this returns.
std::string OpenImageDialog(HWND owner, const std::string& title);

// "999 Bytes" below 1000 bytes; otherwise tenths = size * 10 divided by 1024 (integer division) once for "Kb" and
// again for "Mb" and "Gb" while it is still 10000 or more, shown as "%3.1f" of tenths / 10.
std::string FormatFileSize(uint64_t size);

// The panel's file type text: "Bitmap", "Jpeg", "ZSoft Pcx", "CompuServe Gif", "Targa", "Portable Network Graphics",
// or "" for anything else.
const char* FileTypeText(ImageFileFormat format);

// Where a width x height picture goes in a preview window of windowWidth x windowHeight pixels: scaled to fit the
// inner area (one pixel of frame on each side) with its aspect ratio kept, centred, its top-left pixel at window pixel
// (ox + 1, oy + 1). Smooth is false when a side grows to more than twice its size (nearest neighbour then).
struct PreviewPlacement {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t ox = 0;
  int32_t oy = 0;
  bool smooth = true;
};
PreviewPlacement FitPreview(uint32_t width, uint32_t height, int32_t windowWidth, int32_t windowHeight);

// The preview bitmap holds windowWidth x windowHeight opaque pixels 0xFFRRGGBB, rows bottom to top. Inside a
// one-pixel black frame it shows what the layer views show: the picture composited over their 8 x 8 checkerboard
// (image/checkerboard), counted from the first inner pixel. ClearOpenPreview draws the frame and the empty
// checkerboard (a transparent picture composited); DrawOpenPreview scales the picture (Argb32) in place as
// FitPreview says and composites it there. Nothing is drawn for an empty picture or window.
void ClearOpenPreview(uint32_t* bits, int32_t windowWidth, int32_t windowHeight);
void DrawOpenPreview(uint32_t* bits, int32_t windowWidth, int32_t windowHeight, Image* picture);

}  // namespace ombrel
