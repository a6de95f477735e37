// ombrel-render: replays a document (or a recipe text) and writes its layers as picture files or as one contact
// sheet, or describes its records; with --watch it does so again after every change of its input.
#include "tools/render_cli.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/document.h"
#include "engine/registry.h"
#include "image/formats.h"
#include "recipe/describe.h"
#include "recipe/text.h"
#include "tools/contact_sheet.h"
#include "tools/files.h"
#include "tools/layer_export.h"
#include "tools/picture_files.h"
#include "tools/watch.h"

namespace {

using namespace ombrel;

constexpr const char* kUsage =
    "Usage: ombrel-render INPUT -o DIR [--layer N] [--format png|jpg|tga|pcx|raw] [--size 256|64] [--tile N]\n"
    "       ombrel-render INPUT --sheet FILE.png [--size 256|64] [--tile N]\n"
    "       ombrel-render INPUT --info [--pictures DIR]\n"
    "       ombrel-render INPUT --watch -o DIR | --sheet FILE.png [...]\n"
    "\n"
    "INPUT is a document (.vex) or a recipe text (the lines --info prints, see ombrel-recipe --help).\n"
    "Replays it and writes its layers into DIR as layer1 ... layer6 (or only layer N, 1 to 6).\n"
    "  --format    picture format of the written layers (default png); raw is width x height little-endian\n"
    "              32-bit 0xAARRGGBB words, rows top first\n"
    "  --size 64   replays at the filter preview's size (64 x 64) instead of 256 x 256\n"
    "  --tile N    repeats each written layer N x N times (1 to 8), in the sheet too, so that seams show\n"
    "  --sheet F   writes one picture of all six layers as the editor shows them (.png, .jpg, .tga or .pcx)\n"
    "  --info      prints the records, one per line, without rendering\n"
    "  --pictures  with --info: writes each Import record's picture into DIR as offsetN.png (N its offset) and\n"
    "              prints \"Picture = DIR/offsetN.png\" on its line, so the text compiles back to the same bytes\n"
    "  --watch     renders again whenever INPUT (or a picture it names) changes, until interrupted; a failed\n"
    "              render prints its error and leaves the last good files as they are\n"
    "Every file is written whole or not at all. Exit codes: 0 done, 1 input/output failure, 2 not a valid\n"
    "document or recipe, or bad arguments.\n";

constexpr uint32_t kMaxTile = 8;

struct Options {
  std::string input, outputDir, format = "png", sheet, picturesDir;
  int onlyLayer = 0;
  uint32_t size = kLayerSize;
  uint32_t tile = 1;
  bool info = false;
  bool watch = false;
};

// Where the tool's lines go: collected into out and err, or handed on one by one while watching.
struct Output {
  std::string* out;
  std::string* err;
  const RenderWatch* watch;  // null unless watching

  void Print(const std::string& line) const {
    if (watch && watch->print) {
      watch->print(line + "\n", false);
    } else {
      *out += line + "\n";
    }
  }
  int Fail(int code, const std::string& message) const {
    const std::string line = "ombrel-render: " + message + "\n";
    if (watch && watch->print) {
      watch->print(line, true);
    } else {
      *err += line;
    }
    return code;
  }
};

// A document is a .vex file or any file that starts like one; everything else is read as a recipe text.
bool IsDocument(const std::string& path, const std::vector<uint8_t>& bytes) {
  return FileExtension(path) == "vex" || StartsLikeDocument(bytes.data(), bytes.size());
}

// The type of picture file --sheet writes: any the table names but raw.
const PictureFileType* SheetType(const std::string& path) {
  const PictureFileType* type = PictureFileTypeOf(path);
  return type && !type->IsRaw() ? type : nullptr;
}

// The input's document bytes: a document as it stands, a recipe text compiled (its pictures read from files).
// pictures receives the picture files the text names. Returns 0 or the exit code after printing the error.
int ReadInput(const Output& o, const std::string& path, std::vector<uint8_t>* file, std::vector<std::string>* pictures) {
  std::string error;
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes, &error)) return o.Fail(1, error);
  if (IsDocument(path, bytes)) {
    *file = std::move(bytes);
    return 0;
  }
  std::vector<uint8_t> records;
  bool pictureMissing = false;
  if (!CompileRecipeText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &records,
                         &error, FilePictureReader(path, &pictureMissing, pictures))) {
    return o.Fail(pictureMissing ? 1 : 2, path + ": " + error);
  }
  *file = DocumentBytes(records);
  return 0;
}

