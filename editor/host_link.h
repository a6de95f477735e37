// How the editor joins its host: the host-link options a host starts it with, and the client they name.
#pragma once

#include <cstdint>
#include <string>

#include "app/command_line.h"
#include "hostlink/client.h"

namespace ombrel {

// The host named on the command line: an IPv4 address and port (TCP) or an existing host window and its token.
struct HostLinkOptions {
  enum class Kind { kNone, kTcp, kWindow };
  Kind kind = Kind::kNone;
  std::string address;
  uint16_t port = 0;
  uint32_t window = 0;
  uint32_t context = 0;
};

// Removes the host-link options ("-databus" with "a.b.c.d:port", or with a window handle and then, when that names a
// window, "-datacontext" with the host's token) from the arguments and says what they named. They come off before
// the document name is taken from the arguments.
void TakeHostLinkOptions(CommandLine& line, HostLinkOptions* found = nullptr);

// The client for those options, or none. A TCP client needs the network library, whose start is then reported
// through networkStarted (the caller releases it with NetworkCleanup once the client is gone).
HostLinkClient* CreateHostLinkClient(const HostLinkOptions& options, bool* networkStarted);

}  // namespace ombrel
