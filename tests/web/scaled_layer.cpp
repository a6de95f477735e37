// One layer of a document replayed at a size, for the web page's test of its downloads at 512 to 4096 pixels: the
// engine's scaled replay run natively, from cleared layers and the random state at the seed.
//
//   web_scaled_layer DOCUMENT SEED SIZE LAYER OUT.raw    writes the layer (1 to 6) as SIZE x SIZE 0xAARRGGBB words,
//                                                        little-endian (bytes B, G, R, A), rows top first
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/layers.h"
#include "engine/recipe.h"
#include "engine/sizes.h"

int main(int argc, char** argv) {
  using namespace ombrel;
  if (argc != 6) {
    std::fprintf(stderr, "usage: web_scaled_layer DOCUMENT SEED SIZE LAYER OUT.raw\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto seed = static_cast<RandomState>(std::strtoul(argv[2], nullptr, 10));
  const auto size = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const auto layer = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  std::vector<uint8_t> records;
  if (!in || !ReadDocumentRecords(file.data(), file.size(), &records) || (size != 256 && !IsScaledSize(size)) ||
      layer < 1 || layer > kLayerCount) {
    std::fprintf(stderr, "web_scaled_layer: %s is no document, or the size or layer is wrong\n", argv[1]);
    return 2;
  }
  Recipe recipe;
  recipe.Assign(records.data(), static_cast<uint32_t>(records.size()));
  OwnedLayers layers(size, size);
  ClearLayers(layers.Set());
  RandomState random = seed;
  ExecuteRecipeAtSize(recipe, 0, layers.Set(), &random);
  std::vector<uint8_t> out;
  out.reserve(size_t{size} * size * 4);
  for (size_t i = 0; i < size_t{size} * size; ++i) {
    const uint32_t p = layers[layer - 1][i];
    out.insert(out.end(), {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16),
                           static_cast<uint8_t>(p >> 24)});
  }
  std::ofstream(argv[5], std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                 static_cast<std::streamsize>(out.size()));
  return 0;
}
