/*
 * Turns a layer into a tileable normal map in two sweeps: the first reduces each pixel to one
 * height, the second compares neighbouring heights and packs the resulting unit vector into a
 * pixel. The name lookups turn text into the enum values that NormalMapOptions holds, matching
 * case exactly and giving nullopt for other spellings. Nothing is kept between calls.
 */
#include "image/normal_map.h"

#include <cmath>

namespace ombrel {
namespace {

// The height of one pixel in [0, 1]; luma in integers first, so that every build divides the same number.
double HeightOf(uint32_t pixel, HeightSource source) {
  const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF, a = pixel >> 24;
  switch (source) {
    case HeightSource::Red: return r / 255.0;
    case HeightSource::Green: return g / 255.0;
    case HeightSource::Blue: return b / 255.0;
    case HeightSource::Alpha: return a / 255.0;
    case HeightSource::Luma: break;
  }
  // The weights add up to 1000, so white gives 255000 / 255000 = 1.
  return (299 * r + 587 * g + 114 * b) / 255000.0;
}

// round((c * 0.5 + 0.5) * 255) for c in [-1, 1]; halves round up (c * 0.5 + 0.5 is never negative).
uint32_t StoreComponent(double c) {
  // The ends need no clamp: -1 gives 0, 0 gives 128 and 1 gives floor(255.5) = 255.
  return static_cast<uint32_t>(std::floor((c * 0.5 + 0.5) * 255.0 + 0.5));
}

}  // namespace

std::optional<HeightSource> HeightSourceByName(std::string_view name) {
  if (name == "r") return HeightSource::Red;
  if (name == "g") return HeightSource::Green;
  if (name == "b") return HeightSource::Blue;
  if (name == "a") return HeightSource::Alpha;
  if (name == "luma") return HeightSource::Luma;
  return std::nullopt;
}

std::optional<NormalConvention> NormalConventionByName(std::string_view name) {
  if (name == "opengl") return NormalConvention::OpenGL;
  if (name == "directx") return NormalConvention::DirectX;
  return std::nullopt;
}

std::vector<uint32_t> MakeNormalMap(const uint32_t* layer, uint32_t width, uint32_t height,
                                    const NormalMapOptions& options) {
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  // Leaving here also keeps the % operations below from dividing by zero.
  if (out.empty()) return out;
  std::vector<double> h(out.size());
  for (size_t i = 0; i < h.size(); ++i) h[i] = HeightOf(layer[i], options.height);
  const double k = options.strength * (width / 256.0);
  const double greenSign = options.convention == NormalConvention::DirectX ? -1.0 : 1.0;
  for (uint32_t y = 0; y < height; ++y) {
    // Adding height first avoids unsigned wrap: for y = 0 and height 5 this gives row 4, whereas 0
    // - 1 would wrap to 4294967295, and % 5 would give 0.
    const double* up = &h[static_cast<size_t>((y + height - 1) % height) * width];
    const double* row = &h[static_cast<size_t>(y) * width];
    const double* down = &h[static_cast<size_t>((y + 1) % height) * width];
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t l = (x + width - 1) % width, r = (x + 1) % width;
      const double gx = (up[r] + 2 * row[r] + down[r]) - (up[l] + 2 * row[l] + down[l]);
      const double gy = (down[l] + 2 * down[x] + down[r]) - (up[l] + 2 * up[x] + up[r]);
      const double nx = -k * gx, ny = k * gy;
      // The 1.0 under the root keeps flat areas from dividing by zero; they store 128, 128, 255.
      // With k = 2, gx = 1 and gy = 0, the length is about 2.236 and the stored colour 13, 128,
      // 185.
      const double length = std::sqrt(nx * nx + ny * ny + 1.0);
      out[static_cast<size_t>(y) * width + x] = 0xFF000000u | StoreComponent(nx / length) << 16 |
                                                StoreComponent(greenSign * ny / length) << 8 |
                                                StoreComponent(1.0 / length);
    }
  }
  return out;
}

}  // namespace ombrel
