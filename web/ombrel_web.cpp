// The engine of the web editor, compiled to WebAssembly and run in the page's worker. It holds the document the page
// shows (its six layers and applied records), opens documents and recipe texts, appends records, previews a record
// on copies of the layers without keeping it, and describes the operations and menus for the page's panels from the
// engine's registry and the recipe module. Every answer is one JSON text (ombrel_answer) plus pixel buffers; a
// refusal's reason is worded as the command-line tools word it, and the page adds the document's name in front.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document.h"
#include "engine/executor.h"
#include "engine/layers.h"
#include "engine/registry.h"
#include "engine/sizes.h"
#include "image/checkerboard.h"
#include "image/codecs/decoder.h"
#include "image/image.h"
#include "image/normal_map.h"
#include "image/stream.h"
#include "recipe/describe.h"
#include "recipe/menus.h"
#include "recipe/text.h"
#include "recipe/values.h"
#include "tools/contact_sheet.h"

namespace {

using namespace ombrel;

// Progress of a replay for the page: the fraction done and the executor's text (" Filter: <name>", empty at the
// end). Module.onProgress is the worker's handler.
EM_JS(void, ReportProgress, (float fraction, const char* text), {
  if (Module.onProgress) Module.onProgress(fraction, text ? UTF8ToString(text) : "");
});

struct Session {
  OwnedLayers layers;
  Document document{layers.Set()};
  OwnedLayers preview;             // the layers a preview changes, copied from the document's
  std::vector<uint8_t> input;      // a document, recipe text or record from the page
  std::vector<int32_t> values;     // parameter values from the page
  std::string pictureName;         // the name of the next picture to import
  std::vector<uint8_t> output;     // the document's bytes, or the record last built
  std::string answer;              // JSON: the outcome of the last call
  std::vector<uint8_t> layerRgba;  // six layers of R, G, B, A bytes
  std::vector<uint8_t> viewRgba;   // six views over the checkerboard, R, G, B and 255
  std::unique_ptr<OwnedLayers> sized;  // the layers of a download at a size other than the document's
  std::vector<uint32_t> picture;       // a normal map or a variations sheet
  const uint8_t* pictureRgba = nullptr;  // the last download or sheet: R, G, B, A bytes, rows top first

  Session() : layerRgba(kLayerCount * kLayerBytes), viewRgba(kLayerCount * kLayerBytes) {
    document.SetCallbacks({.progress = [](float fraction, const char* text) { ReportProgress(fraction, text); }});
  }
};

Session& TheSession() {
  static Session session;
  return session;
}

// --- JSON ----------------------------------------------------------------------------------------------------------

void Quote(std::string* out, std::string_view text) {
  *out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += c;
    } else if (c == '\n') {
      *out += "\\n";
    } else if (u < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      *out += "\\u00";
      *out += kHex[u >> 4];
      *out += kHex[u & 15];
    } else {
      *out += c;
    }
  }
  *out += '"';
}

// --- pixels --------------------------------------------------------------------------------------------------------

// 0xAARRGGBB words to R, G, B, A bytes, the order of a canvas's image data and of a PNG's pixels; opaque sets the
// alpha byte to 255 (the views' alpha byte is 0). out may be the words' own memory: each word is read before its
// four bytes are written.
void ToRgba(const uint32_t* words, uint8_t* out, bool opaque, size_t count = kLayerPixels) {
  for (size_t i = 0; i < count; ++i, out += 4) {
    const uint32_t p = words[i];
    out[0] = static_cast<uint8_t>(p >> 16);
    out[1] = static_cast<uint8_t>(p >> 8);
    out[2] = static_cast<uint8_t>(p);
    out[3] = opaque ? 255 : static_cast<uint8_t>(p >> 24);
  }
}

