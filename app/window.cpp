/*
 * Registers window classes on demand and waits for threads, keeping no state of its own between
 * calls.
 */
#include "app/window.h"

namespace ombrel {

bool RegisterWindowClass(const WindowClass& windowClass, WNDPROC procedure) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA existing{};
  if (GetClassInfoA(instance, windowClass.name, &existing)) return true;
  WNDCLASSA wc{};
  wc.style = windowClass.style;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hIcon = windowClass.icon;
  wc.hCursor = windowClass.noCursor ? nullptr : LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = windowClass.background;
  wc.lpszClassName = windowClass.name;
  return RegisterClassA(&wc) != 0;
}

void WaitServicingSentMessages(HANDLE thread) {
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
    // With one handle, WAIT_OBJECT_0 + 1 signals a sent message; thread end and a failed wait both
    // return.
    if (r != WAIT_OBJECT_0 + 1) return;
    MSG msg;
    // The peek itself delivers pending sent messages to their window procedures; posted ones stay
    // queued, so msg goes unread.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace ombrel
