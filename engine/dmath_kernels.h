// The double-precision evaluations of sin, cos, exp, pow and atan2 behind the correctly rounded float functions,
// written once for one argument and for several arguments at a time. L is the lane type: L::D holds doubles and
// L::U their bits (a scalar double and uint64_t, or vectors of them with the same operators); L::Bits and L::Double
// reinterpret one as the other, L::Gather(u, f) applies f to every lane's index, L::Entries loads the first two or
// three doubles of a table entry for every lane's index, and L::MulAdd(a, b, c) is a * b + c, rounded twice or,
// where the processor has it, fused and rounded once (then L::kFused is true).
//
// Each evaluation returns an approximation of the exact result whose relative error stays below the bound stated
// with it. The analyses count one rounding for every operation (relative error at most 2^-53); a fused a * b + c
// rounds once where they count two, so every bound holds for both kinds of MulAdd, and every step called exact is
// exact with either. The caller rounds the approximation when every real number within the bound rounds to the
// same float, and takes its slow path otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "engine/dmath_tables.h"

// x86 builds also have evaluations with AVX2 and fused multiply-adds, chosen at run time: the scalar functions with
// GCC and clang, the array forms with GCC (clang refuses to pass 256-bit vectors between the functions compiled
// with and without AVX, even where every such call is inlined).
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define OMBREL_DMATH_FMA 1
#else
#define OMBREL_DMATH_FMA 0
#endif
#if OMBREL_DMATH_FMA && !defined(__clang__)
#define OMBREL_DMATH_AVX2 1
#else
#define OMBREL_DMATH_AVX2 0
#endif

