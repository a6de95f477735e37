// ombrel-render: replays a document and writes its layers as picture files, or describes its records.
#include "tools/render_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/registry.h"
#include "tools/describe.h"
#include "tools/layer_export.h"

namespace {

using namespace ombrel;

constexpr const char* kUsage =
    "Usage: ombrel-render DOCUMENT.vex -o DIR [--layer N] [--format png|jpg|tga|pcx|raw] [--size 256|64]\n"
    "       ombrel-render DOCUMENT.vex --info\n"
    "\n"
    "Replays the document and writes its layers into DIR as layer1 ... layer6 (or only layer N, 1 to 6).\n"
    "  --format   picture format of the written layers (default png); raw is width x height little-endian\n"
    "             32-bit 0xAARRGGBB words, rows top first\n"
    "  --size 64  replays at the filter preview's size (64 x 64) instead of 256 x 256\n"
    "  --info     prints the records, one per line, without rendering\n"
    "Exit codes: 0 done, 1 input/output failure, 2 not a valid document or bad arguments.\n";

struct Output {
  std::string* out;
  std::string* err;
  int Fail(int code, const std::string& message) const {
    *err += "ombrel-render: " + message + "\n";
    return code;
  }
};

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + n);
    if (bytes->size() > 0x40000000u) {
      std::fclose(f);
      *error = path + ": the file is larger than 1 GiB";
      return false;
    }
  }
  const bool failed = std::ferror(f);
  const int saved = errno;
  std::fclose(f);
  if (failed) *error = path + ": " + std::strerror(saved);
  return !failed;
}

}  // namespace

namespace ombrel {

int RunRender(const std::vector<std::string>& args, std::string* out, std::string* err) {
  const Output o{out, err};
  std::string input, outputDir, format = "png";
  int onlyLayer = 0;
  uint32_t size = kLayerSize;
  bool info = false;
  const size_t argc = args.size();
  for (size_t i = 0; i < argc; ++i) {
    const std::string& arg = args[i];
    bool missing = false;
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        missing = true;
        return {};
      }
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      *out += kUsage;
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      outputDir = value();
    } else if (arg == "--layer") {
      const std::string v = value();
      onlyLayer = (v.size() == 1 && v[0] >= '1' && v[0] <= '6') ? v[0] - '0' : -1;
      if (onlyLayer < 0) return o.Fail(2, "--layer takes a number from 1 to 6, not \"" + v + "\"");
    } else if (arg == "--format") {
      format = value();
      if (!IsExportFormat(format)) return o.Fail(2, "unknown format \"" + format + "\" (png, jpg, tga, pcx or raw)");
    } else if (arg == "--size") {
      const std::string v = value();
      if (v != "256" && v != "64") return o.Fail(2, "--size takes 256 or 64, not \"" + v + "\"");
      size = static_cast<uint32_t>(std::atoi(v.c_str()));
    } else if (arg == "--info") {
      info = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return o.Fail(2, "unknown option \"" + arg + "\" (see --help)");
    } else if (input.empty()) {
      input = arg;
    } else {
      return o.Fail(2, "more than one document given (see --help)");
    }
    if (missing) return o.Fail(2, "missing value after " + arg);
  }
  if (input.empty()) return o.Fail(2, "no document given (see --help)");
  if (!info && outputDir.empty()) return o.Fail(2, "no output folder given: use -o DIR (see --help)");

  std::vector<uint8_t> file;
  std::string error;
  if (!ReadFile(input, &file, &error)) return o.Fail(1, error);

  if (info) {
    // Validated (and clamped) like a load, but not replayed.
    RecipeError recipeError;
    std::vector<uint8_t> records;
    if (file.size() >= 6) records.assign(file.begin() + kDocumentMagicLength, file.end() - 1);
    const bool magic = file.size() >= 6 && (std::memcmp(file.data(), kDocumentMagic, 5) == 0 ||
                                            std::memcmp(file.data(), kDocumentMagicOld, 5) == 0);
    if (!magic || !ValidateRecipe(records.data(), static_cast<uint32_t>(records.size()), kLayerCount, &recipeError)) {
      return o.Fail(2, input + ": " + DescribeRejection(file, recipeError));
    }
    Recipe recipe;
    recipe.Assign(records.data(), static_cast<uint32_t>(records.size()));
    *out += DescribeRecords(recipe);
    return 0;
  }

  OwnedLayers layers(size, size);
  Document document(layers.Set());
  RecipeError recipeError;
  if (!document.LoadDocument(file.data(), file.size(), &recipeError)) {
    return o.Fail(2, input + ": " + DescribeRejection(file, recipeError));
  }

  std::error_code ec;
  std::filesystem::create_directories(outputDir, ec);
  if (ec) return o.Fail(1, outputDir + ": " + ec.message());
  for (uint32_t i = 0; i < kLayerCount; ++i) {
    if (onlyLayer && static_cast<int>(i) + 1 != onlyLayer) continue;
    const std::string path = (std::filesystem::path(outputDir) / ("layer" + std::to_string(i + 1) + "." + format))
                                 .string();
    if (!ExportLayer(path, format, layers[i], size, size, &error)) return o.Fail(1, error);
  }
  return 0;
}

}  // namespace ombrel
