// The long check of ombrel::dmath against MPFR (scripts/check-dmath.sh runs it).
//
//   dmath_check all <sin|cos|exp> [first last]   every float bit pattern from first to last (hex, inclusive;
//                                                 for sin and cos each positive x checks -x as well)
//   dmath_check pairs <pow|atan2> <count> <seed> count argument pairs drawn from the mixes below, plus every
//                                                 pair of the special values (and for pow every exact case below)
//
// Every argument is checked through every way of computing the function: the scalar function and the array form
// (for sin and cos also sincosf_n), each with the baseline evaluation and, where the processor has AVX2 and fused
// multiply-adds, with those. The array forms get the arguments in blocks of 1021, so that the vector loop and its
// scalar tail both run. Each result is compared bit for bit (every NaN counting as one value) with the correctly
// rounded reference of tests/long/mpfr_reference.h. The program prints the number of arguments checked, the number
// of mismatches per way (and the first of them), how many went to MPFR, and the arguments whose exact result lies
// within 2^-48 relative of a rounding boundary: those are the hard cases, where the fast double evaluation cannot
// decide and the double-double path has to. It exits with 1 when anything mismatched.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/dmath.h"
#include "engine/dmath_kernels.h"
#include "long/mpfr_reference.h"

namespace {

using ombrel::dmath_reference::Function;

float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

uint32_t ToBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The ways of computing each function.
enum class Way { kScalar, kArray, kSinCosArray };
constexpr const char* kWayNames[] = {"scalar", "array", "sincosf_n"};

struct Variant {
  Way way;
  bool avx2_fma;
};

std::vector<Variant> Variants(Function f) {
  std::vector<Variant> v;
  for (const bool avx2_fma : {false, true}) {
    if (avx2_fma && !ombrel::dmath::detail::Avx2FmaAvailable()) continue;
    v.push_back({Way::kScalar, avx2_fma});
    v.push_back({Way::kArray, avx2_fma});
    if (f == Function::kSin || f == Function::kCos) v.push_back({Way::kSinCosArray, avx2_fma});
  }
  return v;
}

// out[i] = f(a[i], b[i]) computed the variant's way.
void Compute(Function f, const Variant& variant, const std::vector<float>& a, const std::vector<float>& b,
             std::vector<float>* out) {
  namespace dm = ombrel::dmath;
  dm::detail::UseAvx2Fma(variant.avx2_fma);
  const size_t n = a.size();
  out->resize(n);
  float* o = out->data();
  if (variant.way == Way::kScalar) {
    for (size_t i = 0; i < n; ++i) {
      switch (f) {
        case Function::kSin: o[i] = dm::sinf(a[i]); break;
        case Function::kCos: o[i] = dm::cosf(a[i]); break;
        case Function::kExp: o[i] = dm::expf(a[i]); break;
        case Function::kPow: o[i] = dm::powf(a[i], b[i]); break;
        case Function::kAtan2: o[i] = dm::atan2f(a[i], b[i]); break;
      }
    }
  } else if (variant.way == Way::kSinCosArray) {
    std::vector<float> other(n);
    if (f == Function::kSin) dm::sincosf_n(a.data(), o, other.data(), n);
    else dm::sincosf_n(a.data(), other.data(), o, n);
  } else {
    switch (f) {
      case Function::kSin: dm::sinf_n(a.data(), o, n); break;
      case Function::kCos: dm::cosf_n(a.data(), o, n); break;
      case Function::kExp: dm::expf_n(a.data(), o, n); break;
      case Function::kPow: dm::powf_n(a.data(), b.data(), o, n); break;
      case Function::kAtan2: dm::atan2f_n(a.data(), b.data(), o, n); break;
    }
  }
}

struct Tally {
  uint64_t checked = 0;
  std::vector<uint64_t> mismatches;  // per variant
  uint64_t hard = 0;
  uint64_t mpfr = 0;
};

// The reference of one argument, counting the hard cases and those that went to MPFR.
float Reference(Function f, float a, float b, Tally* tally) {
  long double near = 1;
  const float expected = ombrel::dmath_reference::Reference(f, a, b, &near);
  if (near <= 0x1p-45L) ++tally->mpfr;
  if (near <= 0x1p-48L) {
    ++tally->hard;
    if (tally->hard <= 200) {
      std::printf("hard %08" PRIx32 " %08" PRIx32 " (%a, %a) -> %a, distance %.3Lg\n", ToBits(a), ToBits(b), a, b,
                  expected, near);
    }
  }
  return expected;
}

// Checks every variant on a block of arguments against their references.
void CheckBlock(Function f, const std::vector<float>& a, const std::vector<float>& b,
                const std::vector<float>& expected, Tally* tally) {
  const std::vector<Variant> variants = Variants(f);
  tally->mismatches.resize(variants.size());
  std::vector<float> got;
  for (size_t v = 0; v < variants.size(); ++v) {
    Compute(f, variants[v], a, b, &got);
    for (size_t i = 0; i < a.size(); ++i) {
      if (ombrel::dmath_reference::SameFloat(got[i], expected[i])) continue;
      if (++tally->mismatches[v] <= 50) {
        const float bi = b.empty() ? 0.0f : b[i];
        std::printf("MISMATCH %s%s %08" PRIx32 " %08" PRIx32 " (%a, %a): got %a, expected %a\n",
                    kWayNames[static_cast<int>(variants[v].way)], variants[v].avx2_fma ? " avx2+fma" : "",
                    ToBits(a[i]), ToBits(bi), a[i], bi, got[i], expected[i]);
      }
    }
  }
  tally->checked += a.size();
}

// Arguments collected into blocks of 1021 before they are checked.
class Blocks {
 public:
  Blocks(Function f, Tally* tally) : f_(f), tally_(tally) {}
  ~Blocks() { Flush(); }

