// The about box: product icon and names in a white header, version and build lines, and an OK button.
#pragma once

#include <windows.h>

#include <cstdint>

namespace ombrel {

class ProductInfo;

// Shows the about box modally for the owner (or none) and returns when it is closed.
void ShowAboutBox(HWND owner, const ProductInfo& product);

// major << 16 | minor from the library's "DllGetVersion", or 0 when the library or the export is missing or fails.
uint32_t ComctlVersion(const char* library);

}  // namespace ombrel
