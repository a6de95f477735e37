// Measures how well the scaled replay keeps the look of the document: every operation on a textured base, and
// random documents, replayed at 256 and at 1024; the 1024 render box-averaged down to 256 and compared with the 256
// render by SSIM of the luminance (Gaussian window of sigma 1.5, wrapping at the edges). Also the grain that Noise
// keeps. (The README's sample at 256 beside a 1:1 crop of its 2048 render is made by scripts/size-pictures.sh.)
//
//   sizes_look [--doc FILE]
//
// Prints the tables in Markdown; with --doc, replaces the part of FILE between the lines "<!-- measured -->" and
// "<!-- end measured -->" with them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/workloads.h"
#include "engine/document.h"
#include "engine/registry.h"
#include "engine/sizes.h"

namespace {

using namespace ombrel;

// Compare reduces the large render by the whole factor 1024 / 256 = 4, so kLarge has to stay a
// multiple of kSmall.
constexpr uint32_t kSmall = 256;
constexpr uint32_t kLarge = 1024;

// One operation before encoding. The values may be fewer than the operation takes: Append fills
// the rest with the defaults.
struct Record {
  uint32_t id;
  uint32_t layer;
  std::vector<int32_t> values;  // descriptor order, Constants skipped
};

// A smooth, tiling 256 x 256 picture for Import: a few sine waves with whole periods.
std::vector<uint8_t> SmoothPicture(uint32_t seed) {
  std::vector<uint8_t> bytes(kLayerBytes);
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 256; ++x) {
      uint32_t pixel = 0xFF000000u;
      for (uint32_t c = 0; c < 3; ++c) {
        // fx is a whole number from 1 to 4 and fy one from 1 to 5, which is what lets the picture
        // tile. With seed 1 and c 0 they are 2 and 4. The two waves swing 60 each, so v stays
        // between 7.5 and 247.5 and the clamp does not flatten the peaks.
        const double fx = 1 + (seed + c) % 4, fy = 1 + (seed * 3 + c) % 5;
        const double v = 127.5 + 60 * std::sin(6.283185307 * (fx * x / 256.0 + 0.1 * c)) +
                         60 * std::cos(6.283185307 * (fy * y / 256.0 + 0.07 * seed));
        pixel |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << (8 * c);
      }
      // Lowest byte first, so the bytes of a pixel lie in the order blue, green, red, alpha.
      for (int b = 0; b < 4; ++b) bytes[4 * (y * 256 + x) + b] = static_cast<uint8_t>(pixel >> (8 * b));
    }
  }
  return bytes;
}

// Encodes a record as an id byte, a layer byte and then its parameters in descriptor order. The id
// must be a known operation, since the descriptor is used without a test.
void Append(std::vector<uint8_t>* bytes, const Record& record, uint32_t pictureSeed = 1) {
  const OperationDescriptor* d = FindOperation(record.id);
  bytes->push_back(static_cast<uint8_t>(record.id));
  bytes->push_back(static_cast<uint8_t>(record.layer));
  size_t next = 0;
  for (int32_t i = 0; i < d->parameterCount; ++i) {
    const ParameterDescriptor& p = d->parameters[i];
    // Neither a Constant nor an embedded picture uses up an entry of values, so next stays where
    // it is for both; otherwise the later values would land on the wrong parameters.
    if (p.type == ParameterType::Constant) continue;
    if (p.type == ParameterType::EmbeddedImage) {
      const std::vector<uint8_t> picture = SmoothPicture(pictureSeed);
      bytes->insert(bytes->end(), picture.begin(), picture.end());
      continue;
    }
    const int32_t v = next < record.values.size() ? record.values[next] : p.defaultValue;
    ++next;
    // Little-endian, as many bytes as the parameter is wide. The cast to unsigned keeps the two's
    // complement bits of a negative value: -30 in two bytes becomes E2 FF.
    for (uint32_t b = 0; b < ParameterWidth(p); ++b) bytes->push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
  }
}

// The tiling textured base (bench/workloads.h).
std::vector<uint8_t> Base() {
  std::vector<uint8_t> bytes;
  for (const bench::BaseRecord& r : bench::kTexturedBase) Append(&bytes, Record{r.id, r.layer, r.values});
  return bytes;
}


// One replay of a document at one size, kept with its pixels so that two sizes can be compared
// afterwards.
struct Render {
  explicit Render(const std::vector<uint8_t>& records, uint32_t size) : layers(size, size) {
    Recipe recipe;
    // These are bare records, without the "vex02" header and the closing zero byte that
    // FiftyRecordDocument in bench/workloads.h writes around its own.
    recipe.Assign(records.data(), static_cast<uint32_t>(records.size()));
    mask = ReplayAtSize(recipe, layers.Set());
  }
  OwnedLayers layers;
  uint32_t mask = 0;
};

