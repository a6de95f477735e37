#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/render_cli.h"
#include "tools/version_option.h"

namespace {

// Set by Ctrl+C or a termination request, so that --watch ends between renders and never leaves a file half-written.
std::atomic<bool> stopRequested{false};

extern "C" void RequestStop(int) { stopRequested = true; }

}  // namespace

int main(int argc, char** argv) {
  if (ombrel::PrintVersion(argc, argv, "ombrel-render")) return 0;
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  ombrel::RenderWatch watch;
  watch.print = [](const std::string& line, bool error) {
    std::FILE* stream = error ? stderr : stdout;
    std::fputs(line.c_str(), stream);
    std::fflush(stream);
  };
  watch.stop = &stopRequested;
  std::string out, err;
  const int code = ombrel::RunRender(std::vector<std::string>(argv + 1, argv + argc), &out, &err, watch);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return code;
}
