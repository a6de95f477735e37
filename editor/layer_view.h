// One of the six captioned child windows that own and show the document layers at 1:1 over a checkerboard.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>

#include "app/window.h"
#include "editor/dib_section.h"

namespace ombrel {

// What a layer view tells the window that holds the six: which layer the user made current.
class LayerViewOwner {
 public:
  // The view got the keyboard: its layer is the current layer now.
  virtual void SelectLayer(int index) = 0;
  // Alt+1 to Alt+6 in a view: that layer becomes current and its view gets the keyboard.
  virtual void ChooseLayer(int index) = 0;

 protected:
  ~LayerViewOwner() = default;
};

class LayerView : public Window<LayerView> {
 public:
  LayerView() = default;
  ~LayerView() { Destroy(); }

  static WindowClass Class() { return {"ChildClass"}; }

  // Creates the window at its place in the grid of the client window (views in layer order, `columns` to a row) and
  // allocates the pixels; false when the window, the DrawDib handle or the bitmap cannot be made.
  bool Create(LayerViewOwner* owner, HWND client, int index, int columns);
  void Destroy();
  // Composites the pixels over the checkerboard into the bitmap and repaints the window.
  void Refresh();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  uint32_t* Pixels() const { return pixels_; }  // the document layer, 0x40000 bytes
  const uint32_t* Bits() const { return picture_.Bits(); }

 private:
  void Paint();

  LayerViewOwner* owner_ = nullptr;
  int index_ = -1;
  DrawnBitmap picture_;
  uint32_t* pixels_ = nullptr;
  // The filter dialog's preview worker composites into the bitmap while the user interface thread may be painting
  // it.
  std::mutex bitsLock_;
};

}  // namespace ombrel
