// The ombrel-recipe command as a function, so tests can run it in-process.
#pragma once

#include <string>
#include <vector>

namespace ombrel {

// ombrel-recipe TEXT -o DOC.vex, without the program name; appends what it prints to out and err and returns the
// exit code: 0 done, 1 input/output failure, 2 bad text or bad arguments.
int RunRecipeTool(const std::vector<std::string>& args, std::string* out, std::string* err);

}  // namespace ombrel
