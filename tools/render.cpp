// ombrel-render: replays a document (or a recipe text) and writes its layers as picture files or as one contact
// sheet, or describes its records; with --watch it does so again after every change of its input.
#include "tools/render_cli.h"

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "engine/document.h"
#include "engine/executor.h"
#include "engine/registry.h"
#include "engine/sizes.h"
#include "image/export.h"
#include "image/formats.h"
#include "image/stream.h"
#include "image/normal_map.h"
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
    "Usage: ombrel-render INPUT -o DIR [--layer N] [--format png|jpg|tga|pcx|raw] [--size N] [--tile N]\n"
    "       ombrel-render INPUT --sheet FILE.png [--size N] [--tile N]\n"
    "       ombrel-render INPUT --info [--pictures DIR]\n"
    "       ombrel-render INPUT --watch -o DIR | --sheet FILE.png [...]\n"
    "       ombrel-render INPUT --variations K [--seed S] [--layer L] --sheet FILE.png [--size N] [--tile N]\n"
    "\n"
    "INPUT is a document (.vex) or a recipe text (the lines --info prints, see ombrel-recipe --help).\n"
    "Replays it and writes its layers into DIR as layer1 ... layer6 (or only layer N, 1 to 6).\n"
    "  --format    picture format of the written layers (default png); raw is width x height little-endian\n"
    "              32-bit 0xAARRGGBB words, rows top first\n"
    "  --size N    replays at N x N: 256 is the document (the default); 512, 1024, 2048 and 4096 replay it\n"
    "              with the look of its 256 x 256 render and detail at the new size (blurs, distortions and\n"
    "              other lengths scale with N); 64 is the filter preview's arithmetic. Works with every output,\n"
    "              --seed and --normal (whose slopes keep their strength at every size)\n"
    "  --tile N    repeats each written layer N x N times (1 to 8), in the sheet too, so that seams show\n"
    "  --sheet F   writes one picture of all six layers as the editor shows them (.png, .jpg, .tga or .pcx)\n"
    "  --seed N    starts the random numbers at N (0 to 4294967295) instead of 0: a sibling texture; 0 is the\n"
    "              document itself\n"
    "  --variations K\n"
    "              with --sheet: one picture of layer L (--layer, default 1) at the K seeds S to S + K - 1\n"
    "              (K from 1 to 64, S from --seed), captioned \" seed N\"\n"
    "  --normal L  with -o: also writes the normal map of layer L (1 to 6, or all) as DIR/normalL.png\n"
    "  --normal-channel r|g|b|a|luma\n"
    "              the height the normal map reads (default luma: (299 R + 587 G + 114 B) / 255000)\n"
    "  --normal-convention opengl|directx\n"
    "              +Y up (OpenGL, glTF; the default) or +Y down (DirectX: green inverted)\n"
    "  --normal-strength S\n"
    "              the slope factor, a decimal from 0 to 1000000 (default 2.0)\n"
    "  --info      prints the records, one per line, without rendering\n"
    "  --pictures  with --info: writes each Import record's picture into DIR as offsetN.png (N its offset) and\n"
    "              prints \"Picture = DIR/offsetN.png\" on its line, so the text compiles back to the same bytes\n"
    "  --watch     renders again whenever INPUT (or a picture it names) changes, until interrupted; a failed\n"
    "              render prints its error and leaves the last good files as they are\n"
    "A written picture holds at most 268435456 pixels (16384 x 16384), so the largest sizes take a smaller\n"
    "--tile or fewer variations. Every file is written whole or not at all. Exit codes: 0 done, 1 input/output\n"
    "failure, 2 not a valid document or recipe, or bad arguments.\n";

constexpr uint32_t kMaxTile = 8;
constexpr uint32_t kMaxVariations = 64;
// The most pixels one written picture (a tiled layer, a normal map or a sheet) may hold: 1 GiB of pixels in memory.
constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 28;
constexpr const char* kSizesText = "64, 256, 512, 1024, 2048 or 4096";

