// Lighting, mixing and copying: Phong, Bump, the layer and channel mixers, Copy, Copy Channel and Import.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/executor.h"
#include "engine/layers.h"
#include "ops/operations.h"
#include "support/layer_fixtures.h"

namespace ombrel::ops {
namespace {

using ombrel::testing::FillTextured;
using ombrel::testing::HashHex;
using ombrel::testing::HashPixels;

constexpr uint32_t kPhongId = 29;
constexpr uint32_t kBumpId = 30;
constexpr uint32_t kMixLayersId = 32;
constexpr uint32_t kMultiplyLayersId = 33;
constexpr uint32_t kMixWithMapId = 34;
constexpr uint32_t kCopyId = 36;
constexpr uint32_t kMixChannelsId = 38;
constexpr uint32_t kMultiplyChannelsId = 39;
constexpr uint32_t kCopyChannelId = 47;
constexpr uint32_t kImportId = 52;

// Six layers of one size, layer i textured with seed i + 1 unless a test refills it.
struct Layers {
  explicit Layers(uint32_t size) : buffers(kLayerCount, std::vector<uint32_t>(static_cast<size_t>(size) * size)) {
    set.width = size;
    set.height = size;
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      FillTextured(buffers[i].data(), size, size, i + 1);
      set.layers[i] = buffers[i].data();
    }
  }
  void Fill(uint32_t layer, uint32_t value) { buffers[layer].assign(buffers[layer].size(), value); }
  std::string Hash(uint32_t layer) const { return HashHex(HashPixels(buffers[layer].data(), buffers[layer].size())); }

  std::vector<std::vector<uint32_t>> buffers;
  LayerSet set;
};

// Runs an operation through the registry as the executor does; returns the changed layer. (Named apart from
// GoogleTest's own Test::Run.)
uint32_t RunOperation(uint32_t id, Layers& layers, uint32_t target, const std::vector<int32_t>& values) {
  return ombrel::testing::Run(id, layers.set, target, values);
}

// Golden hashes of the changed layer on textured layers, at the defaults and at extreme values, for the document
// size and the preview size. Derived after checking each operation step by step against its description, and
// cross-checked against a separate reading of the same arithmetic written in Python.
TEST(LightingGolden, ChangedLayerHashes) {
  struct Case {
    uint32_t id;
    uint32_t target;
    std::vector<int32_t> values;
    uint32_t changed;
    const char* hash256;
    const char* hash64;
  };
  const Case cases[] = {
      // Phong: source channel, red, green, blue, light, reflection, ambient.
      {kPhongId, 0, {0, 128, 128, 128, 128, 128, 32}, 0, "58c2a16e5c71c289", "0aa0a6246cfc1ab2"},
      {kPhongId, 1, {3, 255, 255, 255, 255, 255, 255}, 1, "9c5b37b99a4d599e", "cf2ed6dc8fac73ce"},
      {kPhongId, 2, {2, 0, 255, 10, 255, 0, 0}, 2, "3e5fc269fdb1666f", "952a5374fb05c082"},
      {kPhongId, 3, {1, 200, 100, 50, 0, 255, 255}, 3, "09a282c43a922c1d", "d7cf8ae3b9be9126"},
      {kPhongId, 4, {0, 255, 7, 180, 90, 200, 128}, 4, "949d8b2c44d1c1c0", "6ecb697ef69312a3"},
      // Bump: light.
      {kBumpId, 0, {0}, 0, "b61831b1bf9140a8", "27dd1d5f3ab44889"},
      {kBumpId, 1, {100}, 1, "33ac0331f9ec7080", "5662d6eeeba0ed16"},
      {kBumpId, 2, {-100}, 2, "d70cbec15c1d21ba", "1c9f81fcc083c81b"},
      {kBumpId, 3, {7}, 3, "cd70a12fd648f4e4", "083f01a04c9c1f88"},
      // Mix Layers: mix with, source, add.
      {kMixLayersId, 1, {0, 50, 50}, 1, "de8f1dd9e8f0cc35", "a65ebb0a69971f44"},
      {kMixLayersId, 1, {2, 100, 100}, 1, "ef5424d6de03146e", "1ede7b6bb84d8c62"},
      {kMixLayersId, 3, {4, 0, 0}, 3, "827f0efe902df09e", "bc081f97d8b9ab36"},
      {kMixLayersId, 5, {4, 37, 91}, 5, "b43156e7f808a620", "2bb8666f2614675a"},
      // Multiply Layers: multiply with.
      {kMultiplyLayersId, 1, {0}, 1, "b29923545205d985", "594df6b5d70e27ee"},
      {kMultiplyLayersId, 2, {5}, 2, "87b841c9e19b2281", "9754679263ece7e4"},
      // Mix With Map: mix layer, map layer, map channel.
      {kMixWithMapId, 1, {0, 0, 0}, 1, "7419a951b8ec0ac2", "04f373a9087926be"},
      {kMixWithMapId, 0, {2, 3, 3}, 0, "c41a241888850403", "4a28640cbfc8ee05"},
      {kMixWithMapId, 2, {4, 5, 1}, 2, "8a32962d575abec2", "d177580afb4bcbb7"},
      // Copy: destination.
      {kCopyId, 0, {3}, 3, "d56201a31b672178", "96f1488a4300f2b4"},
      // Mix Channels: mix layer, output channel, mix channel, source, add.
      {kMixChannelsId, 1, {0, 0, 0, 50, 50}, 1, "2d9a780f2090fec5", "d6b0d0e6f50bbc1f"},
      {kMixChannelsId, 0, {2, 3, 1, 100, 100}, 0, "5b13515398c76ddf", "a184d9d90bf31aa5"},
      {kMixChannelsId, 3, {4, 0, 3, 0, 100}, 3, "d81e8e79fe12c1d9", "5bfcd7bcb1470d54"},
      {kMixChannelsId, 4, {5, 2, 2, 13, 77}, 4, "bd10e638992c49cf", "2768ec9119b30b45"},
      // Multiply Channels: mix layer, output channel, mix channel.
      {kMultiplyChannelsId, 1, {0, 0, 0}, 1, "4b91d91ef5bb2428", "4cd161fb98223052"},
      {kMultiplyChannelsId, 0, {3, 3, 2}, 0, "5472a4e91c9b998e", "e84ec518b2ee7d34"},
      {kMultiplyChannelsId, 5, {4, 1, 3}, 5, "c39215a1c6685967", "a980475e630f0ef3"},
      // Copy Channel: dest layer, source channel, dest channel.
      {kCopyChannelId, 0, {3, 0, 3}, 3, "7e213bbc820ef594", "bcae6a8c33cd1175"},
      {kCopyChannelId, 1, {5, 2, 1}, 5, "4b0933b283088512", "e14d31265bef6e70"},
      {kCopyChannelId, 4, {0, 3, 0}, 0, "4ace18aadba54ce8", "023f9dda3ebdd118"},
  };
  for (const Case& c : cases) {
    for (const uint32_t size : {256u, 64u}) {
      Layers layers(size);
      const uint32_t changed = RunOperation(c.id, layers, c.target, c.values);
      EXPECT_EQ(changed, c.changed) << "id " << c.id << " size " << size;
      if (changed >= kLayerCount) continue;
      const char* expected = size == 256 ? c.hash256 : c.hash64;
      EXPECT_EQ(layers.Hash(changed), expected) << "id " << c.id << " target " << c.target << " size " << size
                                                << " first value " << c.values[0];
    }
  }
}

}  // namespace
}  // namespace ombrel::ops
