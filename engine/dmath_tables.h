// Constants and tables shared by the scalar and the array forms of the deterministic float functions
// (engine/dmath.cpp, engine/dmath_n.cpp). Pairs {hi, lo} are a value rounded to nearest and the remainder rounded to
// nearest. The tables were printed by tests/long/dmath_tables.cpp with MPFR; the derived tables at the end are
// computed from them at compile time with exact or correctly rounded double operations.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace ombrel::dmath::detail {

// std::bit_cast, or where the C++ library lacks it (emscripten 3.1's libc++) the compiler builtin it is made of.
#if defined(__cpp_lib_bit_cast)
using std::bit_cast;
#else
// Both branches give this namespace an unqualified bit_cast, so the code below reads the same with
// either. The fallback must stay constexpr because kExp2FineBits is computed from it at compile
// time. The result type comes first, so a call names only that and lets the source type be
// deduced, as in bit_cast<uint64_t>(x).
template <typename To, typename From>
constexpr To bit_cast(const From& from) noexcept {
  // Reinterpreting bits only makes sense between types of equal size, such as the 8 bytes of a
  // double and of a uint64_t. A float passed where 64 bits are wanted stops the build here instead
  // of giving a half-filled word.
  static_assert(sizeof(To) == sizeof(From));
  // The builtin works in constant expressions, which a copy through memcpy or a pointer cast does
  // not. It keeps the representation and not the value: 1.0 becomes 0x3FF0000000000000, the biased
  // exponent 1023 above 52 zero bits.
  return __builtin_bit_cast(To, from);
}
#endif

// A double-double: hi + lo with |lo| <= ulp(hi) / 2.
struct Dd {
  // The leading part is by itself the double nearest to the value, so code that needs only 53 bits
  // can take hi and ignore lo.
  double hi;
  // The correction may have either sign and is too small to change hi: hi + lo in double
  // arithmetic gives hi again. It therefore has to be added to a small term first, or after hi has
  // been cancelled by a nearby value; added straight to hi it is lost.
  double lo;
};

// The pairs for 2 pi, pi and pi/2 have the same digits and differ only in exponent, since scaling
// both halves by a power of two is exact. A change to the digits of one has to be made in all
// three. Here hi is about 6.2831853 and lo about 2.4e-16, below half an ulp of hi, which is 2^-51.
constexpr Dd kTwoPi = {0x1.921fb54442d18p+2, 0x1.1a62633145c07p-52};
// The positive lo, about 1.2e-16, says that the double nearest to pi lies below pi. Both halves go
// into kAtan2Bases as the base for angles near the negative x axis.
constexpr Dd kPi = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
// This is the base of the two atan2 cases nearer to the y axis. Subtracting hi alone from an angle
// close to pi/2 would leave an error of about 6.1e-17, which is large relative to a tiny
// difference; lo takes that error away.
constexpr Dd kPiOver2 = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
// hi is about 0.69314718 and lo about 2.3e-17. The pair suits a product with a small correction or
// with an already reduced argument. Where an integer multiple must come out exactly, the split
// with a short leading part below is needed, because hi here uses all 53 bits and k * hi rounds.
constexpr Dd kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
// This is log2(e), about 1.4426950, which turns a natural logarithm into a base-2 one. Its hi is
// the same number that k64OverLn2 scales by 64, and kInvLn2A + kInvLn2B added in double arithmetic
// rounds to it as well.
constexpr Dd kInvLn2 = {0x1.71547652b82fep+0, 0x1.777d0ffda0d24p-56};
// ln(2) / 64 = kLn2Over64A + kLn2Over64B + kLn2Over64C; A has 38 significant bits, so k * A is exact for |k| < 2^15.
constexpr double kLn2Over64A = 0x1.62e42fefap-7;
// B takes up the bits after A at full double precision, so k * B is rounded, unlike k * A. With
// |k| < 2^15 the product stays below 2^-30 and its rounding error is at most 2^-84. Subtract k * A
// first, while the argument is large, and k * B afterwards.
constexpr double kLn2Over64B = 0x1.cf79abc9e3b3ap-46;
// C is negative because B was rounded up, and it is just under half an ulp of B, 2^-99. For |k| <
// 2^15 the term k * C is below 2^-84, the size of the rounding error of k * B. It therefore
// improves a result only where k * B is itself kept to more than double precision.
constexpr double kLn2Over64C = -0x1.ff0342542fc33p-100;
// Multiplying by 64 only changes the exponent, so this is 64/ln(2) as accurately as a double can
// hold it, about 92.33. For x = 1 the product rounds to k = 92 = 64 * 1 + 28. Then e = 2^1 *
// 2^(28/64) * e^r with r = 1 - 92 * ln(2)/64, about 0.0036, and kExp2Table[28] supplies the middle
// factor.
constexpr double k64OverLn2 = 64 * 0x1.71547652b82fep+0;
// 1/ln(2) = kInvLn2A + kInvLn2B; A has 17 significant bits, so its product with a number of 36 bits is exact.
constexpr double kInvLn2A = 0x1.7154p+0;
// B is about 7.05e-6 and uses the full 53 bits, so its product is rounded, but that error is some
// 2^17 times smaller than rounding a product with the whole constant would give. Together A and B
// reach 1/ln(2) to within 2^-71. They form one split: changing the length of A means computing B
// anew.
constexpr double kInvLn2B = 0x1.d94ae0bf85ddfp-18;
// 128/pi, and the same as kA + kB + kC; A and B have 29 significant bits, so their products with a float are exact.
constexpr double k128OverPi = 0x1.45f306dc9c883p+5;
// A was rounded up and is slightly greater than 128/pi, which is why B is negative. A float has 24
// significant bits, and 24 + 29 = 53 just fits a double. For x = 1 the product is about 40.74, so
// the nearest table angle is number 41 and about -0.256 of a step is left over.
constexpr double k128OverPiA = 0x1.45f306ep+5;
// B is about -2.5e-8 and is cut to 29 bits for the same reason as A: its product with a float
// carries no rounding error. The integer number of steps should be taken off the A product before
// this term is added, so that the small bits are not rounded away against a large sum.
constexpr double k128OverPiB = -0x1.b1bbeadp-26;
// C has full double precision, so its product is rounded, but it is tiny. The three parts miss
// 128/pi by at most about 2^-109. Multiplied by a float near 2^127 that could still amount to many
// whole steps, so the split cannot serve the entire float range; the long bit string in
// kInvTwoPiBits has digits enough for such arguments.
constexpr double k128OverPiC = -0x1.80f62a0b82b2dp-56;
// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 in magnitude to an integer, ties to even; the
// integer is then the low bits of the sum's representation.
constexpr double kRoundShift = 0x1.8p52;

// Float pi, pi/2, pi/4 and 3 pi/4, each correctly rounded.
constexpr float kPiF = 0x1.921fb6p+1f;
// It has the digits of kPiF with the exponent one lower. As a float it lies slightly above pi/2,
// about 1.57079637 against 1.57079633, so it must not be taken for the double constant
// kPiOver2.hi, which lies below.
constexpr float kPiOver2F = 0x1.921fb6p+0f;
// This is the angle of the diagonal, where the two coordinates are equal in size, and again only
// the exponent differs from kPiF. It is also what C prescribes for atan2 of two positive
// infinities.
constexpr float kPiOver4F = 0x1.921fb6p-1f;
// Three quarters of pi is not a power of two times pi, so it has digits of its own and is rounded
// separately. C prescribes this angle for atan2 with an infinite positive y and an infinite
// negative x.
constexpr float k3PiOver4F = 0x1.2d97c8p+1f;

