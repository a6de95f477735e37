// Correctly rounded sinf, cosf, expf, powf and atan2f, computed with IEEE double arithmetic only.
//
// Every function works in two steps. The fast step evaluates the result in double precision with a known bound on
// its relative error (engine/dmath_kernels.h; the bound used is more than twice what the analysis gives). When
// every real number within that bound of the approximation rounds to the same float, that float is the correctly
// rounded result. Otherwise, which happens for about one argument in a million (for expf and powf, whose bounds are
// wider, one in twenty or thirty thousand), the exact result lies close to the midpoint between two floats, and the
// function evaluates it again in double-double arithmetic (about 2^-100 relative error) and rounds that. Before
// that step powf checks whether its result is exactly representable in a double (x^y can be exactly a midpoint,
// for example 121^3.5 = 11^7), because no approximation can round those.
//
// Only + - * / and sqrt in double, exact helpers (floor, fabs, copysign), integer operations and the constant
// tables of engine/dmath_tables.h take part. The build uses SSE2 without contraction into fused multiply-adds;
// where the processor has them, the fast step uses fused multiply-adds instead (chosen once at start-up), which
// only makes it more accurate. Either way each result is the correctly rounded value, the same bits on every
// machine.
#include "engine/dmath.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/dmath_kernels.h"
#include "engine/dmath_tables.h"