// The layers of mask from set into the page's buffers: the layer itself and its view over the checkerboard.
void Draw(Session& s, const OwnedLayers& set, uint32_t mask) {
  std::vector<uint32_t> view(kLayerPixels);
  for (uint32_t i = 0; i < kLayerCount; ++i) {
    if (!(mask & (1u << i))) continue;
    ToRgba(set[i], s.layerRgba.data() + i * kLayerBytes, false);
    CompositeOverCheckerboard(set[i], kLayerSize, kLayerSize, view.data(), kLayerSize, false);
    ToRgba(view.data(), s.viewRgba.data() + i * kLayerBytes, true);
  }
}

// --- answers -------------------------------------------------------------------------------------------------------

// The document after a change: the changed layers' mask, its record lines as ombrel-render --info prints them, the
// end offset of every applied record (counted in the records, without the file header) and its bytes in output.
void AnswerDocument(Session& s, uint32_t mask) {
  const Recipe& recipe = s.document.GetRecipe();
  Draw(s, s.layers, mask);
  s.output = s.document.SerializeDocument();
  s.answer = "{\"ok\":true,\"mask\":" + std::to_string(mask) + ",\"ends\":[";
  for (uint32_t at = 0; at < recipe.AppliedLength();) {
    at += recipe.RecordLength(at);
    if (s.answer.back() != '[') s.answer += ',';
    s.answer += std::to_string(at);
  }
  s.answer += "],\"lines\":";
  Quote(&s.answer, DescribeRecords(recipe));
  s.answer += '}';
}

void AnswerRefusal(Session& s, std::string_view reason) {
  s.answer = "{\"ok\":false,\"reason\":";
  Quote(&s.answer, reason);
  s.answer += '}';
}

bool Open(Session& s, const std::vector<uint8_t>& file) {
  RecipeError error;
  if (!s.document.LoadDocument(file.data(), file.size(), &error)) {
    AnswerRefusal(s, DescribeRejection(file, error));
    return false;
  }
  AnswerDocument(s, (1u << kLayerCount) - 1);
  return true;
}

// The record in the input buffer, checked (and its values clamped) as a document's records are; null with the
// refusal answered when it is not one whole record.
const uint8_t* InputRecord(Session& s) {
  RecipeError error;
  const auto size = static_cast<uint32_t>(s.input.size());
  if (size < 2 || !ValidateRecipe(s.input.data(), size, kLayerCount, &error) ||
      2 + ParametersWidth(s.input[0]) != size) {
    AnswerRefusal(s, error.kind == RecipeError::Kind::None ? "not one record" : error.Describe());
    return nullptr;
  }
  return s.input.data();
}

// --- the operations and menus --------------------------------------------------------------------------------------

void AppendOperationJson(std::string* out, uint32_t id) {
  const OperationDescriptor* op = FindOperation(id);
  *out += "{\"id\":" + std::to_string(id) + ",\"name\":";
  Quote(out, OperationNameText(op->name));
  *out += ",\"parameters\":[";
  const std::vector<int32_t> defaults = DefaultValues(op);
  for (int32_t i = 0; i < op->parameterCount; ++i) {
    const ParameterDescriptor& p = op->parameters[i];
    if (i) *out += ',';
    *out += "{\"type\":" + std::to_string(static_cast<int>(p.type)) + ",\"label\":";
    Quote(out, ParameterLabel(op, i));
    *out += ",\"min\":" + std::to_string(p.min) + ",\"max\":" + std::to_string(p.max) +
            ",\"default\":" + std::to_string(defaults[i]) + ",\"choices\":[";
    const SelectionChoices choices = ChoicesOf(p.type);
    for (uint32_t c = 0; c < choices.count; ++c) {
      if (c) *out += ',';
      Quote(out, choices.labels[c]);
    }
    *out += "]}";
  }
  *out += "]}";
}

void AppendItemJson(std::string* out, const MenuItemData& item) {
  static const char* const kCommands[] = {"separator", "operation", "undo", "redo", "copy", "recalculate"};
  *out += "{\"command\":\"";
  *out += kCommands[static_cast<int>(item.command)];
  *out += '"';
  if (item.caption) {
    *out += ",\"caption\":";
    Quote(out, item.caption);
  }
  if (item.ctrlKey) {
    *out += ",\"ctrlKey\":\"";
    *out += item.ctrlKey;
    *out += '"';
  }
  if (item.command == MenuCommand::Operation) *out += ",\"operation\":" + std::to_string(item.operation);
  *out += '}';
}


