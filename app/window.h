// One object per window. A class that derives from Window<T> creates its window through Create, which registers the
// window class the first time it is needed and passes the object through the creation parameters; the object then
// lives in the window's user-data slot (GWLP_USERDATA) and receives every message in its member HandleMessage.
//
//   class Swatch : public Window<Swatch> {
//    public:
//     static WindowClass Class() { return {"Swatch", CS_CLASSDC}; }
//     LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
//   };
#pragma once

#include <windows.h>

namespace ombrel {

// What a window class is registered with. The cursor is the arrow unless noCursor is set.
struct WindowClass {
  const char* name = nullptr;
  UINT style = 0;
  HBRUSH background = nullptr;
  HICON icon = nullptr;
  bool noCursor = false;
};

// The one place that registers window classes: registers the class with this procedure unless a class of that name
// is already registered in this module (then that one stays, procedure and all). True when the class exists.
bool RegisterWindowClass(const WindowClass& windowClass, WNDPROC procedure);

// Waits for a thread to end while delivering the messages that other threads send to this one, so that a thread
// blocked in a SendMessage to a window of this thread (a host link's window, say) cannot leave both waiting.
void WaitServicingSentMessages(HANDLE thread);

template <typename T>
class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND Handle() const { return window_; }

  // The object of a window of T's class, or null for any other window.
  static T* FromHandle(HWND window) {
    char name[64] = {};
    if (!window || !GetClassNameA(window, name, sizeof name) || lstrcmpiA(name, T::Class().name) != 0) return nullptr;
    return reinterpret_cast<T*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  }

 protected:
  Window() = default;
  // A window still open when its object goes is destroyed without reaching the object again.
  ~Window() {
    if (window_) {
      SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
  }

  // Creates the window of T's class with this object attached; null when the class or the window cannot be made.
  HWND Create(DWORD exStyle, const char* title, DWORD style, int x, int y, int width, int height, HWND parent) {
    if (!RegisterWindowClass(static_cast<T*>(this)->Class(), &Window::Procedure)) return nullptr;
    return CreateWindowExA(exStyle, static_cast<T*>(this)->Class().name, title, style, x, y, width, height, parent,
                           nullptr, GetModuleHandleA(nullptr), static_cast<T*>(this));
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    T* self = nullptr;
    if (message == WM_NCCREATE) {
      self = static_cast<T*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
      self->window_ = window;
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
      self = reinterpret_cast<T*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    }
    if (!self) return DefWindowProcA(window, message, wParam, lParam);
    const LRESULT result = self->HandleMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      self->window_ = nullptr;
    }
    return result;
  }

  HWND window_ = nullptr;
};

}  // namespace ombrel
