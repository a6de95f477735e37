// Every operation that has a faster path against its straightforward reference (support/reference_ops.h), bit for
// bit: all six layers and the random state after the call, on random layers with random parameters, at 256 x 256
// and at 64 x 64, on one thread and on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/executor.h"
#include "engine/layers.h"
#include "engine/registry.h"
#include "engine/thread_pool.h"
#include "ops/lanes.h"
#include "ops/operation_ids.h"
#include "ops/operations.h"
#include "ops/sampler.h"
#include "support/layer_fixtures.h"
#include "support/reference_ops.h"

namespace ombrel {
namespace {

// A small linear congruential generator for the test's own random layers and parameters.
struct Random {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state;
  }
  int32_t Between(int32_t low, int32_t high) {
    return low + static_cast<int32_t>((Next() >> 8) % static_cast<uint32_t>(high - low + 1));
  }
};

// Six layers of random pixels (every byte, alpha included, uniform) and the random state an operation starts from.
struct Snapshot {
  uint32_t size = 0;  // the width
  uint32_t height = 0;
  std::vector<std::vector<uint32_t>> layers;
  RandomState random = 0;

  LayerSet Set() {
    LayerSet set;
    set.width = size;
    set.height = height;
    for (uint32_t i = 0; i < kLayerCount; ++i) set.layers[i] = layers[i].data();
    return set;
  }
};

Snapshot RandomSnapshot(uint32_t size, Random& random, uint32_t height = 0) {
  Snapshot s;
  s.size = size;
  s.height = height == 0 ? size : height;
  s.layers.assign(kLayerCount, std::vector<uint32_t>(static_cast<size_t>(size) * s.height));
  for (std::vector<uint32_t>& layer : s.layers) {
    for (uint32_t& pixel : layer) pixel = random.Next() ^ (random.Next() >> 16);
  }
  s.random = random.Next();
  return s;
}

// Parameter values in descriptor order: 0 the defaults, 1 every value at its minimum, 2 at its maximum, otherwise
// random within the ranges. Selections take any of their values (a Layer may be the target itself).
std::vector<int32_t> ParameterSet(const OperationDescriptor* d, int kind, Random& random) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < d->parameterCount; ++i) {
    const ParameterDescriptor& p = d->parameters[i];
    int32_t low = p.min, high = p.max;
    switch (p.type) {
      case ParameterType::Integer: break;
      case ParameterType::ApplyTo: low = 0, high = 4; break;
      case ParameterType::RgbChannel: low = 0, high = 2; break;
      case ParameterType::Channel: low = 0, high = 3; break;
      case ParameterType::Layer: low = 0, high = 5; break;
      case ParameterType::HueRange: low = 0, high = 6; break;
      default: low = high = p.defaultValue; break;
    }
    values.push_back(kind == 0 ? p.defaultValue : kind == 1 ? low : kind == 2 ? high : random.Between(low, high));
  }
  return values;
}

std::string Describe(uint32_t id, const std::vector<int32_t>& values, uint32_t target, uint32_t width,
                     uint32_t height = 0) {
  std::string text = std::string(FindOperation(id)->name) + " (id " + std::to_string(id) + ") on layer " +
                     std::to_string(target) + " at " + std::to_string(width) + " x " +
                     std::to_string(height == 0 ? width : height) + ", parameters";
  for (int32_t v : values) text += " " + std::to_string(v);
  return text;
}

// The first difference between two snapshots, or an empty text.
std::string Difference(const Snapshot& expected, const Snapshot& actual) {
  for (uint32_t l = 0; l < kLayerCount; ++l) {
    for (size_t i = 0; i < expected.layers[l].size(); ++i) {
      if (expected.layers[l][i] != actual.layers[l][i]) {
        char text[160];
        std::snprintf(text, sizeof text, "layer %u pixel (%zu, %zu): expected %08x, got %08x", l, i % expected.size,
                      i / expected.size, expected.layers[l][i], actual.layers[l][i]);
        return text;
      }
    }
  }
  if (expected.random != actual.random) return "random state differs";
  return {};
}

