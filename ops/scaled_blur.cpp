// Blur and sharpen for the scaled replay (engine/sizes.h): layers of 256 * s pixels a side, s from 2 to 16.
//
// Every reach that the document measures in pixels is s times as long here, up to 800 pixels (Motion Blur's 50 at
// 4096). So that the cost does not grow with the reach, the box averages (Area Blur, Blur, Sharpen's mean, the
// Gaussian's boxes, Motion Blur's lines) are running sums and Maximum's window maxima are taken in blocks; the
// radial samples keep the document's count. Like the document's, every filter wraps at the edges and treats alpha
// like the colours. Each works through at most two scratch layers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dmath.h"
#include "engine/thread_pool.h"
#include "ops/operations.h"
#include "ops/pixel.h"
#include "ops/sampler.h"

namespace ombrel::ops {
namespace {

constexpr float kPi = 3.1415927f;

inline uint32_t ByteOf(uint32_t pixel, uint32_t k) { return (pixel >> (8 * k)) & 0xFFu; }

// Divides sums of bytes by one count: (sum * m + bias) >> 32 with m = 2^32 / n rounded, and bias half of 2^32 to
// round or a little more than n to truncate (a quotient that is a whole number must not come out just below it),
// in 64-bit integers. The sums stay below 2^24.
class Averager {
 public:
  Averager(double count, bool round)
      : m_(static_cast<uint64_t>(4294967296.0 / count + 0.5)), bias_(round ? (uint64_t{1} << 31) : (uint64_t{1} << 12)) {}
  uint32_t operator()(uint64_t sum) const {
    const uint32_t v = static_cast<uint32_t>((sum * m_ + bias_) >> 32);
    return v < 255 ? v : 255;
  }

 private:
  uint64_t m_;
  uint64_t bias_;
};

// The four byte sums of a run of pixels, two to a 64-bit word: bytes 0 and 2 (blue, red) in `even`, 1 and 3 (green,
// alpha) in `odd`, 32 bits each, so that adding and taking away pixels never carries from one into the other.
struct WideSums {
  uint64_t even = 0;
  uint64_t odd = 0;
  static uint64_t Spread(uint32_t twoBytes) { return (twoBytes & 0xFFu) | (uint64_t{twoBytes & 0xFF0000u} << 16); }
  void Add(uint32_t p) {
    even += Spread(p);
    odd += Spread(p >> 8);
  }
  void Remove(uint32_t p) {
    even -= Spread(p);
    odd -= Spread(p >> 8);
  }
  uint32_t Average(const Averager& average) const {
    return average(even & 0xFFFFFFFFu) | average(odd & 0xFFFFFFFFu) << 8 | average(even >> 32) << 16 |
           average(odd >> 32) << 24;
  }
};

// One row's wrapped box averages: out[x] = the average of in[x - r .. x + r] (columns wrapping), per byte. The
// window is at most the row (2r + 1 <= count). in and out may be the same row: the row is read into `ring` first.
void BoxRow(const uint32_t* in, uint32_t* out, uint32_t count, uint32_t r, const Averager& average,
            std::vector<uint32_t>& ring) {
  ring.assign(in, in + count);
  WideSums sums;
  for (int64_t j = -static_cast<int64_t>(r); j <= static_cast<int64_t>(r); ++j) {
    sums.Add(ring[static_cast<size_t>((j % count + count) % count)]);
  }
  for (uint32_t x = 0; x < count; ++x) {
    out[x] = sums.Average(average);
    sums.Add(ring[x + r + 1 < count ? x + r + 1 : (x + r + 1) % count]);
    sums.Remove(ring[x >= r ? x - r : x + count - r]);
  }
}

// The horizontal box of half-width r over every row, in place, rounding.
void BoxRows(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t r) {
  r = std::min(r, (width - 1) / 2);
  if (r == 0) return;
  const Averager average(2.0 * r + 1, true);
  ParallelFor(height, RowGrain(width, 16), [&](uint32_t begin, uint32_t end) {
    std::vector<uint32_t> ring;
    for (uint32_t y = begin; y < end; ++y) {
      uint32_t* row = pixels + static_cast<size_t>(y) * width;
      BoxRow(row, row, width, r, average, ring);
    }
  });
}

// The vertical box of half-width r from `source` (not the output): finish(y, x0, count, means) receives the
// averages of row y for columns x0 .. x0 + count - 1 and writes them where it wants. Columns run in strips of 64.
template <typename Finish>
void BoxColumns(const uint32_t* source, uint32_t width, uint32_t height, uint32_t r, const Averager& average,
                Finish finish) {
  constexpr uint32_t kStrip = 64;
  const uint32_t strips = (width + kStrip - 1) / kStrip;
  ParallelFor(strips, 1, [&](uint32_t begin, uint32_t end) {
    WideSums sums[kStrip];
    uint32_t means[kStrip];
    for (uint32_t strip = begin; strip < end; ++strip) {
      const uint32_t x0 = strip * kStrip;
      const uint32_t count = std::min(kStrip, width - x0);
      auto row = [&](uint32_t y) { return source + static_cast<size_t>(y) * width + x0; };
      for (WideSums& s : sums) s = WideSums{};
      for (int64_t j = -static_cast<int64_t>(r); j <= static_cast<int64_t>(r); ++j) {
        const uint32_t* p = row(static_cast<uint32_t>((j % height + height) % height));
        for (uint32_t i = 0; i < count; ++i) sums[i].Add(p[i]);
      }
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t i = 0; i < count; ++i) means[i] = sums[i].Average(average);
        finish(y, x0, count, means);
        const uint32_t* enter = row((y + r + 1) % height);
        const uint32_t* leave = row((y + height - r) % height);
        for (uint32_t i = 0; i < count; ++i) {
          sums[i].Add(enter[i]);
          sums[i].Remove(leave[i]);
        }
      }
    }
  });
}

