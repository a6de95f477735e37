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

// The median of runs timings of f, each of at least one call; reset runs untimed before every call.
template <typename Reset, typename F>
double MedianMs(int runs, Reset reset, F f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    reset();
    const double start = emscripten_get_now();
    f();
    times.push_back(emscripten_get_now() - start);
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

// Median milliseconds of operation id at its most expensive parameters over runs calls.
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

// Median milliseconds of the 50-record document's replay from cleared layers.
EMSCRIPTEN_KEEPALIVE double ombrel_bench_replay(int runs) {
  const std::vector<uint8_t> file = bench::FiftyRecordDocument();
  OwnedLayers layers;
  Document doc(layers.Set());
  if (!doc.LoadDocument(file.data(), file.size())) return -1;
  return MedianMs(runs, [] {}, [&] { doc.Recalculate(); });
}

// The 50-record document's bytes, for the live preview's bench on the page's own worker.
EMSCRIPTEN_KEEPALIVE const uint8_t* ombrel_bench_document() {
  document = bench::FiftyRecordDocument();
  return document.data();
}
EMSCRIPTEN_KEEPALIVE uint32_t ombrel_bench_document_size() { return static_cast<uint32_t>(document.size()); }

}  // extern "C"
