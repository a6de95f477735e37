// The ombrel-render command as a function, so tests can run it in-process.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace ombrel {

// Runs ombrel-render with the arguments (without the program name); appends what it prints to out and err and
// returns the exit code: 0 done, 1 input/output failure, 2 invalid document or arguments.
int RunRender(const std::vector<std::string>& args, std::string* out, std::string* err);

// How a watching ombrel-render (--watch) reports as it goes and when it stops.
struct RenderWatch {
  // Each line (ending in a newline) at once, error lines marked; without it lines are appended to out and err.
  std::function<void(const std::string& line, bool error)> print;
  // Watching ends (with exit code 0) once this is set; it never ends while this is null.
  const std::atomic<bool>* stop = nullptr;
};

// RunRender with the reporting and the stop signal of --watch; the other modes ignore watch.
int RunRender(const std::vector<std::string>& args, std::string* out, std::string* err, const RenderWatch& watch);

}  // namespace ombrel