// The wrapped box average of half-width r in both directions, in place, through one scratch layer.
void Box(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t r) {
  const uint32_t rx = std::min(r, (width - 1) / 2), ry = std::min(r, (height - 1) / 2);
  if (rx == 0 && ry == 0) return;
  BoxRows(pixels, width, height, rx);
  const Layer scratch = CopyOf(pixels, width, height);
  BoxColumns(scratch.data(), width, height, ry, Averager(2.0 * ry + 1, true),
             [&](uint32_t y, uint32_t x0, uint32_t count, const uint32_t* means) {
               std::copy(means, means + count, pixels + static_cast<size_t>(y) * width + x0);
             });
}

}  // namespace

// Area Blur and Blur: the average over the square of half-width Radius * s, every pixel of it (the document thins
// its samples above radius 4; a full square has the same average up to the thinning). Blur's one-pixel square
// becomes s pixels.
void AreaBlurScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius) {
  if (radius <= 0) return;
  Box(pixels, width, height, static_cast<uint32_t>(radius) * ScaleOf(width));
}

// Sharpen: unsharp masking against the mean of the square of half-width s (the document's 3 x 3 square), with the
// document's strength g = Factor / 10: new byte = clamp(m + trunc(float(old - m) * g), 0, 255).
void SharpenScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t factor) {
  const float g = static_cast<float>(factor) * 0.1f;
  const uint32_t r = ScaleOf(width);
  Layer rows = CopyOf(pixels, width, height);
  BoxRows(rows.data(), width, height, r);
  BoxColumns(rows.data(), width, height, std::min(r, (height - 1) / 2), Averager(2.0 * r + 1, true),
             [&](uint32_t y, uint32_t x0, uint32_t count, const uint32_t* means) {
               uint32_t* out = pixels + static_cast<size_t>(y) * width + x0;
               for (uint32_t i = 0; i < count; ++i) {
                 uint32_t result = 0;
                 for (uint32_t k = 0; k < 4; ++k) {
                   const int32_t m = static_cast<int32_t>(ByteOf(means[i], k));
                   const int32_t old = static_cast<int32_t>(ByteOf(out[i], k));
                   const int32_t v = m + static_cast<int32_t>(static_cast<float>(old - m) * g);
                   result |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << (8 * k);
                 }
                 out[i] = result;
               }
             });
}

