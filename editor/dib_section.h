// The 32-bit bitmaps the editor draws its pictures into.
#pragma once

#include <windows.h>

#include <cstdint>

namespace ombrel {

// A device-independent bitmap section of width x height 32-bit pixels (0xAARRGGBB words, rows bottom to top). Its
// description goes to *header when given (DrawDib draws from it), its pixels to *bits; null, with *bits null, when
// the system cannot make it.
HBITMAP CreateDibSection32(int32_t width, int32_t height, BITMAPINFOHEADER* header, uint32_t** bits);

}  // namespace ombrel