// The luminance 0.299 R + 0.587 G + 0.114 B of a size x size layer, box-averaged by `factor` in each direction.
std::vector<double> Luminance(const uint32_t* pixels, uint32_t size, uint32_t factor) {
  // size must be a multiple of factor. With 1024 and 4, row 5 and column 1023 add to cell (1,
  // 255); with 10 and 4, row 9 would fall in row 2 of a plane that has only rows 0 and 1.
  const uint32_t out = size / factor;
  std::vector<double> y(static_cast<size_t>(out) * out, 0.0);
  for (uint32_t r = 0; r < size; ++r) {
    for (uint32_t c = 0; c < size; ++c) {
      const uint32_t p = pixels[static_cast<size_t>(r) * size + c];
      // Luminance is a linear sum of the channels, so averaging it gives the same result as
      // averaging the colours first.
      const double v = 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
      y[static_cast<size_t>(r / factor) * out + c / factor] += v;
    }
  }
  for (double& v : y) v /= static_cast<double>(factor) * factor;
  return y;
}

// Separable Gaussian filter of sigma 1.5 over 11 taps, wrapping.
std::vector<double> Smooth(const std::vector<double>& in, uint32_t n) {
  double w[11], sum = 0;
  for (int i = -5; i <= 5; ++i) sum += w[i + 5] = std::exp(-(i * i) / (2 * 1.5 * 1.5));
  // With weights that sum to 1 a flat plane keeps its value. Before this the centre tap is 1 and
  // the outermost ones are about 0.004.
  for (double& v : w) v /= sum;
  std::vector<double> across(in.size()), out(in.size());
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      double s = 0;
      // Adding n before the remainder keeps the unsigned index from going below zero: x = 0 and i
      // = -5 give 251 for n = 256. This needs n to be at least 5.
      for (int i = -5; i <= 5; ++i) s += w[i + 5] * in[y * n + (x + n + i) % n];
      across[y * n + x] = s;
    }
  }
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      double s = 0;
      // The second pass filters the result of the first down the columns. Two passes of 11 taps
      // equal one 11 x 11 window, at 22 products a pixel instead of 121.
      for (int i = -5; i <= 5; ++i) s += w[i + 5] * across[((y + n + i) % n) * n + x];
      out[y * n + x] = s;
    }
  }
  return out;
}

// Mean SSIM of two n x n luminance planes.
double Ssim(const std::vector<double>& a, const std::vector<double>& b, uint32_t n) {
  // The usual SSIM constants for a range of 255, 6.5025 and 58.5225. They keep the quotient
  // defined where both planes are black or flat.
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  std::vector<double> aa(a.size()), bb(a.size()), ab(a.size());
  for (size_t i = 0; i < a.size(); ++i) aa[i] = a[i] * a[i], bb[i] = b[i] * b[i], ab[i] = a[i] * b[i];
  const std::vector<double> ma = Smooth(a, n), mb = Smooth(b, n), saa = Smooth(aa, n), sbb = Smooth(bb, n),
                            sab = Smooth(ab, n);
  double total = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Variance and covariance come from the smoothed products less the product of the means. For
    // two equal planes the numerator and denominator of the next line agree, and the pixel scores
    // 1.
    const double va = saa[i] - ma[i] * ma[i], vb = sbb[i] - mb[i] * mb[i], cov = sab[i] - ma[i] * mb[i];
    total += ((2 * ma[i] * mb[i] + c1) * (2 * cov + c2)) / ((ma[i] * ma[i] + mb[i] * mb[i] + c1) * (va + vb + c2));
  }
  return total / static_cast<double>(a.size());
}

// SSIM of layer `layer` of the two renders, the large one box-averaged to the small one's size.
double Compare(const Render& small, const Render& large, uint32_t layer) {
  const uint32_t n = small.layers.Set().width, big = large.layers.Set().width;
  return Ssim(Luminance(small.layers[layer], n, 1), Luminance(large.layers[layer], big, big / n), n);
}

// The mean SSIM over the layers a document changed (all six when it changed none).
double CompareDocument(const std::vector<uint8_t>& records, uint32_t largeSize) {
  const Render small(records, kSmall), large(records, largeSize);
  double total = 0;
  int count = 0;
  for (uint32_t i = 0; i < kLayerCount; ++i) {
    // The mask of the small render decides for both. When it is zero no layer is skipped, so count
    // does not stay 0 for the division below.
    if (small.mask && !(small.mask & (1u << i))) continue;
    total += Compare(small, large, i);
    ++count;
  }
  return total / count;
}