// Motion Blur: the average along the line through the pixel at Angle degrees, reaching Radius * s pixels to each
// side, the line rising to the right for angles between 0 and 180 as in the document.
//
// The line is walked along its major axis (columns when it is nearer horizontal, rows otherwise) by whole pixels,
// so a box of the same length along the line covers the same samples. Lines of the family are numbered by where
// they cross the minor axis at major position 0: the pixel at major position u and minor position v belongs to
// line k = v - round(u * slope), which passes within half a pixel of it. Along each line the samples are
// interpolated between the two nearest pixels across it (in sixteenths) and averaged by a running sum, the two
// ends weighted by the fraction of the reach beyond whole pixels; every pixel belongs to one line only. Each line
// reads the copy alone, so lines run in bands.
void MotionBlurScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius, int32_t angle) {
  if (radius <= 0) return;
  const float a = static_cast<float>(angle) * kPi / 180.0f;
  const float c = dmath::cosf(a);
  const float s = dmath::sinf(a);
  const float reach = static_cast<float>(static_cast<uint32_t>(radius) * ScaleOf(width));
  // Sample l of the line lies at (x + l * c, y - l * s).
  const bool horizontal = std::fabs(c) >= std::fabs(s);
  const uint32_t major = horizontal ? width : height;
  const uint32_t minor = horizontal ? height : width;
  const float slope = horizontal ? -s / c : -c / s;
  const float half = reach * (horizontal ? std::fabs(c) : std::fabs(s));
  const uint32_t whole = static_cast<uint32_t>(half);
  const uint32_t edge = static_cast<uint32_t>((half - static_cast<float>(whole)) * 256.0f + 0.5f);  // in 256ths
  const Layer copy = CopyOf(pixels, width, height);
  auto at = [&](uint32_t u, uint32_t v) -> size_t {
    return horizontal ? static_cast<size_t>(v) * width + u : static_cast<size_t>(u) * width + v;
  };
  // The sums hold at most 2 * 800 + 3 samples of at most 16 * 255, times 256: below 2^31.
  const Averager average(16.0 * (256.0 * (2.0 * whole + 1) + 2.0 * edge), true);
  const int64_t span = static_cast<int64_t>(major) + 2 * (whole + 1);
  std::vector<int32_t> shift(major);
  for (uint32_t u = 0; u < major; ++u) shift[u] = static_cast<int32_t>(std::floor(static_cast<float>(u) * slope + 0.5f));

  ParallelFor(minor, RowGrain(major, 24), [&](uint32_t begin, uint32_t end) {
    std::vector<uint32_t> line(static_cast<size_t>(span) * 4);  // per major position, four bytes in sixteenths
    const float fminor = static_cast<float>(minor);
    for (uint32_t k = begin; k < end; ++k) {
      for (int64_t j = 0; j < span; ++j) {
        const int64_t u = j - static_cast<int64_t>(whole) - 1;
        const uint32_t column = static_cast<uint32_t>((u % major + major) % major);
        float v = static_cast<float>(k) + static_cast<float>(u) * slope;
        v = v - std::floor(v / fminor) * fminor;
        uint32_t v0 = static_cast<uint32_t>(v);
        uint32_t f = static_cast<uint32_t>((v - static_cast<float>(v0)) * 16.0f + 0.5f);
        if (v0 >= minor) v0 = 0, f = 0;
        const uint32_t p0 = copy[at(column, v0)];
        const uint32_t p1 = copy[at(column, v0 + 1 == minor ? 0 : v0 + 1)];
        for (uint32_t b = 0; b < 4; ++b) line[4 * j + b] = ByteOf(p0, b) * (16 - f) + ByteOf(p1, b) * f;
      }
      uint32_t sums[4] = {0, 0, 0, 0};
      for (uint32_t j = 1; j <= 2 * whole + 1; ++j) {
        for (uint32_t b = 0; b < 4; ++b) sums[b] += line[4 * j + b];
      }
      for (uint32_t u = 0; u < major; ++u) {
        // Line position u + whole + 1 is the sample at u; the window is u - whole .. u + whole, the ends one further.
        uint32_t result = 0;
        for (uint32_t b = 0; b < 4; ++b) {
          const uint32_t ends = line[4 * size_t{u} + b] + line[4 * (size_t{u} + 2 * whole + 2) + b];
          result |= average(uint64_t{256} * sums[b] + uint64_t{edge} * ends) << (8 * b);
        }
        const uint32_t v = static_cast<uint32_t>(((static_cast<int64_t>(k) + shift[u]) % minor + minor) % minor);
        pixels[at(u, v)] = result;
        for (uint32_t b = 0; b < 4; ++b) {
          sums[b] += line[4 * (size_t{u} + 2 * whole + 2) + b] - line[4 * (size_t{u} + 1) + b];
        }
      }
    }
  });
}