// A decimal number of digits alone (no sign, no blanks) from 0 to max.
bool ParseUnsigned(const std::string& text, uint32_t max, uint32_t* value) {
  uint64_t number = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  const auto [next, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || next != end || number > max) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

// The largest --normal-strength: far steeper than any relief needs (the slopes of a 4096 layer then reach 10^8), and
// small enough that the normal's squares stay finite.
constexpr double kMaxNormalStrength = 1000000;

// A decimal from 0 to kMaxNormalStrength ("2", "0.75", "1e1"); not NaN, not negative, nothing after the number.
bool ParseStrength(const std::string& text, double* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  double number = 0;
  const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || next != text.data() + text.size() || !std::isfinite(number) || number < 0 ||
      number > kMaxNormalStrength) {
    return false;
  }
  *value = number;
  return true;
}

struct Options {
  std::string input, outputDir, format = "png", sheet, picturesDir;
  int onlyLayer = 0;
  uint32_t size = kLayerSize;
  uint32_t tile = 1;
  bool info = false;
  bool watch = false;
  uint32_t seed = 0;
  bool seedGiven = false;
  uint32_t variations = 0;    // 0: no variations sheet
  uint32_t normalLayers = 0;  // bit i: write the normal map of layer i + 1
  NormalMapOptions normal;
  std::vector<std::string> given;  // the options on the command line, for those that go only with others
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
  // A line on standard error that is no failure.
  void Warn(const std::string& message) const {
    const std::string line = "ombrel-render: " + message + "\n";
    if (watch && watch->print) {
      watch->print(line, true);
    } else {
      *err += line;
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

// The files of one render, each encoded straight into a temporary file beside its path as soon as its picture is
// made (so that a large render holds one encoded picture at a time in no memory at all), and renamed over the
// paths only when every one of them was written: a render that fails halfway leaves the earlier files as they were.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles() { Discard(); }

  // Writes width x height pixels 0xAARRGGBB as a file of the type for path. False with "path: reason"; what names
  // the picture for an encoder's failure ("the contact sheet").
  bool Add(const std::string& path, const PictureFileType& type, const uint32_t* pixels, uint32_t width,
           uint32_t height, const std::string& what, std::string* error) {
    const std::string temporary = TemporaryPathBeside(path);
    errno = 0;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
      *error = path + ": " + std::strerror(errno);
      return false;
    }
    staged_.push_back({temporary, path});
    ImageFileDestStream stream(file);
    errno = 0;
    bool ok = EncodePictureFile(&stream, type, reinterpret_cast<const uint8_t*>(pixels), width, height, width * 4);
    int saved = errno;
    if (!stream.Close() && ok) {
      ok = false;
      saved = errno;
    }
    if (!ok) *error = path + ": " + (saved ? std::strerror(saved) : "cannot encode " + what);
    return ok;
  }

  // Renames the files over their paths. A path that is a folder is found before any file is renamed; should a
  // rename fail all the same, the files not yet renamed go. False with "path: reason".
  bool Commit(std::string* error) {
    for (const auto& [temporary, path] : staged_) {
      std::error_code ec;
      if (std::filesystem::is_directory(path, ec)) {
        *error = path + ": is a folder";
        return false;
      }
    }
    for (size_t i = 0; i < staged_.size(); ++i) {
      std::error_code ec;
      std::filesystem::rename(staged_[i].first, staged_[i].second, ec);
      if (ec) {
        *error = staged_[i].second + ": " + ec.message();
        staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(i));
        return false;
      }
    }
    staged_.clear();
    return true;
  }

 private:
  void Discard() {
    for (const auto& [temporary, path] : staged_) {
      std::error_code ec;
      std::filesystem::remove(temporary, ec);
    }
    staged_.clear();
  }

  std::vector<std::pair<std::string, std::string>> staged_;  // temporary file, path
};

// Makes the folders the options write into. Returns 0 or the exit code after printing.
int MakeOutputFolders(const Options& options, const Output& o) {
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
  return 0;
}

