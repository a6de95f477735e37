// Median-cut colour quantization and the two palette mappers.
#include "image/quantize.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ombrel {

namespace {

constexpr int kPaletteEntries = 256;

// One box of the median cut: a run of triples inside the packed copy, its bounds per channel, and the channel by
// which the run is currently ordered (-1: none).
struct ColorBox {
  uint32_t start = 0;  // index of the first triple
  uint32_t count = 0;
  uint8_t min[3] = {255, 255, 255};
  uint8_t max[3] = {0, 0, 0};
  int sortedBy = -1;
};

// (max0 - min0 + 1) * (max1 - min1 + 1) * (max2 - min2 + 1); at most 256^3, so it fits in 32 bits.
uint32_t Volume(const ColorBox& box) {
  uint32_t v = 1;
  for (int k = 0; k < 3; ++k) v *= static_cast<uint32_t>(box.max[k] - box.min[k] + 1);
  return v;
}

// Bounds start at minimum 255 and maximum 0 in every channel and widen over the run.
void ComputeBounds(ColorBox& box, const uint8_t* triples) {
  for (int k = 0; k < 3; ++k) {
    box.min[k] = 255;
    box.max[k] = 0;
  }
  const uint8_t* p = triples + 3 * static_cast<size_t>(box.start);
  for (uint32_t i = 0; i < box.count; ++i, p += 3) {
    for (int k = 0; k < 3; ++k) {
      box.min[k] = std::min(box.min[k], p[k]);
      box.max[k] = std::max(box.max[k], p[k]);
    }
  }
}

// Channel 0 if its range beats both others, else channel 1 if it beats channel 2, else channel 2: ties go to the
// later channel.
int WidestChannel(const ColorBox& box) {
  const int r0 = box.max[0] - box.min[0];
  const int r1 = box.max[1] - box.min[1];
  const int r2 = box.max[2] - box.min[2];
  if (r0 > r1 && r0 > r2) return 0;
  if (r1 > r2) return 1;
  return 2;
}

// Stable counting sort of the box's run by one channel's byte: histogram, exclusive prefix sums, scatter into the
// scratch buffer, copy back.
void SortRun(const ColorBox& box, int channel, uint8_t* triples, std::vector<uint8_t>& scratch) {
  uint8_t* run = triples + 3 * static_cast<size_t>(box.start);
  uint32_t offsets[256] = {};
  for (uint32_t i = 0; i < box.count; ++i) ++offsets[run[3 * i + channel]];
  uint32_t sum = 0;
  for (uint32_t& o : offsets) {
    const uint32_t c = o;
    o = sum;
    sum += c;
  }
  for (uint32_t i = 0; i < box.count; ++i) {
    const uint8_t* t = run + 3 * static_cast<size_t>(i);
    uint8_t* d = scratch.data() + 3 * static_cast<size_t>(offsets[t[channel]]++);
    d[0] = t[0];
    d[1] = t[1];
    d[2] = t[2];
  }
  std::copy(scratch.begin(), scratch.begin() + 3 * static_cast<size_t>(box.count), run);
}

// 2|c0 - p0| + 3|c1 - p1| + |c2 - p2|: at most 1530.
int Distance(const uint8_t* entry, int c0, int c1, int c2) {
  return 2 * std::abs(c0 - entry[0]) + 3 * std::abs(c1 - entry[1]) + std::abs(c2 - entry[2]);
}

}  // namespace

int MedianCutPalette(const uint8_t* source, uint32_t width, uint32_t height, uint32_t sourceStride, uint8_t* palette,
                     int maxColours) {
  // The palette holds 256 entries and at least one is always made.
  maxColours = std::clamp(maxColours, 1, kPaletteEntries);
  const size_t total = static_cast<size_t>(width) * height;
  if (total == 0) {
    // No pixels: one black entry, so that callers can still rely on n >= 1.
    palette[0] = palette[1] = palette[2] = 0;
    return 1;
  }

  std::vector<uint8_t> triples(3 * total);
  for (uint32_t y = 0; y < height; ++y) {
    std::copy(source + static_cast<size_t>(y) * sourceStride,
              source + static_cast<size_t>(y) * sourceStride + 3 * static_cast<size_t>(width),
              triples.begin() + 3 * static_cast<size_t>(y) * width);
  }
  std::vector<uint8_t> scratch(3 * total);

  std::vector<ColorBox> boxes;
  boxes.reserve(maxColours);
  ColorBox all;
  all.count = static_cast<uint32_t>(total);
  ComputeBounds(all, triples.data());
  boxes.push_back(all);

  // The largest box is always the last one; split it at the median by count until there are enough boxes or every
  // box holds a single colour.
  while (static_cast<int>(boxes.size()) < maxColours && Volume(boxes.back()) > 1) {
    ColorBox& box = boxes.back();
    const int channel = WidestChannel(box);
    if (box.sortedBy != channel) SortRun(box, channel, triples.data(), scratch);

    ColorBox upper;
    const uint32_t keep = box.count / 2;
    upper.start = box.start + keep;
    upper.count = box.count - keep;
    upper.sortedBy = channel;
    box.count = keep;
    box.sortedBy = channel;
    ComputeBounds(box, triples.data());
    ComputeBounds(upper, triples.data());
    boxes.push_back(upper);

    // Ascending volume, stable: of two boxes with equal volume the earlier one stays first.
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const ColorBox& a, const ColorBox& b) { return Volume(a) < Volume(b); });
  }

  // Each entry is the truncated mean of its box's values per channel.
  for (size_t i = 0; i < boxes.size(); ++i) {
    uint64_t sum[3] = {};
    const uint8_t* p = triples.data() + 3 * static_cast<size_t>(boxes[i].start);
    for (uint32_t j = 0; j < boxes[i].count; ++j, p += 3) {
      for (int k = 0; k < 3; ++k) sum[k] += p[k];
    }
    for (int k = 0; k < 3; ++k) palette[3 * i + k] = static_cast<uint8_t>(sum[k] / boxes[i].count);
  }
  return static_cast<int>(boxes.size());
}