int Describe(const Options& options, const Output& o, const std::vector<uint8_t>& file) {
  // Validated (and clamped) like a load, but not replayed.
  RecipeError recipeError;
  std::vector<uint8_t> records;
  if (!ReadDocumentRecords(file.data(), file.size(), &records, &recipeError)) {
    return o.Fail(2, options.input + ": " + DescribeRejection(file, recipeError));
  }
  Recipe recipe;
  recipe.Assign(records.data(), static_cast<uint32_t>(records.size()));
  if (options.picturesDir.empty()) {
    *o.out += DescribeRecords(recipe);
    return 0;
  }

  std::error_code ec;
  std::filesystem::create_directories(options.picturesDir, ec);
  if (ec) return o.Fail(1, options.picturesDir + ": " + ec.message());
  // The folder as given (so the lines name the pictures the way the user does), without a trailing separator.
  std::string folder = options.picturesDir;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  bool writeFailed = false;
  const PictureWriter writePicture = [&](uint32_t offset, const uint8_t* pixels, std::string* path,
                                         std::string* error) {
    *path = folder + (folder.back() == '/' || folder.back() == '\\' ? "" : "/") + "offset" + std::to_string(offset) +
            ".png";
    const std::vector<uint8_t> png = EncodePicturePng(pixels);
    if (png.empty()) {
      *error = *path + ": the picture could not be encoded";
    } else if (WriteFileAtomically(*path, png, error)) {
      return true;
    }
    writeFailed = true;
    return false;
  };
  std::string text, error;
  if (!DescribeRecords(recipe, writePicture, &text, &error)) return o.Fail(writeFailed ? 1 : 2, error);
  *o.out += text;
  return 0;
}

// The layer repeated tile x tile times.
std::vector<uint32_t> Tiled(const uint32_t* layer, uint32_t size, uint32_t tile) {
  const uint32_t side = size * tile;
  std::vector<uint32_t> out(static_cast<size_t>(side) * side);
  for (uint32_t y = 0; y < side; ++y) {
    const uint32_t* in = layer + static_cast<size_t>(y % size) * size;
    uint32_t* row = out.data() + static_cast<size_t>(y) * side;
    for (uint32_t x = 0; x < side; ++x) row[x] = in[x % size];
  }
  return out;
}

struct PendingFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Replays the document and writes what the options ask for. Every file is encoded before the first one is written,
// so a document that fails to load or encode leaves the earlier output untouched.
int Render(const Options& options, const Output& o, const std::vector<uint8_t>& file) {
  const uint32_t size = options.size;
  OwnedLayers layers(size, size);
  Document document(layers.Set());
  RecipeError recipeError;
  if (!document.LoadDocument(file.data(), file.size(), &recipeError)) {
    return o.Fail(2, options.input + ": " + DescribeRejection(file, recipeError));
  }

  std::vector<std::vector<uint32_t>> tiled;
  LayerSet shown = layers.Set();
  if (options.tile > 1) {
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      tiled.push_back(Tiled(layers[i], size, options.tile));
      shown.layers[i] = tiled.back().data();
    }
    shown.width = shown.height = size * options.tile;
  }

  std::vector<PendingFile> files;
  if (!options.outputDir.empty()) {
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      if (options.onlyLayer && static_cast<int>(i) + 1 != options.onlyLayer) continue;
      PendingFile f;
      f.path = (std::filesystem::path(options.outputDir) / ("layer" + std::to_string(i + 1) + "." + options.format))
                   .string();
      if (!EncodeLayerFile(options.format, shown[i], shown.width, shown.height, &f.bytes)) {
        return o.Fail(1, f.path + ": cannot encode the " + options.format + " file");
      }
      files.push_back(std::move(f));
    }
  }
  if (!options.sheet.empty()) {
    const std::vector<uint32_t> sheet = MakeContactSheet(shown);
    const SheetSize sheetSize = ContactSheetSize(shown.width, shown.height);
    PendingFile f;
    f.path = options.sheet;
    if (!EncodeLayerFile(*SheetType(options.sheet), sheet.data(), sheetSize.width, sheetSize.height, &f.bytes)) {
      return o.Fail(1, f.path + ": cannot encode the contact sheet");
    }
    files.push_back(std::move(f));
  }

  std::error_code ec;
  if (!options.outputDir.empty()) {
    std::filesystem::create_directories(options.outputDir, ec);
    if (ec) return o.Fail(1, options.outputDir + ": " + ec.message());
  }
  const std::filesystem::path sheetFolder = std::filesystem::path(options.sheet).parent_path();
  if (!options.sheet.empty() && !sheetFolder.empty()) {
    std::filesystem::create_directories(sheetFolder, ec);
    if (ec) return o.Fail(1, sheetFolder.string() + ": " + ec.message());
  }
  std::string error;
  for (const PendingFile& f : files) {
    if (!WriteFileAtomically(f.path, f.bytes, &error)) return o.Fail(1, error);
  }
  return 0;
}

