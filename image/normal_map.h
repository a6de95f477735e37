// Normal maps from a layer's height: the map a game engine reads beside the colour to light a flat surface as if it
// had the layer's relief.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ombrel {

// Where the height comes from: one channel / 255, or the luma (299 R + 587 G + 114 B) / 255000.
enum class HeightSource { Red, Green, Blue, Alpha, Luma };

// OpenGL (+Y up, as glTF uses) or DirectX (+Y down: the green component negated).
enum class NormalConvention { OpenGL, DirectX };

struct NormalMapOptions {
  HeightSource height = HeightSource::Luma;
  NormalConvention convention = NormalConvention::OpenGL;
  double strength = 2.0;  // S; the slope factor is k = S * (width / 256), so a map keeps its slopes at every size
};

// The names the command line and the editor use: "r", "g", "b", "a", "luma"; "opengl", "directx".
std::optional<HeightSource> HeightSourceByName(std::string_view name);
std::optional<NormalConvention> NormalConventionByName(std::string_view name);

// The normal map of a width x height layer (0xAARRGGBB words, rows top first). With x to the right and y downwards,
// gx and gy are the 3 x 3 Sobel sums of the height, wrapping around the edges so that the map tiles like the layer:
//   gx = (h(x+1, y-1) + 2 h(x+1, y) + h(x+1, y+1)) - (h(x-1, y-1) + 2 h(x-1, y) + h(x-1, y+1))
//   gy = (h(x-1, y+1) + 2 h(x, y+1) + h(x+1, y+1)) - (h(x-1, y-1) + 2 h(x, y-1) + h(x+1, y-1))
// n = normalize(-k gx, k gy, 1), its green negated for DirectX; each component c is stored as
// round((c * 0.5 + 0.5) * 255) in red, green and blue, with alpha 255.
std::vector<uint32_t> MakeNormalMap(const uint32_t* layer, uint32_t width, uint32_t height,
                                    const NormalMapOptions& options);

}  // namespace ombrel
