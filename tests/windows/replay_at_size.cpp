// The reference of the editor's Export Layer at Size test: replays a document at a size with the engine's own scaled
// replay (six layers of their own) and writes one layer as R G B A bytes, rows top first, for ImageMagick to compare.
//   replay_at_size DOC.vex SIZE LAYER(1-6) OUT.rgba
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/document.h"
#include "engine/sizes.h"

int main(int argc, char** argv) {
  using namespace ombrel;
  if (argc != 5) {
    std::fprintf(stderr, "usage: replay_at_size DOC.vex SIZE LAYER OUT.rgba\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const auto size = static_cast<uint32_t>(std::atoi(argv[2]));
  const int layer = std::atoi(argv[3]) - 1;
  std::vector<uint8_t> records;
  if (!IsScaledSize(size) || layer < 0 || layer > 5 || !ReadDocumentRecords(file.data(), file.size(), &records)) {
    std::fprintf(stderr, "replay_at_size: bad document, size or layer\n");
    return 2;
  }
  Recipe recipe;
  recipe.Assign(records.data(), static_cast<uint32_t>(records.size()));
  OwnedLayers layers(size, size);
  ReplayAtSize(recipe, layers.Set());
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(size) * size * 4);
  for (size_t i = 0; i < static_cast<size_t>(size) * size; ++i) {
    const uint32_t p = layers[static_cast<uint32_t>(layer)][i];
    rgba.insert(rgba.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                             static_cast<uint8_t>(p >> 24)});
  }
  std::ofstream(argv[4], std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()),
                                                   static_cast<std::streamsize>(rgba.size()));
  return 0;
}
