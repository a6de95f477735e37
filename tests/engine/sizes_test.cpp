// The scaled replay: the document and the preview replay as before, every record leaves the random state where it
// leaves it at 256, a layer that tiles at 256 tiles at every size, and Maximum's block maxima are the document's
// arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/workloads.h"
#include "engine/document.h"
#include "engine/fine_random.h"
#include "engine/sizes.h"
#include "ops/operations.h"
#include "support/layer_fixtures.h"

namespace ombrel {
namespace {

// A record of operation id on layer `layer` with the table's values; Import carries a picture that tiles.
std::vector<uint8_t> RecordOf(uint32_t id, uint32_t layer, std::vector<int32_t> values = {}) {
  if (values.empty()) values = bench::kVisible[id];
  std::vector<uint8_t> record = {static_cast<uint8_t>(id), static_cast<uint8_t>(layer)};
  std::vector<uint8_t> parameters = testing::EncodeParameters(id, values);
  if (id == 52) {
    for (uint32_t y = 0; y < 256; ++y) {
      for (uint32_t x = 0; x < 256; ++x) {
        auto triangle = [](uint32_t t) { return t < 128 ? 2 * t : 2 * (255 - t); };  // tiles
        const uint32_t v = triangle(x) | triangle(y) << 8 | triangle((x + 2 * y) & 0xFF) << 16;
        for (uint32_t b = 0; b < 4; ++b) parameters[4 * (y * 256 + x) + b] = static_cast<uint8_t>((v | 0xFF000000u) >> (8 * b));
      }
    }
  }
  record.insert(record.end(), parameters.begin(), parameters.end());
  return record;
}

// The tiling textured base (bench/workloads.h).
std::vector<uint8_t> BaseRecords() {
  std::vector<uint8_t> bytes;
  for (const bench::BaseRecord& r : bench::kTexturedBase) {
    const std::vector<uint8_t> record = RecordOf(r.id, r.layer, r.values);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

struct Replay {
  Replay(const std::vector<uint8_t>& records, uint32_t size) : layers(size, size) {
    Recipe recipe;
    recipe.Assign(records.data(), static_cast<uint32_t>(records.size()));
    mask = ReplayAtSize(recipe, layers.Set(), {}, &random);
  }
  OwnedLayers layers;
  uint32_t mask = 0;
  RandomState random = 0;
};

TEST(Sizes, ScaledSizesAreThePowersOfTwoFrom512To4096) {
  for (uint32_t size : {512u, 1024u, 2048u, 4096u}) EXPECT_TRUE(IsScaledSize(size)) << size;
  for (uint32_t size : {0u, 64u, 256u, 300u, 768u, 8192u}) EXPECT_FALSE(IsScaledSize(size)) << size;
}

// At 256 and 64 the scaled replay is the document's replay: a recipe of every operation gives the same pixels and
// the same random state as ExecuteRecipe.
TEST(Sizes, DocumentAndPreviewReplayAsBefore) {
  std::vector<uint8_t> records = BaseRecords();
  for (uint32_t id = 1; id <= kOperationCount; ++id) {
    const std::vector<uint8_t> r = RecordOf(id, id % 3);
    records.insert(records.end(), r.begin(), r.end());
  }
  Recipe recipe;
  recipe.Assign(records.data(), static_cast<uint32_t>(records.size()));
  for (uint32_t size : {256u, 64u}) {
    const Replay scaled(records, size);
    OwnedLayers plain(size, size);
    RandomState random = 0;
    const uint32_t mask = ExecuteRecipe(recipe, 0, plain.Set(), &random, {});
    EXPECT_EQ(scaled.mask, mask);
    EXPECT_EQ(scaled.random, random);
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      EXPECT_TRUE(std::equal(plain[i], plain[i] + size * size, scaled.layers[i])) << "layer " << i << " at " << size;
    }
  }
}

TEST(Sizes, SkipRandomEqualsDrawing) {
  for (uint64_t count : {0ull, 1ull, 2ull, 3ull, 1000ull, 131072ull, 3000000ull}) {
    RandomState stepped = 12345, skipped = 12345;
    for (uint64_t i = 0; i < count; ++i) NextRandom(&stepped);
    SkipRandom(&skipped, count);
    EXPECT_EQ(skipped, stepped) << count;
  }
}

// Every operation that draws random numbers leaves the state where it leaves it at 256, at every size, so a
// document with several generators starts each of them from the same state as at 256.
TEST(Sizes, EveryRecordLeavesTheRandomStateAsAt256) {
  std::vector<uint8_t> records;
  for (uint32_t id = 1; id <= kOperationCount; ++id) {
    if (id == 52 || !(FindOperation(id)->flags & kFlagRandom)) continue;
    const std::vector<uint8_t> r = RecordOf(id, 0);
    records.insert(records.end(), r.begin(), r.end());
  }
  ASSERT_FALSE(records.empty());
  Recipe recipe;
  recipe.Assign(records.data(), static_cast<uint32_t>(records.size()));
  // The states after each record at 256.
  std::vector<RandomState> expected;
  {
    OwnedLayers layers(256, 256);
    RandomState random = 0;
    for (uint32_t position = 0; position < recipe.AppliedLength();) {
      const uint32_t length = recipe.RecordLength(position);
      InvokeOperation(records[position], 0, &records[position + 2], layers.Set(), &random);
      expected.push_back(random);
      position += length;
    }
  }
  EXPECT_EQ(expected.size(), 7u);  // Subplasma, Fractalplasma, Diffuse, Noise, Brick, Crystallize, Cells
  for (uint32_t size : kScaledSizes) {
    // One layer is enough: none of these operations reads another.
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size, kClearPixel);
    LayerSet layers;
    layers.width = layers.height = size;
    for (uint32_t*& layer : layers.layers) layer = pixels.data();
    RandomState random = 0;
    size_t index = 0;
    for (uint32_t position = 0; position < recipe.AppliedLength(); ++index) {
      const uint32_t length = recipe.RecordLength(position);
      InvokeOperationAtSize(records[position], 0, &records[position + 2], layers, &random);
      EXPECT_EQ(random, expected[index]) << "record " << index << " at " << size;
      position += length;
    }
  }
}

// Whether the layer has a seam where it wraps: in one of eight bands along an edge, the mean absolute difference
// of the bytes across the wrap (last column to first, or last row to first) is more than twice the largest such
// mean between neighbouring columns (rows) inside, plus 2. A pattern whose sharpest edge falls on the wrap is no
// seam; a jump that nothing inside matches is.
bool HasSeam(const uint32_t* pixels, uint32_t n) {
  auto difference = [](uint32_t a, uint32_t b) {
    double d = 0;
    for (uint32_t k = 0; k < 32; k += 8) d += std::abs(static_cast<int>((a >> k) & 0xFF) - static_cast<int>((b >> k) & 0xFF));
    return d;
  };
  std::vector<double> across(n);
  for (int axis = 0; axis < 2; ++axis) {
    auto at = [&](uint32_t i, uint32_t j) { return axis == 0 ? pixels[j * n + i] : pixels[i * n + j]; };
    for (uint32_t band = 0; band < 8; ++band) {
      std::fill(across.begin(), across.end(), 0.0);
      for (uint32_t j = band * n / 8; j < (band + 1) * n / 8; ++j) {
        for (uint32_t i = 0; i < n; ++i) across[i] += difference(at(i, j), at((i + 1) % n, j)) / (n / 8);
      }
      const double inside = *std::max_element(across.begin(), across.end() - 1);
      if (across[n - 1] > 2 * inside + 2) return true;
    }
  }
  return false;
}

// A size x size layer box-averaged to n x n, each byte rounded.
std::vector<uint32_t> BoxAverage(const uint32_t* pixels, uint32_t size, uint32_t n) {
  const uint32_t f = size / n;
  std::vector<uint32_t> sums(static_cast<size_t>(n) * n * 4, 0), out(static_cast<size_t>(n) * n);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      for (uint32_t k = 0; k < 4; ++k) sums[4 * ((y / f) * n + x / f) + k] += (pixels[y * size + x] >> (8 * k)) & 0xFF;
    }
  }
  for (size_t i = 0; i < out.size(); ++i) {
    for (uint32_t k = 0; k < 4; ++k) out[i] |= ((sums[4 * i + k] + f * f / 2) / (f * f)) << (8 * k);
  }
  return out;
}