// The bits of 1/(2 pi) after the binary point, 64 to a word, behind one word of zeros so that a window may start
// before the binary point.
constexpr uint64_t kInvTwoPiBits[] = {
    0x0000000000000000, 0x28be60db9391054a, 0x7f09d5f47d4d3770, 0x36d8a5664f10e410,
    0x7f9458eaf7aef158, 0x6dc91b8e909374b8, 0x01924bba82746487,
};

// sin and cos of 2 pi j / 256, j = 0..255 (exact zeros and ones at the quarter turns).
struct SinCosEntry {
  // The sine comes first and the rows of kSinCosTable are filled by position, so exchanging the
  // two fields would compile and silently swap sine and cosine everywhere.
  double sin;
  // Keeping the cosine beside the sine of the same angle lets one index serve both. The addition
  // formulas need the two together: sin(a + r) = sin(a) cos(r) + cos(a) sin(r), and cos(a + r) =
  // cos(a) cos(r) - sin(a) sin(r).
  double cos;
};
// The whole turn is stored, signs included, so an integer step count k needs only k & 255 and no
// separate treatment of quadrants. This holds for negative k too: -1 gives 255, whose row is the
// sine of row 1 negated with the same cosine. Steps are 2 pi / 256, so after rounding to the
// nearest one the remaining angle is at most pi / 256, about 0.0123. Row 64 is {1, 0} and row 128
// is {0, -1}.
constexpr SinCosEntry kSinCosTable[256] = {
    {0x0p+0, 0x1p+0},
    {0x1.92155f7a3667ep-6, 0x1.ffd886084cd0dp-1},
    {0x1.91f65f10dd814p-5, 0x1.ff621e3796d7ep-1},
    {0x1.2d52092ce19f6p-4, 0x1.fe9cdad01883ap-1},
    {0x1.917a6bc29b42cp-4, 0x1.fd88da3d12526p-1},
    {0x1.f564e56a9730ep-4, 0x1.fc26470e19fd3p-1},
    {0x1.2c8106e8e613ap-3, 0x1.fa7557f08a517p-1},
    {0x1.5e214448b3fc6p-3, 0x1.f8764fa714ba9p-1},
    {0x1.8f8b83c69a60bp-3, 0x1.f6297cff75cbp-1},
    {0x1.c0b826a7e4f63p-3, 0x1.f38f3ac64e589p-1},
    {0x1.f19f97b215f1bp-3, 0x1.f0a7efb9230d7p-1},
    {0x1.111d262b1f677p-2, 0x1.ed740e7684963p-1},
    {0x1.294062ed59f06p-2, 0x1.e9f4156c62ddap-1},
    {0x1.4135c94176601p-2, 0x1.e6288ec48e112p-1},
    {0x1.58f9a75ab1fddp-2, 0x1.e212104f686e5p-1},
    {0x1.7088530fa459fp-2, 0x1.ddb13b6ccc23cp-1},
    {0x1.87de2a6aea963p-2, 0x1.d906bcf328d46p-1},
    {0x1.9ef7943a8ed8ap-2, 0x1.d4134d14dc93ap-1},
    {0x1.b5d1009e15ccp-2, 0x1.ced7af43cc773p-1},
    {0x1.cc66e9931c45ep-2, 0x1.c954b213411f5p-1},
    {0x1.e2b5d3806f63bp-2, 0x1.c38b2f180bdb1p-1},
    {0x1.f8ba4dbf89abap-2, 0x1.bd7c0ac6f952ap-1},
    {0x1.073879922ffeep-1, 0x1.b728345196e3ep-1},
    {0x1.11eb3541b4b23p-1, 0x1.b090a581502p-1},
    {0x1.1c73b39ae68c8p-1, 0x1.a9b66290ea1a3p-1},
    {0x1.26d054cdd12dfp-1, 0x1.a29a7a0462782p-1},
    {0x1.30ff7fce17035p-1, 0x1.9b3e047f38741p-1},
    {0x1.3affa292050b9p-1, 0x1.93a22499263fbp-1},
    {0x1.44cf325091dd6p-1, 0x1.8bc806b151741p-1},
    {0x1.4e6cabbe3e5e9p-1, 0x1.83b0e0bff976ep-1},
    {0x1.57d69348cecap-1, 0x1.7b5df226aafafp-1},
    {0x1.610b7551d2cdfp-1, 0x1.72d0837efff96p-1},
    {0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1},
    {0x1.72d0837efff96p-1, 0x1.610b7551d2cdfp-1},
    {0x1.7b5df226aafafp-1, 0x1.57d69348cecap-1},
    {0x1.83b0e0bff976ep-1, 0x1.4e6cabbe3e5e9p-1},
    {0x1.8bc806b151741p-1, 0x1.44cf325091dd6p-1},
    {0x1.93a22499263fbp-1, 0x1.3affa292050b9p-1},
    {0x1.9b3e047f38741p-1, 0x1.30ff7fce17035p-1},
    {0x1.a29a7a0462782p-1, 0x1.26d054cdd12dfp-1},
    {0x1.a9b66290ea1a3p-1, 0x1.1c73b39ae68c8p-1},
    {0x1.b090a581502p-1, 0x1.11eb3541b4b23p-1},
    {0x1.b728345196e3ep-1, 0x1.073879922ffeep-1},
    {0x1.bd7c0ac6f952ap-1, 0x1.f8ba4dbf89abap-2},
    {0x1.c38b2f180bdb1p-1, 0x1.e2b5d3806f63bp-2},
    {0x1.c954b213411f5p-1, 0x1.cc66e9931c45ep-2},
    {0x1.ced7af43cc773p-1, 0x1.b5d1009e15ccp-2},
    {0x1.d4134d14dc93ap-1, 0x1.9ef7943a8ed8ap-2},
    {0x1.d906bcf328d46p-1, 0x1.87de2a6aea963p-2},
    {0x1.ddb13b6ccc23cp-1, 0x1.7088530fa459fp-2},
    {0x1.e212104f686e5p-1, 0x1.58f9a75ab1fddp-2},
    {0x1.e6288ec48e112p-1, 0x1.4135c94176601p-2},
    {0x1.e9f4156c62ddap-1, 0x1.294062ed59f06p-2},
    {0x1.ed740e7684963p-1, 0x1.111d262b1f677p-2},
    {0x1.f0a7efb9230d7p-1, 0x1.f19f97b215f1bp-3},
    {0x1.f38f3ac64e589p-1, 0x1.c0b826a7e4f63p-3},
    {0x1.f6297cff75cbp-1, 0x1.8f8b83c69a60bp-3},
    {0x1.f8764fa714ba9p-1, 0x1.5e214448b3fc6p-3},
    {0x1.fa7557f08a517p-1, 0x1.2c8106e8e613ap-3},
    {0x1.fc26470e19fd3p-1, 0x1.f564e56a9730ep-4},
    {0x1.fd88da3d12526p-1, 0x1.917a6bc29b42cp-4},
    {0x1.fe9cdad01883ap-1, 0x1.2d52092ce19f6p-4},
    {0x1.ff621e3796d7ep-1, 0x1.91f65f10dd814p-5},
    {0x1.ffd886084cd0dp-1, 0x1.92155f7a3667ep-6},
    {0x1p+0, 0x0p+0},
    {0x1.ffd886084cd0dp-1, -0x1.92155f7a3667ep-6},
    {0x1.ff621e3796d7ep-1, -0x1.91f65f10dd814p-5},
    {0x1.fe9cdad01883ap-1, -0x1.2d52092ce19f6p-4},
    {0x1.fd88da3d12526p-1, -0x1.917a6bc29b42cp-4},
    {0x1.fc26470e19fd3p-1, -0x1.f564e56a9730ep-4},
    {0x1.fa7557f08a517p-1, -0x1.2c8106e8e613ap-3},
    {0x1.f8764fa714ba9p-1, -0x1.5e214448b3fc6p-3},
    {0x1.f6297cff75cbp-1, -0x1.8f8b83c69a60bp-3},
    {0x1.f38f3ac64e589p-1, -0x1.c0b826a7e4f63p-3},
    {0x1.f0a7efb9230d7p-1, -0x1.f19f97b215f1bp-3},
    {0x1.ed740e7684963p-1, -0x1.111d262b1f677p-2},
    {0x1.e9f4156c62ddap-1, -0x1.294062ed59f06p-2},
    {0x1.e6288ec48e112p-1, -0x1.4135c94176601p-2},
    {0x1.e212104f686e5p-1, -0x1.58f9a75ab1fddp-2},
    {0x1.ddb13b6ccc23cp-1, -0x1.7088530fa459fp-2},
    {0x1.d906bcf328d46p-1, -0x1.87de2a6aea963p-2},
    {0x1.d4134d14dc93ap-1, -0x1.9ef7943a8ed8ap-2},
    {0x1.ced7af43cc773p-1, -0x1.b5d1009e15ccp-2},
    {0x1.c954b213411f5p-1, -0x1.cc66e9931c45ep-2},
    {0x1.c38b2f180bdb1p-1, -0x1.e2b5d3806f63bp-2},
    {0x1.bd7c0ac6f952ap-1, -0x1.f8ba4dbf89abap-2},
    {0x1.b728345196e3ep-1, -0x1.073879922ffeep-1},
    {0x1.b090a581502p-1, -0x1.11eb3541b4b23p-1},
    {0x1.a9b66290ea1a3p-1, -0x1.1c73b39ae68c8p-1},
    {0x1.a29a7a0462782p-1, -0x1.26d054cdd12dfp-1},
    {0x1.9b3e047f38741p-1, -0x1.30ff7fce17035p-1},
    {0x1.93a22499263fbp-1, -0x1.3affa292050b9p-1},
    {0x1.8bc806b151741p-1, -0x1.44cf325091dd6p-1},
    {0x1.83b0e0bff976ep-1, -0x1.4e6cabbe3e5e9p-1},
    {0x1.7b5df226aafafp-1, -0x1.57d69348cecap-1},
    {0x1.72d0837efff96p-1, -0x1.610b7551d2cdfp-1},
    {0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1},
    {0x1.610b7551d2cdfp-1, -0x1.72d0837efff96p-1},
    {0x1.57d69348cecap-1, -0x1.7b5df226aafafp-1},
    {0x1.4e6cabbe3e5e9p-1, -0x1.83b0e0bff976ep-1},
    {0x1.44cf325091dd6p-1, -0x1.8bc806b151741p-1},
    {0x1.3affa292050b9p-1, -0x1.93a22499263fbp-1},
    {0x1.30ff7fce17035p-1, -0x1.9b3e047f38741p-1},
    {0x1.26d054cdd12dfp-1, -0x1.a29a7a0462782p-1},
    {0x1.1c73b39ae68c8p-1, -0x1.a9b66290ea1a3p-1},
    {0x1.11eb3541b4b23p-1, -0x1.b090a581502p-1},
    {0x1.073879922ffeep-1, -0x1.b728345196e3ep-1},
    {0x1.f8ba4dbf89abap-2, -0x1.bd7c0ac6f952ap-1},
    {0x1.e2b5d3806f63bp-2, -0x1.c38b2f180bdb1p-1},
    {0x1.cc66e9931c45ep-2, -0x1.c954b213411f5p-1},
    {0x1.b5d1009e15ccp-2, -0x1.ced7af43cc773p-1},
    {0x1.9ef7943a8ed8ap-2, -0x1.d4134d14dc93ap-1},
    {0x1.87de2a6aea963p-2, -0x1.d906bcf328d46p-1},
    {0x1.7088530fa459fp-2, -0x1.ddb13b6ccc23cp-1},
    {0x1.58f9a75ab1fddp-2, -0x1.e212104f686e5p-1},
    {0x1.4135c94176601p-2, -0x1.e6288ec48e112p-1},
    {0x1.294062ed59f06p-2, -0x1.e9f4156c62ddap-1},
    {0x1.111d262b1f677p-2, -0x1.ed740e7684963p-1},
    {0x1.f19f97b215f1bp-3, -0x1.f0a7efb9230d7p-1},
    {0x1.c0b826a7e4f63p-3, -0x1.f38f3ac64e589p-1},
    {0x1.8f8b83c69a60bp-3, -0x1.f6297cff75cbp-1},
    {0x1.5e214448b3fc6p-3, -0x1.f8764fa714ba9p-1},
    {0x1.2c8106e8e613ap-3, -0x1.fa7557f08a517p-1},
    {0x1.f564e56a9730ep-4, -0x1.fc26470e19fd3p-1},
    {0x1.917a6bc29b42cp-4, -0x1.fd88da3d12526p-1},
    {0x1.2d52092ce19f6p-4, -0x1.fe9cdad01883ap-1},
    {0x1.91f65f10dd814p-5, -0x1.ff621e3796d7ep-1},
    {0x1.92155f7a3667ep-6, -0x1.ffd886084cd0dp-1},
    {0x0p+0, -0x1p+0},
    {-0x1.92155f7a3667ep-6, -0x1.ffd886084cd0dp-1},
    {-0x1.91f65f10dd814p-5, -0x1.ff621e3796d7ep-1},
    {-0x1.2d52092ce19f6p-4, -0x1.fe9cdad01883ap-1},
    {-0x1.917a6bc29b42cp-4, -0x1.fd88da3d12526p-1},
    {-0x1.f564e56a9730ep-4, -0x1.fc26470e19fd3p-1},
    {-0x1.2c8106e8e613ap-3, -0x1.fa7557f08a517p-1},
    {-0x1.5e214448b3fc6p-3, -0x1.f8764fa714ba9p-1},
    {-0x1.8f8b83c69a60bp-3, -0x1.f6297cff75cbp-1},
    {-0x1.c0b826a7e4f63p-3, -0x1.f38f3ac64e589p-1},
    {-0x1.f19f97b215f1bp-3, -0x1.f0a7efb9230d7p-1},
    {-0x1.111d262b1f677p-2, -0x1.ed740e7684963p-1},
    {-0x1.294062ed59f06p-2, -0x1.e9f4156c62ddap-1},
    {-0x1.4135c94176601p-2, -0x1.e6288ec48e112p-1},
    {-0x1.58f9a75ab1fddp-2, -0x1.e212104f686e5p-1},
    {-0x1.7088530fa459fp-2, -0x1.ddb13b6ccc23cp-1},
    {-0x1.87de2a6aea963p-2, -0x1.d906bcf328d46p-1},
    {-0x1.9ef7943a8ed8ap-2, -0x1.d4134d14dc93ap-1},
    {-0x1.b5d1009e15ccp-2, -0x1.ced7af43cc773p-1},
    {-0x1.cc66e9931c45ep-2, -0x1.c954b213411f5p-1},
    {-0x1.e2b5d3806f63bp-2, -0x1.c38b2f180bdb1p-1},
    {-0x1.f8ba4dbf89abap-2, -0x1.bd7c0ac6f952ap-1},
    {-0x1.073879922ffeep-1, -0x1.b728345196e3ep-1},
    {-0x1.11eb3541b4b23p-1, -0x1.b090a581502p-1},
    {-0x1.1c73b39ae68c8p-1, -0x1.a9b66290ea1a3p-1},
    {-0x1.26d054cdd12dfp-1, -0x1.a29a7a0462782p-1},
    {-0x1.30ff7fce17035p-1, -0x1.9b3e047f38741p-1},
    {-0x1.3affa292050b9p-1, -0x1.93a22499263fbp-1},
    {-0x1.44cf325091dd6p-1, -0x1.8bc806b151741p-1},
    {-0x1.4e6cabbe3e5e9p-1, -0x1.83b0e0bff976ep-1},
    {-0x1.57d69348cecap-1, -0x1.7b5df226aafafp-1},
    {-0x1.610b7551d2cdfp-1, -0x1.72d0837efff96p-1},
    {-0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bcdp-1},
    {-0x1.72d0837efff96p-1, -0x1.610b7551d2cdfp-1},
    {-0x1.7b5df226aafafp-1, -0x1.57d69348cecap-1},
    {-0x1.83b0e0bff976ep-1, -0x1.4e6cabbe3e5e9p-1},
    {-0x1.8bc806b151741p-1, -0x1.44cf325091dd6p-1},
    {-0x1.93a22499263fbp-1, -0x1.3affa292050b9p-1},
    {-0x1.9b3e047f38741p-1, -0x1.30ff7fce17035p-1},
    {-0x1.a29a7a0462782p-1, -0x1.26d054cdd12dfp-1},
    {-0x1.a9b66290ea1a3p-1, -0x1.1c73b39ae68c8p-1},
    {-0x1.b090a581502p-1, -0x1.11eb3541b4b23p-1},
    {-0x1.b728345196e3ep-1, -0x1.073879922ffeep-1},
    {-0x1.bd7c0ac6f952ap-1, -0x1.f8ba4dbf89abap-2},
    {-0x1.c38b2f180bdb1p-1, -0x1.e2b5d3806f63bp-2},
    {-0x1.c954b213411f5p-1, -0x1.cc66e9931c45ep-2},
    {-0x1.ced7af43cc773p-1, -0x1.b5d1009e15ccp-2},
    {-0x1.d4134d14dc93ap-1, -0x1.9ef7943a8ed8ap-2},
    {-0x1.d906bcf328d46p-1, -0x1.87de2a6aea963p-2},
    {-0x1.ddb13b6ccc23cp-1, -0x1.7088530fa459fp-2},
    {-0x1.e212104f686e5p-1, -0x1.58f9a75ab1fddp-2},
    {-0x1.e6288ec48e112p-1, -0x1.4135c94176601p-2},
    {-0x1.e9f4156c62ddap-1, -0x1.294062ed59f06p-2},
    {-0x1.ed740e7684963p-1, -0x1.111d262b1f677p-2},
    {-0x1.f0a7efb9230d7p-1, -0x1.f19f97b215f1bp-3},
    {-0x1.f38f3ac64e589p-1, -0x1.c0b826a7e4f63p-3},
    {-0x1.f6297cff75cbp-1, -0x1.8f8b83c69a60bp-3},
    {-0x1.f8764fa714ba9p-1, -0x1.5e214448b3fc6p-3},
    {-0x1.fa7557f08a517p-1, -0x1.2c8106e8e613ap-3},
    {-0x1.fc26470e19fd3p-1, -0x1.f564e56a9730ep-4},
    {-0x1.fd88da3d12526p-1, -0x1.917a6bc29b42cp-4},
    {-0x1.fe9cdad01883ap-1, -0x1.2d52092ce19f6p-4},
    {-0x1.ff621e3796d7ep-1, -0x1.91f65f10dd814p-5},
    {-0x1.ffd886084cd0dp-1, -0x1.92155f7a3667ep-6},
    {-0x1p+0, 0x0p+0},
    {-0x1.ffd886084cd0dp-1, 0x1.92155f7a3667ep-6},
    {-0x1.ff621e3796d7ep-1, 0x1.91f65f10dd814p-5},
    {-0x1.fe9cdad01883ap-1, 0x1.2d52092ce19f6p-4},
    {-0x1.fd88da3d12526p-1, 0x1.917a6bc29b42cp-4},
    {-0x1.fc26470e19fd3p-1, 0x1.f564e56a9730ep-4},
    {-0x1.fa7557f08a517p-1, 0x1.2c8106e8e613ap-3},
    {-0x1.f8764fa714ba9p-1, 0x1.5e214448b3fc6p-3},
    {-0x1.f6297cff75cbp-1, 0x1.8f8b83c69a60bp-3},
    {-0x1.f38f3ac64e589p-1, 0x1.c0b826a7e4f63p-3},
    {-0x1.f0a7efb9230d7p-1, 0x1.f19f97b215f1bp-3},
    {-0x1.ed740e7684963p-1, 0x1.111d262b1f677p-2},
    {-0x1.e9f4156c62ddap-1, 0x1.294062ed59f06p-2},
    {-0x1.e6288ec48e112p-1, 0x1.4135c94176601p-2},
    {-0x1.e212104f686e5p-1, 0x1.58f9a75ab1fddp-2},
    {-0x1.ddb13b6ccc23cp-1, 0x1.7088530fa459fp-2},
    {-0x1.d906bcf328d46p-1, 0x1.87de2a6aea963p-2},
    {-0x1.d4134d14dc93ap-1, 0x1.9ef7943a8ed8ap-2},
    {-0x1.ced7af43cc773p-1, 0x1.b5d1009e15ccp-2},
    {-0x1.c954b213411f5p-1, 0x1.cc66e9931c45ep-2},
    {-0x1.c38b2f180bdb1p-1, 0x1.e2b5d3806f63bp-2},
    {-0x1.bd7c0ac6f952ap-1, 0x1.f8ba4dbf89abap-2},
    {-0x1.b728345196e3ep-1, 0x1.073879922ffeep-1},
    {-0x1.b090a581502p-1, 0x1.11eb3541b4b23p-1},
    {-0x1.a9b66290ea1a3p-1, 0x1.1c73b39ae68c8p-1},
    {-0x1.a29a7a0462782p-1, 0x1.26d054cdd12dfp-1},
    {-0x1.9b3e047f38741p-1, 0x1.30ff7fce17035p-1},
    {-0x1.93a22499263fbp-1, 0x1.3affa292050b9p-1},
    {-0x1.8bc806b151741p-1, 0x1.44cf325091dd6p-1},
    {-0x1.83b0e0bff976ep-1, 0x1.4e6cabbe3e5e9p-1},
    {-0x1.7b5df226aafafp-1, 0x1.57d69348cecap-1},
    {-0x1.72d0837efff96p-1, 0x1.610b7551d2cdfp-1},
    {-0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1},
    {-0x1.610b7551d2cdfp-1, 0x1.72d0837efff96p-1},
    {-0x1.57d69348cecap-1, 0x1.7b5df226aafafp-1},
    {-0x1.4e6cabbe3e5e9p-1, 0x1.83b0e0bff976ep-1},
    {-0x1.44cf325091dd6p-1, 0x1.8bc806b151741p-1},
    {-0x1.3affa292050b9p-1, 0x1.93a22499263fbp-1},
    {-0x1.30ff7fce17035p-1, 0x1.9b3e047f38741p-1},
    {-0x1.26d054cdd12dfp-1, 0x1.a29a7a0462782p-1},
    {-0x1.1c73b39ae68c8p-1, 0x1.a9b66290ea1a3p-1},
    {-0x1.11eb3541b4b23p-1, 0x1.b090a581502p-1},
    {-0x1.073879922ffeep-1, 0x1.b728345196e3ep-1},
    {-0x1.f8ba4dbf89abap-2, 0x1.bd7c0ac6f952ap-1},
    {-0x1.e2b5d3806f63bp-2, 0x1.c38b2f180bdb1p-1},
    {-0x1.cc66e9931c45ep-2, 0x1.c954b213411f5p-1},
    {-0x1.b5d1009e15ccp-2, 0x1.ced7af43cc773p-1},
    {-0x1.9ef7943a8ed8ap-2, 0x1.d4134d14dc93ap-1},
    {-0x1.87de2a6aea963p-2, 0x1.d906bcf328d46p-1},
    {-0x1.7088530fa459fp-2, 0x1.ddb13b6ccc23cp-1},
    {-0x1.58f9a75ab1fddp-2, 0x1.e212104f686e5p-1},
    {-0x1.4135c94176601p-2, 0x1.e6288ec48e112p-1},
    {-0x1.294062ed59f06p-2, 0x1.e9f4156c62ddap-1},
    {-0x1.111d262b1f677p-2, 0x1.ed740e7684963p-1},
    {-0x1.f19f97b215f1bp-3, 0x1.f0a7efb9230d7p-1},
    {-0x1.c0b826a7e4f63p-3, 0x1.f38f3ac64e589p-1},
    {-0x1.8f8b83c69a60bp-3, 0x1.f6297cff75cbp-1},
    {-0x1.5e214448b3fc6p-3, 0x1.f8764fa714ba9p-1},
    {-0x1.2c8106e8e613ap-3, 0x1.fa7557f08a517p-1},
    {-0x1.f564e56a9730ep-4, 0x1.fc26470e19fd3p-1},
    {-0x1.917a6bc29b42cp-4, 0x1.fd88da3d12526p-1},
    {-0x1.2d52092ce19f6p-4, 0x1.fe9cdad01883ap-1},
    {-0x1.91f65f10dd814p-5, 0x1.ff621e3796d7ep-1},
    {-0x1.92155f7a3667ep-6, 0x1.ffd886084cd0dp-1},
};

