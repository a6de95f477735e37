// The project's sinf, cosf, expf, powf and atan2f beside the C library's on the same inputs, scalar and array forms:
// nanoseconds per value (the benchmark's time divided by the items) and TSC ticks per value. Inputs are 4096 values
// in the ranges the operations use; scalar results are summed so that no call can be dropped.
//
// Each function runs as "libc" (the C library), "ombrel" (the build the processor gets: AVX2 with fused
// multiply-adds where it has them), "ombrel_sse2" (the baseline evaluation, forced), and the array forms
// "ombrel_n" and "ombrel_n_sse2". Compare the rows of one run; the machine may be shared.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dmath.h"
#include "engine/dmath_kernels.h"

namespace {

namespace dm = ombrel::dmath;

constexpr int kCount = 4096;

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

struct Inputs {
  std::vector<float> a;
  std::vector<float> b;  // empty for one-argument functions
};

// The ranges of the first benchmark version: angles in [-10, 10), exponents in [-80, 80), gamma-like powers
// (x in [0, 1), y in [0.2, 5)), atan2 over the unit square.
const Inputs& TrigInputs() {
  static const Inputs v = {Uniform(1, -10.0f, 10.0f), {}};
  return v;
}
const Inputs& ExpInputs() {
  static const Inputs v = {Uniform(2, -80.0f, 80.0f), {}};
  return v;
}
const Inputs& PowInputs() {
  static const Inputs v = {Uniform(3, 0.0f, 1.0f), Uniform(4, 0.2f, 5.0f)};
  return v;
}
const Inputs& Atan2Inputs() {
  static const Inputs v = {Uniform(5, -1.0f, 1.0f), Uniform(6, -1.0f, 1.0f)};
  return v;
}

void Count(benchmark::State& state, uint64_t start) {
  const double values = static_cast<double>(state.iterations()) * kCount;
  state.SetItemsProcessed(static_cast<int64_t>(values));
  state.counters["tsc/value"] = static_cast<double>(__rdtsc() - start) / values;
}

// Sets the evaluation for the benchmark's duration: the one this processor gets, or the baseline.
class Isa {
 public:
  explicit Isa(bool baseline) : saved_(dm::detail::UsesAvx2Fma()) {
    if (baseline) dm::detail::UseAvx2Fma(false);
  }
  ~Isa() { dm::detail::UseAvx2Fma(saved_); }

 private:
  bool saved_;
};

template <typename F>
void Scalar1(benchmark::State& state, const Inputs& in, bool baseline, F f) {
  Isa isa(baseline);
  float sum = 0;
  const uint64_t start = __rdtsc();
  for (auto _ : state) {
    for (float x : in.a) sum += f(x);
    benchmark::DoNotOptimize(sum);
  }
  Count(state, start);
}

template <typename F>
void Scalar2(benchmark::State& state, const Inputs& in, bool baseline, F f) {
  Isa isa(baseline);
  float sum = 0;
  const uint64_t start = __rdtsc();
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) sum += f(in.a[i], in.b[i]);
    benchmark::DoNotOptimize(sum);
  }
  Count(state, start);
}

template <typename F>
void Array(benchmark::State& state, const Inputs& in, bool baseline, F f) {
  Isa isa(baseline);
  std::vector<float> out(kCount);
  const uint64_t start = __rdtsc();
  for (auto _ : state) {
    f(in, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Count(state, start);
}

// Each function is a lambda of its own type, so that every call in the loops is a direct call.
template <typename LibcF, typename OursF, typename ArrayF>
void Register(const std::string& name, const Inputs& (*inputs)(), LibcF libc, OursF ours, ArrayF array) {
  benchmark::RegisterBenchmark((name + "/libc").c_str(),
                               [=](benchmark::State& s) { Scalar1(s, inputs(), false, libc); });
  for (const bool baseline : {false, true}) {
    const std::string suffix = baseline ? "_sse2" : "";
    benchmark::RegisterBenchmark((name + "/ombrel" + suffix).c_str(),
                                 [=](benchmark::State& s) { Scalar1(s, inputs(), baseline, ours); });
    benchmark::RegisterBenchmark((name + "/ombrel_n" + suffix).c_str(), [=](benchmark::State& s) {
      Array(s, inputs(), baseline, [=](const Inputs& in, float* out) { array(in.a.data(), out, kCount); });
    });
  }
}

template <typename LibcF, typename OursF, typename ArrayF>
void Register2(const std::string& name, const Inputs& (*inputs)(), LibcF libc, OursF ours, ArrayF array) {
  benchmark::RegisterBenchmark((name + "/libc").c_str(),
                               [=](benchmark::State& s) { Scalar2(s, inputs(), false, libc); });
  for (const bool baseline : {false, true}) {
    const std::string suffix = baseline ? "_sse2" : "";
    benchmark::RegisterBenchmark((name + "/ombrel" + suffix).c_str(),
                                 [=](benchmark::State& s) { Scalar2(s, inputs(), baseline, ours); });
    benchmark::RegisterBenchmark((name + "/ombrel_n" + suffix).c_str(), [=](benchmark::State& s) {
      Array(s, inputs(), baseline, [=](const Inputs& in, float* out) { array(in.a.data(), in.b.data(), out, kCount); });
    });
  }
}

// sincosf_n gives two values per argument: its row counts arguments, against a sinf and a cosf call each.
void RegisterSinCos() {
  benchmark::RegisterBenchmark("sincosf/libc", [](benchmark::State& s) {
    Scalar1(s, TrigInputs(), false, [](float x) { return ::sinf(x) + ::cosf(x); });
  });
  for (const bool baseline : {false, true}) {
    const std::string suffix = baseline ? "_sse2" : "";
    benchmark::RegisterBenchmark(("sincosf/ombrel_n" + suffix).c_str(), [=](benchmark::State& s) {
      std::vector<float> cosines(kCount);
      Array(s, TrigInputs(), baseline,
            [&](const Inputs& in, float* out) { dm::sincosf_n(in.a.data(), out, cosines.data(), kCount); });
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register(
      "sinf", TrigInputs, [](float x) { return ::sinf(x); }, [](float x) { return dm::sinf(x); },
      [](const float* x, float* out, size_t n) { dm::sinf_n(x, out, n); });
  Register(
      "cosf", TrigInputs, [](float x) { return ::cosf(x); }, [](float x) { return dm::cosf(x); },
      [](const float* x, float* out, size_t n) { dm::cosf_n(x, out, n); });
  RegisterSinCos();
  Register(
      "expf", ExpInputs, [](float x) { return ::expf(x); }, [](float x) { return dm::expf(x); },
      [](const float* x, float* out, size_t n) { dm::expf_n(x, out, n); });
  Register2(
      "powf", PowInputs, [](float x, float y) { return ::powf(x, y); }, [](float x, float y) { return dm::powf(x, y); },
      [](const float* x, const float* y, float* out, size_t n) { dm::powf_n(x, y, out, n); });
  Register2(
      "atan2f", Atan2Inputs, [](float y, float x) { return ::atan2f(y, x); },
      [](float y, float x) { return dm::atan2f(y, x); },
      [](const float* y, const float* x, float* out, size_t n) { dm::atan2f_n(y, x, out, n); });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
