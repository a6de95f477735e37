// Small pixel helpers shared by the operation families.
#pragma once

#include <cstdint>

namespace ombrel::ops {

// Writes grey value v (0-255) into the channels of mask m: pixel = (pixel & ~m) | ((v * 0x01010101) & m).
inline uint32_t MaskedWrite(uint32_t pixel, uint32_t v, uint32_t mask) {
  return (pixel & ~mask) | ((v * 0x01010101u) & mask);
}

// Channel index 0-3 (red, green, blue, alpha) to the bit position of its byte in 0xAARRGGBB.
inline uint32_t ChannelShift(int32_t channel) {
  static constexpr uint32_t kShift[4] = {16, 8, 0, 24};
  return kShift[channel];
}

inline uint32_t ChannelByte(uint32_t pixel, int32_t channel) { return (pixel >> ChannelShift(channel)) & 0xFFu; }

// x mod n for one n (above 0) used many times: a mask when n is a power of two, else the division.
class Modulus {
 public:
  explicit Modulus(uint32_t n) : n_(n), mask_((n & (n - 1)) == 0 ? n - 1 : 0) {}
  uint32_t operator()(uint32_t x) const { return mask_ != 0 || n_ == 1 ? x & mask_ : x % n_; }

 private:
  uint32_t n_;
  uint32_t mask_;
};

}  // namespace ombrel::ops