// Runs the operation and its reference from the same snapshot on one thread and on three, and on one thread with
// the baseline vectors only (where the processor has wider ones); returns the failures.
int CompareOperation(uint32_t id, const std::vector<int32_t>& values, uint32_t target, const Snapshot& start,
                     Random& random) {
  std::vector<uint8_t> bytes = testing::EncodeParameters(id, values);
  if (id == Id(OperationId::Import)) {  // the embedded picture
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random.Next() >> 24);
  }
  bytes.push_back(0);
  Snapshot expected = start;
  const OperationDescriptor reference = reference::ReferenceDescriptor(id);
  InvokeDescriptor(&reference, target, bytes.data(), expected.Set(), &expected.random);
  int failures = 0;
  struct Setting {
    unsigned threads;
    bool wide;
  };
  for (const Setting setting : {Setting{1, true}, Setting{3, true}, Setting{1, false}}) {
    SetWorkerThreads(setting.threads);
    ops::WideVectorsAllowed() = setting.wide;
    Snapshot actual = start;
    InvokeOperation(id, target, bytes.data(), actual.Set(), &actual.random);
    const std::string difference = Difference(expected, actual);
    if (!difference.empty()) {
      ADD_FAILURE() << Describe(id, values, target, start.size, start.height) << " on " << setting.threads
                    << " threads" << (setting.wide ? "" : ", baseline vectors") << ": " << difference;
      ++failures;
    }
  }
  SetWorkerThreads(0);
  ops::WideVectorsAllowed() = true;
  return failures;
}

// Defaults, minimums, maximums and `randomSets` random parameter sets for every operation that has a reference.
void CompareEveryOperation(uint32_t size, int randomSets, uint32_t seed, uint32_t height = 0) {
  Random random{seed};
  for (uint32_t id = 1; id <= kOperationCount; ++id) {
    if (reference::ReferenceFunction(id) == nullptr) continue;
    const OperationDescriptor* d = FindOperation(id);
    const int kinds = d->parameterCount == 0 ? 1 + randomSets / 2 : 3 + randomSets;
    for (int kind = 0; kind < kinds; ++kind) {
      const Snapshot start = RandomSnapshot(size, random, height);
      const std::vector<int32_t> values = ParameterSet(d, kind, random);
      const uint32_t target = static_cast<uint32_t>(random.Between(0, kLayerCount - 1));
      if (CompareOperation(id, values, target, start, random) > 0) break;  // one report per operation is enough
    }
  }
}

TEST(FastPaths, EveryOperationMatchesItsReferenceAt256) { CompareEveryOperation(256, 2, 256); }

TEST(FastPaths, EveryOperationMatchesItsReferenceAt64) { CompareEveryOperation(64, 10, 64); }

// Parameters where a faster path changes its way of working: Motion Blur's switch from bilinear to whole-pixel
// samples, Radial Blur's sample steps, Area Blur's thinning steps, small and large counts and radii.
TEST(FastPaths, ParametersAtTheSwitchesOfTheFasterPaths) {
  struct Case {
    uint32_t id;
    std::vector<int32_t> values;
  };
  const Case cases[] = {
      {18, {8, 45}},  {18, {8, 0}},   {18, {9, 90}},  {18, {32, 30}}, {18, {33, 135}}, {18, {50, 180}},
      {19, {16}},     {19, {17}},     {20, {20}},     {20, {1}},      {15, {4}},        {15, {5}},
      {15, {16}},     {15, {26}},     {43, {0}},      {43, {5}},      {43, {100}},      {51, {0}},
      {51, {128}},    {51, {255}},    {45, {1}},      {45, {2}},      {45, {64}},       {41, {1}},
      {41, {1000}},   {42, {3, 1, 255}}, {42, {3, 255, 200}}, {53, {3, 10000, -25000, 0}}, {22, {100, 200, 100, 50, 0}},
  };
  Random random{9};
  for (uint32_t size : {256u, 64u}) {
    for (const Case& c : cases) CompareOperation(c.id, c.values, 0, RandomSnapshot(size, random), random);
  }
}

// Every choice of channels where the WebAssembly build moves bytes by shuffles or works in the lane of the chosen
// byte: each pair of channels of Mix Channels, Multiply Channels and Copy Channel (the mix and destination layer 1,
// the target 0), each exchange, each channel of Cutoff Channel, Threshold and Phong.
TEST(FastPaths, EveryChoiceOfChannelsMatchesItsReference) {
  std::vector<std::pair<uint32_t, std::vector<int32_t>>> cases;
  for (int32_t a = 0; a < 4; ++a) {
    for (int32_t b = 0; b < 4; ++b) {
      cases.push_back({38, {1, a, b, 70, 40}});
      cases.push_back({39, {1, a, b}});
      cases.push_back({47, {1, a, b}});
    }
    cases.push_back({26, {a, 100}});
    cases.push_back({29, {a, 200, 100, 50, 255, 100, 40}});
  }
  for (int32_t i = 0; i < 27; ++i) cases.push_back({25, {i % 3, i / 3 % 3, i / 9}});
  for (int32_t applyTo = 0; applyTo < 5; ++applyTo) cases.push_back({44, {applyTo, 100}});
  Random random{12};
  for (const auto& [id, values] : cases) CompareOperation(id, values, 0, RandomSnapshot(64, random), random);
}

