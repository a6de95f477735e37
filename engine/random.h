// The document's random source: one 32-bit linear congruential state.
#pragma once

#include <cstdint>

namespace ombrel {

using RandomState = uint32_t;

// state = state * 1103515245 + 12435 (mod 2^32); returns bits 16 to 30 of the new state (0 to 32767).
// The addend really is 12435: stored documents depend on it.
inline uint32_t NextRandom(RandomState* state) {
  *state = *state * 1103515245u + 12435u;
  return (*state >> 16) & 0x7FFFu;
}

// A number from 0 to n - 1 for n from 1 to 65536: (n * r) >> 15 with the product taken as signed 32-bit and
// shifted arithmetically. One draw.
inline int32_t RandomScaled(RandomState* state, int32_t n) {
  const int32_t r = static_cast<int32_t>(NextRandom(state));
  return static_cast<int32_t>(static_cast<uint32_t>(n) * static_cast<uint32_t>(r)) >> 15;
}

}  // namespace ombrel
