// The project's sinf, cosf, expf, powf and atan2f beside the C library's on the same inputs: nanoseconds per call
// (the benchmark's time divided by the items) and TSC ticks per call. Inputs are 4096 values in the ranges the
// operations use; every result is summed so that no call can be dropped.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dmath.h"

namespace {

constexpr int kCount = 4096;

struct Inputs {
  std::vector<float> a;
  std::vector<float> b;
};

// Deterministic values uniform in [lo, hi).
std::vector<float> Uniform(uint32_t seed, float lo, float hi) {
  std::vector<float> v(kCount);
  uint32_t s = seed;
  for (float& f : v) {
    s = s * 1664525u + 1013904223u;
    f = lo + (hi - lo) * static_cast<float>(s >> 8) * 0x1p-24f;
  }
  return v;
}

template <typename F>
void RunUnary(benchmark::State& state, const std::vector<float>& in, F f) {
  float sum = 0;
  const uint64_t start = __rdtsc();
  for (auto _ : state) {
    for (float x : in) sum += f(x);
    benchmark::DoNotOptimize(sum);
  }
  const double calls = static_cast<double>(state.iterations()) * kCount;
  state.SetItemsProcessed(static_cast<int64_t>(calls));
  state.counters["tsc/call"] = static_cast<double>(__rdtsc() - start) / calls;
}

template <typename F>
void RunBinary(benchmark::State& state, const Inputs& in, F f) {
  float sum = 0;
  const uint64_t start = __rdtsc();
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) sum += f(in.a[i], in.b[i]);
    benchmark::DoNotOptimize(sum);
  }
  const double calls = static_cast<double>(state.iterations()) * kCount;
  state.SetItemsProcessed(static_cast<int64_t>(calls));
  state.counters["tsc/call"] = static_cast<double>(__rdtsc() - start) / calls;
}

const std::vector<float>& TrigInputs() {
  static const std::vector<float> v = Uniform(1, -10.0f, 10.0f);
  return v;
}
const std::vector<float>& ExpInputs() {
  static const std::vector<float> v = Uniform(2, -80.0f, 80.0f);
  return v;
}
const Inputs& PowInputs() {  // gamma-like: x in [0, 1), y in [0.2, 5)
  static const Inputs v = {Uniform(3, 0.0f, 1.0f), Uniform(4, 0.2f, 5.0f)};
  return v;
}
const Inputs& Atan2Inputs() {
  static const Inputs v = {Uniform(5, -1.0f, 1.0f), Uniform(6, -1.0f, 1.0f)};
  return v;
}

void BM_SinfOmbrel(benchmark::State& s) { RunUnary(s, TrigInputs(), ombrel::dmath::sinf); }
void BM_SinfLibc(benchmark::State& s) { RunUnary(s, TrigInputs(), [](float x) { return ::sinf(x); }); }
void BM_CosfOmbrel(benchmark::State& s) { RunUnary(s, TrigInputs(), ombrel::dmath::cosf); }
void BM_CosfLibc(benchmark::State& s) { RunUnary(s, TrigInputs(), [](float x) { return ::cosf(x); }); }
void BM_ExpfOmbrel(benchmark::State& s) { RunUnary(s, ExpInputs(), ombrel::dmath::expf); }
void BM_ExpfLibc(benchmark::State& s) { RunUnary(s, ExpInputs(), [](float x) { return ::expf(x); }); }
void BM_PowfOmbrel(benchmark::State& s) { RunBinary(s, PowInputs(), ombrel::dmath::powf); }
void BM_PowfLibc(benchmark::State& s) { RunBinary(s, PowInputs(), [](float x, float y) { return ::powf(x, y); }); }
void BM_Atan2fOmbrel(benchmark::State& s) { RunBinary(s, Atan2Inputs(), ombrel::dmath::atan2f); }
void BM_Atan2fLibc(benchmark::State& s) {
  RunBinary(s, Atan2Inputs(), [](float y, float x) { return ::atan2f(y, x); });
}

BENCHMARK(BM_SinfOmbrel);
BENCHMARK(BM_SinfLibc);
BENCHMARK(BM_CosfOmbrel);
BENCHMARK(BM_CosfLibc);
BENCHMARK(BM_ExpfOmbrel);
BENCHMARK(BM_ExpfLibc);
BENCHMARK(BM_PowfOmbrel);
BENCHMARK(BM_PowfLibc);
BENCHMARK(BM_Atan2fOmbrel);
BENCHMARK(BM_Atan2fLibc);

}  // namespace

BENCHMARK_MAIN();
