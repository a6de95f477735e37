// Prints the constant tables of engine/dmath.cpp, computed with MPFR at 512 bits and rounded to nearest. The
// tables in dmath.cpp were pasted from this program's output.
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr mpfr_prec_t kBits = 512;

// Prints v as a pair of doubles hi + lo: hi is v rounded to nearest, lo is the remainder rounded to nearest.
void PrintPair(const mpfr_t v, const char* suffix) {
  mpfr_t rest;
  mpfr_init2(rest, kBits);
  const double hi = mpfr_get_d(v, MPFR_RNDN);
  mpfr_sub_d(rest, v, hi, MPFR_RNDN);
  const double lo = mpfr_get_d(rest, MPFR_RNDN);
  std::printf("{%a, %a}%s", hi, lo, suffix);
  mpfr_clear(rest);
}

// Prints v as head + middle + tail: head rounded to nearest with `first` significant bits, middle the remainder
// rounded to `second` bits (left out when second is 0), tail what is left rounded to a double.
void PrintSplit(const mpfr_t v, mpfr_prec_t first, mpfr_prec_t second) {
  mpfr_t rest, part;
  mpfr_init2(rest, kBits);
  mpfr_set(rest, v, MPFR_RNDN);
  for (const mpfr_prec_t bits : {first, second}) {
    if (bits == 0) continue;
    mpfr_init2(part, bits);
    mpfr_set(part, rest, MPFR_RNDN);
    std::printf("%a ", mpfr_get_d(part, MPFR_RNDN));
    mpfr_sub(rest, rest, part, MPFR_RNDN);
    mpfr_clear(part);
  }
  std::printf("%a\n", mpfr_get_d(rest, MPFR_RNDN));
  mpfr_clear(rest);
}

}  // namespace