namespace ombrel::dmath::detail {

// Whether the functions use the AVX2 and fused multiply-add evaluations: set when the processor has both. Tests and
// the long check switch it with UseAvx2Fma (which refuses, returning false, where the processor lacks them) to
// compare both ways.
extern std::atomic<bool> g_avx2_fma;
[[gnu::always_inline]] inline bool UsesAvx2Fma() { return g_avx2_fma.load(std::memory_order_relaxed); }
bool Avx2FmaAvailable();
bool UseAvx2Fma(bool on);

// Bounds used by the rounding tests, each more than twice the error of its evaluation below.
constexpr double kSinCosBound = 0x1p-47;
constexpr double kExpBound = 0x1p-41;
constexpr double kPowBound = 0x1p-40;
constexpr double kAtan2Bound = 0x1p-47;

// sin and cos for |x| < 2^23, reduced in units of 1/256 turn: x * 128/pi = n + r with an integer n (its low byte j
// picks 2 pi j / 256 from the table) and |r| <= 1/2 + 2^-24 (n is x times 128/pi in double, rounded).
//
// x * A - n is exact (x * A has 24 + 29 bits; x * A and n are multiples of its ulp and differ by less than 1); x * B
// is exact too. With two roundings, r has a relative error below 2^-52 plus an absolute error below 2^-84 (x * C
// and C's own error, |x| < 2^23). Every float 1 <= |x| < 2^24 lies at least 2^-28.5 of a quarter turn from a
// multiple of pi/2 (found by trying every one; below 1, r is x * 128/pi itself), so |r| >= 2^-22.5 where sin or cos
// vanish: r's relative error stays below 2^-51.9 for every argument.
template <class L>
[[gnu::always_inline]] inline typename L::D SinCosReduce(const typename L::D& xd, typename L::U* n) {
  const typename L::D shifted = L::MulAdd(xd, k128OverPi, kRoundShift);
  *n = L::Bits(shifted);
  const typename L::D nd = shifted - kRoundShift;
  const typename L::D r = L::MulAdd(xd, k128OverPiA, -nd);
  return L::MulAdd(xd, k128OverPiC, L::MulAdd(xd, k128OverPiB, r));
}

// The same for |x| < 2^7 in two steps, given n's bits (the double nearest x * 128/pi plus kRoundShift, as above),
// with 128/pi = DownA + DownB: x * DownA - n is exact as above, and adding x * DownB leaves an error below
// |x| 2^-77.43 from DownB and |x| 2^-76.34 from the product's rounding. Every float 1 <= |x| < 2^7 has |r| >=
// 2^-23.3 |x| where r is within 1/2 of a multiple of 64 other than 0, that is where sin or cos vanish (found by
// trying every one), so there that error is below 2^-52.5 of |r|; with the last rounding, r's relative error stays
// below 2^-51.7 (below 1 the only such zero is x = 0, with n = 0 and r = x * 128/pi). DownB is positive so that
// x = -0 gives r = -0.
template <class L>
[[gnu::always_inline]] inline typename L::D SinCosReduceNear(const typename L::D& xd, const typename L::D& shifted) {
  const typename L::D nd = shifted - kRoundShift;
  return L::MulAdd(xd, k128OverPiDownB, L::MulAdd(xd, k128OverPiDownA, -nd));
}

// With t = r pi/128 (|t| < 0.01228): r ps = sin t by its Taylor series to t^5 (the rest is below 2^-50.4 of it)
// and r^2 pc = cos t - 1 to t^6 (the rest is below 2^-66). ps is within 2^-49.6 of sin(t) / r (the series, r's
// error of 2^-51.7, the coefficient pi/128 rounded and its last sum's rounding); r^2 pc (below 2^-13.8) is within
// 2^-64 of cos t - 1.
template <class L>
[[gnu::always_inline]] inline void SinCosPolynomials(const typename L::D& r, typename L::D* ps, typename L::D* pc) {
  constexpr double t1 = 0x1.921fb54442d18p-6;  // pi/128
  constexpr double t2 = t1 * t1;
  constexpr double s3 = -t2 * t1 / 6;
  constexpr double s5 = s3 * t2 / -20;
  constexpr double c2 = -t2 / 2;
  constexpr double c4 = c2 * t2 / -12;
  constexpr double c6 = c4 * t2 / -30;
  const typename L::D r2 = r * r;
  *ps = L::MulAdd(r2, L::MulAdd(r2, s5, s3), t1);
  *pc = L::MulAdd(r2, L::MulAdd(r2, c6, c4), c2);
}

// sin(a + t) = sin a + r (cos a ps + r (sin a pc)) and cos(a + t) = cos a + r (r (cos a pc) - sin a ps) for
// a = 2 pi j / 256 from the table (r ps = sin t, r^2 pc = cos t - 1). Where sin a (for cos: cos a) is 0 the
// result is +-r ps itself. Elsewhere that entry is at least sin(pi/128) = 0.0245 against |sin t| < 0.0123, so the
// result is at least half the entry and at least |sin t| (to 0.1%): the errors (2^-53 of each entry, 2^-49.6 of
// r ps, the products and sums rounded: five roundings of at most the result) stay below 2^-48.8 of the result.
template <class L>
[[gnu::always_inline]] inline typename L::D SinFromParts(const typename L::D& sa, const typename L::D& ca,
                                                         const typename L::D& r, const typename L::D& ps,
                                                         const typename L::D& pc) {
  return L::MulAdd(r, L::MulAdd(r, sa * pc, ca * ps), sa);
}

template <class L>
[[gnu::always_inline]] inline typename L::D CosFromParts(const typename L::D& sa, const typename L::D& ca,
                                                         const typename L::D& r, const typename L::D& ps,
                                                         const typename L::D& pc) {
  return L::MulAdd(r, L::MulAdd(r, ca * pc, -(sa * ps)), ca);
}

// 2^(k/256) for the integer k in the low bits of kbits: kExp2Fine[k & 255] * 2^(k >> 8) through its bits (a normal
// double for -151 * 256 <= k <= 130 * 256), with the entry's error of 2^-53.
template <class L>
[[gnu::always_inline]] inline typename L::D Exp2Scale(const typename L::U& kbits) {
  const typename L::U entry = L::Gather(kbits & 255, [](uint64_t j) { return kExp2FineBits[j]; });
  return L::Double(entry + (kbits << 44));
}

// e^x for -104 < x < 89 (so that 2^(k/256) and the result are normal doubles), and in k the bits of k + kRoundShift:
// x = k ln2/256 + r, |r| <= ln2/512 + 2^-40, e^r = 2^(k/256) (1 + p(r)) with p by the Taylor series of e^r - 1 to
// r^3 (the rest below 2^-42.7). With fused multiply-adds r = x - k c in one rounding, c = ln2/256 rounded (2^-62
// from it, at most 2^-46.8 over |k| < 2^15.3): r is within 2^-45.9 of x - k ln2/256. Without them z = x 256/ln2 is rounded first (256/ln2 and the product each 2^-53 of
// |z| < 2^15.3 off, 2^-45.3 of a unit ln2/256) and r' = z - k is exact, in units of ln2/256 (one addition less
// and a shorter chain). Either way, with the entry and the roundings the result's relative error stays below
// 2^-42.5.
template <class L>
[[gnu::always_inline]] inline typename L::D ExpApprox(const typename L::D& xd, typename L::U* k = nullptr) {
  using D = typename L::D;
  if constexpr (L::kFused) {
    const D shifted = L::MulAdd(xd, 4 * k64OverLn2, kRoundShift);
    const typename L::U kbits = L::Bits(shifted);
    if (k != nullptr) *k = kbits;
    const D r = L::MulAdd(shifted - kRoundShift, -kLn2.hi / 256, xd);
    const D p = L::MulAdd(r * r, L::MulAdd(r, 1.0 / 6, 0.5), r);
    const D s = Exp2Scale<L>(kbits);
    return L::MulAdd(s, p, s);
  } else {
    const D z = xd * (4 * k64OverLn2);
    const D shifted = z + kRoundShift;
    const typename L::U kbits = L::Bits(shifted);
    if (k != nullptr) *k = kbits;
    const D r = z - (shifted - kRoundShift);
    constexpr double a = 0x1.62e42fefa39efp-1 / 256;  // ln2/256, rounded
    const D q = L::MulAdd(r, L::MulAdd(r, a * a * a / 6, a * a / 2), a);
    const D s = Exp2Scale<L>(kbits);
    return L::MulAdd(s * r, q, s);
  }
}

// The parts of a positive normal float x (its bits ux) for PowLog2: with u = ux - kLogFastStart (wrapping), x =
// 2^e m where e is u's top 9 bits as a signed number and m, 0.701 <= m < 1.403, is the float with bits ux less e
// in the exponent field; i = u's next 8 bits picks m's bucket in kLogFast.
constexpr uint32_t kLogFastStart = 0x3F334000;

// y log2(x) for finite y and positive x given by the parts above and kLogFast[i] = {c, l}.
//
// c is close to 1/m and z = m c - 1 is exact with |z| < 2^-9 (m c has at most 53 significant bits and lies within
// 2^-9 of 1). Then log2(x) = (e + l) + z P(z), l = -log2 c rounded, with P of kLogPoly (2^-51.54 of z P from
// log2(1 + z)). t = y (e + l) + (y z) (a0 + a1 z) + (y z z^2) (a2 + a3 z + a4 z^2), in that order so that the
// terms past z^2, below 2^-18 of the rest, come last and the first sum starts early. Trying every m: |z P| is at
// most 1.001 |log2 x| and |e + l| at most 2.001 |log2 x| (l of the buckets beside the one that holds 1, whose l is
// 0; where e + l = 0, z P is the logarithm). l, e + l and y (e + l) round by 2^-53 of at most 2.001 |t| each; y z,
// its product with a0 + a1 z (where not fused), that sum and the first sum (about t) by 2^-53 of 1.001 |t| each;
// the last sum by 2^-53 of |t|: with P's error, t is within 2^-49.2 of y log2(x).
template <class L>
[[gnu::always_inline]] inline typename L::D PowLog2(const typename L::D& m, const typename L::D& e,
                                                    const typename L::D& c, const typename L::D& l,
                                                    const typename L::D& yd) {
  using D = typename L::D;
  const D z = L::MulAdd(m, c, -1.0);
  const D yz = yd * z;
  const D z2 = z * z;
  const D a = L::MulAdd(yz, L::MulAdd(z, kLogPoly[1], kLogPoly[0]), yd * (e + l));
  const D p234 = L::MulAdd(z2, kLogPoly[4], L::MulAdd(z, kLogPoly[3], kLogPoly[2]));
  return L::MulAdd(yz * z2, p234, a);
}

// Adding and subtracting 1.5 * 2^44 rounds a double below 2^43 in magnitude to a multiple of 1/256, ties to even;
// that multiple k/256 is then in the low bits of the sum's representation, as those of kExp2Shift's plus k.
constexpr double kExp2Shift = 0x1.8p44;

// 2^t for -151 <= t <= 129 (t below 2^43 in magnitude is enough for the steps to be exact), and in k the bits of
// kExp2Shift + k/256: t = k/256 + r with |r| <= 1/512 (t - k/256 is exact: both are multiples of t's ulp). 2^r - 1
// = r Q(r) by its Taylor series in r ln2 to the 3rd power (the rest below 2^-42.7), and s + s 2^r - s = s + (s r)
// Q(r) for the table's s; with the entry and the roundings the relative error stays below 2^-42.6.
//
// With the logarithm above, t = y log2(x) is within 2^-49.2 |t| of the exact value, at most 2^-41.9 for
// |t| <= 151, which is 2^-42.5 of the result: the result's relative error stays below 2^-41.5.
template <class L>
[[gnu::always_inline]] inline typename L::D Exp2Approx(const typename L::D& t, typename L::U* k = nullptr) {
  using D = typename L::D;
  const D shifted = t + kExp2Shift;
  const typename L::U kbits = L::Bits(shifted);
  if (k != nullptr) *k = kbits;
  const D r = t - (shifted - kExp2Shift);
  constexpr double b1 = 0x1.62e42fefa39efp-1;  // ln 2
  constexpr double b2 = b1 * b1 / 2;
  constexpr double b3 = b2 * b1 / 3;
  const D q = L::MulAdd(r, L::MulAdd(r, b3, b2), b1);
  const D s = Exp2Scale<L>(kbits);
  return L::MulAdd(s * r, q, s);
}

// atan2(y, x) for finite nonzero x and y, given as ay = |y| and ax = |x| with x_negative = 1 when x < 0 (0 or 1 in
// each lane); the result's sign is y's. t = min / max <= 1 and, with c = i/16 nearest to t (i = 0..16), atan(t) =
// atan(c) + atan(d), d = (t - c) / (1 + t c), |d| <= 1/32 (t - c is exact: both are within a factor of two, or
// c = 0). atan(d) by its Taylor series to d^9 (the rest below 2^-53.5 of it). Measured from the nearer axis, the
// angle is a = atan(t) <= pi/4 with a relative error below 2^-50.3: t's rounding (at most 4/pi 2^-53 of a, as
// atan(t) >= pi/4 t) and d's, the series and the sums. The result is a, pi/2 - a or pi/2 + a (above the diagonal),
// or pi - a (left of the y axis), each at least a: with pi/2 and pi as double-doubles and two more roundings, its
// relative error stays below 2^-49.8.
template <class L>
[[gnu::always_inline]] inline typename L::D Atan2Approx(const typename L::D& ay, const typename L::D& ax,
                                                        const typename L::U& x_negative) {
  using D = typename L::D;
  using U = typename L::U;
  const U steep = L::Less(ax, ay);
  const D t = L::Min(ay, ax) / L::Max(ay, ax);
  const D shifted = L::MulAdd(t, 16.0, kRoundShift);
  const U i = L::Bits(shifted) & 31;
  const D c = (shifted - kRoundShift) * 0.0625;
  const D d = (t - c) / L::MulAdd(t, c, 1.0);
  const D s = d * d;
  const D p = L::MulAdd(d * s, L::MulAdd(s, L::MulAdd(s, L::MulAdd(s, 1.0 / 9, -1.0 / 7), 1.0 / 5), -1.0 / 3), d);
  D hi;
  D lo;
  L::Entries(i, kAtanTable, &hi, &lo);
  const D a = hi + (lo + p);
  // The angle's base (0, pi or pi/2 as hi + lo) and the sign of a, by above-the-diagonal and left-of-the-axis.
  const U quadrant = (steep & 2) | x_negative;
  D base_hi;
  D base_lo;
  D sign;
  L::Entries(quadrant, kAtan2Bases, &base_hi, &base_lo, &sign);
  return L::MulAdd(sign, a, base_hi) + base_lo;
}

// One lane: the scalar double and its bits, without fused operations.
struct Scalar {
  using D = double;
  using U = uint64_t;
  static constexpr bool kFused = false;
  [[gnu::always_inline]] static U Bits(const D& v) { return bit_cast<U>(v); }
  [[gnu::always_inline]] static D Double(const U& u) { return bit_cast<D>(u); }
  [[gnu::always_inline]] static D MulAdd(D a, D b, D c) { return a * b + c; }
  [[gnu::always_inline]] static U Less(D a, D b) { return a < b ? ~uint64_t{0} : 0; }
  [[gnu::always_inline]] static D Min(D a, D b) { return a < b ? a : b; }
  [[gnu::always_inline]] static D Max(D a, D b) { return a < b ? b : a; }
  template <class F>
  [[gnu::always_inline]] static U Gather(U index, F f) {
    return f(index);
  }
  // The first two or three doubles of table[index].
  template <class T>
  [[gnu::always_inline]] static void Entries(U index, const T* table, D* a, D* b) {
    double e[2];
    std::memcpy(e, &table[index], sizeof e);
    *a = e[0];
    *b = e[1];
  }
  template <class T>
  [[gnu::always_inline]] static void Entries(U index, const T* table, D* a, D* b, D* c) {
    double e[3];
    std::memcpy(e, &table[index], sizeof e);
    *a = e[0];
    *b = e[1];
    *c = e[2];
  }
};

}  // namespace ombrel::dmath::detail
