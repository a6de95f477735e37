// The ombrel-image command: check a picture before importing it, and convert between picture formats.
#pragma once

#include <string>
#include <vector>

namespace ombrel {

// args are the command-line arguments after the program name. Output goes to out, messages to err. Exit codes:
// 0 done, 1 input/output failure, 2 refused picture or bad arguments.
int RunImageCommand(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace ombrel
