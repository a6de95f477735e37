// ombrel-recipe: compiles a recipe written as text into a document file.
#include <string>
#include <vector>

#include "engine/document.h"
#include "recipe/text.h"
#include "tools/files.h"
#include "tools/picture_files.h"
#include "tools/recipe_cli.h"

namespace ombrel {
namespace {

// Takes one input path and one output path from the arguments, reads the recipe text, compiles it
// into records and writes those out as a document. Each stage runs only when the one before it
// succeeded. The first failure puts its message in err and ends the run with its exit code.
constexpr const char* kUsage =
    "Usage: ombrel-recipe TEXT -o DOCUMENT.vex\n"
    "\n"
    "Compiles a recipe written as text into a document. One operation per line, as ombrel-render --info prints:\n"
    "  \"Sineplasma\" layer 1; Apply to = Red/Green/Blue; X Period = 3\n"
    "  \"Import\" layer 2; Picture = pictures/offset12.png\n"
    "Parameters left out take their defaults; '#' starts a comment. A picture of another size than 256 x 256 is\n"
    "scaled smoothly to it; a relative picture path is looked up beside TEXT first, then in the current folder.\n"
    "Exit codes: 0 done, 1 input/output failure, 2 bad text or bad arguments.\n";

}  // namespace

int RunRecipeTool(const std::vector<std::string>& args, std::string* out, std::string* err) {
  // Hands the code back so that a caller can report and leave in one return statement.
  auto fail = [err](int code, const std::string& message) {
    *err += "ombrel-recipe: " + message + "\n";
    return code;
  };
  std::string input, output;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      *out += kUsage;
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= args.size()) return fail(2, "missing value after " + arg);
      // Stepping i here keeps the loop from reading the value as an argument of its own. Any value
      // is accepted, even one starting with '-', and a later -o replaces an earlier one.
      output = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here: its size is 1, so it counts as the input path.
      return fail(2, "unknown option \"" + arg + "\" (see --help)");
    } else if (input.empty()) {
      input = arg;
    } else {
      return fail(2, "more than one recipe text given (see --help)");
    }
  }
  if (input.empty()) return fail(2, "no recipe text given (see --help)");
  if (output.empty()) return fail(2, "no document given: use -o DOCUMENT.vex (see --help)");

  std::vector<uint8_t> text;
  std::string error;
  if (!ReadFileBytes(input, &text, &error)) return fail(1, error);
  std::vector<uint8_t> records;
  // Tells the two compile failures apart: a picture that cannot be opened exits with 1, while bad
  // text or a file that is no readable picture exits with 2.
  bool pictureMissing = false;
  if (!CompileRecipeText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &records, &error,
                         FilePictureReader(input, &pictureMissing, nullptr))) {
    return fail(pictureMissing ? 1 : 2, input + ": " + error);
  }
  // Nothing is written unless the whole text compiled, and then the document appears whole or not at all.
  if (!WriteFileAtomically(output, DocumentBytes(records), &error)) return fail(1, error);
  return 0;
}

}  // namespace ombrel