// The mean absolute difference of the luminance of horizontally and vertically neighbouring pixels.
double MeanStep(const uint32_t* pixels, uint32_t n) {
  const std::vector<double> y = Luminance(pixels, n, 1);
  double total = 0;
  for (uint32_t r = 0; r < n; ++r) {
    for (uint32_t c = 0; c < n; ++c) {
      // Looking only right and down, with wrapping at the edges, counts each neighbouring pair
      // once. That makes 2 * n * n pairs, the divisor below.
      total += std::fabs(y[r * n + c] - y[r * n + (c + 1) % n]) + std::fabs(y[r * n + c] - y[((r + 1) % n) * n + c]);
    }
  }
  return total / (2.0 * n * n);
}

// A small generator of its own, so that the random documents are the same in every build.
struct Lcg {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of a generator modulo 2^64 repeat after short periods, so only the upper 31
    // bits are handed out.
    return static_cast<uint32_t>(state >> 33);
  }
  int32_t Between(int32_t low, int32_t high) {
    // Both ends are included: Between(6, 16) is 6 plus a remainder of 0 to 10. high must not be
    // below low.
    return low + static_cast<int32_t>(Next() % static_cast<uint32_t>(high - low + 1));
  }
};

std::vector<uint8_t> RandomDocument(uint32_t seed) {
  Lcg random{seed * 7919ull + 17};
  std::vector<uint8_t> bytes;
  const int count = random.Between(6, 16);
  for (int r = 0; r < count; ++r) {
    // The draws inside the braces run from left to right, the id before the layer. The order of
    // the draws fixes the documents: adding or moving one changes them and the published figures
    // with them.
    Record record{static_cast<uint32_t>(random.Between(1, kOperationCount)),
                  static_cast<uint32_t>(random.Between(0, kLayerCount - 1)), {}};
    const OperationDescriptor* d = FindOperation(record.id);
    for (int32_t i = 0; i < d->parameterCount; ++i) {
      const ParameterDescriptor& p = d->parameters[i];
      switch (p.type) {
        case ParameterType::Integer: record.values.push_back(random.Between(p.min, p.max)); break;
        case ParameterType::ApplyTo: record.values.push_back(random.Between(0, 4)); break;
        case ParameterType::RgbChannel: record.values.push_back(random.Between(0, 2)); break;
        case ParameterType::Channel: record.values.push_back(random.Between(0, 3)); break;
        case ParameterType::Layer: record.values.push_back(random.Between(0, kLayerCount - 1)); break;
        case ParameterType::HueRange: record.values.push_back(random.Between(0, 6)); break;
        // Constants and embedded pictures draw nothing, as Append reads no value for them. A type
        // for which it does read one needs a case above, or the later values shift to the wrong
        // parameters.
        default: break;
      }
    }
    Append(&bytes, record, seed + static_cast<uint32_t>(r));
  }
  return bytes;
}

std::string Name(uint32_t id) {
  std::string name;
  for (const char* c = FindOperation(id)->name; *c; ++c) {
    // The descriptors hold the degree sign as the byte 0xF8, while the tables are UTF-8. Without
    // the cast, a signed char would compare as -8 and not match.
    if (static_cast<unsigned char>(*c) == 0xF8) {
      name += "°";
    } else {
      name += *c;
    }
  }
  return name;
}

