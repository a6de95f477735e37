// Random valid documents for the web page's test: every operation can come up, on any layer, with any values in its
// parameters' ranges (Import with a random translucent picture).
//
//   web_make_documents DIR COUNT SEED     writes DIR/random-01.vex ... (COUNT documents of 3 to 8 records)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/layers.h"
#include "engine/registry.h"
#include "recipe/values.h"

namespace {

using namespace ombrel;

// Builds the record bytes of one document by drawing an operation, a layer and parameter values
// for each record from the caller's generator. Each draw advances that generator, so adding,
// removing or reordering one changes all that follows for the same seed.
std::vector<uint8_t> RandomRecords(std::mt19937& random) {
  auto uniform = [&random](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };
  std::vector<uint8_t> records;
  const int count = uniform(3, 8);
  for (int r = 0; r < count; ++r) {
    const uint32_t id = static_cast<uint32_t>(uniform(1, kOperationCount));
    const OperationDescriptor* d = FindOperation(id);
    const uint32_t layer = static_cast<uint32_t>(uniform(0, kLayerCount - 1));
    // Starting from the defaults gives a value to parameters that no branch below draws, such as
    // an embedded image, whose content goes into picture instead.
    std::vector<int32_t> values = DefaultValues(d);
    std::vector<uint8_t> picture;
    for (int32_t i = 0; i < d->parameterCount; ++i) {
      const ParameterDescriptor& p = d->parameters[i];
      if (p.type == ParameterType::Integer) {
        values[i] = uniform(p.min, p.max);
      } else if (IsSelection(p.type)) {
        // Both bounds are inclusive, hence the - 1: a selection with 4 choices draws 0 to 3.
        values[i] = uniform(0, static_cast<int32_t>(ChoicesOf(p.type).count) - 1);
      } else if (p.type == ParameterType::EmbeddedImage) {
        for (uint32_t k = 0; k < kLayerPixels; ++k) {
          const uint32_t word = static_cast<uint32_t>(random());
          // Low byte first: the word 0x80402010 is stored as 10 20 40 80. All four bytes are
          // random, alpha included.
          for (uint32_t b = 0; b < 4; ++b) picture.push_back(static_cast<uint8_t>(word >> (8 * b)));
        }
      }
    }
    AppendRecord(&records, id, layer, values, picture.empty() ? nullptr : picture.data());
  }
  return records;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("Usage: web_make_documents DIR COUNT SEED\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const int count = std::atoi(argv[2]);
  // One generator serves the whole run, so a larger COUNT with the same SEED keeps the earlier
  // documents and adds new ones after them.
  std::mt19937 random(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  for (int n = 1; n <= count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/random-%02d.vex", n);
    const std::vector<uint8_t> file = DocumentBytes(RandomRecords(random));
    std::ofstream out(dir + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // The stream buffers its output, so flushing before the test brings out late write errors; a
    // failed open is caught here too.
    if (!out.flush()) {
      std::fprintf(stderr, "web_make_documents: cannot write %s%s\n", dir.c_str(), name);
      return 1;
    }
  }
  return 0;
}
