#include "editor/layer_view.h"

#include <cstdio>
#include <cstring>

#include "editor/dib_section.h"
#include "editor/vex32.h"
#include "engine/layers.h"
#include "image/checkerboard.h"

namespace ombrel {
namespace {

int g_nextIndex = 0;
int g_nextX = 0;
int g_nextY = 0;
constexpr char kChildClass[] = "ChildClass";
constexpr char kClassPtr[] = "classptr";

}  // namespace

void LayerView::ResetCounters() {
  g_nextIndex = 0;
  g_nextX = 0;
  g_nextY = 0;
}

bool LayerView::Create(Vex32* owner, HWND client) {
  editor = owner;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA existing{};
  if (!GetClassInfoA(instance, kChildClass, &existing)) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &LayerView::WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = kChildClass;
    RegisterClassA(&wc);
  }
  index = g_nextIndex++;
  char title[32];
  std::snprintf(title, sizeof title, " Layer %d", index + 1);
  window = CreateWindowExA(0, kChildClass, title, WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, g_nextX, g_nextY, 256,
                           256, client, nullptr, instance, this);
  if (!window) return false;
  LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
  style &= ~static_cast<LONG_PTR>(WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  SetWindowLongPtrA(window, GWL_STYLE, style);
  RECT r{0, 0, 256, 256};
  AdjustWindowRectEx(&r, static_cast<DWORD>(style), FALSE, 0);
  const int width = r.right - r.left, height = r.bottom - r.top;
  SetWindowPos(window, nullptr, 0, 0, width, height,
               SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER | SWP_FRAMECHANGED);
  g_nextX += width;
  if (g_nextX >= width * editor->GridColumns()) {
    g_nextX = 0;
    g_nextY += height;
  }

  drawDib = DrawDibOpen();
  bitmap = CreateDibSection32(kLayerSize, kLayerSize, &header, &bits);
  pixels = new uint32_t[kLayerPixels];
  std::memset(pixels, 0, kLayerBytes);
  if (bits) std::memset(bits, 0, kLayerBytes);
  return drawDib && bits;
}

void LayerView::Destroy() {
  if (window) DestroyWindow(window);
  window = nullptr;
  if (bitmap) DeleteObject(bitmap);
  bitmap = nullptr;
  bits = nullptr;
  if (drawDib) DrawDibClose(drawDib);
  drawDib = nullptr;
  delete[] pixels;
  pixels = nullptr;
}

void LayerView::Refresh() {
  if (!bits || !pixels) return;
  {
    std::lock_guard<std::mutex> hold(bitsLock);
    CompositeOverCheckerboard(pixels, bits);
    GdiFlush();
  }
  InvalidateRect(window, nullptr, FALSE);
}

LRESULT CALLBACK LayerView::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* view = static_cast<LayerView*>(GetPropA(window, kClassPtr));
  switch (message) {
    case WM_CREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      SetPropA(window, kClassPtr, create->lpCreateParams);
      break;
    }
    case WM_DESTROY:
      RemovePropA(window, kClassPtr);
      return 0;
    case WM_SETFOCUS:
      if (view) view->editor->SelectLayer(view->index);
      SendMessageA(window, WM_NCACTIVATE, TRUE, 0);
      break;
    case WM_KILLFOCUS:
      SendMessageA(window, WM_NCACTIVATE, FALSE, 0);
      break;
    case WM_PAINT: {
      RECT update;
      if (GetUpdateRect(window, &update, FALSE)) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (view && view->drawDib && view->bits) {
          std::lock_guard<std::mutex> hold(view->bitsLock);
          const int w = ps.rcPaint.right - ps.rcPaint.left, h = ps.rcPaint.bottom - ps.rcPaint.top;
          DrawDibDraw(view->drawDib, dc, ps.rcPaint.left, ps.rcPaint.top, w, h, &view->header, view->bits,
                      ps.rcPaint.left, ps.rcPaint.top, w, h, 0);
        }
        EndPaint(window, &ps);
      }
      return 0;
    }
    case WM_SYSKEYDOWN:
      if (view && wParam >= '1' && wParam <= '6') {
        const int target = static_cast<int>(wParam - '1');
        view->editor->SelectLayer(target);
        if (LayerView* next = view->editor->View(target)) SetFocus(next->window);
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
