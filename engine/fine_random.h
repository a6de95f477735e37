// The randomness of the scaled replay (engine/sizes.h): jumping the document's random state over a record's draws,
// and a counter-based hash for the draws that the finer grid needs beyond them.
//
// A record replayed at N x N draws from the document's state exactly the numbers it draws at 256 x 256, so every
// later record starts from the same state at every size. Whatever more randomness the larger layer needs (a grain
// per output pixel, the finer levels of a plasma) comes from FineRandom, keyed by the state before the record and
// by the position: it never advances the state.
#pragma once

#include <cstdint>

#include "engine/random.h"

namespace ombrel {

// Advances the state by `count` draws of NextRandom at once. The generator is x -> a * x + c (mod 2^32); n steps
// are x -> A * x + C, composed by repeated squaring of the one-step map.
inline void SkipRandom(RandomState* state, uint64_t count) {
  uint32_t multiplier = 1103515245u, addend = 12435u;  // the map of 2^k steps
  uint32_t a = 1, c = 0;                               // the map of the steps taken so far
  while (count != 0) {
    if (count & 1) {
      a = a * multiplier;
      c = c * multiplier + addend;
    }
    addend = addend * multiplier + addend;
    multiplier = multiplier * multiplier;
    count >>= 1;
  }
  *state = a * *state + c;
}

// A stateless source of draws for the finer grid: Draw(x, y, k) is a number from 0 to 32767, like NextRandom's,
// that depends only on the key (the random state before the record), the position and k, which tells apart the
// several draws one position needs. Three rounds of the 32-bit finalising mix of MurmurHash3.
class FineRandom {
 public:
  explicit FineRandom(RandomState key) : key_(Mix(key ^ 0x5BD1E995u)) {}

  uint32_t Draw(uint32_t x, uint32_t y, uint32_t k = 0) const { return (Bits(x, y, k) >> 16) & 0x7FFFu; }

  // All 32 bits of the hash behind Draw, for a draw that needs more than 15.
  uint32_t Bits(uint32_t x, uint32_t y, uint32_t k = 0) const {
    uint32_t h = Mix(key_ ^ (x * 0x9E3779B1u));
    h = Mix(h ^ (y * 0x85EBCA77u) ^ (k * 0xC2B2AE3Du));
    return Mix(h);
  }

 private:
  static uint32_t Mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
  }

  uint32_t key_;
};

}  // namespace ombrel
