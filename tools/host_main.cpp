/*
 * Turns SIGINT and SIGTERM into bytes on a pipe that RunHost polls, so the handler does no work
 * itself, and prints each line with a flush so that a pipeline sees it as it happens.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/host_cli.h"
#include "tools/version_option.h"

namespace {

int g_interruptWrite = -1;

void OnInterrupt(int) {
  // write may be called in a signal handler, and the non-blocking pipe keeps it from hanging
  // there.
  const char byte = 1;
  (void)!write(g_interruptWrite, &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (ombrel::PrintVersion(argc, argv, "ombrel-host")) return 0;
  int pipeEnds[2] = {-1, -1};
  if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == 0) {
    // Set before the handlers are installed, since they use it.
    g_interruptWrite = pipeEnds[1];
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
  ombrel::HostIo io;
  io.print = [](const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  };
  io.printError = [](const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
  };
  io.interruptFd = pipeEnds[0];
  return ombrel::RunHost(std::vector<std::string>(argv + 1, argv + argc), io);
}