// --- downloads and sheets ------------------------------------------------------------------------------------------

// The records of the document in the input buffer, into recipe; false with the refusal answered.
bool InputRecipe(Session& s, std::vector<uint8_t>* records, Recipe* recipe) {
  RecipeError error;
  if (!ReadDocumentRecords(s.input.data(), s.input.size(), records, &error)) {
    AnswerRefusal(s, DescribeRejection(s.input, error));
    return false;
  }
  recipe->Assign(records->data(), static_cast<uint32_t>(records->size()));
  return true;
}

// Makes sure the memory can hold layers more layers of size x size: the memory grows once, up front, so that a
// browser tab that cannot give that much gets a refusal instead of a replay stopped halfway.
bool Room(Session& s, uint32_t size, uint32_t layers) {
  s.sized.reset();
  std::vector<uint32_t>().swap(s.picture);
  s.pictureRgba = nullptr;
  const uint64_t bytes = uint64_t{size} * size * 4 * layers;
  void* room = bytes < (uint64_t{1} << 31) ? std::malloc(static_cast<size_t>(bytes)) : nullptr;
  if (!room) {
    AnswerRefusal(s, "this browser tab has not enough memory for it: " + std::to_string(bytes >> 20) +
                         " MiB are needed; try a smaller size, or close other tabs and try again");
    return false;
  }
  std::free(room);
  return true;
}

void AnswerPicture(Session& s, uint32_t width, uint32_t height, bool drewRandom) {
  s.answer = "{\"ok\":true,\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
             ",\"drewRandom\":" + (drewRandom ? "true" : "false") + "}";
}

}  // namespace

extern "C" {

// A buffer of size bytes for the next document, recipe text or record; valid until the next call here.
EMSCRIPTEN_KEEPALIVE uint8_t* ombrel_input(uint32_t size) {
  Session& s = TheSession();
  s.input.assign(size, 0);
  return s.input.data();
}

// Room for count parameter values (int32), read by ombrel_build_record.
EMSCRIPTEN_KEEPALIVE int32_t* ombrel_values(uint32_t count) {
  Session& s = TheSession();
  s.values.assign(count, 0);
  return s.values.data();
}

// Opens the document in the input buffer; a refused one changes nothing. Answers as every call that changes the
// document: {"ok":true,"mask","ends","lines"} with the document's bytes in ombrel_output, or {"ok":false,"reason"}.
EMSCRIPTEN_KEEPALIVE int ombrel_open_document() {
  Session& s = TheSession();
  return Open(s, s.input) ? 1 : 0;
}

// Compiles the recipe text in the input buffer into a document and opens it: "line N: ..." when it does not compile.
EMSCRIPTEN_KEEPALIVE int ombrel_open_recipe_text() {
  Session& s = TheSession();
  std::vector<uint8_t> records;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(s.input.data()), s.input.size());
  if (!CompileRecipeText(text, &records, &error)) {
    AnswerRefusal(s, error);
    return 0;
  }
  return Open(s, DocumentBytes(records)) ? 1 : 0;
}

// The input buffer's text is the file name of the picture ombrel_import_picture takes next (its extension tells a
// Targa file, which has no signature).
EMSCRIPTEN_KEEPALIVE void ombrel_picture_name() {
  Session& s = TheSession();
  s.pictureName.assign(s.input.begin(), s.input.end());
}

