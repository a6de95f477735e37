// What both Windows transports share: bus values that stand for windows and handles, the answer to a host's close
// request, and diagnostic lines on the debugger output.
#pragma once

#include <windows.h>

#include <cstdint>

#include "hostlink/client.h"

namespace ombrel {

// Window and kernel handles travel as their low 32 bits, which is all a handle has; they come back sign-extended.
inline uint32_t BusValueOf(const void* handle) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}
inline HWND WindowFromBusValue(uint32_t value) {
  return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}
inline HANDLE HandleFromBusValue(uint32_t value) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}

// Brings the client's attached window to the front and asks it to close, by sending the close request (window
// messages, on the window's own thread: the result is the window's answer) or by posting it (from the TCP worker).
// The application decides; when it refuses it tells the host itself.
LRESULT AnswerCloseRequest(HostLinkClient& client, bool synchronous);

// Sends the bus's diagnostic lines to the debugger output (OutputDebugStringA).
void UseDebuggerTrace();

}  // namespace ombrel
