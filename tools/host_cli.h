// The ombrel-host command as a function, so tests can run it in-process: the host end of the host link, which
// listens for the editor, requests every change and writes each received layer as a PNG file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ombrel {

struct HostIo {
  std::function<void(const std::string& line)> print;       // one event per line, as it happens
  std::function<void(const std::string& line)> printError;  // "ombrel-host: ..." lines
  // Readable once per interrupt (the program's SIGINT handler writes a byte to it); -1 for none.
  int interruptFd = -1;
};

// Runs ombrel-host with the arguments (without the program name) until the editor has left or the host gives up.
// Returns the exit code: 0 the editor left (or nobody had connected when interrupted), 1 input/output failure,
// 2 bad arguments or an editor that broke the protocol.
int RunHost(const std::vector<std::string>& args, const HostIo& io);

}  // namespace ombrel