// The Import record of the picture file in the input buffer on layer, as the desktop editor's Import Layer makes
// it: decoded by the program's own decoders to 32-bit ARGB and scaled smoothly to 256 x 256. Into ombrel_output and
// the input buffer (ready for ombrel_append); 0 with a refusal when the file is no picture this program reads.
EMSCRIPTEN_KEEPALIVE int ombrel_import_picture(uint32_t layer) {
  Session& s = TheSession();
  const uint32_t id = ImportMenuItem().operation;
  ImageMemorySourceStream stream(s.input.data(), s.input.size());
  GenericImageDecoder decoder(&stream, s.pictureName.c_str());
  std::unique_ptr<Image> image;
  if (decoder.ReadHeader() && decoder.Width() && decoder.Height()) {
    const uint64_t bytes = ImageBufferBytes(decoder.Width(), decoder.Height(), 4);
    if (bytes != 0) {
      std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
      if (decoder.Decode(pixels.data(), ImageFormat::Argb32, decoder.Width() * 4, nullptr)) {
        image = std::make_unique<Image>(std::move(pixels), decoder.Width(), decoder.Height(), decoder.Width() * 4,
                                        ImageFormat::Argb32, std::vector<uint8_t>());
      }
    }
  }
  if (!image || !image->ScaleInPlace(kLayerSize, kLayerSize, true) || layer >= kLayerCount) {
    AnswerRefusal(s, "not a picture this program reads (PNG, JPEG, GIF, BMP, TGA or PCX), or a damaged one");
    return 0;
  }
  s.output.clear();
  const int32_t values[] = {0};
  AppendRecord(&s.output, id, layer, values, image->Pixels());
  s.input = s.output;
  s.answer = "{\"ok\":true}";
  return 1;
}

// The record of operation id on layer (0 to 5) with the values given through ombrel_values (one per parameter, each
// in its range), into ombrel_output. A picture parameter takes the input buffer's 0x40000 bytes. 0 when the id or
// the values are not those of an operation.
EMSCRIPTEN_KEEPALIVE int ombrel_build_record(uint32_t id, uint32_t layer) {
  Session& s = TheSession();
  const OperationDescriptor* op = FindOperation(id);
  bool fits = op && layer < kLayerCount && s.values.size() == static_cast<size_t>(op->parameterCount);
  const uint8_t* picture = nullptr;
  for (int32_t i = 0; fits && i < op->parameterCount; ++i) {
    const ParameterDescriptor& p = op->parameters[i];
    if (p.type == ParameterType::EmbeddedImage) {
      fits = s.input.size() == kLayerBytes;
      picture = s.input.data();
    } else if (IsSelection(p.type)) {
      fits = s.values[i] >= 0 && static_cast<uint32_t>(s.values[i]) < ChoicesOf(p.type).count;
    } else if (p.type == ParameterType::Integer) {
      fits = s.values[i] >= p.min && s.values[i] <= p.max;
    }
  }
  if (!fits) {
    AnswerRefusal(s, "not the values of an operation");
    return 0;
  }
  s.output.clear();
  AppendRecord(&s.output, id, layer, s.values, picture);
  s.answer = "{\"ok\":true}";
  return 1;
}

// Appends the record in the input buffer to the document and applies it (dropping the redo tail, which the page
// keeps); answers with the document.
EMSCRIPTEN_KEEPALIVE int ombrel_append() {
  Session& s = TheSession();
  const uint8_t* record = InputRecord(s);
  if (!record) return 0;
  s.document.SetCurrentLayer(record[1]);
  AnswerDocument(s, s.document.AppendOperation(record[0], record + 2));
  return 1;
}

// Applies the record in the input buffer to copies of the document's layers and random state, keeping nothing:
// {"ok":true,"mask"} with the changed layers' pixels and views in the buffers.
EMSCRIPTEN_KEEPALIVE int ombrel_preview() {
  Session& s = TheSession();
  const uint8_t* record = InputRecord(s);
  if (!record) return 0;
  for (uint32_t i = 0; i < kLayerCount; ++i) std::memcpy(s.preview[i], s.layers[i], kLayerBytes);
  RandomState random = s.document.Random();
  // InvokeOperation gives the index of the layer it changed.
  const uint32_t mask = 1u << InvokeOperation(record[0], record[1], record + 2, s.preview.Set(), &random);
  Draw(s, s.preview, mask);
  s.answer = "{\"ok\":true,\"mask\":" + std::to_string(mask) + "}";
  return 1;
}

