// Small pixel helpers shared by the operation families.
#pragma once

#include <cstdint>

namespace ombrel::ops {

// Writes grey value v (0-255) into the channels of mask m: pixel = (pixel & ~m) | ((v * 0x01010101) & m).
inline uint32_t MaskedWrite(uint32_t pixel, uint32_t v, uint32_t mask) {
  return (pixel & ~mask) | ((v * 0x01010101u) & mask);
}

// The scale s of a layer of the scaled replay (256 * s pixels a side): how many of its pixels make one pixel of the
// document along each axis.
inline uint32_t ScaleOf(uint32_t width) { return width / 256; }

// Channel index 0-3 (red, green, blue, alpha) to the bit position of its byte in 0xAARRGGBB.
inline uint32_t ChannelShift(int32_t channel) {
  static constexpr uint32_t kShift[4] = {16, 8, 0, 24};
  return kShift[channel];
}

inline uint32_t ChannelByte(uint32_t pixel, int32_t channel) { return (pixel >> ChannelShift(channel)) & 0xFFu; }

// x / n (unsigned, truncating) for x below 2^16 and one n from 1 to 65535, as (x * ceil(2^32 / n)) >> 32. With
// m = ceil(2^32 / n) = (2^32 + e) / n and 0 <= e < n, x * m / 2^32 = x / n + x * e / (n * 2^32), and the added part
// is below 2^16 / 2^32 <= 1 / n: not enough to carry x / n past the next whole number.
class SmallDivider {
 public:
  explicit SmallDivider(uint32_t n) : n_(n), m_(((uint64_t{1} << 32) + n - 1) / n) {}
  uint32_t operator()(uint32_t x) const { return static_cast<uint32_t>((x * m_) >> 32); }
  uint32_t Remainder(uint32_t x) const { return x - (*this)(x) * n_; }

 private:
  uint32_t n_;
  uint64_t m_;
};

// NextRandom's draws (below 2^15) modulo one n above 0: by SmallDivider up to 65535, else by the division.
class DrawModulus {
 public:
  explicit DrawModulus(uint32_t n) : n_(n), divide_(n <= 65535 ? n : 1) {}
  uint32_t operator()(uint32_t draw) const { return n_ <= 65535 ? divide_.Remainder(draw) : draw % n_; }

 private:
  uint32_t n_;
  SmallDivider divide_;
};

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
