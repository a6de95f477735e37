// Every operation with its default and with its most expensive parameters, at 256 x 256 (the document) and 64 x 64
// (the filter dialog's small preview), on one thread and on the shared pool, and the replay of a 50-record document.
//
// Names: Op<id>_<name>/<default|expensive>/<256|64>/<st|mt> and Replay/<256|64>/<st|mt>, where st runs on the
// calling thread alone (SetWorkerThreads(1)) and mt on one thread per hardware thread (SetWorkerThreads(0)). Times
// are of the operation alone: restoring the layer between runs is not timed.
//
// The scaled replay (engine/sizes.h): Sizes/Replay/<2048|4096>/mt replays the same document at that size and
// reports the processor time of all threads per replay (process_cpu_ms), the peak memory of the process (peak_MiB)
// and how many layers of that size it held beyond the six (scratch_layers, from the peak minus the memory before the
// six layers were made; only when the run raised the process's peak); Sizes/Op<id>_<name>/expensive/
// 2048/mt runs each operation's scaled version at 2048 x 2048 with its most expensive parameters.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/registry.h"
#include "engine/sizes.h"
#include "engine/thread_pool.h"
#include "support/layer_fixtures.h"
#include "bench/workloads.h"

namespace ombrel {
namespace {

using bench::ExpensiveAt;
using bench::FiftyRecordDocument;
using bench::kExpensive;

void RunOperation(benchmark::State& state, uint32_t id, const std::vector<int32_t>& values, uint32_t size,
                  bool multiThreaded, bool scaled = false) {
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
    if (scaled) {
      InvokeOperationAtSize(id, 0, bytes.data(), layers.Set(), &random);
    } else {
      InvokeOperation(id, 0, bytes.data(), layers.Set(), &random);
    }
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

// The resident memory of the process now and at its peak, in bytes (Linux).
size_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * 4096;
}
size_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

// The processor time of the whole process (every thread), in seconds.
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void RunScaledReplay(benchmark::State& state, uint32_t size) {
  SetWorkerThreads(0);
  const std::vector<uint8_t> file = FiftyRecordDocument();
  Recipe recipe;
  recipe.Assign(file.data() + kDocumentMagicLength, static_cast<uint32_t>(file.size() - kDocumentMagicLength - 1));
  const size_t peakBefore = PeakResidentBytes();
  const size_t before = ResidentBytes();
  OwnedLayers layers(size, size);
  const double start = ProcessSeconds();
  for (auto _ : state) ReplayAtSize(recipe, layers.Set());
  state.counters["process_cpu_ms"] = (ProcessSeconds() - start) * 1000 / static_cast<double>(state.iterations());
  // The peak is the process's: it tells this run's only when the run raised it.
  const size_t peak = PeakResidentBytes();
  if (peak > peakBefore) {
    const double layer = static_cast<double>(size) * size * 4;
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["scratch_layers"] = (static_cast<double>(peak) - static_cast<double>(before)) / layer - 6;
  }
}

void RegisterAll() {
  // The scaled replay first, 4096 before everything else, so that the peak memory it reports is its own.
  for (uint32_t size : {4096u, 2048u}) {
    benchmark::RegisterBenchmark(("Sizes/Replay/" + std::to_string(size) + "/mt").c_str(),
                                 [size](benchmark::State& s) { RunScaledReplay(s, size); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(size == 4096 ? 2 : 4);
  }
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
    const std::vector<int32_t> costly = kExpensive[id];
    benchmark::RegisterBenchmark(("Sizes/" + prefix.substr(0) + "/expensive/2048/mt").c_str(),
                                 [id, costly](benchmark::State& s) { RunOperation(s, id, costly, 2048, true, true); })
        ->Unit(benchmark::kMillisecond);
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
