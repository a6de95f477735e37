// --version, the same in every command-line tool: "NAME VERSION" on standard output and exit code 0.
#pragma once

#include <cstdio>
#include <cstring>

#include "ombrel_version.h"

namespace ombrel {

// True (after printing) when the only argument is --version.
inline bool PrintVersion(int argc, char** argv, const char* name) {
  if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return false;
  std::printf("%s %s\n", name, OMBREL_VERSION);
  return true;
}

}  // namespace ombrel