// Radial Blur (variant 0) and Zoom Blur (variant 1): the document's samples, C = -d .. d by its step (d = Radius),
// s times as far: the arc turns by float(C) / 256 * PI and the ray reaches C * s pixels. The offsets from the
// centre are turned directly, (dx, dy) to (dx cos t + dy sin t, dy cos t - dx sin t), which is the document's
// sinf(A + t) * B and cosf(A + t) * B without the angle A; along the ray the point moves by C * s / B of its
// offset. Whole-pixel samples as in the document.
void RadialBlurScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius, int32_t variant) {
  if (radius <= 0) return;
  const float scale = static_cast<float>(ScaleOf(width));
  const int32_t step = radius <= 16 ? 1 : (radius <= 32 ? 2 : 4);
  std::vector<float> cosines, sines, reach;
  for (int32_t c = -radius; c <= radius; c += step) {
    const float t = static_cast<float>(c) / 256.0f * kPi;
    cosines.push_back(dmath::cosf(t));
    sines.push_back(dmath::sinf(t));
    reach.push_back(static_cast<float>(c) * scale);
  }
  const uint32_t n = static_cast<uint32_t>(cosines.size());  // at most 41, so two bytes' sums share a word
  const float halfW = static_cast<float>(width) * 0.5f;
  const float halfH = static_cast<float>(height) * 0.5f;
  const Layer copy = CopyOf(pixels, width, height);
  const uint32_t maskW = width - 1, maskH = height - 1;  // powers of two
  const Averager average(static_cast<double>(n), false);
  ParallelFor(height, RowGrain(width, 4 * n), [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      const float dy = static_cast<float>(y) - (halfH - 0.5f);
      for (uint32_t x = 0; x < width; ++x) {
        const float dx = static_cast<float>(x) - (halfW - 0.5f);
        uint32_t even = 0, odd = 0;  // bytes 0 and 2, 1 and 3, in 16 bits each
        auto add = [&](float px, float py) {
          const uint32_t sx = static_cast<uint32_t>(static_cast<int32_t>(px + halfW)) & maskW;
          const uint32_t sy = static_cast<uint32_t>(static_cast<int32_t>(py + halfH)) & maskH;
          const uint32_t p = copy[static_cast<size_t>(sy) * width + sx];
          even += p & 0x00FF00FFu;
          odd += (p >> 8) & 0x00FF00FFu;
        };
        if (variant == 0) {
          for (uint32_t i = 0; i < n; ++i) add(dx * cosines[i] + dy * sines[i], dy * cosines[i] - dx * sines[i]);
        } else {
          const float b = std::sqrt(dx * dx + dy * dy);
          const float ux = b > 0.0f ? dx / b : 0.0f, uy = b > 0.0f ? dy / b : 0.0f;
          for (uint32_t i = 0; i < n; ++i) add(dx + ux * reach[i], dy + uy * reach[i]);
        }
        pixels[static_cast<size_t>(y) * width + x] = average(even & 0xFFFFu) | average(odd & 0xFFFFu) << 8 |
                                                     average(even >> 16) << 16 | average(odd >> 16) << 24;
      }
    }
  });
}

