// ombrel-image: checks a picture file before it is imported, and converts between picture formats.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/image_cli.h"
#include "tools/version_option.h"

int main(int argc, char** argv) {
  if (ombrel::PrintVersion(argc, argv, "ombrel-image")) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  const int code = ombrel::RunImageCommand(args, out, err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return code;
}
