// The benchmarks' workloads, shared by the native bench programs and the web page's bench: each operation's most
// expensive parameters and the 50-record document of the replay.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/layers.h"
#include "engine/registry.h"
#include "support/layer_fixtures.h"

namespace ombrel::bench {

// The parameter values that make each operation do the most work (largest radius, count or amplitude; Mandelbrot
// zoomed into the main cardioid, where every point runs all 255 iterations).
inline const std::vector<int32_t> kExpensive[kOperationCount + 1] = {
    {},
    {0, 3},                          // 1 Environment Map
    {3, 7, 255, 7, 255},             // 2 Sineplasma
    {3, 7},                          // 3 Subplasma
    {3, 100, 100},                   // 4 Fractalplasma
    {128, 77},                       // 5 Offset
    {}, {}, {}, {}, {},              // 6-10 flips and turns
    {100, 100},                      // 11 Twirl
    {100},                           // 12 Lens
    {7, 255, 128, 7, 255, 128},      // 13 Sinedistort
    {},                              // 14 Diffuse
    {30},                            // 15 Area Blur
    {},                              // 16 Blur
    {100},                           // 17 Sharpen
    {50, 45},                        // 18 Motion Blur
    {20},                            // 19 Radial Blur
    {20},                            // 20 Zoom Blur
    {100},                           // 21 Contrast
    {100, 200, 100, 50, 100},        // 22 Lens Flare
    {180, 200, 200, 0},              // 23 Hue/Saturation
    {},                              // 24 Invert
    {2, 0, 1},                       // 25 Exchange Channels
    {0, 128},                        // 26 Cutoff Channel
    {0, 50, 200},                    // 27 Range Channel
    {0, 255, 0, 0, 255, 128, 128},   // 28 Channel to RGB
    {0, 255, 255, 255, 255, 255, 255},  // 29 Phong
    {100},                           // 30 Bump
    {40000, 255},                    // 31 Noise
    {1, 50, 50},                     // 32 Mix Layers
    {1},                             // 33 Multiply Layers
    {1, 2, 0},                       // 34 Mix With Map
    {1, 0, 100, 100},                // 35 Map Distort
    {1},                             // 36 Copy
    {30},                            // 37 Twist
    {1, 0, 1, 50, 50},               // 38 Mix Channels
    {1, 0, 1},                       // 39 Multiply Channels
    {3, 40, 80, 5, 255, 128},        // 40 Brick
    {1000},                          // 41 Crystallize
    {3, 255, 255},                   // 42 Cells
    {100},                           // 43 Maximum
    {3, 128},                        // 44 Threshold
    {64},                            // 45 Quantize
    {250, 50, 150},                  // 46 Gamma Curve
    {1, 0, 1},                       // 47 Copy Channel
    {45},                            // 48 Rotate
    {16, 128},                       // 49 Tile Horizontal
    {16, 128},                       // 50 Tile Vertical
    {255},                           // 51 Gaussian Blur
    {},                              // 52 Import
    {3, 10000, -25000, 0},           // 53 Mandelbrot Fractal
};

// Values for each operation that make it do visible work on a textured layer: typical settings, not the costly
// ones; Layer parameters name the second layer. The look of the scaled replay is measured with them
// (bench/sizes_look, docs/sizes.md) and its seams and random states are tested with them.
inline const std::vector<int32_t> kVisible[kOperationCount + 1] = {
    {},
    {200, 3},                         // 1 Environment Map
    {1, 3, 40, 4, 10},                // 2 Sineplasma (green)
    {0, 5},                           // 3 Subplasma (red)
    {0, 50, 50},                      // 4 Fractalplasma (red)
    {40, 77},                         // 5 Offset
    {}, {}, {}, {}, {},               // 6-10 flips and turns
    {50, 100},                        // 11 Twirl
    {60},                             // 12 Lens
    {5, 30, 20, 4, 0, -30},           // 13 Sinedistort
    {},                               // 14 Diffuse
    {6},                              // 15 Area Blur
    {},                               // 16 Blur
    {30},                             // 17 Sharpen
    {20, 30},                         // 18 Motion Blur
    {10},                             // 19 Radial Blur
    {10},                             // 20 Zoom Blur
    {20},                             // 21 Contrast
    {10, 20, 50, 20, 30},             // 22 Lens Flare
    {60, 140, 100, 0},                // 23 Hue/Saturation
    {},                               // 24 Invert
    {2, 0, 1},                        // 25 Exchange Channels
    {0, 128},                         // 26 Cutoff Channel
    {1, 30, 200},                     // 27 Range Channel
    {0, 0, 255, 50, 200, 255, 0},     // 28 Channel to RGB
    {0, 200, 150, 100, 128, 128, 32}, // 29 Phong
    {40},                             // 30 Bump
    {10000, 40},                      // 31 Noise
    {1, 50, 50},                      // 32 Mix Layers
    {1},                              // 33 Multiply Layers
    {1, 1, 0},                        // 34 Mix With Map
    {1, 0, 30, 30},                   // 35 Map Distort
    {1},                              // 36 Copy
    {20},                             // 37 Twist
    {1, 0, 2, 50, 50},                // 38 Mix Channels
    {1, 0, 1},                        // 39 Multiply Channels
    {0, 10, 20, 5, 128, 128},         // 40 Brick (red)
    {200},                            // 41 Crystallize
    {0, 20, 128},                     // 42 Cells (red)
    {20},                             // 43 Maximum
    {3, 128},                         // 44 Threshold
    {16},                             // 45 Quantize
    {150, 80, 120},                   // 46 Gamma Curve
    {1, 0, 2},                        // 47 Copy Channel
    {30},                             // 48 Rotate
    {3, 64},                          // 49 Tile Horizontal
    {2, 128},                         // 50 Tile Vertical
    {60},                             // 51 Gaussian Blur
    {},                               // 52 Import
    {0, 0, -25000, 0},                // 53 Mandelbrot Fractal (red)
};

// The tiling textured base those operations are applied to: on the first layer a fractal plasma, a sine plasma and
// cells in its three colours, on the second a subplasma broken into crystals.
struct BaseRecord {
  uint32_t id;
  uint32_t layer;
  std::vector<int32_t> values;
};
inline const BaseRecord kTexturedBase[] = {
    {4, 0, {0, 60, 60}}, {2, 0, {2, 3, 20, 2, 0}}, {42, 0, {1, 25, 160}}, {3, 1, {3, 4}}, {41, 1, {60}}};

// Where the most expensive parameters differ at 64 x 64: Motion Blur's reach is Radius * W / 256, and its most
// costly lines are the bilinear ones of reach 8 (Radius 32 to 35 on the small preview).
inline std::vector<int32_t> ExpensiveAt(uint32_t id, uint32_t size) {
  if (id == 18 && size == 64) return {35, 45};
  return kExpensive[id];
}

// A 50-record document that uses every family: generators, geometry, distortion, blur, colour, lighting and mixing.
inline std::vector<uint8_t> FiftyRecordDocument() {
  const uint32_t ids[] = {4,  2,  40, 42, 41, 3,  1,  53, 22, 31, 5,  6,  8,  48, 49, 11, 12, 13, 37, 35, 15, 17, 18,
                          19, 20, 43, 51, 21, 23, 25, 26, 27, 28, 44, 45, 46, 29, 30, 32, 33, 34, 36, 38, 39, 47, 24,
                          14, 7,  50, 10};
  std::vector<uint8_t> file = {'v', 'e', 'x', '0', '2'};
  uint32_t layer = 0;
  for (uint32_t id : ids) {
    file.push_back(static_cast<uint8_t>(id));
    file.push_back(static_cast<uint8_t>(layer));
    std::vector<int32_t> values;
    for (int32_t i = 0; i < FindOperation(id)->parameterCount; ++i) {
      const ParameterDescriptor& p = FindOperation(id)->parameters[i];
      values.push_back(p.type == ParameterType::Layer ? static_cast<int32_t>((layer + 1) % kLayerCount)
                                                     : p.defaultValue);
    }
    // Defaults that do nothing get a visible value instead.
    if (id == 31) values = {20000, 60};
    if (id == 15) values = {4};
    if (id == 11) values = {40, 3};
    const std::vector<uint8_t> p = testing::EncodeParameters(id, values);
    file.insert(file.end(), p.begin(), p.end());
    layer = (layer + (id % 3 == 0 ? 1 : 0)) % kLayerCount;
  }
  file.push_back(0);
  return file;
}

}  // namespace ombrel::bench
