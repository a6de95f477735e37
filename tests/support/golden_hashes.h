// The operation tests' golden tables: each case runs one operation through the registry on six textured layers, at
// the document size (256 x 256) and at the preview size (64 x 64), and compares the hash of the layer it changed
// (and, for the operations that draw random numbers, the random state it leaves) with the one written down.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/random.h"
#include "engine/registry.h"
#include "support/layer_fixtures.h"

namespace ombrel::testing {

// In GoldenCase::changed: the operation changes its target layer.
constexpr uint32_t kTargetLayer = ~0u;

struct GoldenCase {
  uint32_t id;
  uint32_t target;
  std::vector<int32_t> values;  // in descriptor order (selections as their index); defaults where they run out
  const char* hash256;          // the changed layer's hash at 256 x 256, or nullptr: the case is not run at that size
  const char* hash64;           // the same at 64 x 64
  RandomState random256 = 0;        // the random state after the call, when the table starts from one
  RandomState random64 = 0;
  uint32_t changed = kTargetLayer;  // the layer the operation reports as changed
};

// How every case of a table starts.
struct GoldenStart {
  bool seedFromId = false;            // layer i textured with seed id + i (instead of i + 1)
  std::optional<RandomState> random;  // the random state the call starts from; the state it leaves is compared
};

inline void ExpectGoldenHashes(const std::vector<GoldenCase>& cases, const GoldenStart& start = {}) {
  for (const GoldenCase& c : cases) {
    for (const uint32_t size : {256u, 64u}) {
      const char* hash = size == 256 ? c.hash256 : c.hash64;
      if (hash == nullptr) continue;
      TexturedLayers layers(size, start.seedFromId ? c.id : 1);
      RandomState random = start.random.value_or(0);
      const uint32_t changed = Run(c.id, layers.set, c.target, c.values, &random);
      const std::string what = std::string(FindOperation(c.id)->name) + " (id " + std::to_string(c.id) +
                                ") on layer " + std::to_string(c.target) + " at " + std::to_string(size) +
                                ", values " + ::testing::PrintToString(c.values);
      EXPECT_EQ(changed, c.changed == kTargetLayer ? c.target : c.changed) << what;
      if (changed >= kLayerCount) continue;
      EXPECT_EQ(layers.Hash(changed), hash) << what;
      if (start.random) {
        EXPECT_EQ(random, size == 256 ? c.random256 : c.random64) << what;
      }
    }
  }
}

}  // namespace ombrel::testing
