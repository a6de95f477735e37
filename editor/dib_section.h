// The 32-bit bitmaps the editor draws its pictures into.
#pragma once

#include <windows.h>
#include <vfw.h>

#include <cstdint>

namespace ombrel {

// A device-independent bitmap section of width x height 32-bit pixels (0xAARRGGBB words, rows bottom to top). Its
// description goes to *header when given (DrawDib draws from it), its pixels to *bits; null, with *bits null, when
// the system cannot make it.
HBITMAP CreateDibSection32(int32_t width, int32_t height, BITMAPINFOHEADER* header, uint32_t** bits);

// A window's picture: a 32-bit bitmap section and the DrawDib handle that draws it, released together.
class DrawnBitmap {
 public:
  DrawnBitmap() = default;
  DrawnBitmap(const DrawnBitmap&) = delete;
  DrawnBitmap& operator=(const DrawnBitmap&) = delete;
  ~DrawnBitmap() { Release(); }

  // Makes both for width x height pixels; false when either cannot be made.
  bool Create(int32_t width, int32_t height);
  void Release();
  // Draws the w x h pixels from (x, y) of the bitmap at (dx, dy) on dc, unscaled; nothing when it was not made.
  void Draw(HDC dc, int dx, int dy, int x, int y, int w, int h) const;

  uint32_t* Bits() const { return bits_; }  // rows bottom to top; null until made

 private:
  HDRAWDIB drawDib_ = nullptr;
  BITMAPINFOHEADER header_{};
  HBITMAP bitmap_ = nullptr;
  uint32_t* bits_ = nullptr;
};

}  // namespace ombrel
