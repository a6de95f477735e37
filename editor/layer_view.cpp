#include "editor/layer_view.h"

#include <cstdio>
#include <cstring>

#include "editor/dib_section.h"
#include "engine/layers.h"
#include "image/checkerboard.h"

namespace ombrel {

bool LayerView::Create(LayerViewOwner* owner, HWND client, int index, int columns) {
  owner_ = owner;
  index_ = index;
  char title[32];
  std::snprintf(title, sizeof title, " Layer %d", index + 1);
  // Created as an overlapped window and then stripped of its system menu, sizing frame and boxes: a caption and a
  // thin frame around 256 x 256 client pixels.
  const DWORD created = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW;
  const DWORD style = created & ~static_cast<DWORD>(WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  RECT r{0, 0, 256, 256};
  AdjustWindowRectEx(&r, style, FALSE, 0);
  const int width = r.right - r.left, height = r.bottom - r.top;
  HWND window = Window::Create(0, title, created, (index % columns) * width, (index / columns) * height, 256, 256,
                               client);
  if (!window) return false;
  SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(style));
  SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER | SWP_FRAMECHANGED);

  const bool made = picture_.Create(kLayerSize, kLayerSize);
  pixels_ = new uint32_t[kLayerPixels];
  std::memset(pixels_, 0, kLayerBytes);
  if (picture_.Bits()) std::memset(picture_.Bits(), 0, kLayerBytes);
  return made;
}

void LayerView::Destroy() {
  if (Handle()) DestroyWindow(Handle());
  picture_.Release();
  delete[] pixels_;
  pixels_ = nullptr;
}

void LayerView::Refresh() {
  if (!picture_.Bits() || !pixels_) return;
  {
    std::lock_guard<std::mutex> hold(bitsLock_);
    CompositeOverCheckerboard(pixels_, picture_.Bits());
    GdiFlush();
  }
  InvalidateRect(Handle(), nullptr, FALSE);
}

void LayerView::Paint() {
  HWND window = Handle();
  RECT update;
  if (!GetUpdateRect(window, &update, FALSE)) return;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  {
    std::lock_guard<std::mutex> hold(bitsLock_);
    const int w = ps.rcPaint.right - ps.rcPaint.left, h = ps.rcPaint.bottom - ps.rcPaint.top;
    picture_.Draw(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.left, ps.rcPaint.top, w, h);
  }
  EndPaint(window, &ps);
}

LRESULT LayerView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = Handle();
  switch (message) {
    case WM_DESTROY:
      return 0;
    case WM_SETFOCUS:
      if (owner_) owner_->SelectLayer(index_);
      SendMessageA(window, WM_NCACTIVATE, TRUE, 0);
      break;
    case WM_KILLFOCUS:
      SendMessageA(window, WM_NCACTIVATE, FALSE, 0);
      break;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SYSKEYDOWN:
      if (owner_ && wParam >= '1' && wParam <= '6') {
        owner_->ChooseLayer(static_cast<int>(wParam - '1'));
        // The default processing still sees the key: it is how the system learns that Alt was used with another
        // key, so that releasing Alt does not open the menu bar and swallow the next shortcut.
        DefWindowProcA(window, message, wParam, lParam);
        return 0;
      }
      break;
    case WM_SYSCHAR:
      if (wParam >= '1' && wParam <= '6') return 0;
      break;
    case WM_LBUTTONDOWN:
      SetFocus(window);
      break;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      // A click on the caption or the frame selects the layer as a click on the picture does. The caption's default
      // processing would start the system's move loop (which WM_MOVING then holds still) and keep the focus where it
      // was, so it is not passed on.
      SetFocus(window);
      if (wParam == HTCAPTION) return 0;
      break;
    case WM_MOVING: {
      RECT* proposed = reinterpret_cast<RECT*>(lParam);
      GetWindowRect(window, proposed);
      return TRUE;
    }
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace ombrel
