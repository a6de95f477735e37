// Prints the constant tables of engine/dmath.cpp, computed with MPFR at 512 bits and rounded to nearest. The
// tables in dmath.cpp were pasted from this program's output.
#include <mpfr.h>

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

  std::printf("// powf's logarithm: {c_i, -log2(c_i)} for the 128 buckets of float bits from 0x3F338000\n");
  for (int i = 0; i < 128; ++i) {
    // Bucket i holds the floats with bits 0x3F338000 + i * 2^16 up to the next bucket; 1 lies inside bucket 76,
    // whose c is 1. Elsewhere c is 2 / (lo + hi) of the bucket's ends rounded to 29 significant bits, so that m * c
    // is exact for a 24-bit m.
    const auto at = [](uint32_t bits) {
      float f;
      std::memcpy(&f, &bits, 4);
      return static_cast<double>(f);
    };
    const uint32_t start = 0x3F338000u + (static_cast<uint32_t>(i) << 16);
    double c = 1.0;
    if (i != 76) {
      mpfr_t c29;
      mpfr_init2(c29, 29);
      mpfr_set_d(v, at(start) + at(start + 0x10000), MPFR_RNDN);
      mpfr_ui_div(c29, 2, v, MPFR_RNDN);
      c = mpfr_get_d(c29, MPFR_RNDN);
      mpfr_clear(c29);
    }
    mpfr_set_d(v, c, MPFR_RNDN);
    mpfr_log2(v, v, MPFR_RNDN);
    mpfr_neg(v, v, MPFR_RNDN);
    if (mpfr_zero_p(v)) mpfr_set_zero(v, 1);
    std::printf("{%a, %a},\n", c, mpfr_get_d(v, MPFR_RNDN));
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