  void Add(float a, float b, float expected) {
    a_.push_back(a);
    if (f_ == Function::kPow || f_ == Function::kAtan2) b_.push_back(b);
    expected_.push_back(expected);
    if (a_.size() == 1021) Flush();
  }

  // Adds an argument with its reference, returned.
  float Check(float a, float b) {
    const float expected = Reference(f_, a, b, tally_);
    Add(a, b, expected);
    return expected;
  }

  void Flush() {
    if (a_.empty()) return;
    CheckBlock(f_, a_, b_, expected_, tally_);
    a_.clear();
    b_.clear();
    expected_.clear();
  }

 private:
  Function f_;
  Tally* tally_;
  std::vector<float> a_;
  std::vector<float> b_;
  std::vector<float> expected_;
};

// splitmix64.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Bits() { return static_cast<uint32_t>(Next() >> 32); }
  // Uniform in [lo, hi).
  double Uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(Next() >> 11) * 0x1p-53); }
  int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }
};

const std::vector<float>& SpecialValues() {
  static const std::vector<float> values = [] {
    std::vector<float> v;
    const float inf = std::numeric_limits<float>::infinity();
    const float base[] = {0.0f, 1.0f, 2.0f, 0.5f, 3.0f, 1.5f, 0.25f, 10.0f, 0.1f, 1e-20f, 1e20f,
                          0x1p-149f, 0x1p-126f, 0x1.fffffep-127f, 0x1.fffffep127f, 0x1p24f, 0x1p24f + 2, 0x1p23f + 1,
                          0x1p-24f, 0x1.000002p0f, 0x1.fffffep-1f, 0.75f, 1.25f, 100.0f, 127.0f, 128.0f, 149.0f,
                          150.0f, 0x1p-7f, 1.0f / 3, 3.5f, 121.0f, inf};
    for (float f : base) {
      v.push_back(f);
      v.push_back(-f);
    }
    v.push_back(std::numeric_limits<float>::quiet_NaN());
    v.push_back(-std::numeric_limits<float>::quiet_NaN());
    return v;
  }();
  return values;
}

