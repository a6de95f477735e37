#include "tools/watch.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace ombrel {
namespace {

struct FileState {
  bool exists = false;
  uintmax_t size = 0;
  std::filesystem::file_time_type written{};
  bool operator==(const FileState&) const = default;
};

std::vector<FileState> States(const std::vector<std::string>& paths) {
  std::vector<FileState> states;
  for (const std::string& path : paths) {
    FileState state;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status)) {
      state.exists = true;
      state.size = std::filesystem::is_regular_file(status) ? std::filesystem::file_size(path, ec) : 0;
      state.written = std::filesystem::last_write_time(path, ec);
    }
    states.push_back(state);
  }
  return states;
}

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

}  // namespace

void WatchFiles(std::vector<std::string> files, const std::function<std::vector<std::string>()>& cycle,
                const std::atomic<bool>* stop) {
  using namespace std::chrono_literals;
  std::vector<FileState> seen;
  bool run = true;
  while (!Stopped(stop)) {
    if (run) {
      // A file's state is taken before the run reads it, so that a change made while the run is under way causes
      // another run; files first named by this run can only be looked at afterwards.
      const std::vector<FileState> before = States(files);
      const std::vector<std::string> named = cycle();
      seen.clear();
      for (const std::string& path : named) {
        const auto known = std::find(files.begin(), files.end(), path);
        seen.push_back(known != files.end() ? before[known - files.begin()] : States({path})[0]);
      }
      files = named;
      run = false;
      continue;
    }
    std::this_thread::sleep_for(200ms);
    std::vector<FileState> now = States(files);
    if (now == seen) continue;
    // Settle: wait until two looks a tenth of a second apart agree.
    for (;;) {
      std::this_thread::sleep_for(100ms);
      std::vector<FileState> later = States(files);
      if (later == now || Stopped(stop)) break;
      now = std::move(later);
    }
    run = true;
  }
}

}  // namespace ombrel