int main() {
  mpfr_t v, t, pi, ln2;
  mpfr_inits2(kBits, v, t, pi, ln2, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_const_log2(ln2, MPFR_RNDN);

  // Bits of 1/(2 pi) after the binary point, 64 to a word, behind one word of zeros.
  std::printf("// 1/(2 pi)\n");
  mpfr_mul_2ui(v, pi, 1, MPFR_RNDN);
  mpfr_ui_div(v, 1, v, MPFR_RNDN);
  std::printf("0x%016llx,\n", 0ull);
  for (int w = 0; w < 6; ++w) {
    mpfr_mul_2ui(v, v, 64, MPFR_RNDN);
    mpfr_floor(t, v);
    mpfr_sub(v, v, t, MPFR_RNDN);
    std::printf("0x%016llx,\n", static_cast<unsigned long long>(mpfr_get_ui(t, MPFR_RNDZ)));
  }

  std::printf("// 2 pi, pi, pi/2\n");
  mpfr_mul_2ui(v, pi, 1, MPFR_RNDN);
  PrintPair(v, "\n");
  PrintPair(pi, "\n");
  mpfr_div_2ui(v, pi, 1, MPFR_RNDN);
  PrintPair(v, "\n");
  std::printf("// float pi, pi/2, pi/4, 3pi/4\n");
  mpfr_div_ui(v, pi, 4, MPFR_RNDN);
  mpfr_mul_ui(v, v, 3, MPFR_RNDN);
  std::printf("%a %a %a %a\n", static_cast<double>(mpfr_get_flt(pi, MPFR_RNDN)),
              static_cast<double>(mpfr_get_flt(pi, MPFR_RNDN)) / 2,
              static_cast<double>(mpfr_get_flt(pi, MPFR_RNDN)) / 4, static_cast<double>(mpfr_get_flt(v, MPFR_RNDN)));

  std::printf("// ln 2, 1/ln 2\n");
  PrintPair(ln2, "\n");
  mpfr_ui_div(v, 1, ln2, MPFR_RNDN);
  PrintPair(v, "\n");
  std::printf("// ln2/64 in three parts, the first with 38 significant bits\n");
  mpfr_div_2ui(v, ln2, 6, MPFR_RNDN);
  {
    mpfr_t head;
    mpfr_init2(head, 38);
    mpfr_set(head, v, MPFR_RNDN);
    std::printf("%a ", mpfr_get_d(head, MPFR_RNDN));
    mpfr_sub(v, v, head, MPFR_RNDN);
    PrintPair(v, "\n");
    mpfr_clear(head);
  }

  std::printf("// 2^(j/64)\n");
  for (int j = 0; j < 64; ++j) {
    mpfr_set_si(v, j, MPFR_RNDN);
    mpfr_div_2ui(v, v, 6, MPFR_RNDN);
    mpfr_ui_pow(v, 2, v, MPFR_RNDN);
    PrintPair(v, ",\n");
  }

  std::printf("// 2^(j/256), rounded to nearest\n");
  for (int j = 0; j < 256; ++j) {
    mpfr_set_si(v, j, MPFR_RNDN);
    mpfr_div_2ui(v, v, 8, MPFR_RNDN);
    mpfr_ui_pow(v, 2, v, MPFR_RNDN);
    std::printf("%a,%s", mpfr_get_d(v, MPFR_RNDN), j % 4 == 3 ? "\n" : " ");
  }

  std::printf("// c_i, -log2(c_i)\n");
  for (int i = 0; i <= 128; ++i) {
    // c = round(2^20 / (1 + i / 128)) / 2^20: at most 21 bits, so that m * c is exact for a 24-bit m; c = 1 for
    // i = 0 and 1/2 for i = 128.
    mpfr_set_d(v, 1.0 + i / 128.0, MPFR_RNDN);
    mpfr_ui_div(v, 1u << 20, v, MPFR_RNDN);
    mpfr_rint(v, v, MPFR_RNDN);
    const double c = mpfr_get_d(v, MPFR_RNDN) / (1 << 20);
    mpfr_set_d(v, c, MPFR_RNDN);
    mpfr_log2(v, v, MPFR_RNDN);
    mpfr_neg(v, v, MPFR_RNDN);
    if (mpfr_zero_p(v)) mpfr_set_zero(v, 1);
    std::printf("{%a, ", c);
    PrintPair(v, "},\n");
  }

  std::printf("// powf's logarithm: {c_i, -log2(c_i)} for the 256 buckets of float bits from 0x3F334000\n");
  const auto at = [](uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return static_cast<double>(f);
  };
  double cs[256];
  for (int i = 0; i < 256; ++i) {
    // Bucket i holds the floats with bits 0x3F334000 + i * 2^15 up to the next bucket; 1 lies in the middle of
    // bucket 153, whose c is 1. Elsewhere c is 2 / (lo + hi) of the bucket's ends rounded to 29 significant bits,
    // so that m * c is exact for a 24-bit m.
    const uint32_t start = 0x3F334000u + (static_cast<uint32_t>(i) << 15);
    double c = 1.0;
    if (i != 153) {
      mpfr_t c29;
      mpfr_init2(c29, 29);
      mpfr_set_d(v, at(start) + at(start + 0x8000), MPFR_RNDN);
      mpfr_ui_div(c29, 2, v, MPFR_RNDN);
      c = mpfr_get_d(c29, MPFR_RNDN);
      mpfr_clear(c29);
    }
    cs[i] = c;
    mpfr_set_d(v, c, MPFR_RNDN);
    mpfr_log2(v, v, MPFR_RNDN);
    mpfr_neg(v, v, MPFR_RNDN);
    if (mpfr_zero_p(v)) mpfr_set_zero(v, 1);
    std::printf("{%a, %a},\n", c, mpfr_get_d(v, MPFR_RNDN));
  }
  // The range of z = m c - 1 over every float m of the buckets (exact in double), and the polynomial P of degree 4
  // with log2(1 + z) = z P(z) there: interpolation of log2(1 + z) / z at the five Chebyshev nodes of the range,
  // its coefficients rounded to nearest, then the largest relative error of z P(z) (with the rounded coefficients,
  // evaluated exactly) on 2^16 + 1 points of the range.
  {
    double zmin = 0, zmax = 0;
    for (uint32_t u = 0; u < (1u << 23); ++u) {
      const double z = at(0x3F334000u + u) * cs[u >> 15] - 1.0;
      zmin = z < zmin ? z : zmin;
      zmax = z > zmax ? z : zmax;
    }
    constexpr int kN = 5;
    mpfr_t m[kN][kN + 1], node, f, acc, one;
    for (auto& row : m) {
      for (auto& e : row) mpfr_init2(e, kBits);
    }
    mpfr_inits2(kBits, node, f, acc, one, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_ui(one, 1, MPFR_RNDN);
    for (int k = 0; k < kN; ++k) {
      // node = (zmin + zmax) / 2 + (zmax - zmin) / 2 * cos((2k + 1) pi / (2 kN))
      mpfr_mul_ui(node, pi, 2 * k + 1, MPFR_RNDN);
      mpfr_div_ui(node, node, 2 * kN, MPFR_RNDN);
      mpfr_cos(node, node, MPFR_RNDN);
      mpfr_mul_d(node, node, (zmax - zmin) / 2, MPFR_RNDN);
      mpfr_add_d(node, node, (zmin + zmax) / 2, MPFR_RNDN);
      mpfr_log1p(f, node, MPFR_RNDN);
      mpfr_div(f, f, ln2, MPFR_RNDN);
      mpfr_div(f, f, node, MPFR_RNDN);
      mpfr_set_ui(acc, 1, MPFR_RNDN);
      for (int j = 0; j < kN; ++j) {
        mpfr_set(m[k][j], acc, MPFR_RNDN);
        mpfr_mul(acc, acc, node, MPFR_RNDN);
      }
      mpfr_set(m[k][kN], f, MPFR_RNDN);
    }
    // Gauss-Jordan elimination.
    for (int col = 0; col < kN; ++col) {
      for (int row = 0; row < kN; ++row) {
        if (row == col) continue;
        mpfr_div(acc, m[row][col], m[col][col], MPFR_RNDN);
        for (int j = col; j <= kN; ++j) {
          mpfr_mul(f, acc, m[col][j], MPFR_RNDN);
          mpfr_sub(m[row][j], m[row][j], f, MPFR_RNDN);
        }
      }
    }
    double a[kN];
    std::printf("// z in [%a, %a]; P's coefficients\n", zmin, zmax);
    for (int j = 0; j < kN; ++j) {
      mpfr_div(acc, m[j][kN], m[j][j], MPFR_RNDN);
      a[j] = mpfr_get_d(acc, MPFR_RNDN);
      std::printf("%a,\n", a[j]);
    }
    double worst = 0;
    for (int k = 0; k <= (1 << 16); ++k) {
      const double z = zmin + (zmax - zmin) * k / (1 << 16);
      if (z == 0) continue;
      mpfr_set_d(acc, a[kN - 1], MPFR_RNDN);
      for (int j = kN - 2; j >= 0; --j) {
        mpfr_mul_d(acc, acc, z, MPFR_RNDN);
        mpfr_add_d(acc, acc, a[j], MPFR_RNDN);
      }
      mpfr_mul_d(acc, acc, z, MPFR_RNDN);
      mpfr_set_d(node, z, MPFR_RNDN);
      mpfr_log1p(f, node, MPFR_RNDN);
      mpfr_div(f, f, ln2, MPFR_RNDN);
      mpfr_div(acc, acc, f, MPFR_RNDN);
      mpfr_sub(acc, acc, one, MPFR_RNDN);
      const double e = std::fabs(mpfr_get_d(acc, MPFR_RNDN));
      worst = e > worst ? e : worst;
    }
    std::printf("// largest relative error of z P(z): 2^%.2f\n", std::log2(worst));
    for (auto& row : m) {
      for (auto& e : row) mpfr_clear(e);
    }
    mpfr_clears(node, f, acc, one, static_cast<mpfr_ptr>(nullptr));
  }

  std::printf("// 128/pi: the double nearest, then three parts, the first two with 29 significant bits each\n");
  mpfr_ui_div(v, 128, pi, MPFR_RNDN);
  std::printf("%a\n", mpfr_get_d(v, MPFR_RNDN));
  PrintSplit(v, 29, 29);
  std::printf("// 128/pi in two parts, the first rounded down to 29 significant bits, then its error\n");
  {
    mpfr_t head;
    mpfr_init2(head, 29);
    mpfr_ui_div(v, 128, pi, MPFR_RNDN);
    mpfr_set(head, v, MPFR_RNDD);
    mpfr_sub(v, v, head, MPFR_RNDN);
    std::printf("%a %a", mpfr_get_d(head, MPFR_RNDN), mpfr_get_d(v, MPFR_RNDN));
    mpfr_sub_d(v, v, mpfr_get_d(v, MPFR_RNDN), MPFR_RNDN);
    std::printf(" %a\n", mpfr_get_d(v, MPFR_RNDN));
    mpfr_clear(head);
  }
  std::printf("// 1/ln 2 in two parts, the first with 17 significant bits\n");
  mpfr_ui_div(v, 1, ln2, MPFR_RNDN);
  PrintSplit(v, 17, 0);

  std::printf("// {sin, cos}(2 pi j / 256)\n");
  for (int j = 0; j < 256; ++j) {
    mpfr_mul_si(v, pi, j, MPFR_RNDN);
    mpfr_div_2ui(v, v, 7, MPFR_RNDN);
    mpfr_sin_cos(v, t, v, MPFR_RNDN);
    // sin and cos are exactly 0 at the quarter turns; pi at 512 bits leaves a remainder near 2^-512 there.
    const auto value = [](const mpfr_t a) { return mpfr_get_exp(a) < -400 ? 0.0 : mpfr_get_d(a, MPFR_RNDN); };
    std::printf("{%a, %a},\n", value(v), value(t));
  }

  std::printf("// atan(i/16)\n");
  for (int i = 0; i <= 16; ++i) {
    mpfr_set_si(v, i, MPFR_RNDN);
    mpfr_div_2ui(v, v, 4, MPFR_RNDN);
    mpfr_atan(v, v, MPFR_RNDN);
    PrintPair(v, ",\n");
  }
  mpfr_clears(v, t, pi, ln2, static_cast<mpfr_ptr>(nullptr));
  return 0;
}