// Odd sizes and a layer that is not square, where centres, mirror columns and wrapping fall differently.
TEST(FastPaths, EveryOperationMatchesItsReferenceOnOddSizes) {
  CompareEveryOperation(45, 3, 45, 31);
  CompareEveryOperation(31, 2, 31, 45);
}

// Area Blur beyond its range (a radius above 30 takes more than 257 samples per pixel), called directly.
TEST(FastPaths, AreaBlurBeyondItsRangeMatchesItsReference) {
  Random random{40};
  for (const int32_t radius : {40, 64}) {
    Snapshot expected = RandomSnapshot(64, random);
    Snapshot actual = expected;
    reference::blur::AreaBlur(expected.layers[0].data(), 64, 64, radius);
    ops::AreaBlur(actual.layers[0].data(), 64, 64, radius);
    EXPECT_EQ(Difference(expected, actual), "") << "radius " << radius;
  }
}

// The byte arithmetic that the WebAssembly build does its own way, called directly against the references on a layer
// of 256 pixels whose every channel holds every byte value: Range Channel's and Channel to RGB's ramps for every pair
// of ends (each colour of Channel to RGB gets every pair too), on every channel, and every Contrast (in integers where
// they give the floats' bytes, in floats elsewhere).
TEST(FastPaths, ByteRampsAndContrastMatchTheirReferencesForEveryValue) {
  std::vector<uint32_t> every(256);
  for (uint32_t i = 0; i < 256; ++i) every[i] = (i * 13 & 0xFFu) << 24 | (i * 7 & 0xFFu) << 16 | (255 - i) << 8 | i;
  auto expectSame = [&](auto operation, auto reference, const std::string& what) {
    std::vector<uint32_t> actual = every, expected = every;
    operation(actual.data());
    reference(expected.data());
    if (actual == expected) return 0;
    ADD_FAILURE() << what;
    return 1;
  };
  int failures = 0;
  for (int32_t low = 0; low < 256 && failures == 0; ++low) {
    for (int32_t high = 0; high < 256 && failures == 0; ++high) {
      const int32_t channel = (3 * low + high) % 4;
      failures += expectSame([&](uint32_t* p) { ops::RangeChannel(p, 16, 16, channel, low, high); },
                             [&](uint32_t* p) { reference::colour::RangeChannel(p, 16, 16, channel, low, high); },
                             "Range Channel " + std::to_string(channel) + " " + std::to_string(low) + " " +
                                 std::to_string(high));
      failures += expectSame(
          [&](uint32_t* p) { ops::ChannelToRgb(p, 16, 16, channel, low, high, high, low, low, 255 - high); },
          [&](uint32_t* p) {
            reference::colour::ChannelToRgb(p, 16, 16, channel, low, high, high, low, low, 255 - high);
          },
          "Channel to RGB " + std::to_string(channel) + " " + std::to_string(low) + " " + std::to_string(high));
    }
  }
  for (int32_t contrast = 0; contrast <= 100; ++contrast) {
    expectSame([&](uint32_t* p) { ops::Contrast(p, 16, 16, contrast); },
               [&](uint32_t* p) { reference::colour::Contrast(p, 16, 16, contrast); },
               "Contrast " + std::to_string(contrast));
  }
}

