// The document reader: validation of the recipe on its own (it clamps values in place, so it gets a copy), then
// loading the bytes as a document, which validates again and replays the records on 64 x 64 layers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/document.h"
#include "engine/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrel;
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> records(data, data + size);
  RecipeError error;
  const bool valid = ValidateRecipe(records.data(), static_cast<uint32_t>(records.size()), kLayerCount, &error);
  if (!valid && error.kind == RecipeError::Kind::None) __builtin_trap();  // a refusal always says why

  // The same bytes behind the magic, so that valid recipes reach the replay.
  std::vector<uint8_t> file(kDocumentMagic, kDocumentMagic + kDocumentMagicLength);
  file.insert(file.end(), data, data + size);
  file.push_back(0);
  static OwnedLayers layers(64, 64);
  Document document(layers.Set());
  document.LoadDocument(file.data(), file.size());
  document.LoadDocument(data, size);  // and the raw input as a whole file
  return 0;
}