// 2^(j/64), j = 0..63.
constexpr Dd kExp2Table[64] = {
    {0x1p+0, 0x0p+0},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.1429aaea92dep+0, -0x1.32fbf9af1369ep-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80dp-59},
    {0x1.486a2b5c13cdp+0, 0x1.3c1a3b69062fp-56},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.97d829fde4e5p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9c49182a3f09p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6bp-54},
    {0x1.f50765b6e454p+0, 0x1.9d3e12dd8a18bp-54},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
};

// Entries of the log2 table: c close to 1/(1 + i/128) with at most 21 significant bits (exactly 1 for i = 0 and 1/2
// for i = 128), so that m * c - 1 is exact for a 24-bit m, and -log2(c).
struct LogEntry {
  // Multiplying by c replaces a division by 1 + i/128. With i the nearest index to a mantissa m in
  // [1, 2], r = m * c - 1 is at most about 2^-8 in magnitude, small enough for a short series. For
  // m = 1.5 and i = 64, c is 1398102 / 2^21 and r comes out as exactly 2^-21.
  double c;
  // This is the logarithm of the rounded c that is stored, not of 1 + i/128, so that log2(m) =
  // log2(1 + r) - log2(c) holds without an error from shortening c. If c is changed, this pair
  // must be computed again. It runs from 0 to 1 because c runs from 1 down to 1/2.
  Dd minus_log2_c;
};
// There are 129 rows because rounding a mantissa to the nearest 1/128 can reach 2 itself. The
// exact end rows protect results near log2(1) = 0. Just above 1, row 0 adds nothing and r = m - 1.
// Just below 1, the exponent is -1 and row 128 contributes exactly +1, so the two cancel
// completely and only the small log2(1 + r) is left. An inexact value in either row would swamp
// it.
constexpr LogEntry kLogTable[129] = {
    {0x1p+0, {0x0p+0, 0x0p+0}},
    {0x1.fc08p-1, {0x1.6fdf461d2e4f8p-7, -0x1.dc930484501f8p-63}},
    {0x1.f81f8p-1, {0x1.6e79c4b14ae57p-6, 0x1.41c3fa104b8e5p-62}},
    {0x1.f4466p-1, {0x1.11cc8d0c35ea5p-5, -0x1.53cf5980f7e85p-59}},
    {0x1.f07c2p-1, {0x1.6bad2043a8791p-5, -0x1.8ee324ff21847p-60}},
    {0x1.ecc08p-1, {0x1.c4df3826464c6p-5, -0x1.5087c47050b87p-59}},
    {0x1.e9132p-1, {0x1.0eb34a7fa5facp-4, -0x1.faf67696c72e3p-59}},
    {0x1.e573ap-1, {0x1.3aa396bf7a15p-4, -0x1.3a5808b8421a9p-60}},
    {0x1.e1e1ep-1, {0x1.663f86c1d8a22p-4, -0x1.0641346f0f6d9p-59}},
    {0x1.de5d6p-1, {0x1.918ac6e6a6382p-4, -0x1.5e7a8df44fffep-61}},
    {0x1.dae6p-1, {0x1.bc84805ff909p-4, -0x1.7bc57af6f0bbp-60}},
    {0x1.d77b6p-1, {0x1.e72f037527fd6p-4, 0x1.358f35e8f6061p-58}},
    {0x1.d41d4p-1, {0x1.08c594584b569p-3, 0x1.1d75fd9ebc313p-57}},
    {0x1.d0cb6p-1, {0x1.1dccecbc18ba6p-3, -0x1.e0d906f72888cp-57}},
    {0x1.cd856p-1, {0x1.32aed4fa14f42p-3, -0x1.55b931ae6fa88p-58}},
    {0x1.ca4b4p-1, {0x1.476a3a9b28d4p-3, 0x1.fdbc847ecdd6cp-57}},
    {0x1.c71c8p-1, {0x1.5c01474aa1452p-3, 0x1.72a524a167b5dp-61}},
    {0x1.c3f9p-1, {0x1.7073c56f30b42p-3, -0x1.2b54c0f4d62cep-58}},
    {0x1.c0e08p-1, {0x1.84c2552330c76p-3, -0x1.4562422a2b81cp-57}},
    {0x1.bdd2cp-1, {0x1.98ed9f6aafbf3p-3, -0x1.8b8c2bf7bd38ap-62}},
    {0x1.bacfap-1, {0x1.acf580c0e0fc3p-3, 0x1.986cb0f5afb7ep-57}},
    {0x1.b7d6cp-1, {0x1.c0db86d5854dfp-3, -0x1.03fcdba5fe91fp-57}},
    {0x1.b4e82p-1, {0x1.d49ec505e3978p-3, 0x1.3d764e78e3ea4p-57}},
    {0x1.b2036p-1, {0x1.e840d9de2b8d8p-3, -0x1.6af8e94338df6p-58}},
    {0x1.af286p-1, {0x1.fbc1bc5aa17d8p-3, -0x1.967452d7630f8p-60}},
    {0x1.ac57p-1, {0x1.0790b38054dccp-2, 0x1.1e77ef96321f6p-56}},
    {0x1.a98fp-1, {0x1.11305b0d46078p-2, -0x1.350f962f1ef14p-56}},
    {0x1.a6d02p-1, {0x1.1ac047af2aea8p-2, 0x1.8f879b82915b7p-56}},
    {0x1.a41a4p-1, {0x1.24408076324fcp-2, 0x1.6b826b1e4dfep-56}},
    {0x1.a16d4p-1, {0x1.2db10e538534dp-2, 0x1.31cb428346b53p-57}},
    {0x1.9ec8ep-1, {0x1.37126e18e3dfap-2, 0x1.0bef23e84645bp-57}},
    {0x1.9c2d2p-1, {0x1.40643c051e171p-2, 0x1.71faa927e7a61p-56}},
    {0x1.9999ap-1, {0x1.49a76da78a81bp-2, -0x1.101c1d27df899p-58}},
    {0x1.970e4p-1, {0x1.52dc1808a8842p-2, -0x1.9933c15083fc8p-57}},
    {0x1.948bp-1, {0x1.5c01dd54f105fp-2, 0x1.8ae047a464598p-59}},
    {0x1.920fcp-1, {0x1.6518d46fe6eacp-2, -0x1.afc2d3737f809p-56}},
    {0x1.8f9c2p-1, {0x1.6e2202e1e0b68p-2, 0x1.30c0096e9f68ep-57}},
    {0x1.8d302p-1, {0x1.771d10f755648p-2, -0x1.d1e7a46d315bcp-57}},
    {0x1.8acbap-1, {0x1.800a1ded84d0fp-2, 0x1.f784a80ea60ecp-57}},
    {0x1.886e6p-1, {0x1.88e9c392b7fbbp-2, -0x1.fb8ab87be1f1p-57}},
    {0x1.86186p-1, {0x1.91bbae57434ccp-2, -0x1.cac9a5fa9517ap-56}},
    {0x1.83c98p-1, {0x1.9a8003d4a05f2p-2, -0x1.3b00c84952658p-62}},
    {0x1.81818p-1, {0x1.a337666d47e13p-2, 0x1.d85c894e1b491p-56}},
    {0x1.7f406p-1, {0x1.abe186df47b97p-2, 0x1.234b98e55c106p-60}},
    {0x1.7d06p-1, {0x1.b47e9148fa186p-2, -0x1.46b26236254d9p-57}},
    {0x1.7ad22p-1, {0x1.bd0f30c877b4fp-2, -0x1.57b3fe5f0580cp-58}},
    {0x1.78a4cp-1, {0x1.c5931a8fd837dp-2, -0x1.e65eda67a83c9p-57}},
    {0x1.767dcp-1, {0x1.ce0a816784a0bp-2, 0x1.867311eb75714p-58}},
    {0x1.745d2p-1, {0x1.d6751b6343f11p-2, -0x1.a0e97ccb0c14ap-58}},
    {0x1.72428p-1, {0x1.ded41d0165e73p-2, -0x1.b23e9cdb3827p-56}},
    {0x1.702ep-1, {0x1.e726c133bce07p-2, 0x1.b5d75af57d9f2p-56}},
    {0x1.6e1f8p-1, {0x1.ef6d41affa979p-2, -0x1.a0ffb08621087p-56}},
    {0x1.6c16cp-1, {0x1.f7a85c5202492p-2, -0x1.652fb41031ee3p-56}},
    {0x1.6a13cp-1, {0x1.ffd7cf09760a8p-2, 0x1.d73e042ace73dp-58}},
    {0x1.68168p-1, {0x1.03fdab9c22861p-1, -0x1.80796b780bfa5p-55}},
    {0x1.661ecp-1, {0x1.0809dcdc99887p-1, 0x1.fec7aefc24e6ap-56}},
    {0x1.642c8p-1, {0x1.0c105b9807741p-1, 0x1.228e74fa1bb71p-58}},
    {0x1.623fap-1, {0x1.10114a9788b05p-1, -0x1.cadf496fec061p-58}},
    {0x1.60582p-1, {0x1.140c8abed5ec6p-1, -0x1.4e7e37645be29p-58}},
    {0x1.5e75cp-1, {0x1.180283968484dp-1, -0x1.ed69f710a4572p-55}},
    {0x1.5c988p-1, {0x1.1bf317aeaedffp-1, -0x1.920e42e0fcc8ap-57}},
    {0x1.5ac06p-1, {0x1.1fde295a9efbap-1, 0x1.ad39c6511540cp-56}},
    {0x1.58ed2p-1, {0x1.23c423c06e984p-1, 0x1.3cb31a091957cp-56}},
    {0x1.571eep-1, {0x1.27a4a60417c84p-1, -0x1.33fcdaa5137cfp-55}},
    {0x1.55556p-1, {0x1.2b801d5eb0a44p-1, -0x1.ca0570f67f647p-55}},
    {0x1.5390ap-1, {0x1.2f566e7bc364ap-1, 0x1.0607e1f76d66p-57}},
    {0x1.51d08p-1, {0x1.3327c3c8a0df4p-1, -0x1.e54c5183dd117p-55}},
    {0x1.5015p-1, {0x1.36f4029982044p-1, -0x1.4dac7282da65ap-55}},
    {0x1.4e5ep-1, {0x1.3abb56bf49d7fp-1, -0x1.486ad2e22c074p-56}},
    {0x1.4cab8p-1, {0x1.3e7da63b41409p-1, -0x1.c5d7c901c3694p-57}},
    {0x1.4afd6p-1, {0x1.423b1e46242b4p-1, -0x1.0bc280879c91fp-58}},
    {0x1.4953ap-1, {0x1.45f3a5927830ep-1, 0x1.16a9864aab4dp-57}},
    {0x1.47ae2p-1, {0x1.49a76ac4e1dbcp-1, -0x1.5606053d750d6p-55}},
    {0x1.460ccp-1, {0x1.4d569dc3ec6c6p-1, 0x1.b0209e1f98906p-55}},
    {0x1.446f8p-1, {0x1.510126ddd752ep-1, -0x1.6be19417ddc6ap-55}},
    {0x1.42d66p-1, {0x1.54a6ee3350f9ap-1, 0x1.dd5b42c93ef46p-56}},
    {0x1.41414p-1, {0x1.5848254c32c15p-1, 0x1.7ed7e4842818ep-56}},
    {0x1.3fb02p-1, {0x1.5be4b505b7e34p-1, -0x1.ae6775b66bd14p-55}},
    {0x1.3e22cp-1, {0x1.5f7d1aab25e54p-1, 0x1.a117581f8c9a8p-56}},
    {0x1.3c996p-1, {0x1.6310ab9d05dcep-1, 0x1.889f4b2e0ddf8p-56}},
    {0x1.3b13cp-1, {0x1.669fe6448e44cp-1, -0x1.3d5fb8ce70aefp-55}},
    {0x1.3991cp-1, {0x1.6a2b00639d0c6p-1, 0x1.3c8962935d766p-56}},
    {0x1.38138p-1, {0x1.6db1998a0a82bp-1, 0x1.172d84f0b40f9p-55}},
    {0x1.3698ep-1, {0x1.7133e7e3ad346p-1, 0x1.cc0a878e961c5p-55}},
    {0x1.3521cp-1, {0x1.74b222e7756d7p-1, 0x1.f6c90ba26b6f5p-56}},
    {0x1.33ae4p-1, {0x1.782be9b27cea1p-1, 0x1.a518df53370e3p-55}},
    {0x1.323e4p-1, {0x1.7ba1742a0be85p-1, 0x1.ed378d88ed722p-58}},
    {0x1.30d1ap-1, {0x1.7f12fb809a965p-1, -0x1.05c929661f7e4p-56}},
    {0x1.2f684p-1, {0x1.8280ba3680d5fp-1, -0x1.b722010ebebdbp-55}},
    {0x1.2e026p-1, {0x1.85ea014e2da42p-1, 0x1.931b695470713p-57}},
    {0x1.2c9fcp-1, {0x1.894f59472ab2cp-1, 0x1.17b69ed3fba7p-55}},
    {0x1.2b404p-1, {0x1.8cb0fe654ec44p-1, 0x1.94f0ec34e71e6p-55}},
    {0x1.29e42p-1, {0x1.900e40316a4a3p-1, -0x1.65d23d92ae3f8p-56}},
    {0x1.288bp-1, {0x1.9367f9bcb3a1p-1, 0x1.22bace3a94ef4p-58}},
    {0x1.2735p-1, {0x1.96bdca05652e2p-1, -0x1.66e0ed5508acp-55}},
    {0x1.25e22p-1, {0x1.9a0f9ee758e49p-1, 0x1.6f92db918a25fp-56}},
    {0x1.24924p-1, {0x1.9d5db6ea48ccbp-1, 0x1.c235320d17f27p-55}},
    {0x1.23456p-1, {0x1.a0a800c26071fp-1, -0x1.dd106de0c878cp-55}},
    {0x1.21fb8p-1, {0x1.a3ee6b0643502p-1, -0x1.f86a64c21dfa1p-55}},
    {0x1.20b48p-1, {0x1.a731360f0a98bp-1, 0x1.80a3bdee7c655p-58}},
    {0x1.1f704p-1, {0x1.aa70a38aa00c7p-1, -0x1.e71ce86db0a9bp-58}},
    {0x1.1e2fp-1, {0x1.adabfeb3db06ap-1, 0x1.14193425fd513p-56}},
    {0x1.1cf06p-1, {0x1.b0e42e8dbc133p-1, -0x1.a7fe73fa36d97p-62}},
    {0x1.1bb4ap-1, {0x1.b4187dc034759p-1, -0x1.5dc22731f2c9cp-55}},
    {0x1.1a7bap-1, {0x1.b7492efd6350bp-1, -0x1.0fe78064cb07ep-58}},
    {0x1.19454p-1, {0x1.ba76864e9c2e6p-1, 0x1.99bb9fe301bcbp-55}},
    {0x1.18118p-1, {0x1.bda074af10d4fp-1, 0x1.0b22763058049p-56}},
    {0x1.16e06p-1, {0x1.c0c6eb00b87e4p-1, 0x1.4f9714a45a202p-55}},
    {0x1.15b1ep-1, {0x1.c3e9da0cbb468p-1, 0x1.5710ac095ee94p-55}},
    {0x1.1486p-1, {0x1.c7093283e2463p-1, -0x1.792acda585fep-57}},
    {0x1.135c8p-1, {0x1.ca2590ad3c1f8p-1, -0x1.76ceaec51eecep-55}},
    {0x1.12358p-1, {0x1.cd3e910092121p-1, 0x1.fddf6b0a252e7p-56}},
    {0x1.11112p-1, {0x1.d053ce6d24b32p-1, -0x1.4dac2548ef3fcp-59}},
    {0x1.0fefp-1, {0x1.d3663e0a9c0b7p-1, -0x1.a8e95e514ee2dp-55}},
    {0x1.0ecf6p-1, {0x1.d67524c3e8f8cp-1, -0x1.719d9f76dee8dp-56}},
    {0x1.0db2p-1, {0x1.d981231e703p-1, 0x1.e87e0a034b48ep-55}},
    {0x1.0c972p-1, {0x1.dc897c6812411p-1, -0x1.26778662b4c79p-55}},
    {0x1.0b7e6p-1, {0x1.df8f2ac9fe214p-1, -0x1.a5d285dea963ap-56}},
    {0x1.0a682p-1, {0x1.e2911851a5ab6p-1, -0x1.7c8666be233efp-55}},
    {0x1.0954p-1, {0x1.e590412897e4ep-1, 0x1.cc9241946dabfp-56}},
    {0x1.08422p-1, {0x1.e88c3fee420e1p-1, 0x1.0ef39d25c89b1p-55}},
    {0x1.07326p-1, {0x1.eb85615a52243p-1, -0x1.e003fad28da43p-55}},
    {0x1.0624ep-1, {0x1.ee7b3f2bea153p-1, -0x1.83e019fccd6d5p-55}},
    {0x1.05198p-1, {0x1.f16e26ac62ed1p-1, -0x1.587ca1673278dp-56}},
    {0x1.04104p-1, {0x1.f45e0b9f99537p-1, -0x1.1594cd7445888p-55}},
    {0x1.03092p-1, {0x1.f74ae1b6add34p-1, -0x1.bda5d28fc4d84p-56}},
    {0x1.0204p-1, {0x1.fa34f82cc3e4bp-1, 0x1.b2e9fc06a3226p-55}},
    {0x1.0101p-1, {0x1.fd1be7aa9b9dbp-1, -0x1.4401b5cfed583p-55}},
    {0x1p-1, {0x1p+0, 0x0p+0}},
};

