/*
 * Makes 32-bit bitmap sections and pairs one with the DrawDib handle that paints it. Create first
 * runs Release, which clears what it frees and so can be repeated, and Draw does nothing until
 * both halves exist.
 */
#include "editor/dib_section.h"

namespace ombrel {

HBITMAP CreateDibSection32(int32_t width, int32_t height, BITMAPINFOHEADER* header, uint32_t** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // positive: bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biXPelsPerMeter = 1;
  info.bmiHeader.biYPelsPerMeter = 1;
  if (header) *header = info.bmiHeader;
  // With DIB_RGB_COLORS the device context is not consulted.
  void* memory = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
  *bits = bitmap ? static_cast<uint32_t*>(memory) : nullptr;
  return bitmap;
}

bool DrawnBitmap::Create(int32_t width, int32_t height) {
  Release();
  drawDib_ = DrawDibOpen();
  bitmap_ = CreateDibSection32(width, height, &header_, &bits_);
  // When only one of the two could be made, the result is false and that one stays held until
  // Release.
  return drawDib_ && bits_;
}

void DrawnBitmap::Release() {
  // The pixels belong to the section, so pointers taken from Bits() end with it.
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = nullptr;
  bits_ = nullptr;
  if (drawDib_) DrawDibClose(drawDib_);
  drawDib_ = nullptr;
}

void DrawnBitmap::Draw(HDC dc, int dx, int dy, int x, int y, int w, int h) const {
  if (!drawDib_ || !bits_) return;
  BITMAPINFOHEADER header = header_;  // DrawDibDraw takes it writable
  DrawDibDraw(drawDib_, dc, dx, dy, w, h, &header, bits_, x, y, w, h, 0);
}

}  // namespace ombrel
