// The engine of the web page, compiled to WebAssembly and run in the page's worker. It opens a document, or compiles
// a recipe text into one, replays it into six layers, and hands the page the layers, their views over the
// checkerboard and the record lines, or the one-line reason a document is refused, worded as the command-line tools
// word them. The page adds the document's name in front of a reason, as the tools put the path there.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document.h"
#include "engine/layers.h"
#include "image/checkerboard.h"
#include "recipe/describe.h"
#include "recipe/text.h"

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
  std::vector<uint8_t> input;
  std::vector<uint8_t> file;       // the document last opened, as a .vex file
  std::string message;             // the record lines, or the reason of the last refusal
  std::vector<uint8_t> layerRgba;  // six layers of R, G, B, A bytes
  std::vector<uint8_t> viewRgba;   // six views over the checkerboard, R, G, B and 255

  Session() : layerRgba(kLayerCount * kLayerBytes), viewRgba(kLayerCount * kLayerBytes) {
    document.SetCallbacks({.progress = [](float fraction, const char* text) { ReportProgress(fraction, text); }});
  }
};

Session& TheSession() {
  static Session session;
  return session;
}

// 0xAARRGGBB words to R, G, B, A bytes, the order of a canvas's image data and of a PNG's pixels; opaque sets the
// alpha byte to 255 (the views' alpha byte is 0).
void ToRgba(const uint32_t* words, uint8_t* out, bool opaque) {
  for (uint32_t i = 0; i < kLayerPixels; ++i, out += 4) {
    const uint32_t p = words[i];
    out[0] = static_cast<uint8_t>(p >> 16);
    out[1] = static_cast<uint8_t>(p >> 8);
    out[2] = static_cast<uint8_t>(p);
    out[3] = opaque ? 255 : static_cast<uint8_t>(p >> 24);
  }
}

bool Open(Session& s, std::vector<uint8_t> file) {
  RecipeError error;
  if (!s.document.LoadDocument(file.data(), file.size(), &error)) {
    s.message = DescribeRejection(file, error);
    return false;
  }
  s.file = std::move(file);
  s.message = DescribeRecords(s.document.GetRecipe());
  std::vector<uint32_t> view(kLayerPixels);
  for (uint32_t i = 0; i < kLayerCount; ++i) {
    ToRgba(s.layers[i], s.layerRgba.data() + i * kLayerBytes, false);
    CompositeOverCheckerboard(s.layers[i], kLayerSize, kLayerSize, view.data(), kLayerSize, false);
    ToRgba(view.data(), s.viewRgba.data() + i * kLayerBytes, true);
  }
  return true;
}

}  // namespace

extern "C" {

// A buffer of size bytes for the next document or recipe text; valid until the next call of any function here.
EMSCRIPTEN_KEEPALIVE uint8_t* ombrel_input(uint32_t size) {
  Session& s = TheSession();
  s.input.assign(size, 0);
  return s.input.data();
}

// Opens the document in the input buffer: 1 when it replayed, 0 when it was refused (ombrel_message says why).
EMSCRIPTEN_KEEPALIVE int ombrel_open_document() {
  Session& s = TheSession();
  return Open(s, std::move(s.input)) ? 1 : 0;
}

// Compiles the recipe text in the input buffer into a document and opens it: 0 with "line N: ..." when the text
// does not compile.
EMSCRIPTEN_KEEPALIVE int ombrel_open_recipe_text() {
  Session& s = TheSession();
  std::vector<uint8_t> records;
  const std::string_view text(reinterpret_cast<const char*>(s.input.data()), s.input.size());
  if (!CompileRecipeText(text, &records, &s.message)) return 0;
  return Open(s, DocumentBytes(records)) ? 1 : 0;
}

// After an opening, the record lines as ombrel-render --info prints them; after a refusal, the reason.
EMSCRIPTEN_KEEPALIVE const char* ombrel_message() { return TheSession().message.c_str(); }

// The document last opened, as the bytes of a .vex file.
EMSCRIPTEN_KEEPALIVE const uint8_t* ombrel_document() { return TheSession().file.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t ombrel_document_size() { return static_cast<uint32_t>(TheSession().file.size()); }

// Layer index (0 to 5) of the document last opened: 256 x 256 pixels of R, G, B, A bytes, rows top first.
EMSCRIPTEN_KEEPALIVE const uint8_t* ombrel_layer_rgba(uint32_t index) {
  return TheSession().layerRgba.data() + (index % kLayerCount) * kLayerBytes;
}

// The same layer as its view shows it, composited over the checkerboard: R, G, B bytes and an opaque alpha byte.
EMSCRIPTEN_KEEPALIVE const uint8_t* ombrel_view_rgba(uint32_t index) {
  return TheSession().viewRgba.data() + (index % kLayerCount) * kLayerBytes;
}

}  // extern "C"
