/*
 * Turns the host options on the command line into a link client in two steps: the first strips and
 * records them without starting the network, the second builds the client that record selects.
 */
#include "editor/host_link.h"

#include <windows.h>

#include "hostlink/protocol.h"
#include "hostlink/tcp_socket.h"
#include "hostlink/tcp_transport.h"
#include "hostlink/win32_link.h"
#include "hostlink/wm_transport.h"

namespace ombrel {

void TakeHostLinkOptions(CommandLine& line, HostLinkOptions* found) {
  HostLinkOptions options;
  // The TCP form first; its option comes off whether or not the network starts later.
  std::string value;
  size_t index = 0;
  if (line.GetArgumentValue("-databus", &value, &index) &&
      ParseHostLinkAddress(value, &options.address, &options.port)) {
    line.RemoveArguments(index, 2);
    options.kind = HostLinkOptions::Kind::kTcp;
  }
  // Then the window form, when "-databus" is still there.
  int host = 0;
  if (line.GetArgumentInt("-databus", &host, &index)) {
    line.RemoveArguments(index, 2);
    const uint32_t window = static_cast<uint32_t>(host);
    // When the value names no existing window, its "-databus" pair is already gone, but
    // "-datacontext" stays on the line.
    if (IsWindow(WindowFromBusValue(window))) {
      int context = 0;
      if (line.GetArgumentInt("-datacontext", &context, &index)) line.RemoveArguments(index, 2);
      // An address found above wins over a window, whose options are removed all the same.
      if (options.kind == HostLinkOptions::Kind::kNone) {
        options.kind = HostLinkOptions::Kind::kWindow;
        options.window = window;
        options.context = static_cast<uint32_t>(context);
      }
    }
  }
  if (found) *found = options;
}

HostLinkClient* CreateHostLinkClient(const HostLinkOptions& options, bool* networkStarted) {
  switch (options.kind) {
    case HostLinkOptions::Kind::kTcp:
      // The flag is written only on success, so the caller sets it to false beforehand; the
      // returned client is the caller's to delete.
      if (!NetworkStartup()) return nullptr;
      *networkStarted = true;
      return new HostLinkClientTcp(options.address, options.port);
    case HostLinkOptions::Kind::kWindow:
      return new HostLinkClientWm(WindowFromBusValue(options.window), options.context);
    case HostLinkOptions::Kind::kNone:
      break;
  }
  return nullptr;
}

}  // namespace ombrel
