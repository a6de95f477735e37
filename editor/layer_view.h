// One of the six captioned child windows that own and show the document layers at 1:1 over a checkerboard.
#pragma once

#include <windows.h>
#include <vfw.h>

#include <cstdint>
#include <mutex>

#include "image/checkerboard.h"

namespace ombrel {

class Vex32;

class LayerView {
 public:
  LayerView() = default;
  ~LayerView() { Destroy(); }
  LayerView(const LayerView&) = delete;
  LayerView& operator=(const LayerView&) = delete;

  // Creates the window at the next grid position of the client window (see Vex32) and allocates the pixels; false
  // when the window, the DrawDib handle or the bitmap cannot be made.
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
  // The filter dialog's preview worker composites into bits while the user interface thread may be painting them.
  std::mutex bitsLock;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void ResetCounters();  // the process-wide layer counter and grid position (tests create views repeatedly)
};

}  // namespace ombrel