// The live preview's worker and the small preview on the user interface thread run operations at the same time on
// different layer sets.
TEST(FastPaths, TwoThreadsRunningOperationsAtOnceGetTheReferenceResults) {
  if (!kThreadsAvailable) GTEST_SKIP() << "this build has no threads";
  struct Job {
    uint32_t id;
    std::vector<int32_t> values;
  };
  const std::vector<Job> jobs = {{19, {20}}, {41, {300}}, {51, {40}}, {18, {30, 60}}, {53, {3, 300, -25000, 0}},
                                 {11, {70, 40}}, {43, {60}}, {45, {64}}};
  Random random{7};
  std::vector<Snapshot> starts[2], expected[2];
  const uint32_t sizes[2] = {256, 64};
  for (int t = 0; t < 2; ++t) {
    for (const Job& job : jobs) {
      starts[t].push_back(RandomSnapshot(sizes[t], random));
      expected[t].push_back(starts[t].back());
      std::vector<uint8_t> bytes = testing::EncodeParameters(job.id, job.values);
      bytes.push_back(0);
      const OperationDescriptor reference = reference::ReferenceDescriptor(job.id);
      InvokeDescriptor(&reference, 0, bytes.data(), expected[t].back().Set(), &expected[t].back().random);
    }
  }
  std::string differences[2];
  auto run = [&](int t) {
    for (int round = 0; round < 2; ++round) {
      for (size_t j = 0; j < jobs.size(); ++j) {
        Snapshot actual = starts[t][j];
        std::vector<uint8_t> bytes = testing::EncodeParameters(jobs[j].id, jobs[j].values);
        bytes.push_back(0);
        InvokeOperation(jobs[j].id, 0, bytes.data(), actual.Set(), &actual.random);
        const std::string d = Difference(expected[t][j], actual);
        if (!d.empty() && differences[t].empty()) differences[t] = Describe(jobs[j].id, jobs[j].values, 0, sizes[t]) + ": " + d;
      }
    }
  };
  std::thread small(run, 1);
  run(0);
  small.join();
  EXPECT_EQ(differences[0], "");
  EXPECT_EQ(differences[1], "");
}

// The bilinear sampler's rows against the reference sampler, one position at a time: a layer that is not square,
// positions across [-2 * size, 3 * size) in steps of 1/8 (whole numbers, halves and the wrap points among them)
// and the floats next to 0, -0, the sizes and their multiples, paired in every order, with the vectors' baseline and
// wide lanes; out-of-range groups and the last few positions of a row go the scalar way.
TEST(FastPaths, SampledRowsMatchTheReferenceSampler) {
  constexpr uint32_t kWidth = 64, kHeight = 48;
  Random random{12};
  std::vector<uint32_t> layer(kWidth * kHeight);
  for (uint32_t& pixel : layer) pixel = random.Next();
  std::vector<float> xs, ys;
  for (float v = -2.0f * kWidth; v < 3.0f * kWidth; v += 0.125f) xs.push_back(v);
  for (float v = -2.0f * kHeight; v < 3.0f * kHeight; v += 0.125f) ys.push_back(v);
  for (const float edge : {0.0f, float(kWidth), 2.0f * kWidth, -float(kWidth), float(kHeight), 2.0f * kHeight,
                           -float(kHeight)}) {
    for (std::vector<float>* axis : {&xs, &ys}) {
      axis->push_back(std::nextafter(edge, -1e9f));
      axis->push_back(std::nextafter(edge, 1e9f));
    }
  }
  xs.push_back(-0.0f);
  ys.push_back(-0.0f);
  std::vector<float> sx, sy;  // every x with a y that cycles through its list, and the other way round
  for (size_t i = 0; i < xs.size(); ++i) sx.push_back(xs[i]), sy.push_back(ys[(i * 7) % ys.size()]);
  for (size_t i = 0; i < ys.size(); ++i) sy.push_back(ys[i]), sx.push_back(xs[(i * 13) % xs.size()]);
  sx.push_back(0.5f), sy.push_back(0.5f);  // an odd count
  for (const bool wide : {true, false}) {
    ops::WideVectorsAllowed() = wide;
    std::vector<uint32_t> out(sx.size());
    ops::SampleRow(layer.data(), kWidth, kHeight, sx.data(), sy.data(), out.data(), uint32_t(sx.size()));
    for (size_t i = 0; i < sx.size(); ++i) {
      ASSERT_EQ(out[i], reference::SampleWrapped(layer.data(), kWidth, kHeight, sx[i], sy[i]))
          << "at (" << sx[i] << ", " << sy[i] << ")" << (wide ? "" : ", baseline vectors");
    }
  }
  ops::WideVectorsAllowed() = true;
}