namespace {

// out[i] = the per-byte maximum of in[i .. i + w - 1] for i below outCount, each element `bytes` bytes wide
// (in holds outCount + w - 1 elements): maxima from the start and from the end of blocks of w elements, two
// comparisons per byte whatever w. ahead and behind are scratch of in's size.
void SlidingMax(const uint8_t* in, uint8_t* out, size_t outCount, size_t w, size_t bytes, uint8_t* ahead,
                uint8_t* behind) {
  const size_t count = outCount + w - 1;
  for (size_t block = 0; block < count; block += w) {
    const size_t last = std::min(block + w, count) - 1;
    std::copy(in + block * bytes, in + (block + 1) * bytes, ahead + block * bytes);
    for (size_t i = block + 1; i <= last; ++i) {
      for (size_t b = 0; b < bytes; ++b) ahead[i * bytes + b] = std::max(ahead[(i - 1) * bytes + b], in[i * bytes + b]);
    }
    std::copy(in + last * bytes, in + (last + 1) * bytes, behind + last * bytes);
    for (size_t i = last; i-- > block;) {
      for (size_t b = 0; b < bytes; ++b) behind[i * bytes + b] = std::max(behind[(i + 1) * bytes + b], in[i * bytes + b]);
    }
  }
  for (size_t i = 0; i < outCount; ++i) {
    for (size_t b = 0; b < bytes; ++b) out[i * bytes + b] = std::max(behind[i * bytes + b], ahead[(i + w - 1) * bytes + b]);
  }
}

// One byte of a Maximum tap set: max(255 * the inner maximum, fw * the larger outer byte) >> 8.
inline uint8_t Weighted(uint8_t inner, uint8_t outerA, uint8_t outerB, uint32_t fw) {
  return static_cast<uint8_t>(std::max(inner * 255u, std::max(outerA, outerB) * fw) >> 8);
}

}  // namespace

// Maximum: the document's arithmetic at this size (r = Radius / 10 * W / 256 pixels, n = trunc(r) + 1 taps each
// side, the outer two weighted by the fraction fw, the rest by 255), which already scales the reach; the maxima
// over the 2n - 1 inner taps are taken in blocks (SlidingMax), so the cost does not grow with the radius. The
// result is the document's function's at this size, byte for byte. Rows, then columns in strips of 64.
void MaximumScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius) {
  const float r = static_cast<float>(radius) * 0.1f * static_cast<float>(width) * (1.0f / 256.0f);
  const uint32_t n = static_cast<uint32_t>(r) + 1;
  const uint32_t fw = static_cast<uint32_t>(static_cast<int32_t>(r * 256.0f)) & 0xFFu;
  const uint32_t inner = 2 * n - 1;
  Layer scratch(static_cast<size_t>(width) * height);
  // Element j of an extended line is the pixel at position j - n, wrapping.
  auto wrap = [](int64_t v, uint32_t size) { return static_cast<uint32_t>((v % size + size) % size); };

  ParallelFor(height, RowGrain(width, 16), [&](uint32_t begin, uint32_t end) {
    const size_t span = width + 2 * size_t{n} + 1;
    std::vector<uint32_t> extended(span), maxima(width);
    std::vector<uint8_t> ahead(4 * span), behind(4 * span);
    for (uint32_t y = begin; y < end; ++y) {
      const uint32_t* row = pixels + static_cast<size_t>(y) * width;
      for (size_t j = 0; j < span; ++j) extended[j] = row[wrap(static_cast<int64_t>(j) - n, width)];
      const uint8_t* e = reinterpret_cast<const uint8_t*>(extended.data());
      SlidingMax(e + 4, reinterpret_cast<uint8_t*>(maxima.data()), width, inner, 4, ahead.data(), behind.data());
      const uint8_t* m = reinterpret_cast<const uint8_t*>(maxima.data());
      uint8_t* out = reinterpret_cast<uint8_t*>(scratch.data() + static_cast<size_t>(y) * width);
      for (size_t i = 0; i < 4 * size_t{width}; ++i) out[i] = Weighted(m[i], e[i], e[i + 8 * size_t{n}], fw);
    }
  });

  constexpr uint32_t kStrip = 64;
  const uint32_t strips = (width + kStrip - 1) / kStrip;
  ParallelFor(strips, 1, [&](uint32_t begin, uint32_t end) {
    const size_t span = height + 2 * size_t{n} + 1;
    std::vector<uint32_t> extended(span * kStrip), maxima(size_t{height} * kStrip);
    std::vector<uint8_t> ahead(4 * extended.size()), behind(4 * extended.size());
    for (uint32_t strip = begin; strip < end; ++strip) {
      const uint32_t x0 = strip * kStrip;
      const uint32_t count = std::min(kStrip, width - x0);
      const size_t bytes = 4 * size_t{count};
      for (size_t j = 0; j < span; ++j) {
        const uint32_t* from = scratch.data() + static_cast<size_t>(wrap(static_cast<int64_t>(j) - n, height)) * width + x0;
        std::copy(from, from + count, extended.data() + j * count);
      }
      const uint8_t* e = reinterpret_cast<const uint8_t*>(extended.data());
      SlidingMax(e + bytes, reinterpret_cast<uint8_t*>(maxima.data()), height, inner, bytes, ahead.data(),
                 behind.data());
      const uint8_t* m = reinterpret_cast<const uint8_t*>(maxima.data());
      for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = reinterpret_cast<uint8_t*>(pixels + static_cast<size_t>(y) * width + x0);
        for (size_t i = 0; i < bytes; ++i) {
          out[i] = Weighted(m[y * bytes + i], e[y * bytes + i], e[(y + 2 * size_t{n}) * bytes + i], fw);
        }
      }
    }
  });
}