// Replays the document's records from cleared layers of the options' size with the random numbers starting at
// seed (0 replays the document as saved). Returns 0, or the exit code after printing why the document was refused.
// drewRandom tells whether any record drew a number: the generator's period is 2^32, so the state returns to its
// start only when nothing was drawn.
int Replay(const Options& options, const Output& o, const std::vector<uint8_t>& file, uint32_t seed,
           const LayerSet& layers, bool* drewRandom) {
  std::vector<uint8_t> records;
  RecipeError recipeError;
  if (!ReadDocumentRecords(file.data(), file.size(), &records, &recipeError)) {
    return o.Fail(2, options.input + ": " + DescribeRejection(file, recipeError));
  }
  Recipe recipe;
  recipe.Assign(records.data(), static_cast<uint32_t>(records.size()));
  RandomState random = seed;
  ReplayAtSize(recipe, layers, {}, &random, seed);  // the document's own arithmetic at 256 and 64
  *drewRandom = random != seed;
  return 0;
}

// The sheet of --variations: layer --layer (default 1) at each seed, captioned " seed N".
int VariationsSheet(const Options& options, const Output& o, const std::vector<uint8_t>& file,
                    std::vector<uint32_t>* sheet, SheetSize* sheetSize, bool* drewRandom) {
  const uint32_t size = options.size, side = size * options.tile;
  const uint32_t layer = options.onlyLayer ? static_cast<uint32_t>(options.onlyLayer - 1) : 0;
  OwnedLayers layers(size, size);
  std::vector<std::vector<uint32_t>> shown;
  std::vector<SheetView> views;
  *drewRandom = false;
  for (uint32_t k = 0; k < options.variations; ++k) {
    const uint32_t seed = options.seed + k;  // wraps past 4294967295, as the generator's state does
    bool drew = false;
    if (const int code = Replay(options, o, file, seed, layers.Set(), &drew)) return code;
    *drewRandom = *drewRandom || drew;
    shown.push_back(options.tile > 1 ? Tiled(layers[layer], size, options.tile)
                                     : std::vector<uint32_t>(layers[layer], layers[layer] + size * size));
  }
  for (uint32_t k = 0; k < options.variations; ++k) {
    views.push_back({shown[k].data(), " seed " + std::to_string(static_cast<uint32_t>(options.seed + k))});
  }
  const uint32_t columns = GridColumns(options.variations);
  *sheet = MakeSheetGrid(views, columns, side, side);
  *sheetSize = GridSheetSize(columns, (options.variations + columns - 1) / columns, side, side);
  return 0;
}

