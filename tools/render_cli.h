// The ombrel-render command as a function, so tests can run it in-process.
#pragma once

#include <string>
#include <vector>

namespace ombrel {

// Runs ombrel-render with the arguments (without the program name); appends what it prints to out and err and
// returns the exit code: 0 done, 1 input/output failure, 2 invalid document or arguments.
int RunRender(const std::vector<std::string>& args, std::string* out, std::string* err);

}  // namespace ombrel