// atan(i/16), i = 0..16.
constexpr Dd kAtanTable[17] = {
    {0x0p+0, 0x0p+0},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.0657e94db30dp-1, -0x1.d5b495f6349e6p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

// The base angle and the sign of the angle from the nearer axis in atan2, by (above the diagonal) * 2 + (x < 0):
// a, pi - a, pi/2 - a, pi/2 + a.
// (32 bytes each, so that the array forms load an entry at once.)
struct Atan2Base {
  // The leading part of the angle to start from. The angle a is the arctangent of the smaller
  // coordinate over the larger, both without sign, so the quotient lies in 0..1, the range that
  // kAtanTable covers.
  double hi;
  // The low part of the base belongs with the low-order part of a, to be added before the final
  // rounding. It is zero where the base angle is zero.
  double lo;
  // The factor for a, +1 or -1, lets all four cases use the one formula base + sign * a without a
  // branch. It does not carry the sign of y; the sums give angles from 0 to pi, and a negative y
  // still has to negate the result.
  double sign;
  // Padding that brings the entry to four doubles. It is set to zero in all rows and enters no
  // formula, but removing it would change the stride that a four-double load relies on.
  double unused;
};
// The row order must agree with the index formula. For x = -2, y = 1 the point is below the
// diagonal with x negative, index 1, giving pi - atan(1/2), about 2.678. For x = -1, y = 2 it is
// above the diagonal, index 3, giving pi/2 + atan(1/2), about 2.034. With x = 1, y = 2 the index
// is 2 and the angle is pi/2 - atan(1/2), about 1.107.
constexpr Atan2Base kAtan2Bases[4] = {
    {0.0, 0.0, 1.0, 0.0},
    {kPi.hi, kPi.lo, -1.0, 0.0},
    {kPiOver2.hi, kPiOver2.lo, -1.0, 0.0},
    {kPiOver2.hi, kPiOver2.lo, 1.0, 0.0},
};

// 2^(j/128), j = 0..127, rounded to nearest.
constexpr double kExp2Fine[128] = {
    0x1p+0, 0x1.0163da9fb3335p+0, 0x1.02c9a3e778061p+0, 0x1.04315e86e7f85p+0,
    0x1.059b0d3158574p+0, 0x1.0706b29ddf6dep+0, 0x1.0874518759bc8p+0, 0x1.09e3ecac6f383p+0,
    0x1.0b5586cf9890fp+0, 0x1.0cc922b7247f7p+0, 0x1.0e3ec32d3d1a2p+0, 0x1.0fb66affed31bp+0,
    0x1.11301d0125b51p+0, 0x1.12abdc06c31ccp+0, 0x1.1429aaea92dep+0, 0x1.15a98c8a58e51p+0,
    0x1.172b83c7d517bp+0, 0x1.18af9388c8deap+0, 0x1.1a35beb6fcb75p+0, 0x1.1bbe084045cd4p+0,
    0x1.1d4873168b9aap+0, 0x1.1ed5022fcd91dp+0, 0x1.2063b88628cd6p+0, 0x1.21f49917ddc96p+0,
    0x1.2387a6e756238p+0, 0x1.251ce4fb2a63fp+0, 0x1.26b4565e27cddp+0, 0x1.284dfe1f56381p+0,
    0x1.29e9df51fdee1p+0, 0x1.2b87fd0dad99p+0, 0x1.2d285a6e4030bp+0, 0x1.2ecafa93e2f56p+0,
    0x1.306fe0a31b715p+0, 0x1.32170fc4cd831p+0, 0x1.33c08b26416ffp+0, 0x1.356c55f929ff1p+0,
    0x1.371a7373aa9cbp+0, 0x1.38cae6d05d866p+0, 0x1.3a7db34e59ff7p+0, 0x1.3c32dc313a8e5p+0,
    0x1.3dea64c123422p+0, 0x1.3fa4504ac801cp+0, 0x1.4160a21f72e2ap+0, 0x1.431f5d950a897p+0,
    0x1.44e086061892dp+0, 0x1.46a41ed1d0057p+0, 0x1.486a2b5c13cdp+0, 0x1.4a32af0d7d3dep+0,
    0x1.4bfdad5362a27p+0, 0x1.4dcb299fddd0dp+0, 0x1.4f9b2769d2ca7p+0, 0x1.516daa2cf6642p+0,
    0x1.5342b569d4f82p+0, 0x1.551a4ca5d920fp+0, 0x1.56f4736b527dap+0, 0x1.58d12d497c7fdp+0,
    0x1.5ab07dd485429p+0, 0x1.5c9268a5946b7p+0, 0x1.5e76f15ad2148p+0, 0x1.605e1b976dc09p+0,
    0x1.6247eb03a5585p+0, 0x1.6434634ccc32p+0, 0x1.6623882552225p+0, 0x1.68155d44ca973p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6c012750bdabfp+0, 0x1.6dfb23c651a2fp+0, 0x1.6ff7df9519484p+0,
    0x1.71f75e8ec5f74p+0, 0x1.73f9a48a58174p+0, 0x1.75feb564267c9p+0, 0x1.780694fde5d3fp+0,
    0x1.7a11473eb0187p+0, 0x1.7c1ed0130c132p+0, 0x1.7e2f336cf4e62p+0, 0x1.80427543e1a12p+0,
    0x1.82589994cce13p+0, 0x1.8471a4623c7adp+0, 0x1.868d99b4492edp+0, 0x1.88ac7d98a6699p+0,
    0x1.8ace5422aa0dbp+0, 0x1.8cf3216b5448cp+0, 0x1.8f1ae99157736p+0, 0x1.9145b0b91ffc6p+0,
    0x1.93737b0cdc5e5p+0, 0x1.95a44cbc8520fp+0, 0x1.97d829fde4e5p+0, 0x1.9a0f170ca07bap+0,
    0x1.9c49182a3f09p+0, 0x1.9e86319e32323p+0, 0x1.a0c667b5de565p+0, 0x1.a309bec4a2d33p+0,
    0x1.a5503b23e255dp+0, 0x1.a799e1330b358p+0, 0x1.a9e6b5579fdbfp+0, 0x1.ac36bbfd3f37ap+0,
    0x1.ae89f995ad3adp+0, 0x1.b0e07298db666p+0, 0x1.b33a2b84f15fbp+0, 0x1.b59728de5593ap+0,
    0x1.b7f76f2fb5e47p+0, 0x1.ba5b030a1064ap+0, 0x1.bcc1e904bc1d2p+0, 0x1.bf2c25bd71e09p+0,
    0x1.c199bdd85529cp+0, 0x1.c40ab5fffd07ap+0, 0x1.c67f12e57d14bp+0, 0x1.c8f6d9406e7b5p+0,
    0x1.cb720dcef9069p+0, 0x1.cdf0b555dc3fap+0, 0x1.d072d4a07897cp+0, 0x1.d2f87080d89f2p+0,
    0x1.d5818dcfba487p+0, 0x1.d80e316c98398p+0, 0x1.da9e603db3285p+0, 0x1.dd321f301b46p+0,
    0x1.dfc97337b9b5fp+0, 0x1.e264614f5a129p+0, 0x1.e502ee78b3ff6p+0, 0x1.e7a51fbc74c83p+0,
    0x1.ea4afa2a490dap+0, 0x1.ecf482d8e67f1p+0, 0x1.efa1bee615a27p+0, 0x1.f252b376bba97p+0,
    0x1.f50765b6e454p+0, 0x1.f7bfdad9cbe14p+0, 0x1.fa7c1819e90d8p+0, 0x1.fd3c22b8f71f1p+0,
};

// The bits of kExp2Fine[j] less j << 45, so that adding k << 45 for k = 128 q + j (two's complement, q of either
// sign) gives the bits of kExp2Fine[j] * 2^q.
constexpr std::array<uint64_t, 128> kExp2FineBits = [] {
  // A std::array is used because a lambda cannot return a plain array. The braces zero the
  // elements, and the loop then assigns all 128 of them.
  std::array<uint64_t, 128> t{};
  // The exponent field of a double starts at bit 52 and 128 = 2^7, so k << 45 puts q into the
  // exponent and j into the top seven mantissa bits; taking j << 45 off beforehand cancels the
  // latter. For k = -1, q is -1 and j is 127: the sum is the bits of kExp2Fine[127] less 2^52,
  // half of it, which is 2^(-1/128). The scheme holds while the result is a normal double, q from
  // -1022 to 1023. The counter is 64 bits wide because shifting an int by 45 would be undefined.
  for (uint64_t j = 0; j < 128; ++j) t[j] = bit_cast<uint64_t>(kExp2Fine[j]) - (j << 45);
  return t;
}();

// kLogTable for the fast evaluation: c, and -log2(c) as head + tail with head a multiple of 2^-44 (rounded to
// nearest by adding and subtracting 1.5 * 2^8), so that e + head is exact for |e| < 2^8; tail is the rest rounded to
// nearest (error below 2^-98). (32 bytes each, so that the array forms load an entry at once.)
struct LogFastEntry {
  // Copied unchanged from kLogTable, so the reduced argument m * c - 1 is the same, and as exact,
  // as with the full table.
  double c;
  // The coarse part of the logarithm. Values lie in 0..1 on a grid of 2^-44, so its sum with an
  // integer exponent of magnitude up to 255 is at most 256 and needs no more than 53 bits.
  double head;
  // What head leaves out, at most about 2^-45 in magnitude and of either sign, since head is
  // rounded to nearest. It should join the small terms of the series before they meet e + head.
  double tail;
  // Zero padding up to four doubles, as in Atan2Base; it has no part in the logarithm.
  double unused;
};
// Deriving this table from kLogTable at compile time keeps the two in agreement: an edit to a row
// there reaches the fast form with the next build. The indices are the same in both. The end rows
// keep their exact values, head 0 and tail 0 for i = 0, head 1 and tail 0 for i = 128, so the
// cancellation near log2(1) works here too.
constexpr std::array<LogFastEntry, 129> kLogFast = [] {
  std::array<LogFastEntry, 129> t{};
  // The bound includes i = 128, the row for mantissas that round up to 2. It has to follow the
  // sizes of both tables: a larger bound would index out of range and fail to compile in this
  // constant evaluation, while a smaller one would leave zero rows unnoticed.
  for (int i = 0; i < 129; ++i) {
    // Both halves of the pair are needed: hi decides head, and lo goes into tail so that the
    // precision beyond one double is not lost.
    const Dd& v = kLogTable[i].minus_log2_c;
    // The addend is 384, and v.hi is in 0..1, so the sum lies between 2^8 and 2^9, where doubles
    // are 2^-44 apart. The addition rounds to that grid and the subtraction is exact. The
    // parentheses matter: cancelling the two constants first would return v.hi unrounded. For i =
    // 64, 0x1.2b801d5eb0a44p-1 becomes 0x1.2b801d5eb0ap-1.
    const double head = (v.hi + 0x1.8p8) - 0x1.8p8;
    // The difference v.hi - head is exact because the two are so close, so the only rounding is in
    // adding v.lo. Done in the other order, v.hi + v.lo would round back to v.hi and drop lo. For
    // i = 64 the difference is 68 * 2^-53, and the negative lo brings tail to about 67.55 * 2^-53.
    t[i] = {kLogTable[i].c, head, (v.hi - head) + v.lo, 0.0};
  }
  return t;
}();

}  // namespace ombrel::dmath::detail
