// One of the six captioned child windows that own and show the document layers at 1:1 over a checkerboard.
#pragma once

#include <windows.h>
#include <vfw.h>

#include <cstdint>

namespace ombrel {

class Vex32;

// Composites a 256 x 256 layer over the 8 x 8 white (255) and light grey (192) checkerboard into bottom-up 32-bit
// bitmap rows: each channel (c * a + b * (255 - a)) >> 8, alpha byte 0, layer row y into bitmap row 255 - y.
void CompositeOverCheckerboard(const uint32_t* layer, uint32_t* bitmapBits);

class LayerView {
 public:
  LayerView() = default;
  ~LayerView() { Destroy(); }
  LayerView(const LayerView&) = delete;
  LayerView& operator=(const LayerView&) = delete;

  // Creates the window at the next grid position of the client window (see Vex32) and allocates the pixels.
  bool Create(Vex32* editor, HWND client);
  void Destroy();
  void Refresh();

  int index = -1;
  HWND window = nullptr;
  HDRAWDIB drawDib = nullptr;
  BITMAPINFOHEADER header{};
  HBITMAP bitmap = nullptr;
  uint32_t* bits = nullptr;
  uint32_t* pixels = nullptr;  // the document layer, 0x40000 bytes
  Vex32* editor = nullptr;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void ResetCounters();  // the process-wide layer counter and grid position (tests create views repeatedly)
};

}  // namespace ombrel
