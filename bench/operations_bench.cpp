// Every operation with its default and with its most expensive parameters, at 256 x 256 (the document) and 64 x 64
// (the filter dialog's small preview), on one thread and on the shared pool, and the replay of a 50-record document.
//
// Names: Op<id>_<name>/<default|expensive>/<256|64>/<st|mt> and Replay/<256|64>/<st|mt>, where st runs on the
// calling thread alone (SetWorkerThreads(1)) and mt on one thread per hardware thread (SetWorkerThreads(0)). Times
// are of the operation alone: restoring the layer between runs is not timed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/registry.h"
#include "engine/thread_pool.h"
#include "support/layer_fixtures.h"
#include "bench/workloads.h"

namespace ombrel {
namespace {

using bench::ExpensiveAt;
using bench::FiftyRecordDocument;
using bench::kExpensive;

void RunOperation(benchmark::State& state, uint32_t id, const std::vector<int32_t>& values, uint32_t size,
                  bool multiThreaded) {
  SetWorkerThreads(multiThreaded ? 0 : 1);
  OwnedLayers layers(size, size);
  for (uint32_t i = 0; i < kLayerCount; ++i) testing::FillTextured(layers[i], size, size, i + 1);
  std::vector<uint8_t> bytes = testing::EncodeParameters(id, values);
  if (id == 52) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  }
  bytes.push_back(0);
  const size_t pixels = static_cast<size_t>(size) * size;
  const std::vector<uint32_t> pristine(layers[0], layers[0] + pixels);
  RandomState random = 1;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(pristine.begin(), pristine.end(), layers[0]);
    state.ResumeTiming();
    InvokeOperation(id, 0, bytes.data(), layers.Set(), &random);
    benchmark::DoNotOptimize(layers[0][0]);
  }
  SetWorkerThreads(0);
}

void RunReplay(benchmark::State& state, uint32_t size, bool multiThreaded) {
  SetWorkerThreads(multiThreaded ? 0 : 1);
  const std::vector<uint8_t> file = FiftyRecordDocument();
  OwnedLayers layers(size, size);
  Document document(layers.Set());
  if (!document.LoadDocument(file.data(), file.size())) {
    state.SkipWithError("document rejected");
    return;
  }
  for (auto _ : state) document.Recalculate();
  SetWorkerThreads(0);
}

void RegisterAll() {
  struct Variant {
    uint32_t size;
    bool multiThreaded;
    const char* name;
  };
  const Variant variants[] = {{256, false, "256/st"}, {256, true, "256/mt"}, {64, false, "64/st"}, {64, true, "64/mt"}};
  for (const Variant& v : variants) {
    benchmark::RegisterBenchmark((std::string("Replay/") + v.name).c_str(),
                                 [v](benchmark::State& s) { RunReplay(s, v.size, v.multiThreaded); })
        ->Unit(benchmark::kMillisecond);
  }
  for (uint32_t id = 1; id <= kOperationCount; ++id) {
    const std::string name = std::string(FindOperation(id)->name);
    std::string clean;
    for (char c : name) clean += (static_cast<unsigned char>(c) == 0xF8) ? 'd' : (c == ' ' || c == '/' ? '_' : c);
    const std::string prefix = "Op" + std::to_string(id) + "_" + clean;
    for (const char* kind : {"default", "expensive"}) {
      const bool expensive = kind[0] == 'e';
      if (expensive && kExpensive[id].empty()) continue;
      for (const Variant& v : variants) {
        benchmark::RegisterBenchmark((prefix + "/" + kind + "/" + v.name).c_str(),
                                     [id, expensive, v](benchmark::State& s) {
                                       RunOperation(s, id, expensive ? ExpensiveAt(id, v.size) : std::vector<int32_t>{},
                                                    v.size, v.multiThreaded);
                                     })
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace
}  // namespace ombrel

int main(int argc, char** argv) {
  ombrel::RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
