/*
 * Passes a host's close request to the attached window as WM_CLOSE, sent or posted, and routes
 * trace lines to the debugger; without a live window the answer is 0.
 */
#include "hostlink/win32_link.h"

namespace ombrel {
namespace {

void DebuggerLine(const char* line) { OutputDebugStringA(line); }

}  // namespace

LRESULT AnswerCloseRequest(HostLinkClient& client, bool synchronous) {
  HWND window = static_cast<HWND>(client.AttachedWindow());
  if (!window || !IsWindow(window)) return 0;
  SetForegroundWindow(window);
  if (synchronous) return SendMessageA(window, WM_CLOSE, 0, 0);
  PostMessageA(window, WM_CLOSE, 0, 0);
  return 0;
}

void UseDebuggerTrace() { SetTraceSink(&DebuggerLine); }

}  // namespace ombrel
