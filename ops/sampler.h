// The wrapped bilinear sampler shared by free rotation, the preview's offset, Motion Blur and the distortions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/thread_pool.h"
#include "ops/lanes.h"

namespace ombrel::ops {

// Byte `shift` of four neighbours blended bilinearly: ((b00 * (1 - tx)) * (1 - ty) + (b10 * tx) * (1 - ty)) +
// (b01 * (1 - tx)) * ty + (b11 * tx) * ty, summed in float left to right, truncated toward zero.
inline uint32_t BlendByte(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t shift, float tx, float ty) {
  const float b00 = static_cast<float>((p00 >> shift) & 0xFFu);
  const float b10 = static_cast<float>((p10 >> shift) & 0xFFu);
  const float b01 = static_cast<float>((p01 >> shift) & 0xFFu);
  const float b11 = static_cast<float>((p11 >> shift) & 0xFFu);
  float v = (b00 * (1 - tx)) * (1 - ty) + (b10 * tx) * (1 - ty);
  v = v + (b01 * (1 - tx)) * ty;
  v = v + (b11 * tx) * ty;
  return static_cast<uint32_t>(v);
}

// The float blend of BlendByte in every lane, before its truncation, with ux = 1 - tx and uy = 1 - ty given; the
// row weights ty and uy are vectors or one float for all lanes. It lies in [0, 256).
template <int N, typename RowWeight>
OMBREL_KERNEL typename Lanes<N>::F BlendLanes(typename Lanes<N>::U p00, typename Lanes<N>::U p10,
                                              typename Lanes<N>::U p01, typename Lanes<N>::U p11, uint32_t shift,
                                              typename Lanes<N>::F tx, typename Lanes<N>::F ux, RowWeight ty,
                                              RowWeight uy) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  const F b00 = Convert<F>(Convert<I>((p00 >> shift) & 0xFFu));
  const F b10 = Convert<F>(Convert<I>((p10 >> shift) & 0xFFu));
  const F b01 = Convert<F>(Convert<I>((p01 >> shift) & 0xFFu));
  const F b11 = Convert<F>(Convert<I>((p11 >> shift) & 0xFFu));
  F v = (b00 * ux) * uy + (b10 * tx) * uy;
  v = v + (b01 * ux) * ty;
  v = v + (b11 * tx) * ty;
  return v;
}

// BlendByte in every lane (BlendLanes truncated).
template <int N, typename RowWeight>
OMBREL_KERNEL typename Lanes<N>::U BlendByteLanes(typename Lanes<N>::U p00, typename Lanes<N>::U p10,
                                                  typename Lanes<N>::U p01, typename Lanes<N>::U p11, uint32_t shift,
                                                  typename Lanes<N>::F tx, typename Lanes<N>::F ux, RowWeight ty,
                                                  RowWeight uy) {
  return Convert<typename Lanes<N>::U>(TruncateSmall(BlendLanes<N>(p00, p10, p01, p11, shift, tx, ux, ty, uy)));
}

// One pixel for the float source position (sx, sy) of a width x height layer copy, coordinates wrapping and the
// four neighbours blended bilinearly.
uint32_t SampleWrapped(const uint32_t* source, uint32_t width, uint32_t height, float sx, float sy);

// out[i] = SampleWrapped(source, width, height, sx[i], sy[i]) for i below count, several positions at a time.
void SampleRow(const uint32_t* source, uint32_t width, uint32_t height, const float* sx, const float* sy,
               uint32_t* out, uint32_t count);

using Layer = std::vector<uint32_t>;

// The full copy that an operation reads from while it overwrites the target.
inline Layer CopyOf(const uint32_t* pixels, uint32_t width, uint32_t height) {
  return Layer(pixels, pixels + static_cast<size_t>(width) * height);
}

// Sets every target pixel (x, y) to SampleWrapped(copy, W, H, sx[x], sy[x]), where positions(y, sx, sy) fills the
// source positions of row y. Rows run in bands on the pool and read only the copy, so positions must only read.
template <typename RowPositions>
void ResampleWrapped(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t cost, RowPositions positions) {
  const Layer copy = CopyOf(pixels, width, height);
  ParallelFor(height, RowGrain(width, cost), [&](uint32_t begin, uint32_t end) {
    std::vector<float> sx(width), sy(width);
    for (uint32_t y = begin; y < end; ++y) {
      positions(y, sx.data(), sy.data());
      SampleRow(copy.data(), width, height, sx.data(), sy.data(), pixels + static_cast<size_t>(y) * width, width);
    }
  });
}

}  // namespace ombrel::ops