// A float chosen uniformly among the bit patterns of finite positive floats.
float RandomPositive(Random& r) {
  uint32_t u;
  do u = r.Bits() & 0x7FFFFFFF;
  while (u >= 0x7F800000 || u == 0);
  return FromBits(u);
}

void PowPair(Random& r, float* x, float* y) {
  switch (r.Int(0, 7)) {
    case 0:  // any bit patterns
      *x = FromBits(r.Bits());
      *y = FromBits(r.Bits());
      break;
    case 1:  // ordinary ranges
      *x = static_cast<float>(r.Uniform(0.5, 2.0));
      *y = static_cast<float>(r.Uniform(-30.0, 30.0));
      break;
    case 2: {  // any positive x, y so that the result is finite and not zero
      *x = RandomPositive(r);
      const double l = std::log2(static_cast<double>(*x));
      *y = l == 0 ? 1.0f : static_cast<float>(r.Uniform(-150.0, 128.0) / l);
      break;
    }
    case 3: {  // x close to 1, large y
      *x = FromBits(0x3F800000 + static_cast<uint32_t>(r.Int(-4096, 4096)));
      *y = static_cast<float>(r.Uniform(-1e9, 1e9));
      break;
    }
    case 4:  // integer y, x of either sign
      *x = static_cast<float>(r.Uniform(-40.0, 40.0));
      *y = static_cast<float>(r.Int(-40, 40));
      break;
    case 5: {  // exact results and midpoints: x = c^(2^k) 2^(2^k e), y = n / 2^k
      const int k = r.Int(0, 3);
      const int c = r.Int(1, 4100);
      double xv = std::ldexp(1.0, (1 << k) * r.Int(-6, 6));
      for (int i = 0; i < (1 << k); ++i) xv *= c;
      *x = static_cast<float>(xv);
      *y = static_cast<float>(std::ldexp(static_cast<double>(r.Int(-25, 25)), -k));
      break;
    }
    case 6:  // powers of two, square roots, cube roots
      switch (r.Int(0, 2)) {
        case 0:
          *x = 2.0f;
          *y = static_cast<float>(r.Uniform(-160.0, 140.0));
          if (r.Int(0, 1)) *y = std::floor(*y);
          break;
        case 1:
          *x = RandomPositive(r);
          *y = 0.5f;
          break;
        default:
          *x = -static_cast<float>(r.Int(1, 1000));
          *x = *x * *x * *x;
          *y = 1.0f / 3;
          break;
      }
      break;
    default:  // integer y with negative x, results near the ends of the float range
      *x = -RandomPositive(r);
      *y = static_cast<float>(r.Int(-300, 300));
      break;
  }
}

void Atan2Pair(Random& r, float* y, float* x) {
  switch (r.Int(0, 4)) {
    case 0:
      *y = FromBits(r.Bits());
      *x = FromBits(r.Bits());
      break;
    case 1:
      *y = static_cast<float>(r.Uniform(-10.0, 10.0));
      *x = static_cast<float>(r.Uniform(-10.0, 10.0));
      break;
    case 2: {  // near the diagonals
      *x = FromBits(r.Bits() & 0xBFFFFFFF);
      if (!std::isfinite(*x)) *x = 1.0f;
      *y = FromBits(ToBits(*x) + static_cast<uint32_t>(r.Int(-1000, 1000)));
      if (r.Int(0, 1)) *y = -*y;
      break;
    }
    case 3: {  // tiny or huge ratios, subnormal results
      *y = FromBits(static_cast<uint32_t>(r.Int(1, 0x01000000)) | (r.Bits() & 0x80000000));
      *x = FromBits((r.Bits() & 0x80000000) | (0x3F800000 + static_cast<uint32_t>(r.Int(-0x0C000000, 0x3F000000))));
      if (r.Int(0, 1)) std::swap(*x, *y);
      break;
    }
    default:  // ratios of small integers
      *y = static_cast<float>(r.Int(-300, 300));
      *x = static_cast<float>(r.Int(-300, 300));
      break;
  }
}