// Puts the document's own layers of mask back into the buffers (after a preview the page cancelled).
EMSCRIPTEN_KEEPALIVE void ombrel_restore(uint32_t mask) {
  Session& s = TheSession();
  Draw(s, s.layers, mask);
}

// The menus and every operation with its parameters for the page's panels:
// {"menus":[{"title","items":[{"command","caption","operation","ctrlKey"}]}],"import":item,
//  "operations":{"id":{"id","name","parameters":[{"type","label","min","max","default","choices"}]}}}
EMSCRIPTEN_KEEPALIVE const char* ombrel_catalog() {
  Session& s = TheSession();
  std::string& out = s.answer;
  out = "{\"menus\":[";
  for (const MenuData& menu : OperationMenus()) {
    if (out.back() != '[') out += ',';
    out += "{\"title\":";
    Quote(&out, menu.title);
    out += ",\"items\":[";
    for (const MenuItemData& item : menu.items) {
      if (out.back() != '[') out += ',';
      AppendItemJson(&out, item);
    }
    out += "]}";
  }
  out += "],\"import\":";
  AppendItemJson(&out, ImportMenuItem());
  out += ",\"operations\":{";
  for (uint32_t id = 1; id < 256; ++id) {
    if (!FindOperation(id)) continue;
    if (out.back() != '{') out += ',';
    out += "\"" + std::to_string(id) + "\":";
    AppendOperationJson(&out, id);
  }
  out += "}}";
  return out.c_str();
}

// The JSON answer of the last call.
EMSCRIPTEN_KEEPALIVE const char* ombrel_answer() { return TheSession().answer.c_str(); }