// Every operation on the tiling base: where the 256 render has no seam, the renders at 512 and 1024 have none,
// judged at the document's scale (box-averaged to 256): a seam is a jump in the picture, and a smooth picture's
// steps between neighbouring pixels shrink as its pixels do.
TEST(Sizes, NoSeamWhereTheDocumentHasNone) {
  const std::vector<uint8_t> base = BaseRecords();
  int seamless = 0;
  for (uint32_t id = 1; id <= kOperationCount; ++id) {
    std::vector<uint8_t> records = base;
    const std::vector<uint8_t> r = RecordOf(id, 0);
    records.insert(records.end(), r.begin(), r.end());
    const uint32_t changed = (FindOperation(id)->flags & kFlagDestination) ? 1 : 0;
    const Replay document(records, 256);
    if (HasSeam(document.layers[changed], 256)) continue;
    ++seamless;
    for (uint32_t size : {512u, 1024u}) {
      const Replay scaled(records, size);
      EXPECT_FALSE(HasSeam(BoxAverage(scaled.layers[changed], size, 256).data(), 256))
          << FindOperation(id)->name << " at " << size;
    }
  }
  // The operations centred on the layer that do not wrap (Environment Map, Lens Flare, Mandelbrot, the turns
  // about the centre) may have a seam at 256; the others must not.
  EXPECT_GE(seamless, 40);
}

// Maximum's block maxima give the document's arithmetic at the same size byte for byte.
TEST(Sizes, MaximumMatchesTheDocumentsArithmetic) {
  for (int32_t radius : {0, 3, 10, 55, 100}) {
    testing::TexturedLayers fast(512), plain(512);
    ops::MaximumScaled(fast.set.layers[0], 512, 512, radius);
    ops::Maximum(plain.set.layers[0], 512, 512, radius);
    EXPECT_EQ(fast.Hash(0), plain.Hash(0)) << "radius " << radius;
  }
}

}  // namespace
}  // namespace ombrel
