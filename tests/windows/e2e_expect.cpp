// Helper of the end-to-end test: writes a sample document, the six views the program must show for it (the layers
// composited over the checkerboard, top row first, 3 bytes R G B per pixel), the view of layer 1 after Invert, and
// the file that saving after Invert and Undo must produce.
//   windows_e2e_expect <output folder (Windows path)>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/layer_view.h"
#include "engine/document.h"
#include "engine/registry.h"

namespace {

using namespace ombrel;

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The view as the screen shows it: the bottom-up bitmap turned upright, R G B per pixel.
std::vector<uint8_t> ViewRgb(const uint32_t* layer) {
  std::vector<uint32_t> bitmap(kLayerPixels);
  CompositeOverCheckerboard(layer, bitmap.data());
  std::vector<uint8_t> rgb;
  rgb.reserve(kLayerPixels * 3);
  for (uint32_t y = 0; y < kLayerSize; ++y) {
    for (uint32_t x = 0; x < kLayerSize; ++x) {
      const uint32_t p = bitmap[(kLayerSize - 1 - y) * kLayerSize + x];
      rgb.push_back(static_cast<uint8_t>(p >> 16));
      rgb.push_back(static_cast<uint8_t>(p >> 8));
      rgb.push_back(static_cast<uint8_t>(p));
    }
  }
  return rgb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: windows_e2e_expect <output folder>\n");
    return 2;
  }
  const std::string out = std::string(argv[1]) + "\\";
  OwnedLayers layers;
  Document document(layers.Set());
  // One generator per layer with its default parameters, then a Blur on layer 2: opaque and partly transparent
  // pixels, so the checkerboard shows where alpha is below 255.
  const uint32_t recipe[][2] = {{0, 2}, {1, 3}, {2, 42}, {3, 40}, {4, 1}, {5, 53}, {1, 16}};
  for (const auto& step : recipe) {
    const OperationDescriptor* d = FindOperation(step[1]);
    std::vector<uint8_t> parameters(ParametersWidth(d) + 1, 0);
    EncodeDefaultParameters(d, parameters.data());
    document.SetCurrentLayer(step[0]);
    document.AppendOperation(step[1], parameters.data());
  }
  const std::vector<uint8_t> file = document.SerializeDocument();
  bool ok = WriteFile(out + "sample.vex", file) && WriteFile(out + "expected_saved.vex", file);
  for (uint32_t i = 0; i < kLayerCount; ++i) {
    ok = ok && WriteFile(out + "view" + std::to_string(i + 1) + ".rgb", ViewRgb(layers[i]));
  }
  document.SetCurrentLayer(0);
  document.AppendOperation(24, nullptr);  // Invert, as Ctrl+I does on the current layer
  ok = ok && WriteFile(out + "view1_inverted.rgb", ViewRgb(layers[0]));
  return ok ? 0 : 1;
}