// The lane helpers that the WebAssembly build computes its own way (shifts by an amount known only at run time, and
// division in float) against the scalar operators: every amount, and every quotient boundary of the divisors below
// 2^24 (all x below 2^17, and k * d - 1 and k * d for a spread of k up to 2^24).
TEST(FastPaths, LaneShiftsAndSmallDivisionMatchTheScalarOperators) {
  using U = ops::Lanes<4>::U;
  using I = ops::Lanes<4>::I;
  const uint32_t word = 0x80F1E2D3u;
  for (uint32_t n = 0; n < 32; ++n) {
    const U v = {word, ~word, 1u, 0xFFFFFFFFu};
    const I s = {static_cast<int32_t>(word), -1, 1, 0x7FFFFFFF};
    const U right = ops::ShiftRight(v, n), left = ops::ShiftLeft(v, n);
    const I signedRight = ops::ShiftRight(s, n);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(right[k], v[k] >> n) << n;
      EXPECT_EQ(left[k], v[k] << n) << n;
      EXPECT_EQ(signedRight[k], s[k] >> n) << n;
    }
  }
  for (const uint32_t d : {1u, 3u, 100u, 255u, 256u, 65535u, 1u << 24}) {
    std::vector<uint32_t> xs;
    for (uint32_t x = 0; x < (1u << 17); ++x) xs.push_back(x);
    const uint32_t count = ((1u << 24) - 1) / d;
    for (uint32_t k = 1; k <= count; k += 1 + count / 4096) {
      xs.push_back(k * d - 1);
      xs.push_back(k * d);
    }
    xs.push_back((1u << 24) - 1);
    for (size_t i = 0; i < xs.size(); i += 4) {
      U x = {};
      for (size_t k = 0; k < 4 && i + k < xs.size(); ++k) x[k] = xs[i + k];
      const U q = ops::DivideSmall(x, d);
      for (int k = 0; k < 4; ++k) ASSERT_EQ(q[k], x[k] / d) << x[k] << " / " << d;
    }
  }
}

// The divisions and the truncation that the mixing operations and Contrast compute by their own means in the
// WebAssembly build, against the scalar operators over their whole ranges: every x below 2^16 for the divisions (in
// vectors of 4 and of 8 lanes), every float within 1280 of 0 in steps of 1/1024 and the values next to each whole
// number for the truncation.
TEST(FastPaths, ShortDivisionAndSmallTruncationMatchTheScalarOperators) {
  using U4 = ops::Lanes<4>::U;
  using U8 = ops::Lanes<8>::U;
  for (uint32_t x = 0; x < (1u << 16); x += 8) {
    const U8 v = {x, x + 1, x + 2, x + 3, x + 4, x + 5, x + 6, x + 7};
    const U8 q100 = ops::DivideShort<100>(v), q255 = ops::DivideShort<255>(v);
    const U4 low = {x, x + 1, x + 2, x + 3};
    const U4 low100 = ops::DivideShort<100>(low), low255 = ops::DivideShort<255>(low);
    for (int k = 0; k < 8; ++k) {
      ASSERT_EQ(q100[k], v[k] / 100) << v[k];
      ASSERT_EQ(q255[k], v[k] / 255) << v[k];
    }
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(low100[k], low[k] / 100) << low[k];
      ASSERT_EQ(low255[k], low[k] / 255) << low[k];
    }
  }
  typedef uint16_t H __attribute__((vector_size(16)));
  for (uint32_t x = 0; x <= 255 * 255; x += 8) {
    H v;
    for (int k = 0; k < 8; ++k) v[k] = static_cast<uint16_t>(std::min(x + k, 255u * 255u));
    const H q = ops::DivideProductBy255(v);
    for (int k = 0; k < 8; ++k) ASSERT_EQ(q[k], v[k] / 255) << v[k];
  }
  using F8 = ops::Lanes<8>::F;
  using F4 = ops::Lanes<4>::F;
  std::vector<float> xs;
  for (int32_t i = -1280 * 1024; i <= 1280 * 1024; ++i) xs.push_back(static_cast<float>(i) / 1024.0f);
  for (int32_t n = -1280; n <= 1280; ++n) {
    xs.push_back(std::nextafter(static_cast<float>(n), -2000.0f));
    xs.push_back(std::nextafter(static_cast<float>(n), 2000.0f));
  }
  while (xs.size() % 8 != 0) xs.push_back(0.5f);
  for (size_t i = 0; i < xs.size(); i += 8) {
    F8 v;
    F4 low;
    for (int k = 0; k < 8; ++k) v[k] = xs[i + k];
    for (int k = 0; k < 4; ++k) low[k] = xs[i + k];
    const ops::Lanes<8>::I t = ops::TruncateSmall(v);
    const ops::Lanes<4>::I lowT = ops::TruncateSmall(low);
    for (int k = 0; k < 8; ++k) ASSERT_EQ(t[k], static_cast<int32_t>(v[k])) << v[k];
    for (int k = 0; k < 4; ++k) ASSERT_EQ(lowT[k], static_cast<int32_t>(low[k])) << low[k];
  }
}

}  // namespace
}  // namespace ombrel