// Reads the options; returns -1 when they are complete and consistent, else the exit code after printing.
int ParseOptions(const std::vector<std::string>& args, const Output& o, Options* options) {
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
      *o.out += kUsage;
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      options->outputDir = value();
    } else if (arg == "--layer") {
      const std::string v = value();
      options->onlyLayer = (v.size() == 1 && v[0] >= '1' && v[0] <= '6') ? v[0] - '0' : -1;
      if (options->onlyLayer < 0) return o.Fail(2, "--layer takes a number from 1 to 6, not \"" + v + "\"");
    } else if (arg == "--format") {
      options->format = value();
      if (!missing && !ExportFormatNamed(options->format)) {
        return o.Fail(2, "unknown format \"" + options->format + "\" (png, jpg, tga, pcx or raw)");
      }
    } else if (arg == "--size") {
      const std::string v = value();
      if (!missing && v != "256" && v != "64") return o.Fail(2, "--size takes 256 or 64, not \"" + v + "\"");
      options->size = v == "64" ? 64 : kLayerSize;
    } else if (arg == "--tile") {
      const std::string v = value();
      const bool digit = v.size() == 1 && v[0] >= '1' && v[0] <= '0' + static_cast<char>(kMaxTile);
      if (!missing && !digit) return o.Fail(2, "--tile takes a number from 1 to 8, not \"" + v + "\"");
      options->tile = digit ? static_cast<uint32_t>(v[0] - '0') : 1;
    } else if (arg == "--sheet") {
      options->sheet = value();
      if (!missing && !SheetType(options->sheet)) {
        return o.Fail(2, "--sheet writes a .png, .jpg, .tga or .pcx file, not \"" + options->sheet + "\"");
      }
    } else if (arg == "--pictures") {
      options->picturesDir = value();
      if (!missing && options->picturesDir.empty()) return o.Fail(2, "--pictures needs a folder name");
    } else if (arg == "--info") {
      options->info = true;
    } else if (arg == "--watch") {
      options->watch = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return o.Fail(2, "unknown option \"" + arg + "\" (see --help)");
    } else if (options->input.empty()) {
      options->input = arg;
    } else {
      return o.Fail(2, "more than one document given (see --help)");
    }
    if (missing) return o.Fail(2, "missing value after " + arg);
  }
  if (options->input.empty()) return o.Fail(2, "no document given (see --help)");
  if (!options->picturesDir.empty() && !options->info) return o.Fail(2, "--pictures goes with --info");
  if (options->info && options->watch) return o.Fail(2, "--watch renders; it does not go with --info");
  if (!options->info && options->outputDir.empty() && options->sheet.empty()) {
    return o.Fail(2, "no output given: use -o DIR or --sheet FILE.png (see --help)");
  }
  return -1;
}

}  // namespace

namespace ombrel {

int RunRender(const std::vector<std::string>& args, std::string* out, std::string* err) {
  return RunRender(args, out, err, RenderWatch{});
}

int RunRender(const std::vector<std::string>& args, std::string* out, std::string* err, const RenderWatch& watch) {
  Options options;
  const int parsed = ParseOptions(args, Output{out, err, nullptr}, &options);
  if (parsed >= 0) return parsed;

  if (!options.watch) {
    const Output o{out, err, nullptr};
    std::vector<uint8_t> file;
    std::vector<std::string> pictures;
    if (const int code = ReadInput(o, options.input, &file, &pictures)) return code;
    return options.info ? Describe(options, o, file) : Render(options, o, file);
  }

  const Output o{out, err, &watch};
  o.Print("ombrel-render: watching " + options.input + " (interrupt to stop)");
  WatchFiles(
      {options.input},
      [&]() {
        std::vector<std::string> watched{options.input};
        std::vector<uint8_t> file;
        if (ReadInput(o, options.input, &file, &watched) == 0 && Render(options, o, file) == 0) {
          o.Print("ombrel-render: rendered " + options.input);
        }
        return watched;
      },
      watch.stop);
  return 0;
}

}  // namespace ombrel
