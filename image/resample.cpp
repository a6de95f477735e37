#include "image/resample.h"

#include <cstring>
#include <vector>

namespace ombrel {
namespace {

// One pass of ResampleSmooth along a line: dstCount outputs from srcCount inputs, each a run of `channels` bytes.
// `at(i)` gives the address of input i. Enlarging (step < 65537) blends the two inputs around the centre of each
// output, weights in 1/65536; reducing averages the inputs under each output by their covered fraction.
template <typename At>
void ResampleLine(uint8_t* out, uint32_t dstCount, uint32_t srcCount, int channels, At at) {
  const uint32_t step = static_cast<uint32_t>((static_cast<uint64_t>(srcCount) << 16) / dstCount);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < dstCount; ++i, pos += step, out += channels) {
    if (step < 65537) {
      const int32_t t = static_cast<int32_t>(pos + step / 2 - 32768);
      int32_t i0 = t >> 16;
      int32_t i1 = i0 + 1;
      if (i1 > static_cast<int32_t>(srcCount) - 1) i1 = static_cast<int32_t>(srcCount) - 1;
      if (t < 0) i0 = 0;
      const uint32_t w1 = static_cast<uint32_t>(t) & 0xFFFF;
      const uint32_t w0 = 65536 - w1;
      const uint8_t* a = at(static_cast<uint32_t>(i0));
      const uint8_t* b = at(static_cast<uint32_t>(i1));
      for (int c = 0; c < channels; ++c) out[c] = static_cast<uint8_t>((a[c] * w0 + b[c] * w1) >> 16);
    } else {
      const uint32_t s = pos;
      const uint32_t e = pos + step;
      // 64-bit sums: the weights add up to step (up to 2^31 for a 32768-fold reduction), so weight x value sums
      // pass 32 bits once the reduction factor reaches 257. Below that they equal the 32-bit sums exactly.
      uint64_t sums[4] = {};
      for (uint32_t r = s >> 16; r <= (e >> 16); ++r) {
        uint32_t weight = 65536;
        if (r == (s >> 16)) weight = 65536 - (s & 0xFFFF);
        if (r == (e >> 16)) weight = e & 0xFFFF;
        if (weight == 0) continue;
        const uint8_t* p = at(r);
        for (int c = 0; c < channels; ++c) sums[c] += static_cast<uint64_t>(weight) * p[c];
      }
      for (int c = 0; c < channels; ++c) out[c] = static_cast<uint8_t>(sums[c] / step);
    }
  }
}

}  // namespace

void ResampleSmooth(uint8_t* destination, uint32_t destinationWidth, uint32_t destinationHeight, const uint8_t* source,
                    uint32_t sourceWidth, uint32_t sourceHeight, uint32_t sourceStride, int channels) {
  // An empty side has nothing to read or write (and its step would divide by zero).
  if (destinationWidth == 0 || destinationHeight == 0 || sourceWidth == 0 || sourceHeight == 0) return;
  std::vector<uint8_t> row(static_cast<size_t>(sourceWidth) * channels);
  const uint32_t ystep = static_cast<uint32_t>((static_cast<uint64_t>(sourceHeight) << 16) / destinationHeight);
  uint32_t ypos = 0;
  for (uint32_t y = 0; y < destinationHeight; ++y, ypos += ystep) {
    // Vertical pass: one output row for every source column, computed as a one-output line per column would be,
    // but done row-wise for all columns at once.
    const uint32_t columnBytes = sourceWidth * static_cast<uint32_t>(channels);
    if (ystep < 65537) {
      const int32_t t = static_cast<int32_t>(ypos + ystep / 2 - 32768);
      int32_t y0 = t >> 16;
      int32_t y1 = y0 + 1;
      if (y1 > static_cast<int32_t>(sourceHeight) - 1) y1 = static_cast<int32_t>(sourceHeight) - 1;
      if (t < 0) y0 = 0;
      const uint32_t w1 = static_cast<uint32_t>(t) & 0xFFFF;
      const uint32_t w0 = 65536 - w1;
      const uint8_t* a = source + static_cast<size_t>(y0) * sourceStride;
      const uint8_t* b = source + static_cast<size_t>(y1) * sourceStride;
      for (uint32_t k = 0; k < columnBytes; ++k) row[k] = static_cast<uint8_t>((a[k] * w0 + b[k] * w1) >> 16);
    } else {
      const uint32_t s = ypos;
      const uint32_t e = ypos + ystep;
      std::vector<uint64_t> sums(columnBytes, 0);  // 64-bit for reductions by 257 or more, as in ResampleLine
      for (uint32_t r = s >> 16; r <= (e >> 16); ++r) {
        uint32_t weight = 65536;
        if (r == (s >> 16)) weight = 65536 - (s & 0xFFFF);
        if (r == (e >> 16)) weight = e & 0xFFFF;
        if (weight == 0) continue;
        const uint8_t* p = source + static_cast<size_t>(r) * sourceStride;
        for (uint32_t k = 0; k < columnBytes; ++k) sums[k] += static_cast<uint64_t>(weight) * p[k];
      }
      for (uint32_t k = 0; k < columnBytes; ++k) row[k] = static_cast<uint8_t>(sums[k] / ystep);
    }
    // Horizontal pass from the intermediate row.
    ResampleLine(destination + static_cast<size_t>(y) * destinationWidth * channels, destinationWidth, sourceWidth,
                 channels, [&](uint32_t i) { return row.data() + static_cast<size_t>(i) * channels; });
  }
}

void ResampleArgb32(uint32_t* destination, uint32_t destinationWidth, uint32_t destinationHeight,
                    const uint32_t* source, uint32_t sourceWidth, uint32_t sourceHeight) {
  if (destinationWidth == sourceWidth && destinationHeight == sourceHeight) {
    std::memcpy(destination, source, static_cast<size_t>(sourceWidth) * sourceHeight * 4);
    return;
  }
  ResampleSmooth(reinterpret_cast<uint8_t*>(destination), destinationWidth, destinationHeight,
                 reinterpret_cast<const uint8_t*>(source), sourceWidth, sourceHeight, sourceWidth * 4, 4);
}

void ResampleNearest(uint8_t* destination, uint32_t destinationWidth, uint32_t destinationHeight,
                     const uint8_t* source, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t sourceStride,
                     int bytesPerPixel) {
  if (destinationWidth == 0 || destinationHeight == 0 || sourceWidth == 0 || sourceHeight == 0) return;
  const uint32_t ystep = static_cast<uint32_t>((static_cast<uint64_t>(sourceHeight) << 16) / destinationHeight);
  const uint32_t xstep = static_cast<uint32_t>((static_cast<uint64_t>(sourceWidth) << 16) / destinationWidth);
  uint32_t ypos = 0;
  for (uint32_t y = 0; y < destinationHeight; ++y, ypos += ystep) {
    const uint8_t* row = source + static_cast<size_t>(ypos >> 16) * sourceStride;
    uint8_t* out = destination + static_cast<size_t>(y) * destinationWidth * bytesPerPixel;
    uint32_t xpos = 0;
    for (uint32_t x = 0; x < destinationWidth; ++x, xpos += xstep, out += bytesPerPixel) {
      std::memcpy(out, row + static_cast<size_t>(xpos >> 16) * bytesPerPixel, bytesPerPixel);
    }
  }
}

}  // namespace ombrel