std::string Fixed(double v, int digits = 3) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// Returns the finished Markdown. Progress goes to stderr, so that stdout carries the tables alone.
std::string MeasureTables() {
  std::ostringstream out;
  const std::vector<uint8_t> base = Base();
  out << "SSIM of the luminance, the " << kLarge << " x " << kLarge << " render box-averaged to 256 x 256 against the "
      << "256 x 256 render (Gaussian window of sigma 1.5, wrapping), each operation applied to layer 1 of the "
      << "textured base (a fractal plasma, a sine plasma and cells in its three colours; Layer parameters name "
      << "layer 2, a subplasma broken into crystals). The changed layer is compared.\n\n";
  out << "| Id | Operation | Values | SSIM |\n|---|---|---|---|\n";
  std::vector<double> all;
  for (uint32_t id = 1; id <= kOperationCount; ++id) {
    // Each operation starts from a fresh copy of the base, so its score does not depend on the
    // operations before it.
    std::vector<uint8_t> records = base;
    Append(&records, Record{id, 0, bench::kVisible[id]}, 3);
    const Render small(records, kSmall), large(records, kLarge);
    const uint32_t changed = (FindOperation(id)->flags & kFlagDestination) ? 1 : 0;  // Copy, Copy Channel: layer 2
    const double ssim = Compare(small, large, changed);
    all.push_back(ssim);
    std::string values;
    for (int32_t v : bench::kVisible[id]) values += (values.empty() ? "" : ", ") + std::to_string(v);
    out << "| " << id << " | " << Name(id) << " | " << (values.empty() ? "-" : values) << " | " << Fixed(ssim) << " |\n";
    std::fprintf(stderr, "%u %s %.3f\n", id, Name(id).c_str(), ssim);
  }
  std::vector<double> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  // Counts the unrounded scores: 0.8996 is printed as 0.900 and still counts as below.
  const auto below = std::count_if(all.begin(), all.end(), [](double v) { return v < 0.90; });
  out << "\nLowest " << Fixed(sorted.front()) << "; " << below << " of " << all.size() << " below 0.90.\n\n";

  constexpr uint32_t kDocuments = 40;
  std::vector<double> documents;
  for (uint32_t seed = 1; seed <= kDocuments; ++seed) {
    documents.push_back(CompareDocument(RandomDocument(seed), kLarge));
    std::fprintf(stderr, "document %u %.3f\n", seed, documents.back());
  }
  // The figures below are picked by position. Of 40 scores the median is the mean of the ones at
  // 19 and 20, which needs an even count, and the lower quartile is the one at 10.
  std::sort(documents.begin(), documents.end());
  out << kDocuments << " random documents of 6 to 16 records (every operation can come up, with any values in its "
      << "ranges, on any layer; Import with a smooth picture), the mean SSIM over the layers each changes: median "
      << Fixed(documents[kDocuments / 2 - 1] / 2 + documents[kDocuments / 2] / 2) << ", lowest "
      << Fixed(documents.front()) << ", lower quartile " << Fixed(documents[kDocuments / 4]) << ", highest "
      << Fixed(documents.back()) << ".\n\n";

  // Grain: Noise (Amount 20000, Turbulence 60) on flat grey.
  std::vector<uint8_t> grain;
  // Invert, then Contrast at 0, make the flat grey; Noise follows on the same layer. The textured
  // base is left out, as its own steps would add to the grain.
  Append(&grain, Record{24, 0, {}});
  Append(&grain, Record{21, 0, {0}});
  Append(&grain, Record{31, 0, {20000, 60}});
  const Render grainSmall(grain, kSmall), grainLarge(grain, kLarge);
  // The large render is measured at its own pixels, not averaged down, so the ratio tells how much
  // of the contrast between direct neighbours is left at 1024.
  const double stepSmall = MeanStep(grainSmall.layers[0], kSmall), stepLarge = MeanStep(grainLarge.layers[0], kLarge);
  out << "Grain: Noise (Amount 20000, Turbulence 60) on flat grey has a mean step of " << Fixed(stepSmall, 2)
      << " between neighbouring pixels at 256 and " << Fixed(stepLarge, 2) << " at " << kLarge << " ("
      << Fixed(stepLarge / stepSmall, 2) << " of it).\n";
  return out.str();
}

}  // namespace

// Exits with 0 when done, 1 when FILE lacks the markers and 2 on wrong arguments. The tables are
// printed before FILE is opened, so they are not lost when it turns out unusable.
int main(int argc, char** argv) {
  const char* doc = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A --doc without a file name after it ends in the usage text.
    if (arg == "--doc" && i + 1 < argc) {
      doc = argv[++i];
    } else {
      std::fprintf(stderr, "usage: sizes_look [--doc FILE]\n");
      return 2;
    }
  }
  const std::string tables = MeasureTables();
  std::fputs(tables.c_str(), stdout);
  if (doc) {
    std::ifstream in(doc);
    // The whole text has to be in memory before the same path is opened for writing, which empties
    // the file. A file that cannot be read gives an empty text and is reported as having no
    // measured part.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string open = "<!-- measured -->\n", close = "<!-- end measured -->";
    const size_t a = text.find(open), b = text.find(close);
    if (a == std::string::npos || b == std::string::npos || b < a) {
      std::fprintf(stderr, "%s has no measured part\n", doc);
      return 1;
    }
    // Both marker lines are kept, so the next run finds the part again and replaces it.
    std::ofstream(doc) << text.substr(0, a + open.size()) << "\n" << tables << "\n" << text.substr(b);
  }
  return 0;
}
