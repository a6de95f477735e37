// Correctly rounded float results of sin, cos, exp, pow and atan2 from MPFR, for checking ombrel::dmath.
//
// Mpfr() asks MPFR for the result at 24 bits in the exponent range of floats (emin -148, emax 128) and lets
// mpfr_subnormalize round subnormal results without double rounding: correctly rounded in every case, but slow.
// Reference() first tries glibc's double function and then its long double function (64-bit significand, a few
// ulps of long double) and uses the first whose result is far enough from every rounding boundary of float
// (2^-40 and 2^-45 relative), which decides all but about one argument in a million; the rest go to MPFR.
#pragma once

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace ombrel::dmath_reference {

enum class Function { kSin, kCos, kExp, kPow, kAtan2 };

// The function's result correctly rounded to float; for kAtan2 a is y and b is x.
inline float Mpfr(Function f, float a, float b = 0.0f) {
  const mpfr_exp_t old_emin = mpfr_get_emin();
  const mpfr_exp_t old_emax = mpfr_get_emax();
  mpfr_set_emin(-148);
  mpfr_set_emax(128);
  mpfr_t r, x, y;
  mpfr_init2(r, 24);
  mpfr_init2(x, 24);
  mpfr_init2(y, 24);
  mpfr_set_flt(x, a, MPFR_RNDN);
  mpfr_set_flt(y, b, MPFR_RNDN);
  int t = 0;
  switch (f) {
    case Function::kSin: t = mpfr_sin(r, x, MPFR_RNDN); break;
    case Function::kCos: t = mpfr_cos(r, x, MPFR_RNDN); break;
    case Function::kExp: t = mpfr_exp(r, x, MPFR_RNDN); break;
    case Function::kPow: t = mpfr_pow(r, x, y, MPFR_RNDN); break;
    case Function::kAtan2: t = mpfr_atan2(r, x, y, MPFR_RNDN); break;
  }
  t = mpfr_check_range(r, t, MPFR_RNDN);
  mpfr_subnormalize(r, t, MPFR_RNDN);
  const float out = mpfr_get_flt(r, MPFR_RNDN);
  mpfr_clears(r, x, y, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_emin(old_emin);
  mpfr_set_emax(old_emax);
  return out;
}

inline double Double(Function f, float a, float b) {
  switch (f) {
    case Function::kSin: return std::sin(static_cast<double>(a));
    case Function::kCos: return std::cos(static_cast<double>(a));
    case Function::kExp: return std::exp(static_cast<double>(a));
    case Function::kPow: return std::pow(static_cast<double>(a), static_cast<double>(b));
    case Function::kAtan2: return std::atan2(static_cast<double>(a), static_cast<double>(b));
  }
  return 0;
}

inline long double LongDouble(Function f, float a, float b) {
  switch (f) {
    case Function::kSin: return sinl(a);
    case Function::kCos: return cosl(a);
    case Function::kExp: return expl(a);
    case Function::kPow: return powl(a, b);
    case Function::kAtan2: return atan2l(a, b);
  }
  return 0;
}

// Relative distance from v to the nearest rounding boundary of float: the midpoints between floats, 2^-150 (the
// boundary of zero) and 2^128 - 2^103 (the boundary of infinity). Long double zeros, infinities and NaNs are
// taken as they are (1 is returned): for float arguments they are exact or far beyond float's range.
inline long double BoundaryDistance(long double v) {
  if (v == 0 || std::isinf(v) || std::isnan(v)) return 1;
  const long double av = std::fabs(v);
  const float f = static_cast<float>(av);
  constexpr long double kZeroBoundary = 0x1p-150L;
  constexpr long double kInfinityBoundary = 0x1p128L - 0x1p103L;
  if (f == 0.0f) return (kZeroBoundary - av) / kZeroBoundary;
  if (std::isinf(f)) return (av - kInfinityBoundary) / kInfinityBoundary;
  const long double below = (static_cast<long double>(f) + std::nextafter(f, 0.0f)) / 2;
  const long double above = f == std::numeric_limits<float>::max()
                                ? kInfinityBoundary
                                : (static_cast<long double>(f) +
                                   std::nextafter(f, std::numeric_limits<float>::infinity())) / 2;
  return std::fmin(av - below, above - av) / av;
}

// The correctly rounded result; *near is the relative distance of the long double result to a rounding boundary,
// or 1 when the double result was decided already. The double screen asks for 2^-40, over 4000 times glibc's
// error bound of one or two ulps of double.
inline float Reference(Function f, float a, float b, long double* near) {
  const double d = Double(f, a, b);
  if (near != nullptr) *near = 1;
  if (BoundaryDistance(d) > 0x1p-40L) return static_cast<float>(d);
  const long double v = LongDouble(f, a, b);
  const long double distance = BoundaryDistance(v);
  if (near != nullptr) *near = distance;
  if (distance > 0x1p-45L) return static_cast<float>(v);
  return Mpfr(f, a, b);
}

// Same result bits, treating every NaN as one value.
inline bool SameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  uint32_t ua, ub;
  __builtin_memcpy(&ua, &a, 4);
  __builtin_memcpy(&ub, &b, 4);
  return ua == ub;
}

}  // namespace ombrel::dmath_reference