namespace ombrel::dmath {
namespace {

using namespace detail;  // NOLINT: the tables and kernels are this file's own

using U128 = unsigned __int128;

// ---------------------------------------------------------------------------------------------------------------
// Double-double arithmetic (Dd: hi + lo with |lo| <= ulp(hi) / 2).

// a + b == s + e exactly, whatever the magnitudes (Knuth).
Dd TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a + b == s + e exactly when |a| >= |b| or a == 0 (Dekker).
Dd FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a * b == p + e exactly (Dekker's product with Veltkamp's split into 26-bit halves; no fused multiply-add).
Dd TwoProd(double a, double b) {
  const double p = a * b;
  const double ca = 134217729.0 * a;
  const double ah = ca - (ca - a);
  const double al = a - ah;
  const double cb = 134217729.0 * b;
  const double bh = cb - (cb - b);
  const double bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Dd Add(Dd a, Dd b) {
  Dd s = TwoSum(a.hi, b.hi);
  const Dd t = TwoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = FastTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return FastTwoSum(s.hi, s.lo);
}

Dd Add(Dd a, double b) {
  Dd s = TwoSum(a.hi, b);
  s.lo += a.lo;
  return FastTwoSum(s.hi, s.lo);
}

Dd Neg(Dd a) { return {-a.hi, -a.lo}; }

Dd Mul(Dd a, Dd b) {
  Dd p = TwoProd(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return FastTwoSum(p.hi, p.lo);
}

Dd Mul(Dd a, double b) {
  Dd p = TwoProd(a.hi, b);
  p.lo += a.lo * b;
  return FastTwoSum(p.hi, p.lo);
}

// a / b for a small integer or other double b: the remainder a - q1 * b is exact in its leading part.
Dd Div(Dd a, double b) {
  const double q1 = a.hi / b;
  const Dd p = TwoProd(q1, b);
  const double r = ((a.hi - p.hi) - p.lo) + a.lo;
  return FastTwoSum(q1, r / b);
}

Dd Div(Dd a, Dd b) {
  const double q1 = a.hi / b.hi;
  Dd r = Add(a, Mul(b, -q1));
  const double q2 = r.hi / b.hi;
  r = Add(r, Mul(b, -q2));
  const double q3 = r.hi / b.hi;
  return Add(FastTwoSum(q1, q2), q3);
}

// 2^n for -1022 <= n <= 1023, built from its bits (exact).
double Pow2(int n) { return bit_cast<double>(static_cast<uint64_t>(n + 1023) << 52); }

Dd Scale(Dd v, int e) { return {v.hi * Pow2(e), v.lo * Pow2(e)}; }

// ---------------------------------------------------------------------------------------------------------------
// Rounding to float.

// Rounds v when v's relative error is below rel: the float is right when both ends of the interval v * (1 -+ rel)
// round to it, since rounding is monotonic. False when the interval holds a rounding boundary.
bool RoundSafely(double v, double rel, float* out) {
  const double d = v * rel;
  const float a = static_cast<float>(v - d);
  const float b = static_cast<float>(v + d);
  if (a != b) return false;
  *out = a;
  return true;
}

// The same for an approximation v of a result of magnitude at least 2^-126 (a normal float or above), through v's
// bits. There the rounding boundaries (the midpoints between floats, and 2^128 - 2^103 before infinity) are exactly
// the doubles whose low 29 bits are 1 followed by 28 zeros. With a relative error below 2^-b, v is within
// 2^-b |v| < 2^(53-b) units of its last place of the exact result, or 2^(54-b) of the smaller units below a power of
// two: with K = 2^(54-b), no boundary lies within K units of v's bits when ((u + K - 2^28) mod 2^29) > 2K.
template <uint64_t K>
[[gnu::always_inline]] inline bool RoundNormal(double v, float* out) {
  static_assert(K < 0x1000000);
  const uint64_t u = bit_cast<uint64_t>(v);
  if (((u + K - 0x10000000) & 0x1FFFFFFF) <= 2 * K) return false;
  *out = static_cast<float>(v);
  return true;
}

// K of RoundNormal for a relative error bound.
constexpr uint64_t Units(double bound) { return static_cast<uint64_t>(bound * 0x1p54); }

// Rounds the double-double hi + lo to the nearest float, ties to even. Every float and every midpoint between two
// floats is a double, and hi + lo lies strictly between hi and its neighbour next toward lo, so at most one of the
// two is a rounding boundary: when they round apart, the boundary is whichever of them is the midpoint.
float RoundDd(Dd v) {
  const float a = static_cast<float>(v.hi);
  if (v.lo == 0) return a;
  uint64_t u = bit_cast<uint64_t>(v.hi);
  u = ((v.lo > 0) == (v.hi > 0)) ? u + 1 : u - 1;
  const float b = static_cast<float>(bit_cast<double>(u));
  if (a == b) return a;
  // Infinity stands for 2^128 (with its sign) in the midpoint (FLT_MAX + 2^128) / 2.
  const auto finite = [](float f) {
    return std::isinf(f) ? std::copysign(0x1p128, static_cast<double>(f)) : static_cast<double>(f);
  };
  const double mid = 0.5 * (finite(a) + finite(b));
  return v.hi == mid ? b : a;
}

// A NaN argument comes back quiet with its payload. Which of two NaN operands x + y returns depends on the order
// the compiler gives the addition, so the two-argument functions pick the NaN themselves.
float Quiet(float nan) { return bit_cast<float>(bit_cast<uint32_t>(nan) | 0x00400000); }

// ---------------------------------------------------------------------------------------------------------------
// sinf and cosf.

// Reduces |x| >= pi/4 (its float bits ux, normal) modulo a quarter turn: x / (2 pi) = n + quadrant / 4 + r with an
// integer n and |r| <= 1/8, r returned in turns as a double-double.
//
// x = m * 2^s with a 24-bit integer m, and frac(x / (2 pi)) = frac(m * 0.c[s+1] c[s+2] ...), where c[i] are the bits
// of 1/(2 pi): the bits before c[s+1] contribute whole turns. A 192-bit window of those bits times m gives the
// fraction to within m * 2^-192 < 2^-168 of a turn, while |r| of a float argument is never below 2^-32 of a turn
// (the closest is x = 0x1.f37c8ap+95, |r| = 1.1 * 2^-32, found by trying every float); the top 106 bits of the
// normalised r are kept, so r's relative error stays below 2^-105.
Dd ReduceTurns(uint32_t ux, int* quadrant) {
  const uint64_t m = (ux & 0x7FFFFF) | 0x800000;
  const int s = static_cast<int>(ux >> 23) - 150;
  const int start = s + 64;  // bit index of c[s+1] in kInvTwoPiBits
  const int w = start >> 6;
  const int sh = start & 63;
  const auto window = [&](int i) {
    return sh == 0 ? kInvTwoPiBits[w + i] : (kInvTwoPiBits[w + i] << sh) | (kInvTwoPiBits[w + i + 1] >> (64 - sh));
  };
  // The low 192 bits of m * window, as the words f0 (most significant), f1, f2: the fraction of a turn.
  const U128 p2 = static_cast<U128>(m) * window(2);
  const U128 p1 = static_cast<U128>(m) * window(1) + (p2 >> 64);
  uint64_t f0 = static_cast<uint64_t>(static_cast<U128>(m) * window(0) + (p1 >> 64));
  uint64_t f1 = static_cast<uint64_t>(p1);
  uint64_t f2 = static_cast<uint64_t>(p2);

  // Nearest quarter turn: the top two bits after adding 1/8 turn; the rest becomes a signed value below 1/8 turn.
  const uint64_t q = (f0 + (uint64_t{1} << 61)) >> 62;
  *quadrant = static_cast<int>(q);
  f0 -= q << 62;
  const bool negative = static_cast<int64_t>(f0) < 0;
  if (negative) {  // two's complement negation of the 192-bit number
    f2 = ~f2 + 1;
    f1 = ~f1 + (f2 == 0 ? 1 : 0);
    f0 = ~f0 + ((f2 == 0 && f1 == 0) ? 1 : 0);
  }

  // Normalise so that bit 191 is set; the turn fraction is then n * 2^(-192 - lz).
  int lz;
  uint64_t n0;
  uint64_t n1;
  if (f0 != 0) {
    lz = std::countl_zero(f0);
    n0 = lz == 0 ? f0 : (f0 << lz) | (f1 >> (64 - lz));
    n1 = lz == 0 ? f1 : (f1 << lz) | (f2 >> (64 - lz));
  } else if (f1 != 0) {
    const int k = std::countl_zero(f1);
    lz = 64 + k;
    n0 = k == 0 ? f1 : (f1 << k) | (f2 >> (64 - k));
    n1 = f2 << k;
  } else if (f2 != 0) {
    lz = 128 + std::countl_zero(f2);
    n0 = f2 << (lz - 128);
    n1 = 0;
  } else {
    return {0.0, 0.0};
  }
  // Bits 191..139 and 138..86 of the normalised number, each exact in a double.
  const double hi = static_cast<double>(n0 >> 11) * Pow2(-53 - lz);
  const double lo = static_cast<double>(((n0 & 0x7FF) << 42) | (n1 >> 22)) * Pow2(-106 - lz);
  const Dd r = FastTwoSum(hi, lo);
  return negative ? Neg(r) : r;

}

// sin(t) (odd terms) or cos(t) in double-double for |t| <= pi/4: the Taylor series summed from the smallest term,
// sum = 1 - t^2 / (n (n+1)) * sum for n going down; the terms left out are below 2^-110 relative.
Dd SinCosDd(Dd t, bool cosine) {
  const Dd t2 = Mul(t, t);
  Dd sum = {1.0, 0.0};
  for (int n = cosine ? 29 : 30; n >= 1; n -= 2) {
    sum = Add(Neg(Div(Mul(t2, sum), static_cast<double>(n) * (n + 1))), 1.0);
  }
  return cosine ? sum : Mul(sum, t);
}

// sin x or cos x in double-double arithmetic for finite |x| >= 2^-12, rounded to float.
[[gnu::noinline]] float SinCosSlow(float x, bool cosine) {
  const uint32_t ux = bit_cast<uint32_t>(x);
  const uint32_t ax = ux & 0x7FFFFFFF;
  int quadrant = 0;
  Dd t;
  if (ax <= 0x3F490FDB) {  // |x| <= pi/4 rounded up: no reduction
    t = {bit_cast<float>(ax), 0.0};
  } else {
    t = Mul(ReduceTurns(ax, &quadrant), kTwoPi);
  }
  // cos(x) = sin(x + pi/2): one more quarter turn. Odd quadrants take the cosine of t, quadrants 2 and 3 negate.
  const int q = (quadrant + (cosine ? 1 : 0)) & 3;
  Dd v = SinCosDd(t, (q & 1) != 0);
  if ((q & 2) != 0) v = Neg(v);
  if (!cosine && (ux >> 31) != 0) v = Neg(v);
  return RoundDd(v);
}

// The fast evaluation could not decide: below 2^-12, x^3/6 (and x^2/2) are less than half an ulp away, so sin x
// rounds to x and cos x to 1; otherwise the slow path.
[[gnu::noinline]] float SinCosHard(float x, bool cosine) {
  if ((bit_cast<uint32_t>(x) & 0x7FFFFFFF) < 0x39800000) return cosine ? 1.0f : x;
  return SinCosSlow(x, cosine);
}

// |x| >= 2^7 (and infinities, NaNs).
[[gnu::noinline]] float SinCosFar(float x, bool cosine) {
  const uint32_t ux = bit_cast<uint32_t>(x);
  const uint32_t ax = ux & 0x7FFFFFFF;
  if (ax >= 0x7F800000) return x - x;  // infinity gives NaN, NaN stays a quiet NaN
  int quadrant = 0;
  uint64_t j;
  double r;
  if (ax < 0x4B000000) {
    r = SinCosReduce<Scalar>(static_cast<double>(x), &j);
  } else {
    // The exact reduction gives turns = quadrant / 4 + r, |r| <= 1/8 turn; in units of 1/256 turn that is
    // 64 quadrant + 256 r, split again into the nearest integer and the rest (256 r.hi - n is exact).
    const Dd turns = ReduceTurns(ax, &quadrant);
    const double shifted = turns.hi * 256.0 + kRoundShift;
    const double nd = shifted - kRoundShift;
    j = bit_cast<uint64_t>(shifted) + 64 * static_cast<uint64_t>(quadrant);
    r = (turns.hi * 256.0 - nd) + turns.lo * 256.0;
    if ((ux >> 31) != 0) {  // the reduction was of |x|
      j = 0 - j;
      r = -r;
    }
  }
  double ps;
  double pc;
  SinCosPolynomials<Scalar>(r, &ps, &pc);
  const SinCosEntry& a = kSinCosTable[j & 255];
  const double v = cosine ? CosFromParts<Scalar>(a.sin, a.cos, r, ps, pc) : SinFromParts<Scalar>(a.sin, a.cos, r, ps, pc);
  float out;
  if (RoundNormal<Units(kSinCosBound)>(v, &out)) return out;
  return SinCosSlow(x, cosine);
}

// sin x or cos x: the fast evaluation for |x| < 2^7, whose n (below 5213 in magnitude there) is checked through its
// bits; other arguments (infinities and NaNs included) give n's bits outside that range. Zeros and subnormal x need
// no case of their own: r = x * 128/pi, the table's sin 0 = -0 keeps sin(-0) = -0, and the result is within the
// bound of x (or 1), which it then rounds to.
template <class L>
[[gnu::always_inline]] inline float SinCos(float x, bool cosine) {
  const double xd = x;
  const double shifted = L::MulAdd(xd, k128OverPi, kRoundShift);
  const uint64_t n = bit_cast<uint64_t>(shifted);
  if (n - (bit_cast<uint64_t>(kRoundShift) - 5213) > 2 * 5213) [[unlikely]] return SinCosFar(x, cosine);
  const double r = SinCosReduceNear<L>(xd, shifted);
  double ps;
  double pc;
  SinCosPolynomials<L>(r, &ps, &pc);
  const SinCosEntry& a = kSinCosTable[n & 255];
  const double v = cosine ? CosFromParts<L>(a.sin, a.cos, r, ps, pc) : SinFromParts<L>(a.sin, a.cos, r, ps, pc);
  float out;
  if (RoundNormal<Units(kSinCosBound)>(v, &out)) [[likely]] return out;
  return SinCosHard(x, cosine);
}

// ---------------------------------------------------------------------------------------------------------------
// expf.

// e^t = 2^e * m for a double-double t with |t| < 700, m as a double-double (about 2^-104 relative error):
// t = k ln2/64 + r with |r| <= ln2/128, 2^(k/64) from the table, e^r from its Taylor series to r^13 (Horner form
// 1 + r (1 + r/2 (1 + r/3 (...)))), whose remainder is below 2^-120.
Dd ExpDd(Dd t, int* e) {
  const double kd = (t.hi * k64OverLn2 + kRoundShift) - kRoundShift;
  const int k = static_cast<int>(kd);
  Dd r = TwoSum(t.hi - kd * kLn2Over64A, t.lo);
  r = Add(r, TwoProd(-kd, kLn2Over64B));
  r = Add(r, -kd * kLn2Over64C);
  Dd sum = {1.0, 0.0};
  for (int n = 13; n >= 1; --n) sum = Add(Div(Mul(r, sum), n), 1.0);
  *e = k >> 6;
  return Mul(kExp2Table[k & 63], sum);
}

[[gnu::noinline]] float ExpSlow(float x) {
  int e;
  const Dd m = ExpDd({static_cast<double>(x), 0.0}, &e);
  return RoundDd(Scale(m, e));
}

// |x| >= 87.19: NaN, infinities, overflow and results below 2^-126.
[[gnu::noinline]] float ExpRare(float x) {
  if (std::isnan(x)) return x + x;
  if (x > 89.0f) return std::numeric_limits<float>::infinity();  // e^89 > 2^128, also x = +inf
  if (x < -104.0f) return 0.0f;  // e^-104 < 2^-150 rounds to zero, also x = -inf
  float out;
  if (RoundSafely(ExpApprox<Scalar>(x), kExpBound, &out)) return out;
  return ExpSlow(x);
}

// For |k| <= 32200, |x| < 87.2 and the result lies between 2^-125.8 and 2^125.8; other arguments (infinities and
// NaNs included) give k's bits outside that range.
template <class L>
[[gnu::always_inline]] inline float Exp(float x) {
  uint64_t k;
  const double v = ExpApprox<L>(x, &k);
  if (k - (bit_cast<uint64_t>(kRoundShift) - 32200) > 2 * 32200) [[unlikely]] return ExpRare(x);
  float out;
  if (RoundNormal<Units(kExpBound)>(v, &out)) [[likely]] return out;
  return ExpSlow(x);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// powf.

namespace {

// x = 2^e * M / 2^23 for positive finite x, with a 24-bit M whose top bit is set.
void Decompose(uint32_t ux, int* e, uint32_t* mantissa) {
  if (ux < 0x800000) {  // subnormal: shift the leading bit up to bit 23
    const int shift = std::countl_zero(ux) - 8;
    *mantissa = ux << shift;
    *e = -126 - shift;
  } else {
    *mantissa = (ux & 0x7FFFFF) | 0x800000;
    *e = static_cast<int>(ux >> 23) - 127;
  }
}

// ln(x) in double-double for positive finite x: x = 2^e m with 1 <= m < 2, i = the top 7 bits of m - 1 rounded,
// c = kLogTable[i].c and z = m c - 1 (exact, |z| < 2^-8), then (e + log2(1/c)) ln2 + ln(1 + z), the latter by its
// series to z^16 (below 2^-125 relative), summed as z (1 - z (1/2 - z (1/3 - ...))).
Dd LnDd(uint32_t ux) {
  int e;
  uint32_t mantissa;
  Decompose(ux, &e, &mantissa);
  const uint32_t i = ((mantissa & 0x7FFFFF) + 0x8000) >> 16;
  const double z = static_cast<double>(mantissa) * 0x1p-23 * kLogTable[i].c - 1.0;
  Dd sum = Div(Dd{1.0, 0.0}, 16.0);
  for (int n = 15; n >= 1; --n) sum = Add(Div(Dd{1.0, 0.0}, n), Neg(Mul(sum, z)));
  const Dd log1p = Mul(sum, z);
  const Dd head = Add(TwoSum(static_cast<double>(e), kLogTable[i].minus_log2_c.hi), kLogTable[i].minus_log2_c.lo);
  return Add(Mul(head, kLn2), log1p);
}

// Whether x^y (x > 0 and not 1, y finite and not 0) is a number with at most 53 significant bits in double range,
// and then that number. Write x = a 2^E and y = n 2^j with odd a and n. When a = 1 the result is 2^(E y), exact when
// E y is an integer. Otherwise the result must be a dyadic rational with odd numerator, so y > 0, and for j < 0
// a must be a perfect (2^-j)-th power c^(2^-j) with 2^-j dividing E; the result is then c^n 2^(E n / 2^-j). A
// 24-bit a > 1 has no root of degree 32, and c^n needs n <= 33 to fit 53 bits.
bool PowExact(uint32_t ux, float y, double* result) {
  int ex;
  uint32_t mx;
  Decompose(ux, &ex, &mx);
  int big_e = ex - 23;
  const int tzx = std::countr_zero(mx);
  uint64_t a = mx >> tzx;
  big_e += tzx;

  const uint32_t uy = bit_cast<uint32_t>(y);
  int ey;
  uint32_t my;
  Decompose(uy & 0x7FFFFFFF, &ey, &my);
  int j = ey - 23;
  const int tzy = std::countr_zero(my);
  const int64_t n_abs = my >> tzy;
  j += tzy;

  if (a == 1) {
    const double p = static_cast<double>(big_e) * static_cast<double>(y);  // exact: 9 bits times 24 bits
    if (p != std::floor(p) || p > 1000.0 || p < -1000.0) return false;
    *result = Pow2(static_cast<int>(p));
    return true;
  }
  if ((uy >> 31) != 0) return false;
  uint64_t c = a;
  int64_t power;  // the integer exponent applied to c
  int64_t exponent;
  if (j < 0) {
    const int k = -j;
    if (k > 4 || (big_e & ((1 << k) - 1)) != 0) return false;
    for (int i = 0; i < k; ++i) {
      uint64_t s = static_cast<uint64_t>(std::sqrt(static_cast<double>(c)));
      while (s * s > c) --s;
      while ((s + 1) * (s + 1) <= c) ++s;
      if (s * s != c) return false;
      c = s;
    }
    power = n_abs;
    exponent = static_cast<int64_t>(big_e / (1 << k)) * n_abs;
  } else {
    if (j > 6) return false;
    power = n_abs << j;
    exponent = static_cast<int64_t>(big_e) * power;
  }
  if (power > 33) return false;
  // c^power, given up as soon as it would pass 2^53 (checked before multiplying, so nothing wraps).
  uint64_t value = 1;
  for (int64_t i = 0; i < power; ++i) {
    if (value > (uint64_t{1} << 53) / c) return false;
    value *= c;
  }
  if (exponent > 1000 || exponent < -1000) return false;
  *result = static_cast<double>(value) * Pow2(static_cast<int>(exponent));
  return true;
}

// x^y for the x and y of PowPositive whose fast evaluation could not decide.
[[gnu::noinline]] float PowSlow(uint32_t ux, float y) {
  double exact;
  if (PowExact(ux, y, &exact)) return static_cast<float>(exact);
  int scale;
  const Dd m = ExpDd(Mul(LnDd(ux), static_cast<double>(y)), &scale);
  return RoundDd(Scale(m, scale));
}

// x^y for t = y log2(x) (as PowLog2 gives it) of magnitude 125 or more: past 2^128.5 the result is infinite and
// below 2^-151 it rounds to zero, whatever the error of t; in between it may be subnormal.
[[gnu::noinline]] float PowOutside(uint32_t ux, float y, double t) {
  if (t >= 128.5) return std::numeric_limits<float>::infinity();
  if (t < -151.0) return 0.0f;
  float out;
  if (RoundSafely(Exp2Approx<Scalar>(t), kPowBound, &out)) return out;
  return PowSlow(ux, y);
}

// y log2(x) for the bits ux of a positive normal float x, through PowLog2.
template <class L>
[[gnu::always_inline]] inline double PowLog2Bits(uint32_t ux, double yd) {
  const uint32_t u = ux - kLogFastStart;
  const double m = bit_cast<float>(ux - (u & 0xFF800000));
  const double e = static_cast<int32_t>(u) >> 23;
  // kLogFast[(u >> 15) & 255], its offset in bytes taken from u at once.
  const auto* entry = reinterpret_cast<const char*>(kLogFast) + ((u >> 11) & 0xFF0);
  static_assert(sizeof(LogFastEntry) == 16);
  double c;
  double l;
  std::memcpy(&c, entry, 8);
  std::memcpy(&l, entry + 8, 8);
  return PowLog2<L>(m, e, c, l, yd);
}

// x^y for finite x > 0 (its bits ux, normal or subnormal) and finite y != 0.
[[gnu::noinline]] float PowPositive(uint32_t ux, float y) {
  double t;
  if (ux < 0x00800000) {  // subnormal: x 2^64 is normal, and log2 x = log2(x 2^64) - 64
    // Its bits less 64 in the exponent field (wrapping below zero) give the same parts with e less 64.
    const uint32_t normal = bit_cast<uint32_t>(bit_cast<float>(ux) * 0x1p64f);
    t = PowLog2Bits<Scalar>(normal - (64u << 23), static_cast<double>(y));
  } else {
    t = PowLog2Bits<Scalar>(ux, static_cast<double>(y));
  }
  if (!(std::fabs(t) < 125.0)) return PowOutside(ux, y, t);
  float out;
  if (RoundNormal<Units(kPowBound)>(Exp2Approx<Scalar>(t), &out)) return out;
  return PowSlow(ux, y);
}

// 0 when y is not an integer, 1 when it is odd, 2 when it is even (every float of 2^24 or more is even).
int IntegerKind(float y) {
  const float ay = std::fabs(y);
  if (ay >= 0x1p24f) return 2;
  if (std::floor(ay) != ay) return 0;
  return (static_cast<uint32_t>(ay) & 1) ? 1 : 2;
}

// Everything but normal x > 0 with finite y != 0.
[[gnu::noinline]] float PowSpecial(float x, float y) {
  const float inf = std::numeric_limits<float>::infinity();
  if (y == 0.0f || x == 1.0f) return 1.0f;  // even for a NaN in the other argument
  if (std::isnan(x)) return Quiet(x);
  if (std::isnan(y)) return Quiet(y);
  if (std::isinf(y)) {
    const float ax = std::fabs(x);
    if (ax == 1.0f) return 1.0f;  // x = -1
    return (ax < 1.0f) == (y < 0.0f) ? inf : 0.0f;
  }
  const int kind = IntegerKind(y);
  const bool x_negative = std::signbit(x);
  if (x == 0.0f) {
    const float magnitude = y < 0.0f ? inf : 0.0f;
    return (kind == 1 && x_negative) ? -magnitude : magnitude;
  }
  if (std::isinf(x)) {
    const float magnitude = y < 0.0f ? 0.0f : inf;
    return (kind == 1 && x_negative) ? -magnitude : magnitude;
  }
  if (x_negative && kind == 0) return std::numeric_limits<float>::quiet_NaN();
  const float r = PowPositive(bit_cast<uint32_t>(x) & 0x7FFFFFFF, y);
  return (x_negative && kind == 1) ? -r : r;
}

// x^y for normal x > 0 whose fast evaluation found |y log2 x| >= 125 (as t), or y zero, infinite or NaN.
[[gnu::noinline]] float PowRare(float x, float y, double t) {
  if ((bit_cast<uint32_t>(y) << 1) - 1 >= 0xFEFFFFFFu) return PowSpecial(x, y);
  return PowOutside(bit_cast<uint32_t>(x), y, t);
}

// x^y: the fast evaluation for normal x > 0, everything else through PowSpecial. t = y log2 x is NaN or infinite
// when y is, and exactly 0 when y is 0 (the result 1 is then right too). The evaluation holds for |k| < 32000 with
// k = 256 t rounded, where the result is a normal float; Exp2Approx gives the bits of kExp2Shift + k/256, and any
// other t (infinities and NaNs included) gives bits outside that range.
template <class L>
[[gnu::always_inline]] inline float Pow(float x, float y) {
  const uint32_t ux = bit_cast<uint32_t>(x);
  if (ux - 0x00800000u >= 0x7F000000u) [[unlikely]] return PowSpecial(x, y);  // not 2^-126 <= x < inf
  const double t = PowLog2Bits<L>(ux, static_cast<double>(y));
  uint64_t kbits;
  const double v = Exp2Approx<L>(t, &kbits);
  if (kbits - (bit_cast<uint64_t>(kExp2Shift) - 32000) >= 64000) [[unlikely]] return PowRare(x, y, t);
  float out;
  if (RoundNormal<Units(kPowBound)>(v, &out)) [[likely]] return out;
  return PowSlow(ux, y);
}

// ---------------------------------------------------------------------------------------------------------------
// atan2f.

// The same in double-double, the series to d^25 (below 2^-125 relative) summed as d (1 - d^2 (1/3 - d^2 (...))).
Dd AtanDd(Dd t) {
  const int i = static_cast<int>(t.hi * 16.0 + 0.5);
  const double c = i * 0.0625;
  const Dd d = Div(Add(t, -c), Add(Mul(t, c), 1.0));
  const Dd s = Mul(d, d);
  Dd sum = Div(Dd{1.0, 0.0}, 25.0);
  for (int n = 23; n >= 1; n -= 2) sum = Add(Div(Dd{1.0, 0.0}, n), Neg(Mul(sum, s)));
  return Add(kAtanTable[i], Mul(sum, d));
}

// atan2 of finite nonzero x and y in double-double arithmetic, rounded.
[[gnu::noinline]] float Atan2Slow(float y, float x) {
  const double ay = std::fabs(y);
  const double ax = std::fabs(x);
  const bool steep = ay > ax;
  const Dd a = AtanDd(Div(Dd{steep ? ax : ay, 0.0}, steep ? ay : ax));
  Dd v;
  if (steep) {
    v = std::signbit(x) ? Add(kPiOver2, a) : Add(kPiOver2, Neg(a));
  } else {
    v = std::signbit(x) ? Add(kPi, Neg(a)) : a;
  }
  const float r = RoundDd(v);
  return std::signbit(y) ? -r : r;
}

// A zero, an infinity or a NaN among the arguments.
[[gnu::noinline]] float Atan2Special(float y, float x) {
  if (std::isnan(y)) return Quiet(y);
  if (std::isnan(x)) return Quiet(x);
  const bool x_negative = std::signbit(x);
  const float ay = std::fabs(y);
  const float ax = std::fabs(x);
  float r;
  if (ay == 0.0f) {
    r = x_negative ? kPiF : 0.0f;  // atan2(+-0, -0) and atan2(+-0, x < 0) are +-pi
  } else if (ax == 0.0f) {
    r = kPiOver2F;
  } else if (std::isinf(ax)) {
    r = std::isinf(ay) ? (x_negative ? k3PiOver4F : kPiOver4F) : (x_negative ? kPiF : 0.0f);
  } else {
    r = kPiOver2F;  // y infinite
  }
  return std::signbit(y) ? -r : r;
}

template <class L>
[[gnu::always_inline]] inline float Atan2(float y, float x) {
  const uint32_t uy = bit_cast<uint32_t>(y) & 0x7FFFFFFF;
  const uint32_t ux = bit_cast<uint32_t>(x);
  // Both finite and nonzero.
  if (uy - 1 >= 0x7F7FFFFFu || (ux & 0x7FFFFFFF) - 1 >= 0x7F7FFFFFu) return Atan2Special(y, x);
  const double v = Atan2Approx<L>(bit_cast<float>(uy), std::fabs(x), ux >> 31);
  float r;
  if (!RoundSafely(v, kAtan2Bound, &r)) return Atan2Slow(y, x);
  return std::signbit(y) ? -r : r;
}

// ---------------------------------------------------------------------------------------------------------------
// The entry points: the evaluations with fused multiply-adds where the processor has them (and 256-bit vectors,
// which the array forms use), else with separate multiplications and additions. Both round correctly, so they
// return the same bits.

float SinBaseline(float x) { return SinCos<Scalar>(x, false); }
float CosBaseline(float x) { return SinCos<Scalar>(x, true); }
float ExpBaseline(float x) { return Exp<Scalar>(x); }
float PowBaseline(float x, float y) { return Pow<Scalar>(x, y); }
float Atan2Baseline(float y, float x) { return Atan2<Scalar>(y, x); }

#if OMBREL_DMATH_FMA
struct ScalarFma : Scalar {
  static constexpr bool kFused = true;
  [[gnu::always_inline]] static D MulAdd(D a, D b, D c) { return __builtin_fma(a, b, c); }
};
[[gnu::target("avx2,fma")]] float SinAvx2Fma(float x) { return SinCos<ScalarFma>(x, false); }
[[gnu::target("avx2,fma")]] float CosAvx2Fma(float x) { return SinCos<ScalarFma>(x, true); }
[[gnu::target("avx2,fma")]] float ExpAvx2Fma(float x) { return Exp<ScalarFma>(x); }
[[gnu::target("avx2,fma")]] float PowAvx2Fma(float x, float y) { return Pow<ScalarFma>(x, y); }
[[gnu::target("avx2,fma")]] float Atan2Avx2Fma(float y, float x) { return Atan2<ScalarFma>(y, x); }

bool DetectAvx2Fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#else
bool DetectAvx2Fma() { return false; }
#endif

// The scalar evaluation of each function in use, called through a pointer: the baseline until this file's static
// initialisation has run (an earlier caller gets the same bits), then the AVX2 one where the processor has it.
constinit std::atomic<float (*)(float)> g_sin{SinBaseline};
constinit std::atomic<float (*)(float)> g_cos{CosBaseline};
constinit std::atomic<float (*)(float)> g_exp{ExpBaseline};
constinit std::atomic<float (*)(float, float)> g_pow{PowBaseline};
constinit std::atomic<float (*)(float, float)> g_atan2{Atan2Baseline};

const bool kAvx2FmaAvailable = DetectAvx2Fma();

}  // namespace

// The array forms' choice (engine/dmath_n.cpp).
constinit std::atomic<bool> detail::g_avx2_fma{false};

bool detail::Avx2FmaAvailable() { return kAvx2FmaAvailable; }

bool detail::UseAvx2Fma(bool on) {
  if (on && !kAvx2FmaAvailable) return false;
  constexpr auto kOrder = std::memory_order_relaxed;
#if OMBREL_DMATH_FMA
  g_sin.store(on ? SinAvx2Fma : SinBaseline, kOrder);
  g_cos.store(on ? CosAvx2Fma : CosBaseline, kOrder);
  g_exp.store(on ? ExpAvx2Fma : ExpBaseline, kOrder);
  g_pow.store(on ? PowAvx2Fma : PowBaseline, kOrder);
  g_atan2.store(on ? Atan2Avx2Fma : Atan2Baseline, kOrder);
#endif
  g_avx2_fma.store(on, kOrder);
  return true;
}

namespace {
[[maybe_unused]] const bool kChosen = detail::UseAvx2Fma(kAvx2FmaAvailable);
}  // namespace

float sinf(float x) { return g_sin.load(std::memory_order_relaxed)(x); }
float cosf(float x) { return g_cos.load(std::memory_order_relaxed)(x); }
float expf(float x) { return g_exp.load(std::memory_order_relaxed)(x); }
float powf(float x, float y) { return g_pow.load(std::memory_order_relaxed)(x, y); }
float atan2f(float y, float x) { return g_atan2.load(std::memory_order_relaxed)(y, x); }

}  // namespace ombrel::dmath
