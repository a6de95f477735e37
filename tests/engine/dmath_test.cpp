// The project's own sinf, cosf, expf, powf and atan2f: special values, arguments whose results lie very close to
// (or exactly on) a rounding boundary, a sample compared with MPFR where MPFR is available, and a hash over fixed
// inputs that must come out the same in every build. The exhaustive check is tests/long (scripts/check-dmath.sh).
#include "engine/dmath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

#include "engine/dmath_kernels.h"

#if defined(OMBREL_HAVE_MPFR)
#include "long/mpfr_reference.h"
#endif

namespace {

namespace dm = ombrel::dmath;
// std::bit_cast where the C++ library has it (the WebAssembly build's does not).
using ombrel::dmath::detail::bit_cast;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Bit equality, except that any quiet NaN matches a NaN expectation.
::testing::AssertionResult SameBits(float expected, float got) {
  if (std::isnan(expected)) {
    if (std::isnan(got) && (bit_cast<uint32_t>(got) & 0x00400000) != 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected a quiet NaN, got " << std::hexfloat << got;
  }
  if (bit_cast<uint32_t>(expected) == bit_cast<uint32_t>(got)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << std::hexfloat << expected << ", got " << got;
}

struct UnaryCase {
  float x;
  float expected;
};

struct BinaryCase {
  float a;
  float b;
  float expected;
};

// Expected values are the correctly rounded results (MPFR) and the special values of C99 Annex F.
TEST(DmathTest, SinSpecialAndHardValues) {
  const UnaryCase cases[] = {
      {0.0f, 0.0f}, {-0.0f, -0.0f}, {kInf, kNaN}, {-kInf, kNaN}, {kNaN, kNaN},
      {0x1p-149f, 0x1p-149f}, {-0x1p-149f, -0x1p-149f}, {0x1.16c2p-133f, 0x1.16c2p-133f},
      {0x1p-12f, 0x1p-12f}, {0x1.921fb6p-1f, 0x1.6a09e6p-1f},
      {0x1.921fb6p+1f, -0x1.777a5cp-24f},  // float pi: sin is -(pi_float - pi)
      {1e22f, -0x1.77d988p-1f}, {0x1.fffffep127f, -0x1.0b3366p-1f}, {-0x1.fffffep127f, 0x1.0b3366p-1f},
      {0x1.4d4c4p+99f, 0x1.a7ccd2p-3f},
  };
  for (const UnaryCase& c : cases) EXPECT_TRUE(SameBits(c.expected, dm::sinf(c.x))) << std::hexfloat << c.x;
}

TEST(DmathTest, CosSpecialAndHardValues) {
  const UnaryCase cases[] = {
      {0.0f, 1.0f}, {-0.0f, 1.0f}, {kInf, kNaN}, {-kInf, kNaN}, {kNaN, kNaN},
      {0x1p-149f, 1.0f}, {0x1p-12f, 1.0f}, {0x1.921fb6p-1f, 0x1.6a09e6p-1f},
      {0x1.921fb6p+0f, -0x1.777a5cp-25f},  // float pi/2
      {0x1.fffffep127f, 0x1.b4bf2cp-1f}, {-0x1.fffffep127f, 0x1.b4bf2cp-1f},
  };
  for (const UnaryCase& c : cases) EXPECT_TRUE(SameBits(c.expected, dm::cosf(c.x))) << std::hexfloat << c.x;
}

// Arguments among the closest to a multiple of pi/2 below and above 2^7 (where the reduction changes), and the two
// floats on either side of 2^7: sin or cos there is tiny and needs the reduction's full accuracy.
TEST(DmathTest, SinCosNearQuarterTurns) {
  struct Case {
    float x;
    float sine;
    float cosine;
  };
  const Case cases[] = {
      {0x1.2d97c8p+2f, -0x1p+0f, 0x1.99bc5cp-27f}, {0x1.2d97c8p+3f, -0x1.99bc5cp-26f, -0x1p+0f},
      {-0x1.2d97c8p+5f, -0x1.99bc5cp-24f, 0x1p+0f}, {0x1.2d97c8p+6f, 0x1.99bc5cp-23f, 0x1p+0f},
      {0x1.fffffep+6f, 0x1.712c8cp-1f, -0x1.62c286p-1f}, {0x1p+7f, 0x1.712bdap-1f, -0x1.62c33ep-1f},
      {0x1.f9cbe2p+7f, 0x1p+0f, -0x1.1fa3bcp-28f}, {0x1.17cc5p+11f, 0x1p+0f, 0x1.efe084p-25f},
  };
  float x[std::size(cases)], sines[std::size(cases)], cosines[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) x[i] = cases[i].x;
  dm::sincosf_n(x, sines, cosines, std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_TRUE(SameBits(c.sine, dm::sinf(c.x))) << std::hexfloat << c.x;
    EXPECT_TRUE(SameBits(c.cosine, dm::cosf(c.x))) << std::hexfloat << c.x;
    EXPECT_TRUE(SameBits(c.sine, sines[i])) << "sincosf_n " << std::hexfloat << c.x;
    EXPECT_TRUE(SameBits(c.cosine, cosines[i])) << "sincosf_n " << std::hexfloat << c.x;
  }
}

TEST(DmathTest, ExpSpecialAndHardValues) {
  const UnaryCase cases[] = {
      {0.0f, 1.0f}, {-0.0f, 1.0f}, {kInf, kInf}, {-kInf, 0.0f}, {kNaN, kNaN},
      {0x1p-25f, 1.0f}, {-0x1p-25f, 1.0f}, {1.0f, 0x1.5bf0a8p+1f},
      {0x1.62e42ep+6f, 0x1.ffff08p+127f},   // the largest finite result
      {0x1.62e43p+6f, kInf},                // overflow
      {-0x1.5d58ap+6f, 0x1.ffff98p-127f},   // subnormal
      {-0x1.9fe368p+6f, 0x1p-149f},         // the smallest subnormal
      {-104.0f, 0.0f}, {-0x1.fffffep127f, 0.0f}, {0x1.fffffep127f, kInf},
  };
  for (const UnaryCase& c : cases) EXPECT_TRUE(SameBits(c.expected, dm::expf(c.x))) << std::hexfloat << c.x;
}

TEST(DmathTest, PowSpecialValues) {
  const BinaryCase cases[] = {
      // y = 0 and x = 1 give 1 whatever the other argument.
      {kNaN, 0.0f, 1.0f}, {kNaN, -0.0f, 1.0f}, {1.0f, kNaN, 1.0f}, {1.0f, -kInf, 1.0f}, {-1.0f, kInf, 1.0f},
      {-1.0f, -kInf, 1.0f}, {kNaN, 1.0f, kNaN}, {2.0f, kNaN, kNaN},
      // Zeros.
      {0.0f, -3.0f, kInf}, {-0.0f, -3.0f, -kInf}, {-0.0f, -2.0f, kInf}, {-0.0f, -0.5f, kInf}, {-0.0f, -kInf, kInf},
      {0.0f, 3.0f, 0.0f}, {-0.0f, 3.0f, -0.0f}, {-0.0f, 2.0f, 0.0f}, {-0.0f, 0.5f, 0.0f}, {-0.0f, kInf, 0.0f},
      // Infinite y.
      {0.5f, -kInf, kInf}, {-0.5f, -kInf, kInf}, {2.0f, -kInf, 0.0f}, {0.5f, kInf, 0.0f}, {-2.0f, kInf, kInf},
      // Infinite x.
      {-kInf, -3.0f, -0.0f}, {-kInf, -2.0f, 0.0f}, {-kInf, 3.0f, -kInf}, {-kInf, 2.5f, kInf}, {kInf, -1.0f, 0.0f},
      {kInf, 0.5f, kInf},
      // Negative x: integer y keeps or flips the sign, other y has no real result.
      {-2.0f, 3.0f, -8.0f}, {-2.0f, -2.0f, 0.25f}, {-8.0f, 1.0f / 3, kNaN}, {-2.0f, 0x1p24f, kInf},
      {-0x1.fffffep-1f, 0x1p24f + 2, 0x1.78b56p-2f}, {-2.0f, -149.0f, -0x1p-149f},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_TRUE(SameBits(c.expected, dm::powf(c.a, c.b))) << std::hexfloat << c.a << " ^ " << c.b;
  }
}

// Results that are exactly representable or exactly halfway between two floats, and results at the ends of the
// range; an approximation, however close, cannot round the halfway cases.
TEST(DmathTest, PowExactAndBoundaryResults) {
  const BinaryCase cases[] = {
      {121.0f, 3.5f, 19487172.0f},          // 11^7 = 19487171, halfway: ties to even
      {0x1.8p-74f, 2.0f, 0x1p-147f},        // 9 * 2^-150, halfway between subnormals
      {2.0f, -150.0f, 0.0f},                // 2^-150, halfway between 0 and 2^-149
      {2.0f, -149.0f, 0x1p-149f}, {2.0f, 127.0f, 0x1p127f}, {2.0f, 128.0f, kInf},
      {4.0f, 0.5f, 2.0f}, {0x1p-148f, 0.5f, 0x1p-74f}, {27.0f, 1.0f / 3, 3.0f},
      {3.0f, 15.0f, 14348907.0f}, {3.0f, 16.0f, 43046720.0f},  // 3^16 = 43046721, halfway
      {1.5f, -300.0f, 0.0f}, {0x1.fffffep127f, 1.0f, 0x1.fffffep127f},
      {0x1.000002p0f, 0x1.62e42ep+29f, 0x1.fffe56p+127f}, {0x1.000002p0f, 0x1p30f, kInf},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_TRUE(SameBits(c.expected, dm::powf(c.a, c.b))) << std::hexfloat << c.a << " ^ " << c.b;
  }
}

TEST(DmathTest, Atan2SpecialValues) {
  const float pi = 0x1.921fb6p+1f;
  const float half_pi = 0x1.921fb6p+0f;
  const BinaryCase cases[] = {
      // (y, x)
      {0.0f, 0.0f, 0.0f}, {-0.0f, 0.0f, -0.0f}, {0.0f, -0.0f, pi}, {-0.0f, -0.0f, -pi}, {0.0f, -1.0f, pi},
      {-0.0f, -1.0f, -pi}, {0.0f, 1.0f, 0.0f}, {-0.0f, 1.0f, -0.0f}, {1.0f, 0.0f, half_pi}, {-1.0f, -0.0f, -half_pi},
      {1.0f, -kInf, pi}, {-1.0f, -kInf, -pi}, {1.0f, kInf, 0.0f}, {-1.0f, kInf, -0.0f}, {kInf, 5.0f, half_pi},
      {-kInf, -5.0f, -half_pi}, {kInf, kInf, 0x1.921fb6p-1f}, {-kInf, -kInf, -0x1.2d97c8p+1f}, {kNaN, 1.0f, kNaN},
      {1.0f, kNaN, kNaN},
      // Ordinary and tiny results.
      {1.0f, 1.0f, 0x1.921fb6p-1f}, {-1.0f, -1.0f, -0x1.2d97c8p+1f},
      {0x1p-149f, 2.0f, 0.0f},              // atan(2^-150) lies just below the halfway point to 2^-149
      {0x1p-148f, 2.0f, 0x1p-149f}, {0x1p-149f, 0x1.fffffep127f, 0.0f}, {0x1p-149f, -1.0f, pi},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_TRUE(SameBits(c.expected, dm::atan2f(c.a, c.b))) << std::hexfloat << "atan2(" << c.a << ", " << c.b << ")";
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Fixed inputs and the hash of the results, the proof that every build computes the same bits.

uint32_t Mix(uint32_t i) {
  uint32_t z = i * 0x9E3779B1u;
  z ^= z >> 15;
  z *= 0x85EBCA77u;
  return z ^ (z >> 13);
}

float FromBits(uint32_t u) { return bit_cast<float>(u); }

// Argument i of the fixed set: any bit pattern for even i, an ordinary value for odd i (range per function).
float UnaryInput(uint32_t i, float scale) {
  return (i & 1) ? (static_cast<float>(Mix(i) >> 8) * 0x1p-24f - 0.5f) * scale : FromBits(Mix(i));
}

template <typename F>
uint64_t HashResults(F&& f) {
  uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a over the result bits
  for (uint32_t i = 0; i < 65536; ++i) {
    const uint32_t bits = bit_cast<uint32_t>(f(i));
    for (int b = 0; b < 4; ++b) {
      h ^= (bits >> (8 * b)) & 0xFF;
      h *= 0x100000001B3ull;
    }
  }
  return h;
}

TEST(DmathTest, SameBitsInEveryBuild) {
  struct Golden {
    const char* name;
    uint64_t hash;
    uint64_t expected;
  };
  const Golden golden[] = {
      {"sinf", HashResults([](uint32_t i) { return dm::sinf(UnaryInput(i, 200.0f)); }), 0x4a99e3189b770123},
      {"cosf", HashResults([](uint32_t i) { return dm::cosf(UnaryInput(i, 200.0f)); }), 0x5ad56f3211478c2d},
      {"expf", HashResults([](uint32_t i) { return dm::expf(UnaryInput(i, 200.0f)); }), 0x5afc36c1d41ad380},
      {"powf", HashResults([](uint32_t i) {
         const float x = (i & 1) ? FromBits(Mix(i) & 0x7FFFFFFF) : static_cast<float>(Mix(i) >> 8) * 0x1p-23f;
         const float y = (i & 2) ? FromBits(Mix(i + 77777)) : static_cast<float>(Mix(i + 77777) >> 8) * 0x1p-18f - 32;
         return dm::powf(x, y);
       }), 0x3d5e39dadbdc60ee},
      {"atan2f", HashResults([](uint32_t i) {
         return (i & 1) ? dm::atan2f(FromBits(Mix(i)), FromBits(Mix(i + 12345)))
                        : dm::atan2f(UnaryInput(i + 1, 4.0f), UnaryInput(i + 3, 4.0f));
       }), 0x20b0953743864326},
  };
  for (const Golden& g : golden) {
    EXPECT_EQ(g.hash, g.expected) << g.name << " 0x" << std::hex << g.hash;
  }
}

// The array forms give exactly the scalar results, for every length (so every tail of a vector loop runs) and with
// the output in place of an input.
TEST(DmathTest, ArrayFormsEqualScalarCalls) {
  constexpr size_t kMax = 67;
  float a[kMax], b[kMax], out[kMax], out2[kMax];
  for (size_t n = 0; n <= kMax; n += (n < 20 ? 1 : 7)) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t k = static_cast<uint32_t>(n * 131 + i);
      a[i] = (k % 5 == 0) ? FromBits(Mix(k)) : UnaryInput(k, 300.0f);
      b[i] = (k % 7 == 0) ? FromBits(Mix(k + 1)) : UnaryInput(k + 1, 8.0f);
    }
    struct Unary {
      const char* name;
      void (*array)(const float*, float*, size_t);
      float (*scalar)(float);
    };
    const Unary unary[] = {{"sinf", dm::sinf_n, dm::sinf}, {"cosf", dm::cosf_n, dm::cosf}, {"expf", dm::expf_n, dm::expf}};
    for (const Unary& f : unary) {
      f.array(a, out, n);
      for (size_t i = 0; i < n; ++i) ASSERT_TRUE(SameBits(f.scalar(a[i]), out[i])) << f.name << " n=" << n << " i=" << i;
      std::copy(a, a + n, out2);
      f.array(out2, out2, n);
      for (size_t i = 0; i < n; ++i) ASSERT_TRUE(SameBits(out[i], out2[i])) << f.name << " in place, i=" << i;
    }
    dm::sincosf_n(a, out, out2, n);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(SameBits(dm::sinf(a[i]), out[i])) << "sincosf n=" << n << " i=" << i;
      ASSERT_TRUE(SameBits(dm::cosf(a[i]), out2[i])) << "sincosf n=" << n << " i=" << i;
    }
    // powf over bases near 1 and beyond, so exact, overflowing and underflowing results all occur.
    for (size_t i = 0; i < n; ++i) out2[i] = std::fabs(a[i]) * 0.01f;
    dm::powf_n(out2, b, out, n);
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(SameBits(dm::powf(out2[i], b[i]), out[i])) << "powf i=" << i;
    dm::atan2f_n(a, b, out, n);
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(SameBits(dm::atan2f(a[i], b[i]), out[i])) << "atan2f i=" << i;
  }
}

// The baseline evaluation and the one with AVX2 and fused multiply-adds give the same bits, scalar and array forms,
// on varied arguments and on arguments whose results lie within 2^-47 of a rounding boundary or exactly on one (so
// that the slow paths run).
TEST(DmathTest, BaselineAndAvx2FmaGiveTheSameBits) {
  if (!dm::detail::Avx2FmaAvailable()) GTEST_SKIP() << "the processor has no AVX2 and FMA";
  const bool saved = dm::detail::UsesAvx2Fma();
  using Args = std::vector<float>;
  using Compute = std::function<void(const Args& a, const Args& b, Args* scalar, Args* array)>;
  struct Function {
    const char* name;
    float scale;              // the range of ordinary first arguments
    std::vector<float> hard;  // first arguments, or pairs (a, b) for two-argument functions
    Compute compute;
  };
  const auto unary = [](float (*f)(float), void (*f_n)(const float*, float*, size_t)) -> Compute {
    return [=](const Args& a, const Args&, Args* scalar, Args* array) {
      for (size_t i = 0; i < a.size(); ++i) (*scalar)[i] = f(a[i]);
      f_n(a.data(), array->data(), a.size());
    };
  };
  const auto binary = [](float (*f)(float, float), void (*f_n)(const float*, const float*, float*, size_t)) -> Compute {
    return [=](const Args& a, const Args& b, Args* scalar, Args* array) {
      for (size_t i = 0; i < a.size(); ++i) (*scalar)[i] = f(a[i], b[i]);
      f_n(a.data(), b.data(), array->data(), a.size());
    };
  };
  const Function functions[] = {
      {"sinf", 300.0f, {0x1.d12edp-12f, 0x1.0a403p-10f, 0x1.9eab2ep-4f, 0x1.4d4c4p+99f, 1e22f},
       unary(dm::sinf, dm::sinf_n)},
      {"cosf", 300.0f, {0x1.0c4d4ap+0f, 0x1.544ce4p+0f, 0x1.b6781cp+0f, 0x1.21497ep+1f}, unary(dm::cosf, dm::cosf_n)},
      {"expf", 200.0f, {0x1.036492p+1f, 0x1.62b666p+1f, -0x1.705ce4p+1f, -0x1.7acc62p+3f, -0x1.5d58ap+6f},
       unary(dm::expf, dm::expf_n)},
      {"powf", 8.0f,
       {0x1p-126f, 0x1.fffffep-1f, 0x1.fffffep127f, 0.5f, 0x1.fffffep-1f, -1.0f, 121.0f, 3.5f, 0x1.000002p0f, 0x1p30f,
        3.0f, 16.0f, 0x1.8p-74f, 2.0f},
       binary(dm::powf, dm::powf_n)},
      {"atan2f", 8.0f, {0x1p-149f, 2.0f, 1.0f, 1.0f, -1.0f, -1.0f, 0x1p-148f, -0x1.fffffep127f},
       binary(dm::atan2f, dm::atan2f_n)},
  };
  constexpr uint32_t kCount = 1 << 15;
  for (const Function& f : functions) {
    const bool pairs = f.name[0] == 'p' || f.name[0] == 'a';
    Args a(kCount), b(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
      switch (i % 4) {
        case 0:  // any bit patterns
          a[i] = FromBits(Mix(i));
          b[i] = FromBits(Mix(i + 1));
          break;
        case 1:  // ordinary arguments
          a[i] = UnaryInput(i | 1, f.scale);
          b[i] = UnaryInput((i + 2) | 1, 40.0f);
          break;
        case 2:  // positive first arguments near 1, ordinary second ones
          a[i] = FromBits(0x3F800000 + (Mix(i) >> 20) - 2048);
          b[i] = UnaryInput((i + 4) | 1, 600.0f);
          break;
        default: {  // the hard cases
          const size_t k = (i / 4) % (f.hard.size() / (pairs ? 2 : 1));
          a[i] = pairs ? f.hard[2 * k] : f.hard[k];
          b[i] = pairs ? f.hard[2 * k + 1] : 0.0f;
        }
      }
    }
    Args results[2][2] = {{Args(kCount), Args(kCount)}, {Args(kCount), Args(kCount)}};
    for (int isa = 0; isa < 2; ++isa) {
      ASSERT_TRUE(dm::detail::UseAvx2Fma(isa == 1));
      f.compute(a, b, &results[isa][0], &results[isa][1]);
    }
    int mismatches = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
      for (int form = 0; form < 2; ++form) {
        if (SameBits(results[0][form][i], results[1][form][i]) || ++mismatches > 5) continue;
        ADD_FAILURE() << f.name << (form == 0 ? "" : " array form") << std::hexfloat << " (" << a[i] << ", " << b[i]
                      << "): baseline " << results[0][form][i] << ", AVX2 and FMA " << results[1][form][i];
      }
    }
    EXPECT_EQ(mismatches, 0) << f.name;
  }
  dm::detail::UseAvx2Fma(saved);
}

#if defined(OMBREL_HAVE_MPFR)
// A sample compared with MPFR's correctly rounded results (native builds with MPFR only).
TEST(DmathTest, SampleMatchesMpfr) {
  using ombrel::dmath_reference::Function;
  using ombrel::dmath_reference::Reference;
  using ombrel::dmath_reference::SameFloat;
  struct Sample {
    Function f;
    float (*ours)(float, float);
    float (*input)(uint32_t i, bool second);
  };
  const Sample samples[] = {
      {Function::kSin, [](float a, float) { return dm::sinf(a); },
       [](uint32_t i, bool) { return UnaryInput(i, 100.0f); }},
      {Function::kCos, [](float a, float) { return dm::cosf(a); },
       [](uint32_t i, bool) { return UnaryInput(i, 100.0f); }},
      {Function::kExp, [](float a, float) { return dm::expf(a); },
       [](uint32_t i, bool) { return UnaryInput(i, 200.0f); }},
      {Function::kPow, [](float a, float b) { return dm::powf(a, b); },
       [](uint32_t i, bool second) {
         return second ? static_cast<float>(Mix(i + 99) >> 8) * 0x1p-18f - 32 : UnaryInput(i, 4.0f) + 2.0f;
       }},
      {Function::kAtan2, [](float a, float b) { return dm::atan2f(a, b); },
       [](uint32_t i, bool second) { return second ? FromBits(Mix(i + 5)) : UnaryInput(i, 20.0f); }},
  };
  for (const Sample& s : samples) {
    int mismatches = 0;
    for (uint32_t i = 0; i < 200000; ++i) {
      const float a = s.input(i + 1000000, false);
      const float b = s.input(i + 1000000, true);
      const float expected = Reference(s.f, a, b, nullptr);
      const float got = s.ours(a, b);
      if (!SameFloat(expected, got) && ++mismatches <= 5) {
        ADD_FAILURE() << "function " << static_cast<int>(s.f) << std::hexfloat << " (" << a << ", " << b
                      << "): expected " << expected << ", got " << got;
      }
    }
    EXPECT_EQ(mismatches, 0) << "function " << static_cast<int>(s.f);
  }
}
#endif

}  // namespace
