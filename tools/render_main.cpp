#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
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
  // Only a watch waits for the stop request between renders; any other render ends at once on Ctrl+C or kill, as a
  // program does. Its outputs then stay as they were (temporary files being written may stay beside them).
  if (std::find(argv + 1, argv + argc, std::string_view("--watch")) != argv + argc) {
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
  }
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
  // Records or help that could not be written (a full disk, a closed pipe) are a failure, not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "ombrel-render: standard output: %s\n", std::strerror(errno));
    return code == 0 ? 1 : code;
  }
  return code;
}
