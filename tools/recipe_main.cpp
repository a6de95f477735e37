// ombrel-recipe: compiles a recipe written as text into a document file.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/recipe_cli.h"
#include "tools/version_option.h"

int main(int argc, char** argv) {
  if (ombrel::PrintVersion(argc, argv, "ombrel-recipe")) return 0;
  std::string out, err;
  const int code = ombrel::RunRecipeTool(std::vector<std::string>(argv + 1, argv + argc), &out, &err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return code;
}
