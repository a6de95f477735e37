// The engine's speed in the browser: every operation at its most expensive parameters and the 50-record replay,
// timed as bench/operations_bench.cpp times them natively (256 x 256, one thread, textured layers, the layer
// restored between runs without being timed), for the web bench page (bench.html).
#include <emscripten/emscripten.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/workloads.h"
#include "engine/document.h"
#include "engine/executor.h"
#include "support/layer_fixtures.h"

namespace {

using namespace ombrel;

std::string text;
std::vector<uint8_t> document;

// The milliseconds of the first call of the last warm-up: before the engine had optimised the code.
double firstMs = 0;

// The median over runs samples of the milliseconds of one call of f, with reset called untimed before every call;
// with runs 0, calls of f that add up to a quarter of a second (at least 3, at most 40) and no timing: the browser
// first runs a function's code as compiled at once and swaps in optimised code after some calls (compiled beside
// the page; the bench page gives it a moment between the two). The first of those calls is kept in firstMs. The
// browser's clock counts in steps of 0.1 ms, so a sample of a short call times a batch of calls of some 20 ms with
// their resets, less the same number of resets alone, and divides by the batch.
template <typename Reset, typename F>
double MedianMs(int runs, Reset reset, F f) {
  double start = 0, total = 0;
  for (int i = 0; runs == 0 && i < 40 && (i < 3 || total < 250); ++i) {
    reset();
    start = emscripten_get_now();
    f();
    const double ms = emscripten_get_now() - start;
    if (i == 0) firstMs = ms;
    total += ms;
  }
  if (runs == 0) return 0;
  reset();
  start = emscripten_get_now();
  f();
  const double one = emscripten_get_now() - start;
  const int batch = one >= 20 ? 1 : std::min(2000, static_cast<int>(20 / std::max(one, 0.01)));
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    if (batch == 1) {
      reset();
      start = emscripten_get_now();
      f();
      times.push_back(emscripten_get_now() - start);
      continue;
    }
    start = emscripten_get_now();
    for (int k = 0; k < batch; ++k) {
      reset();
      f();
    }
    const double calls = emscripten_get_now() - start;
    start = emscripten_get_now();
    for (int k = 0; k < batch; ++k) reset();
    const double resets = emscripten_get_now() - start;
    times.push_back(std::max(0.0, calls - resets) / batch);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

extern "C" {

// Every operation's values at its most expensive parameters (the defaults where none cost more), as JSON:
// [{"id","name","values":[...],"expensive":bool}], values as the panels give them.
EMSCRIPTEN_KEEPALIVE const char* ombrel_bench_table() {
  text = "[";
  for (uint32_t id = 1; id <= kOperationCount; ++id) {
    const OperationDescriptor* op = FindOperation(id);
    // The table may leave the last parameters out (they keep their defaults), as EncodeParameters takes it.
    std::vector<int32_t> values = bench::kExpensive[id];
    const bool expensive = !values.empty();
    for (auto i = static_cast<int32_t>(values.size()); i < op->parameterCount; ++i) {
      values.push_back(op->parameters[i].defaultValue);
    }
    if (id > 1) text += ',';
    text += "{\"id\":" + std::to_string(id) + ",\"name\":\"";
    for (const char* c = op->name; *c; ++c) text += static_cast<unsigned char>(*c) == 0xF8 ? std::string("\u00b0") : std::string(1, *c);
    text += "\",\"expensive\":" + std::string(expensive ? "true" : "false") + ",\"values\":[";
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
    text += "]}";
  }
  text += "]";
  return text.c_str();
}

// Median milliseconds of operation id at its most expensive parameters over runs samples (0: the warm-up).
EMSCRIPTEN_KEEPALIVE double ombrel_bench_operation(uint32_t id, int runs) {
  OwnedLayers layers;
  for (uint32_t i = 0; i < kLayerCount; ++i) testing::FillTextured(layers[i], kLayerSize, kLayerSize, i + 1);
  std::vector<uint8_t> bytes = testing::EncodeParameters(id, bench::ExpensiveAt(id, kLayerSize));
  if (id == 52) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  }
  bytes.push_back(0);
  const std::vector<uint32_t> pristine(layers[0], layers[0] + kLayerPixels);
  RandomState random = 1;
  return MedianMs(
      runs, [&] { std::copy(pristine.begin(), pristine.end(), layers[0]); },
      [&] { InvokeOperation(id, 0, bytes.data(), layers.Set(), &random); });
}

// Median milliseconds of the 50-record document's replay from cleared layers (runs 0: the warm-up).
EMSCRIPTEN_KEEPALIVE double ombrel_bench_replay(int runs) {
  const std::vector<uint8_t> file = bench::FiftyRecordDocument();
  OwnedLayers layers;
  Document doc(layers.Set());
  if (!doc.LoadDocument(file.data(), file.size())) return -1;
  return MedianMs(runs, [] {}, [&] { doc.Recalculate(); });
}

// The milliseconds of the first call of the last warm-up, before the engine optimised the code.
EMSCRIPTEN_KEEPALIVE double ombrel_bench_first() { return firstMs; }

// The 50-record document's bytes, for the live preview's bench on the page's own worker.
EMSCRIPTEN_KEEPALIVE const uint8_t* ombrel_bench_document() {
  document = bench::FiftyRecordDocument();
  return document.data();
}
EMSCRIPTEN_KEEPALIVE uint32_t ombrel_bench_document_size() { return static_cast<uint32_t>(document.size()); }

}  // extern "C"