// Gaussian Blur: the document's kernel at this size (its table has max(W, H) entries, so the kernel is already s
// times as wide), its variance matched by three box averages in each direction (running sums), or by one box of
// the kernel's own width where the kernel is nearly flat (d below 2.2, Radius above about 242).
void GaussianBlurScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius) {
  const float c = dmath::powf(static_cast<float>(radius) * 0.003921569f, 0.33333334f);
  const float d = (1.0f - c) * 127.0f;
  const uint32_t size = std::max(width, height);
  const uint32_t centre = size >> 1;
  const float f = static_cast<float>(centre);
  std::vector<float> table(size);
  for (uint32_t i = 0; i < size; ++i) {
    const float x = (static_cast<float>(i) - f) * d / f;
    table[i] = (x * -0.5f) * x;
  }
  dmath::expf_n(table.data(), table.data(), size);
  uint32_t e = 0;
  while (e + 1 < centre && table[centre + e + 1] / std::sqrt(6.2831855f) > 0.01f) ++e;
  double weight = 0.0, moment = 0.0;
  for (int64_t i = -static_cast<int64_t>(e); i <= static_cast<int64_t>(e); ++i) {
    weight += table[centre + i];
    moment += static_cast<double>(table[centre + i]) * static_cast<double>(i * i);
  }
  const double variance = moment / weight;
  std::vector<uint32_t> radii;
  if (d < 2.2f) {
    radii.push_back(e);
  } else {
    // Three boxes of widths wl or wl + 2 (odd) whose variances ((w * w - 1) / 12 each) add up to the kernel's.
    const double ideal = std::sqrt(12.0 * variance / 3.0 + 1.0);
    uint32_t wl = static_cast<uint32_t>(ideal);
    if (wl % 2 == 0) --wl;
    const double m = (12.0 * variance - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0);
    const int32_t lower = static_cast<int32_t>(std::floor(m + 0.5));
    for (int32_t i = 0; i < 3; ++i) radii.push_back(((i < lower ? wl : wl + 2) - 1) / 2);
  }
  for (uint32_t r : radii) BoxRows(pixels, width, height, r);
  // The vertical boxes go from the layer to the scratch layer and back in turn.
  Layer scratch(static_cast<size_t>(width) * height);
  uint32_t* from = pixels;
  uint32_t* to = scratch.data();
  for (uint32_t r : radii) {
    const uint32_t ry = std::min(r, (height - 1) / 2);
    if (ry == 0) continue;
    BoxColumns(from, width, height, ry, Averager(2.0 * ry + 1, true),
               [&](uint32_t y, uint32_t x0, uint32_t count, const uint32_t* means) {
                 std::copy(means, means + count, to + static_cast<size_t>(y) * width + x0);
               });
    std::swap(from, to);
  }
  if (from != pixels) std::copy(from, from + scratch.size(), pixels);
}

}  // namespace ombrel::ops