int NearestPaletteIndex(const uint8_t* palette, int entryCount, int c0, int c1, int c2) {
  entryCount = std::min(entryCount, kPaletteEntries);
  int best = 0;
  int bestDistance = 1531;  // one more than the largest possible distance
  for (int i = 0; i < entryCount; ++i) {
    const int d = Distance(palette + 3 * i, c0, c1, c2);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void MapToPalette(uint8_t* destination, uint32_t destinationStride, const uint8_t* source, uint32_t sourceStride,
                  uint32_t width, uint32_t height, const uint8_t* palette, int entryCount) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* s = source + static_cast<size_t>(y) * sourceStride;
    uint8_t* d = destination + static_cast<size_t>(y) * destinationStride;
    for (uint32_t x = 0; x < width; ++x, s += 3) {
      d[x] = static_cast<uint8_t>(NearestPaletteIndex(palette, entryCount, s[0], s[1], s[2]));
    }
  }
}

// Serpentine error diffusion. Errors are kept in sixteenths: a pixel reads (error >> 4). Relative to the direction
// of travel, the quantization error d of a channel adds 7d to the next pixel of the row, and 3d ahead, 5d below and
// (d >> 4) behind in the next row; terms that would leave the row are dropped. The largest magnitude a cell can
// collect is 7 * 255 + 3 * 255 + 5 * 255 + 16, well inside 16 bits.
void DitherToPalette(uint8_t* destination, uint32_t destinationStride, const uint8_t* source, uint32_t sourceStride,
                     uint32_t width, uint32_t height, const uint8_t* palette, int entryCount) {
  if (width == 0 || height == 0) return;
  entryCount = std::min(entryCount, kPaletteEntries);
  std::vector<int16_t> errors(2 * 3 * static_cast<size_t>(width), 0);
  int16_t* current = errors.data();
  int16_t* next = errors.data() + 3 * static_cast<size_t>(width);
  const int64_t last = static_cast<int64_t>(width) - 1;

  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* s = source + static_cast<size_t>(y) * sourceStride;
    uint8_t* d = destination + static_cast<size_t>(y) * destinationStride;
    const bool leftToRight = (y & 1) == 0;
    const int64_t step = leftToRight ? 1 : -1;
    int64_t x = leftToRight ? 0 : last;
    for (uint32_t n = 0; n < width; ++n, x += step) {
      int v[3];
      for (int k = 0; k < 3; ++k) v[k] = std::clamp(s[3 * x + k] + (current[3 * x + k] >> 4), 0, 255);
      const int index = NearestPaletteIndex(palette, entryCount, v[0], v[1], v[2]);
      d[x] = static_cast<uint8_t>(index);
      const bool hasAhead = n + 1 < width;
      const bool hasBehind = n > 0;
      for (int k = 0; k < 3; ++k) {
        const int e = v[k] - palette[3 * index + k];
        if (hasAhead) {
          current[3 * (x + step) + k] = static_cast<int16_t>(current[3 * (x + step) + k] + 7 * e);
          next[3 * (x + step) + k] = static_cast<int16_t>(next[3 * (x + step) + k] + 3 * e);
        }
        next[3 * x + k] = static_cast<int16_t>(next[3 * x + k] + 5 * e);
        if (hasBehind) next[3 * (x - step) + k] = static_cast<int16_t>(next[3 * (x - step) + k] + (e >> 4));
      }
    }
    std::swap(current, next);
    std::fill(next, next + 3 * static_cast<size_t>(width), static_cast<int16_t>(0));
  }
}

}  // namespace ombrel
