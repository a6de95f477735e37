// Shared helpers for the operation tests: a deterministic textured layer, a hash of layer pixels, and running one
// operation through the registry the way the executor does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/executor.h"
#include "engine/registry.h"

namespace ombrel::testing {

// 64-bit FNV-1a over the pixel words' bytes, little-endian. Written as 16 hex digits in golden tables.
inline uint64_t HashPixels(const uint32_t* pixels, size_t count) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < count; ++i) {
    for (int b = 0; b < 4; ++b) {
      h ^= (pixels[i] >> (8 * b)) & 0xFFu;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

inline std::string HashHex(uint64_t h) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// A busy, non-tiling-trivial pattern with every channel varying, alpha included, made from integer arithmetic only
// (so it is the same in every build). seed picks one of many variants.
inline void FillTextured(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t seed = 1) {
  uint32_t s = seed * 2654435761u + 12345u;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      s = s * 1664525u + 1013904223u;
      const uint32_t noise = s >> 24;
      const uint32_t r = (x * 7 + y * 3 + noise / 4) & 0xFF;
      const uint32_t g = ((x ^ y) * 5 + noise / 8) & 0xFF;
      const uint32_t b = (((x * x + y * y) >> 3) + noise / 2) & 0xFF;
      const uint32_t a = 0xC0 + ((x + 2 * y + noise) & 0x3F);
      pixels[y * width + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
}

// Encodes a parameter list for an operation from plain values in descriptor order through EncodeParameter
// (Constants take no bytes, so the values for them are ignored; an embedded picture is left zero).
inline std::vector<uint8_t> EncodeParameters(uint32_t id, const std::vector<int32_t>& values) {
  const OperationDescriptor* d = FindOperation(id);
  std::vector<uint8_t> bytes(ParametersWidth(d), 0);
  for (int32_t i = 0; i < d->parameterCount; ++i) {
    const int32_t value = i < static_cast<int32_t>(values.size()) ? values[i] : d->parameters[i].defaultValue;
    EncodeParameter(d, bytes.data(), i, value);
  }
  return bytes;
}

// Runs operation id on layer `target` of the set with the given values (defaults where values run out) and the
// given random state; returns the changed layer.
inline uint32_t Run(uint32_t id, const LayerSet& layers, uint32_t target, const std::vector<int32_t>& values,
                    RandomState* random = nullptr) {
  RandomState local = 0;
  std::vector<uint8_t> bytes = EncodeParameters(id, values);
  bytes.push_back(0);  // never read; keeps data() valid for parameterless operations
  return InvokeOperation(id, target, bytes.data(), layers, random ? random : &local);
}

inline size_t PixelCount(const LayerSet& layers) { return static_cast<size_t>(layers.width) * layers.height; }

// Six square layers of one size, layer i textured with seed firstSeed + i unless a test refills it, as the executor
// sees them.
struct TexturedLayers {
  explicit TexturedLayers(uint32_t size, uint32_t firstSeed = 1)
      : buffers(kLayerCount, std::vector<uint32_t>(static_cast<size_t>(size) * size)) {
    set.width = size;
    set.height = size;
    for (uint32_t i = 0; i < kLayerCount; ++i) {
      FillTextured(buffers[i].data(), size, size, firstSeed + i);
      set.layers[i] = buffers[i].data();
    }
  }
  void Fill(uint32_t layer, uint32_t value) { buffers[layer].assign(buffers[layer].size(), value); }
  std::string Hash(uint32_t layer) const { return HashHex(HashPixels(buffers[layer].data(), buffers[layer].size())); }

  std::vector<std::vector<uint32_t>> buffers;
  LayerSet set;
};

}  // namespace ombrel::testing