int Report(const char* name, Function f, const Tally& t) {
  uint64_t total = 0;
  std::string ways;
  const std::vector<Variant> variants = Variants(f);
  for (size_t v = 0; v < variants.size(); ++v) {
    const uint64_t m = v < t.mismatches.size() ? t.mismatches[v] : 0;
    total += m;
    ways += std::string(ways.empty() ? "" : ", ") + kWayNames[static_cast<int>(variants[v].way)] +
            (variants[v].avx2_fma ? " avx2+fma " : " ") + std::to_string(m);
  }
  std::printf("%s: checked %" PRIu64 ", mismatches %" PRIu64 " (%s), sent to MPFR %" PRIu64 ", hard cases %" PRIu64
              "\n",
              name, t.checked, total, ways.c_str(), t.mpfr, t.hard);
  return total == 0 ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr, "usage: dmath_check all <sin|cos|exp> [first last] | pairs <pow|atan2> <count> <seed>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  const std::string name = argv[2];
  Tally tally;
  if (mode == "all") {
    Function f;
    if (name == "sin") f = Function::kSin;
    else if (name == "cos") f = Function::kCos;
    else if (name == "exp") f = Function::kExp;
    else return Usage();
    const uint64_t first = argc > 3 ? std::strtoull(argv[3], nullptr, 16) : 0;
    const uint64_t last = argc > 4 ? std::strtoull(argv[4], nullptr, 16) : 0xFFFFFFFF;
    // sin is odd and cos even: for them the reference of x also decides -x, and only the positive half of the
    // range is walked (with first and last taken without the sign bit).
    const bool symmetric = f != Function::kExp;
    {
      Blocks blocks(f, &tally);
      for (uint64_t u = first; u <= last; ++u) {
        if (symmetric && u > 0x7FFFFFFF) break;
        const float x = FromBits(static_cast<uint32_t>(u));
        const float expected = blocks.Check(x, 0.0f);
        if (symmetric) blocks.Add(-x, 0.0f, f == Function::kSin ? -expected : expected);
        if ((u & 0x07FFFFFF) == 0x07FFFFFF) {
          blocks.Flush();
          uint64_t m = 0;
          for (const uint64_t v : tally.mismatches) m += v;
          std::printf("progress %08" PRIx64 ": checked %" PRIu64 ", mismatches %" PRIu64 "\n", u, tally.checked, m);
        }
      }
    }
    return Report(name.c_str(), f, tally);
  }
  if (mode == "pairs" && argc == 5) {
    const bool pow = name == "pow";
    if (!pow && name != "atan2") return Usage();
    const Function f = pow ? Function::kPow : Function::kAtan2;
    Blocks blocks(f, &tally);
    for (float a : SpecialValues()) {
      for (float b : SpecialValues()) blocks.Check(a, b);
    }
    if (pow) {
      // Every x = c^(2^k) 2^(2^k e) that is a float, with y = n / 2^k: the results that are exact or exactly
      // halfway between two floats (121^3.5 = 11^7), and their negative x for integer y.
      for (int k = 0; k <= 3; ++k) {
        for (int c = 1; c <= 4096; ++c) {
          double base = 1;
          for (int i = 0; i < (1 << k); ++i) base *= c;
          if (base >= 0x1p24) break;
          for (int e = -3; e <= 3; ++e) {
            const float x = static_cast<float>(std::ldexp(base, (1 << k) * e));
            for (int n = -25; n <= 25; ++n) {
              const float y = static_cast<float>(std::ldexp(static_cast<double>(n), -k));
              blocks.Check(x, y);
              if (k == 0) blocks.Check(-x, y);
            }
          }
        }
      }
    }
    Random random{std::strtoull(argv[4], nullptr, 10)};
    const uint64_t count = std::strtoull(argv[3], nullptr, 10);
    for (uint64_t i = 0; i < count; ++i) {
      float a, b;
      if (pow) PowPair(random, &a, &b);
      else Atan2Pair(random, &a, &b);
      blocks.Check(a, b);
    }
    blocks.Flush();
    return Report(name.c_str(), f, tally);
  }
  return Usage();
}