// The document's bytes (a .vex file) after a change, or the record ombrel_build_record built.
EMSCRIPTEN_KEEPALIVE const uint8_t* ombrel_output() { return TheSession().output.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t ombrel_output_size() { return static_cast<uint32_t>(TheSession().output.size()); }

// Layer index (0 to 5) as the last answer left it: 256 x 256 pixels of R, G, B, A bytes, rows top first.
EMSCRIPTEN_KEEPALIVE const uint8_t* ombrel_layer_rgba(uint32_t index) {
  return TheSession().layerRgba.data() + (index % kLayerCount) * kLayerBytes;
}

// The same layer as its view shows it, composited over the checkerboard: R, G, B bytes and an opaque alpha byte.
EMSCRIPTEN_KEEPALIVE const uint8_t* ombrel_view_rgba(uint32_t index) {
  return TheSession().viewRgba.data() + (index % kLayerCount) * kLayerBytes;
}

// The random state the document's replays start from (0: the document as saved; another seed gives a sibling
// texture, as ombrel-render --seed N does). Takes effect with the next document opened.
EMSCRIPTEN_KEEPALIVE void ombrel_set_seed(uint32_t seed) { TheSession().document.SetSeed(seed); }

// One layer of the document in the input buffer, replayed from the seed at size x size (256, the document's own
// pixels, or a scaled size: 512 to 4096, as ombrel-render --size replays it): its colours (kind 0) or its normal
// map from the luma at strength 2 in the OpenGL (1) or DirectX (2) convention, as the editor's Export Layer writes
// it. The pixels are at ombrel_picture: {"ok":true,"width","height","drewRandom"}, or a refusal (a damaged
// document, not enough memory).
EMSCRIPTEN_KEEPALIVE int ombrel_export(uint32_t seed, uint32_t size, uint32_t layer, uint32_t kind) {
  Session& s = TheSession();
  std::vector<uint8_t> records;
  Recipe recipe;
  if (!InputRecipe(s, &records, &recipe)) return 0;
  if ((size != kLayerSize && !IsScaledSize(size)) || layer >= kLayerCount || kind > 2) {
    AnswerRefusal(s, "a size of 256, 512, 1024, 2048 or 4096, a layer from 1 to 6 and a kind from 0 to 2");
    return 0;
  }
  // Six layers, two of scratch while an operation runs and a normal map.
  if (!Room(s, size, kLayerCount + 3)) return 0;
  s.sized = std::make_unique<OwnedLayers>(size, size);
  const LayerSet& layers = s.sized->Set();
  ClearLayers(layers);
  RandomState random = seed;
  ExecuteRecipeAtSize(recipe, 0, layers, &random,
                      [](float fraction, const char* text) { ReportProgress(fraction, text); });
  const size_t pixels = size_t{size} * size;
  if (kind == 0) {
    ToRgba(layers[layer], reinterpret_cast<uint8_t*>(layers[layer]), false, pixels);
    s.pictureRgba = reinterpret_cast<const uint8_t*>(layers[layer]);
  } else {
    NormalMapOptions options;
    options.convention = kind == 1 ? NormalConvention::OpenGL : NormalConvention::DirectX;
    s.picture = MakeNormalMap(layers[layer], size, size, options);
    s.sized.reset();
    ToRgba(s.picture.data(), reinterpret_cast<uint8_t*>(s.picture.data()), false, pixels);
    s.pictureRgba = reinterpret_cast<const uint8_t*>(s.picture.data());
  }
  AnswerPicture(s, size, size, random != seed);
  return 1;
}

// The variations sheet of the document in the input buffer, as ombrel-render --variations makes it: layer (0 to 5)
// replayed at each of the count seeds first to first + count - 1 (count 1 to 64), in a grid of ceil(sqrt(count))
// columns, each view framed and composited as the contact sheet shows a layer and captioned " seed N". The
// pixels are at ombrel_picture; drewRandom is false when the document draws no random numbers (every seed gives
// the same layer).
EMSCRIPTEN_KEEPALIVE int ombrel_variations(uint32_t first, uint32_t count, uint32_t layer) {
  Session& s = TheSession();
  std::vector<uint8_t> records;
  Recipe recipe;
  if (!InputRecipe(s, &records, &recipe)) return 0;
  if (count < 1 || count > 64 || layer >= kLayerCount) {
    AnswerRefusal(s, "from 1 to 64 variations of a layer from 1 to 6");
    return 0;
  }
  if (!Room(s, kLayerSize, kLayerCount + count + 12)) return 0;
  OwnedLayers layers;
  std::vector<std::vector<uint32_t>> shown;
  bool drewRandom = false;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t seed = first + k;  // wraps past 4294967295, as the generator's state does
    RandomState random = seed;
    ClearLayers(layers.Set());
    ExecuteRecipe(recipe, 0, layers.Set(), &random, [k, count](float fraction, const char* text) {
      ReportProgress((static_cast<float>(k) + fraction) / static_cast<float>(count), text);
    });
    drewRandom = drewRandom || random != seed;
    shown.emplace_back(layers[layer], layers[layer] + kLayerPixels);
  }
  std::vector<SheetView> views;
  for (uint32_t k = 0; k < count; ++k) {
    views.push_back({shown[k].data(), " seed " + std::to_string(static_cast<uint32_t>(first + k))});
  }
  const uint32_t columns = GridColumns(count);
  const SheetSize size = GridSheetSize(columns, (count + columns - 1) / columns, kLayerSize, kLayerSize);
  s.picture = MakeSheetGrid(views, columns, kLayerSize, kLayerSize);
  ToRgba(s.picture.data(), reinterpret_cast<uint8_t*>(s.picture.data()), true, s.picture.size());
  s.pictureRgba = reinterpret_cast<const uint8_t*>(s.picture.data());
  AnswerPicture(s, size.width, size.height, drewRandom);
  return 1;
}

// The pixels of the last ombrel_export or ombrel_variations: width x height R, G, B, A bytes, rows top first.
EMSCRIPTEN_KEEPALIVE const uint8_t* ombrel_picture() { return TheSession().pictureRgba; }

}  // extern "C"