// Replays the document and writes what the options ask for, all the files or none of them: a document that fails to
// load, or a file that cannot be written, leaves the earlier output untouched.
int Render(const Options& options, const Output& o, const std::vector<uint8_t>& file) {
  const uint32_t size = options.size;
  StagedFiles files;
  std::string error;
  if (options.variations) {
    std::vector<uint32_t> sheet;
    SheetSize sheetSize;
    bool drewRandom = false;
    if (const int code = VariationsSheet(options, o, file, &sheet, &sheetSize, &drewRandom)) return code;
    if (!drewRandom) o.Warn(options.input + " draws no random numbers: every seed gives the same layers");
    if (const int code = MakeOutputFolders(options, o)) return code;
    if (!files.Add(options.sheet, *SheetType(options.sheet), sheet.data(), sheetSize.width, sheetSize.height,
                   "the variations sheet", &error) ||
        !files.Commit(&error)) {
      return o.Fail(1, error);
    }
    return 0;
  }

  OwnedLayers layers(size, size);
  bool drewRandom = false;
  if (const int code = Replay(options, o, file, options.seed, layers.Set(), &drewRandom)) return code;
  if (options.seedGiven && !drewRandom) {
    o.Warn(options.input + " draws no random numbers: every seed gives the same layers");
  }
  if (const int code = MakeOutputFolders(options, o)) return code;

  // Each layer is tiled only while it is written, so that large sizes hold one tiled picture at a time.
  const uint32_t side = size * options.tile;
  if (!options.outputDir.empty()) {
    const PictureFileType& type = *ExportFormatNamed(options.format);
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      if (options.onlyLayer && static_cast<int>(i) + 1 != options.onlyLayer) continue;
      const std::string path =
          (std::filesystem::path(options.outputDir) / ("layer" + std::to_string(i + 1) + "." + options.format))
              .string();
      const std::vector<uint32_t> tiled = options.tile > 1 ? Tiled(layers[i], size, options.tile)
                                                           : std::vector<uint32_t>();
      if (!files.Add(path, type, options.tile > 1 ? tiled.data() : layers[i], side, side,
                     "the " + options.format + " file", &error)) {
        return o.Fail(1, error);
      }
    }
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      if (!(options.normalLayers >> i & 1)) continue;
      const std::vector<uint32_t> normal = MakeNormalMap(layers[i], size, size, options.normal);
      const std::vector<uint32_t> shownNormal =
          options.tile > 1 ? Tiled(normal.data(), size, options.tile) : normal;
      const std::string path =
          (std::filesystem::path(options.outputDir) / ("normal" + std::to_string(i + 1) + ".png")).string();
      if (!files.Add(path, *FindPictureFileType("png"), shownNormal.data(), side, side, "the normal map", &error)) {
        return o.Fail(1, error);
      }
    }
  }
  if (!options.sheet.empty()) {
    std::vector<std::vector<uint32_t>> tiled;
    LayerSet shown = layers.Set();
    if (options.tile > 1) {
      for (uint32_t i = 0; i < kLayerCount; ++i) {
        tiled.push_back(Tiled(layers[i], size, options.tile));
        shown.layers[i] = tiled.back().data();
      }
      shown.width = shown.height = side;
    }
    const std::vector<uint32_t> sheet = MakeContactSheet(shown);
    const SheetSize sheetSize = ContactSheetSize(shown.width, shown.height);
    if (!files.Add(options.sheet, *SheetType(options.sheet), sheet.data(), sheetSize.width, sheetSize.height,
                   "the contact sheet", &error)) {
      return o.Fail(1, error);
    }
  }
  if (!files.Commit(&error)) return o.Fail(1, error);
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
    if (!arg.empty() && arg[0] == '-') options->given.push_back(arg == "--output" ? "-o" : arg);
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
      uint32_t n = 0;
      if (!missing && !(ParseUnsigned(v, kLargestScaledSize, &n) && (n == 64 || n == kLayerSize || IsScaledSize(n)))) {
        return o.Fail(2, std::string("--size takes ") + kSizesText + ", not \"" + v + "\"");
      }
      options->size = missing ? kLayerSize : n;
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
    } else if (arg == "--seed") {
      const std::string v = value();
      if (!missing && !ParseUnsigned(v, 4294967295u, &options->seed)) {
        return o.Fail(2, "--seed takes a number from 0 to 4294967295, not \"" + v + "\"");
      }
      options->seedGiven = true;
    } else if (arg == "--variations") {
      const std::string v = value();
      if (!missing && (!ParseUnsigned(v, kMaxVariations, &options->variations) || options->variations == 0)) {
        return o.Fail(2, "--variations takes a number from 1 to 64, not \"" + v + "\"");
      }
    } else if (arg == "--normal") {
      const std::string v = value();
      uint32_t layer = 0;
      if (v == "all") {
        options->normalLayers = (1u << kLayerCount) - 1;
      } else if (!missing && (!ParseUnsigned(v, kLayerCount, &layer) || layer == 0)) {
        return o.Fail(2, "--normal takes a layer from 1 to 6 or all, not \"" + v + "\"");
      } else if (layer) {
        options->normalLayers |= 1u << (layer - 1);
      }
    } else if (arg == "--normal-channel") {
      const std::string v = value();
      const auto source = HeightSourceByName(v);
      if (!missing && !source) return o.Fail(2, "--normal-channel takes r, g, b, a or luma, not \"" + v + "\"");
      if (source) options->normal.height = *source;
    } else if (arg == "--normal-convention") {
      const std::string v = value();
      const auto convention = NormalConventionByName(v);
      if (!missing && !convention) {
        return o.Fail(2, "--normal-convention takes opengl or directx, not \"" + v + "\"");
      }
      if (convention) options->normal.convention = *convention;
    } else if (arg == "--normal-strength") {
      const std::string v = value();
      if (!missing && !ParseStrength(v, &options->normal.strength)) {
        return o.Fail(2, "--normal-strength takes a decimal number from 0 to 1000000, not \"" + v + "\"");
      }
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
  auto given = [&](const char* option) {
    return std::find(options->given.begin(), options->given.end(), option) != options->given.end();
  };
  if (!options->picturesDir.empty() && !options->info) return o.Fail(2, "--pictures goes with --info");
  if (options->info) {
    // --info prints the records and renders nothing: an option of the render would be silently left out.
    for (const char* option : {"--watch", "--variations", "-o", "--sheet", "--layer", "--format", "--size", "--tile",
                               "--seed", "--normal", "--normal-channel", "--normal-convention", "--normal-strength"}) {
      if (given(option)) return o.Fail(2, "--info prints the records and renders nothing: " + std::string(option) +
                                              " does not go with it");
    }
  }
  if (options->variations && options->sheet.empty()) return o.Fail(2, "--variations writes a --sheet FILE");
  if (options->variations && !options->outputDir.empty()) {
    return o.Fail(2, "--variations writes only a sheet; it does not go with -o");
  }
  if (options->normalLayers && options->outputDir.empty()) return o.Fail(2, "--normal writes into the -o DIR");
  for (const char* option : {"--normal-channel", "--normal-convention", "--normal-strength"}) {
    if (given(option) && !options->normalLayers) return o.Fail(2, std::string(option) + " goes with --normal");
  }
  if (given("--format") && options->outputDir.empty()) {
    return o.Fail(2, "--format is the format of the -o layers; a sheet's is its file name's extension");
  }
  if (options->onlyLayer && options->outputDir.empty() && !options->variations) {
    return o.Fail(2, "--layer chooses the layer of -o or of --variations; a contact sheet shows all six");
  }
  if (!options->info && options->outputDir.empty() && options->sheet.empty()) {
    return o.Fail(2, "no output given: use -o DIR or --sheet FILE.png (see --help)");
  }
  if (!options->info) {
    // Each picture the options ask for within the most one file may hold, named by the option that writes it.
    const uint32_t side = options->size * options->tile;
    const std::string made = "--size " + std::to_string(options->size) + " with --tile " +
                             std::to_string(options->tile) +
                             (options->variations ? " and --variations " + std::to_string(options->variations) : "");
    auto check = [&](const char* output, SheetSize picture) {
      if (uint64_t{picture.width} * picture.height <= kMaxPicturePixels) return true;
      o.Fail(2, std::string(output) + ": " + made + " makes a picture of " + std::to_string(picture.width) + " x " +
                    std::to_string(picture.height) + " pixels, more than the 268435456 one file may hold");
      return false;
    };
    if (!options->outputDir.empty() && !check("-o", {side, side})) return 2;
    if (options->variations) {
      const uint32_t columns = GridColumns(options->variations);
      if (!check("--sheet", GridSheetSize(columns, (options->variations + columns - 1) / columns, side, side))) {
        return 2;
      }
    } else if (!options->sheet.empty() && !check("--sheet", ContactSheetSize(side, side))) {
      return 2;
    }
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
    try {
      return options.info ? Describe(options, o, file) : Render(options, o, file);
    } catch (const std::bad_alloc&) {
      return o.Fail(1, options.input + ": not enough memory" +
                           (options.size > kLayerSize || options.tile > 1 || options.variations
                                ? " (a smaller --size, --tile or --variations needs less)"
                                : ""));
    }
  }

  const Output o{out, err, &watch};
  o.Print("ombrel-render: watching " + options.input + " (interrupt to stop)");
  WatchFiles(
      {options.input},
      [&]() {
        std::vector<std::string> watched{options.input};
        std::vector<uint8_t> file;
        try {
          if (ReadInput(o, options.input, &file, &watched) == 0 && Render(options, o, file) == 0) {
            o.Print("ombrel-render: rendered " + options.input);
          }
        } catch (const std::bad_alloc&) {
          o.Fail(1, options.input + ": not enough memory");
        }
        return watched;
      },
      watch.stop);
  return 0;
}

}  // namespace ombrel
