// Correctly rounded sinf, cosf, expf, powf and atan2f, computed with IEEE double arithmetic only.
//
// Every function works in two steps. The fast step evaluates the result in double precision with a known bound on
// its relative error (a few units of 2^-52; the bound used is several times larger than the analysis gives). When
// every real number within that bound of the approximation rounds to the same float, that float is the correctly
// rounded result. Otherwise, which happens for about one argument in ten million, the exact result lies very close
// to the midpoint between two floats, and the function evaluates it again in double-double arithmetic (about 2^-100
// relative error) and rounds that. Before that step powf checks whether its result is exactly representable in a
// double (x^y can be exactly a midpoint, for example 121^3.5 = 11^7), because no approximation can round those.
//
// Only + - * / and sqrt in double, exact helpers (floor, fabs, copysign), integer operations and the constant
// tables below take part; the build uses SSE2 without contraction into fused multiply-adds, so every operation
// rounds once and the bits are the same on every machine. The tables were printed by tests/long/dmath_tables.cpp
// with MPFR.
#include "engine/dmath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ombrel::dmath {
namespace {

// std::bit_cast, or where the C++ library lacks it (emscripten 3.1's libc++) the compiler builtin it is made of.
#if defined(__cpp_lib_bit_cast)
using std::bit_cast;
#else
template <typename To, typename From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}
#endif

using U128 = unsigned __int128;

// ---------------------------------------------------------------------------------------------------------------
// Double-double arithmetic: a value is hi + lo with |lo| <= ulp(hi) / 2.

struct Dd {
  double hi;
  double lo;
};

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

// ---------------------------------------------------------------------------------------------------------------
// Rounding to float.

// Rounds v (positive) when v's relative error is below rel: the float is right when both ends of the interval
// v * (1 -+ rel) round to it, since rounding is monotonic. False when the interval holds a rounding boundary.
bool RoundSafely(double v, double rel, float* out) {
  const double d = v * rel;
  const float a = static_cast<float>(v - d);
  const float b = static_cast<float>(v + d);
  if (a != b) return false;
  *out = a;
  return true;
}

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
// Constants (hi + lo pairs are the value rounded to nearest and the remainder rounded to nearest).

constexpr Dd kTwoPi = {0x1.921fb54442d18p+2, 0x1.1a62633145c07p-52};
constexpr Dd kPi = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr Dd kPiOver2 = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr Dd kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr Dd kInvLn2 = {0x1.71547652b82fep+0, 0x1.777d0ffda0d24p-56};
// ln(2) / 64 = kLn2Over64A + kLn2Over64B + kLn2Over64C; A has 38 significant bits, so k * A is exact for |k| < 2^15.
constexpr double kLn2Over64A = 0x1.62e42fefap-7;
constexpr double kLn2Over64B = 0x1.cf79abc9e3b3ap-46;
constexpr double kLn2Over64C = -0x1.ff0342542fc33p-100;
constexpr double k64OverLn2 = 64 * 0x1.71547652b82fep+0;
// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 in magnitude to an integer, ties to even.
constexpr double kRoundShift = 0x1.8p52;

// Float pi, pi/2, pi/4 and 3 pi/4, each correctly rounded.
constexpr float kPiF = 0x1.921fb6p+1f;
constexpr float kPiOver2F = 0x1.921fb6p+0f;
constexpr float kPiOver4F = 0x1.921fb6p-1f;
constexpr float k3PiOver4F = 0x1.2d97c8p+1f;

// The bits of 1/(2 pi) after the binary point, 64 to a word, behind one word of zeros so that a window may start
// before the binary point.
constexpr uint64_t kInvTwoPiBits[] = {
    0x0000000000000000, 0x28be60db9391054a, 0x7f09d5f47d4d3770, 0x36d8a5664f10e410,
    0x7f9458eaf7aef158, 0x6dc91b8e909374b8, 0x01924bba82746487,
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

// Entries of the log2 table: c close to 1/(1 + (i + 1/2)/128) with 21 significant bits (c = 1 for i = 0 and 1/2 for
// i = 127), so that m * c - 1 is exact for a 24-bit m, and -log2(c).
struct LogEntry {
  double c;
  Dd minus_log2_c;
};
constexpr LogEntry kLogTable[128] = {
    {0x1p+0, {0x0p+0, 0x0p+0}},
    {0x1.fa11cp-1, {0x1.136501c41be5bp-6, 0x1.d391b2eaf6e8fp-62}},
    {0x1.f631p-1, {0x1.c938377c791ebp-6, -0x1.38f6221ca17bap-60}},
    {0x1.f25f6p-1, {0x1.3ed36e439e6b7p-5, 0x1.4cb423fbe213p-59}},
    {0x1.ee9c8p-1, {0x1.985bf0a9f1682p-5, 0x1.9d0544bf2b55bp-61}},
    {0x1.eae8p-1, {0x1.f13950dd61d4bp-5, -0x1.5444cfc3c2d29p-59}},
    {0x1.e741ap-1, {0x1.24b63564eb2f2p-4, 0x1.a49d58dfd1898p-59}},
    {0x1.e3a92p-1, {0x1.507b1cf1c7cdcp-4, 0x1.38b4efb3f4f66p-60}},
    {0x1.e01ep-1, {0x1.7bef0080d198dp-4, -0x1.854b2f7837b85p-58}},
    {0x1.dca02p-1, {0x1.a711028a03916p-4, 0x1.8981b8b806e09p-60}},
    {0x1.d92f2p-1, {0x1.d1e3699efd061p-4, -0x1.02dafd463eb28p-60}},
    {0x1.d5cacp-1, {0x1.fc6705edc941dp-4, 0x1.09b57b7b75b31p-60}},
    {0x1.d272cp-1, {0x1.134e5c3469e6p-3, 0x1.a830dfaef6d3fp-59}},
    {0x1.cf26ep-1, {0x1.2842b97a6467dp-3, 0x1.ff50bc72a7e1dp-57}},
    {0x1.cbe6ep-1, {0x1.3d111c4a6d523p-3, -0x1.239e46540c608p-59}},
    {0x1.c8b26p-1, {0x1.51baddd18fcc8p-3, 0x1.d86d68430e722p-58}},
    {0x1.c5894p-1, {0x1.663fc4cb09b06p-3, -0x1.d896fab5b5f8p-57}},
    {0x1.c26b6p-1, {0x1.7a9f9af9e2e08p-3, 0x1.20e3e9eef9491p-57}},
    {0x1.bf584p-1, {0x1.8edca74cac696p-3, -0x1.282354ef597c3p-59}},
    {0x1.bc4fep-1, {0x1.a2f5f1fedda7ep-3, -0x1.82770b8aad564p-57}},
    {0x1.b951ep-1, {0x1.b6ed037e9933bp-3, 0x1.de845f03033f5p-57}},
    {0x1.b65e2p-1, {0x1.cac1c3b7e327cp-3, 0x1.687b75f36d7c3p-57}},
    {0x1.b3748p-1, {0x1.de741df856d7bp-3, -0x1.d4b32fcdff51ep-59}},
    {0x1.b094cp-1, {0x1.f204db90ea104p-3, 0x1.6bfef3b6660ccp-58}},
    {0x1.adbe8p-1, {0x1.02bad58e156f8p-2, -0x1.a7b3ac39e7e93p-56}},
    {0x1.aaf1ep-1, {0x1.0c626a3fb3e77p-2, -0x1.3bb3e5c68e6f8p-57}},
    {0x1.a82e6p-1, {0x1.15fa7917fb548p-2, -0x1.5151cd70e9ae5p-56}},
    {0x1.a5742p-1, {0x1.1f8228f7556f8p-2, -0x1.14ae4f209931p-57}},
    {0x1.a2c2ap-1, {0x1.28fad14acb4d1p-2, 0x1.2f053efb0073ep-62}},
    {0x1.a01ap-1, {0x1.32639bfc045f8p-2, 0x1.cdfb14f37225bp-56}},
    {0x1.9d7ap-1, {0x1.3bbd061a3e15cp-2, -0x1.2124cbbdebec2p-58}},
    {0x1.9ae24p-1, {0x1.4508049660cb4p-2, 0x1.63deee9533949p-56}},
    {0x1.9853p-1, {0x1.4e43513c072acp-2, 0x1.aedee74456314p-60}},
    {0x1.95cbcp-1, {0x1.57705a2804cc9p-2, -0x1.f00adcc238671p-56}},
    {0x1.934c6p-1, {0x1.608f38798330dp-2, 0x1.e34743552c452p-56}},
    {0x1.90d5p-1, {0x1.699f1b7644bfap-2, 0x1.cf0d48ba01548p-56}},
    {0x1.8e652p-1, {0x1.72a17ffb007f6p-2, 0x1.590bfb7377985p-57}},
    {0x1.8bfcep-1, {0x1.7b9598b4b3912p-2, -0x1.4e258aeb2c579p-59}},
    {0x1.899cp-1, {0x1.847bfcf2b9b65p-2, 0x1.a3bc60cff15d1p-57}},
    {0x1.87428p-1, {0x1.8d54575cbb376p-2, -0x1.18e87bdb6ebc2p-58}},
    {0x1.84fp-1, {0x1.961fbe7d038ccp-2, -0x1.7ae9eefe029bap-56}},
    {0x1.82a4ap-1, {0x1.9edd67b6077b9p-2, 0x1.e66b4be819a59p-62}},
    {0x1.80602p-1, {0x1.a78df5c7396e5p-2, 0x1.93a150e9109bbp-56}},
    {0x1.7e226p-1, {0x1.b03194cb2058ap-2, -0x1.86c892bc0f92bp-57}},
    {0x1.7beb4p-1, {0x1.b8c8730eee185p-2, 0x1.e223eff8010fbp-56}},
    {0x1.79baap-1, {0x1.c152c1169259dp-2, 0x1.e2e348bc7e19p-58}},
    {0x1.77908p-1, {0x1.c9d033c0a1dfdp-2, 0x1.37e482dbedf4cp-56}},
    {0x1.756cap-1, {0x1.d2417c78f84d7p-2, 0x1.9e164335f37d9p-57}},
    {0x1.734fp-1, {0x1.daa6532d9d83p-2, 0x1.2e8de70336b59p-56}},
    {0x1.71378p-1, {0x1.e2feef39dc32cp-2, -0x1.7126723e7acd8p-58}},
    {0x1.6f26p-1, {0x1.eb4b8a4267991p-2, 0x1.64055b0f98598p-57}},
    {0x1.6d1a6p-1, {0x1.f38c6038c67afp-2, 0x1.6f1ce84907cefp-57}},
    {0x1.6b14ap-1, {0x1.fbc12d2aa2d48p-2, -0x1.4b073e7e56d9fp-57}},
    {0x1.69148p-1, {0x1.01f55937e0a5dp-1, -0x1.d1fd9464d4e24p-56}},
    {0x1.671ap-1, {0x1.060457a7350e3p-1, -0x1.5318e27231144p-57}},
    {0x1.6525p-1, {0x1.0a0db370ed35dp-1, 0x1.2892b40bb3cb9p-56}},
    {0x1.63356p-1, {0x1.0e118f50f453ep-1, 0x1.214c24cbe3565p-59}},
    {0x1.614b4p-1, {0x1.120f89639869bp-1, 0x1.0585671981b36p-56}},
    {0x1.5f664p-1, {0x1.16084b23af3a9p-1, -0x1.adfbb2db1eddfp-56}},
    {0x1.5d868p-1, {0x1.19fb739fe1c24p-1, -0x1.b4101473c86a1p-55}},
    {0x1.5babcp-1, {0x1.1de96c2e11a1ep-1, 0x1.ea2d6825bcb46p-55}},
    {0x1.59d62p-1, {0x1.21d1d3bf9937ap-1, -0x1.746f61cff2d71p-61}},
    {0x1.58056p-1, {0x1.25b515b99e5f1p-1, 0x1.30c342a2944b9p-57}},
    {0x1.56398p-1, {0x1.29931606ec643p-1, -0x1.e07e359097773p-55}},
    {0x1.54726p-1, {0x1.2d6bfdc7d8a11p-1, -0x1.56b0e5a66c5a7p-55}},
    {0x1.52bp-1, {0x1.313fb18c6c665p-1, -0x1.64191af6fe99bp-56}},
    {0x1.50f22p-1, {0x1.350ea1fbde838p-1, 0x1.09c2b2a6f3e26p-58}},
    {0x1.4f39p-1, {0x1.38d8285f0332ep-1, 0x1.08b3a2492c174p-58}},
    {0x1.4d844p-1, {0x1.3c9cfd44bb0bbp-1, 0x1.f5261fe1eb098p-56}},
    {0x1.4bd3ep-1, {0x1.405d07a9fd51bp-1, 0x1.79cf7664bcd1ep-58}},
    {0x1.4a28p-1, {0x1.4417e6c1de7adp-1, -0x1.67cf246890783p-55}},
    {0x1.48806p-1, {0x1.47ce0ffa40826p-1, -0x1.0d053f2d662e3p-55}},
    {0x1.46dcep-1, {0x1.4b7fb3231a614p-1, -0x1.c7b5c9de851ffp-55}},
    {0x1.453dap-1, {0x1.4f2c6ff4cc62bp-1, 0x1.34c0fb8310fc5p-55}},
    {0x1.43a28p-1, {0x1.52d4769b04ae8p-1, 0x1.f94def45d5114p-55}},
    {0x1.420b6p-1, {0x1.5677f885a92cbp-1, 0x1.524b182dfc028p-55}},
    {0x1.40782p-1, {0x1.5a172869bc98fp-1, -0x1.93fe30de496a2p-56}},
    {0x1.3ee9p-1, {0x1.5db15be73fcddp-1, 0x1.3d05326243196p-55}},
    {0x1.3d5dap-1, {0x1.614759f64f98dp-1, 0x1.3c6549b12819p-55}},
    {0x1.3bd6p-1, {0x1.64d90d345c98ap-1, 0x1.93326c1198ea3p-55}},
    {0x1.3a524p-1, {0x1.686614e29caccp-1, -0x1.097e13b9dc3cp-55}},
    {0x1.38d22p-1, {0x1.6beef157d0024p-1, 0x1.fdfcb7c4dcefp-55}},
    {0x1.3755cp-1, {0x1.6f7341e20b379p-1, 0x1.2f7e8a1595e04p-55}},
    {0x1.35dcep-1, {0x1.72f389106e8eap-1, -0x1.a3b25a92ea1d5p-55}},
    {0x1.3467ap-1, {0x1.766f6640eb7d3p-1, -0x1.fabc8b4ed7d5fp-55}},
    {0x1.32f5cp-1, {0x1.79e75e3debaf7p-1, -0x1.3cb7bab587096p-55}},
    {0x1.31878p-1, {0x1.7d5ac31ac1e21p-1, 0x1.3cfc9aa2e1e3ep-57}},
    {0x1.301c8p-1, {0x1.80ca688490fb5p-1, -0x1.766c6d49826bap-57}},
    {0x1.2eb4ep-1, {0x1.8435ee016a4b5p-1, -0x1.7f44765c23a16p-55}},
    {0x1.2d50ap-1, {0x1.879d3ff5de45dp-1, 0x1.eba6bf281f577p-55}},
    {0x1.2befap-1, {0x1.8b0099734d64fp-1, -0x1.a4804ab4c37e2p-55}},
    {0x1.2a91cp-1, {0x1.8e6036db30071p-1, 0x1.e3db6ecf38503p-55}},
    {0x1.29372p-1, {0x1.91bbb6d113a43p-1, -0x1.ff5be036b93f8p-55}},
    {0x1.27dfap-1, {0x1.9513562e73908p-1, -0x1.be7370557d942p-55}},
    {0x1.268b4p-1, {0x1.986702deb0361p-1, -0x1.4a5a4810d9a0ep-55}},
    {0x1.2539ep-1, {0x1.9bb6fb4a94257p-1, -0x1.3125c00721cc9p-56}},
    {0x1.23eb8p-1, {0x1.9f032e3543746p-1, 0x1.9cef46bce28e3p-58}},
    {0x1.22a02p-1, {0x1.a24b8a4415c99p-1, 0x1.3627dc501811dp-55}},
    {0x1.2157ap-1, {0x1.a5904fb06896ep-1, 0x1.ee54a638f3399p-55}},
    {0x1.2012p-1, {0x1.a8d16dfa8b626p-1, 0x1.f063b1d7ca844p-57}},
    {0x1.1ecf4p-1, {0x1.ac0ed4868b62dp-1, -0x1.d581fe610629ap-60}},
    {0x1.1d8f6p-1, {0x1.af48729cb32cep-1, -0x1.faeff3b64ca34p-55}},
    {0x1.1c522p-1, {0x1.b27eddaf4cc87p-1, 0x1.111c4509acd9cp-55}},
    {0x1.1b17cp-1, {0x1.b5b15ffc9a067p-1, 0x1.8128e1ab67865p-55}},
    {0x1.19e02p-1, {0x1.b8e03c57c9939p-1, -0x1.38fb620d86a3fp-55}},
    {0x1.18abp-1, {0x1.bc0c0b2316a06p-1, -0x1.d1d23be015ec6p-55}},
    {0x1.1778ap-1, {0x1.bf34153a19219p-1, 0x1.33c2600170ef9p-55}},
    {0x1.1648ep-1, {0x1.c2589f4da1476p-1, -0x1.ed9af529979f3p-57}},
    {0x1.151bap-1, {0x1.c579ef673a25p-1, 0x1.6972f746c2e44p-55}},
    {0x1.13f0ep-1, {0x1.c897f740a2cb2p-1, -0x1.baee8745d13f6p-55}},
    {0x1.12c8cp-1, {0x1.cbb2527686b8ap-1, -0x1.7732a5e30729bp-55}},
    {0x1.11a3p-1, {0x1.cec99e41c2866p-1, 0x1.bf32251fae243p-55}},
    {0x1.107fcp-1, {0x1.d1dd766cfdbfbp-1, 0x1.4dc1f5ebc1517p-55}},
    {0x1.0f5eep-1, {0x1.d4ee236f8798ep-1, -0x1.1d08d2414dc23p-55}},
    {0x1.0e406p-1, {0x1.d7fb97a529f9cp-1, 0x1.c408498c79f5dp-56}},
    {0x1.0d244p-1, {0x1.db05c553d199p-1, -0x1.ea42607f447a4p-58}},
    {0x1.0c0a8p-1, {0x1.de0c9eabeb227p-1, -0x1.08116430babdp-55}},
    {0x1.0af3p-1, {0x1.e1106e545bd62p-1, 0x1.dec40dac50e46p-59}},
    {0x1.09ddcp-1, {0x1.e411276899858p-1, 0x1.a778859f966b9p-55}},
    {0x1.08cacp-1, {0x1.e70ebcefa25f5p-1, -0x1.4953c7248ea75p-56}},
    {0x1.07bap-1, {0x1.ea0921dc50b31p-1, -0x1.c5d8ff9b9da35p-55}},
    {0x1.06ab6p-1, {0x1.ed00a30a9edc9p-1, 0x1.9064de21a391dp-58}},
    {0x1.059eep-1, {0x1.eff5345b175b4p-1, -0x1.9dafd282b1f6cp-56}},
    {0x1.0494ap-1, {0x1.f2e66ee57120bp-1, -0x1.8dc1d1d002d8ep-55}},
    {0x1.038c6p-1, {0x1.f5d4fb730b199p-1, 0x1.5fd8f0adf25a4p-55}},
    {0x1.02864p-1, {0x1.f8c0735279986p-1, -0x1.6803f249b4a0ap-55}},
    {0x1.01824p-1, {0x1.fba8ca194e7d1p-1, 0x1.3c66718c7a366p-57}},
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

// sin(t) for |t| <= pi/4: the Taylor series to t^19, whose remainder is below 2^-66 relative.
double SinPoly(double t) {
  const double s = t * t;
  const double p =
      -1.0 / 6 +
      s * (1.0 / 120 +
           s * (-1.0 / 5040 +
                s * (1.0 / 362880 +
                     s * (-1.0 / 39916800 +
                          s * (1.0 / 6227020800 +
                               s * (-1.0 / 1307674368000 +
                                    s * (1.0 / 355687428096000 + s * (-1.0 / 121645100408832000))))))));
  return t + t * s * p;
}

// cos(t) for |t| <= pi/4: the Taylor series to t^20.
double CosPoly(double t) {
  const double s = t * t;
  const double p =
      -0.5 +
      s * (1.0 / 24 +
           s * (-1.0 / 720 +
                s * (1.0 / 40320 +
                     s * (-1.0 / 3628800 +
                          s * (1.0 / 479001600 +
                               s * (-1.0 / 87178291200 +
                                    s * (1.0 / 20922789888000 +
                                         s * (-1.0 / 6402373705728000 +
                                              s * (1.0 / 2432902008176640000)))))))));
  return 1.0 + s * p;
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

// The relative error of SinPoly and CosPoly including the reduction is below 2^-50.
constexpr double kSinCosBound = 0x1p-48;

float SinCos(float x, bool cosine) {
  const uint32_t ux = bit_cast<uint32_t>(x);
  const uint32_t ax = ux & 0x7FFFFFFF;
  if (ax >= 0x7F800000) return x - x;  // infinity gives NaN, NaN stays a quiet NaN
  // Below 2^-12, x^3/6 (and x^2/2) are less than half an ulp away: sin x rounds to x, cos x to 1.
  if (ax < 0x39800000) return cosine ? 1.0f : x;

  int quadrant = 0;
  Dd turns = {0.0, 0.0};
  double t;
  if (ax <= 0x3F490FDB) {  // |x| <= pi/4 rounded up: no reduction
    t = bit_cast<float>(ax);
  } else {
    turns = ReduceTurns(ax, &quadrant);
    t = (turns.hi + turns.lo) * kTwoPi.hi;
  }
  // cos(x) = sin(x + pi/2): one more quarter turn. Odd quadrants take the cosine of t, quadrants 2 and 3 negate.
  const int q = (quadrant + (cosine ? 1 : 0)) & 3;
  const double v = (q & 1) ? CosPoly(t) : SinPoly(t);
  const bool negative = ((v < 0) != ((q & 2) != 0)) != (!cosine && (ux >> 31) != 0);
  float r;
  if (!RoundSafely(std::fabs(v), kSinCosBound, &r)) {
    const Dd td = ax <= 0x3F490FDB ? Dd{t, 0.0} : Mul(turns, kTwoPi);
    const Dd vd = SinCosDd(td, (q & 1) != 0);
    r = RoundDd(vd.hi < 0 ? Neg(vd) : vd);
  }
  return negative ? -r : r;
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

Dd Scale(Dd v, int e) { return {v.hi * Pow2(e), v.lo * Pow2(e)}; }

// Relative error of the fast path below 2^-52.5.
constexpr double kExpBound = 0x1p-50;

}  // namespace

float sinf(float x) { return SinCos(x, false); }
float cosf(float x) { return SinCos(x, true); }

float expf(float x) {
  const uint32_t ax = bit_cast<uint32_t>(x) & 0x7FFFFFFF;
  if (ax > 0x7F800000) return x + x;  // NaN
  if (x > 89.0f) return std::numeric_limits<float>::infinity();  // e^89 > 2^128, also x = +inf
  if (x < -104.0f) return 0.0f;  // e^-104 < 2^-150 rounds to zero, also x = -inf
  // Below 2^-25 in magnitude e^x is within half an ulp of 1 (the ulp below 1 is 2^-24).
  if (ax < 0x33000000) return 1.0f;

  // x = k ln2/64 + r, |r| <= ln2/128: k * A is exact and x - k * A too (the two are within a factor of two).
  const double xd = x;
  const double kd = (xd * k64OverLn2 + kRoundShift) - kRoundShift;
  const int k = static_cast<int>(kd);
  const double r = (xd - kd * kLn2Over64A) - kd * kLn2Over64B;
  // e^r - 1 to r^6; the remainder r^7/5040 is below 2^-64.
  const double p =
      r + r * r * (1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720)))));
  const Dd& t = kExp2Table[k & 63];
  const double v = (t.hi + (t.hi * p + t.lo)) * Pow2(k >> 6);
  float out;
  if (RoundSafely(v, kExpBound, &out)) return out;
  int e;
  const Dd m = ExpDd({xd, 0.0}, &e);
  return RoundDd(Scale(m, e));
}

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

// log2(x) = e + log2(1/c) + log2(1 + z) with z = m c - 1 exact, |z| < 2^-7, from the table entry picked by the
// top 7 bits of the mantissa. The linear term is a double-double, the rest a series to z^10 in double; the relative
// error stays below 2^-59 (the entries next to 1 have c = 1 and c = 1/2, so log2 of numbers near 1 loses nothing).
Dd Log2(uint32_t ux, double* z_out, int* index, int* e_out) {
  int e;
  uint32_t mantissa;
  Decompose(ux, &e, &mantissa);
  const int i = static_cast<int>((mantissa >> 16) & 127);
  const LogEntry& entry = kLogTable[i];
  const double z = static_cast<double>(mantissa) * 0x1p-23 * entry.c - 1.0;
  constexpr double ln2 = 0x1.62e42fefa39efp-1;
  const double rest =
      z * z *
      (-1.0 / (2 * ln2) +
       z * (1.0 / (3 * ln2) +
            z * (-1.0 / (4 * ln2) +
                 z * (1.0 / (5 * ln2) +
                      z * (-1.0 / (6 * ln2) +
                           z * (1.0 / (7 * ln2) +
                                z * (-1.0 / (8 * ln2) + z * (1.0 / (9 * ln2) + z * (-1.0 / (10 * ln2))))))))));
  Dd linear = TwoProd(z, kInvLn2.hi);
  linear.lo += z * kInvLn2.lo;
  Dd l = TwoSum(static_cast<double>(e), entry.minus_log2_c.hi);
  l = Add(l, linear);
  l = Add(l, entry.minus_log2_c.lo + rest);
  *z_out = z;
  *index = i;
  *e_out = e;
  return l;
}

// ln(x) in double-double from the same decomposition: (e + log2(1/c)) ln2 + ln(1 + z), the latter by its series to
// z^16 (below 2^-109 relative for |z| < 2^-7), summed as z (1 - z (1/2 - z (1/3 - ...))).
Dd LnDd(double z, int index, int e) {
  Dd sum = Div(Dd{1.0, 0.0}, 16.0);
  for (int n = 15; n >= 1; --n) sum = Add(Div(Dd{1.0, 0.0}, n), Neg(Mul(sum, z)));
  const Dd log1p = Mul(sum, z);
  const Dd head = Add(TwoSum(static_cast<double>(e), kLogTable[index].minus_log2_c.hi), kLogTable[index].minus_log2_c.lo);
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

// Relative error of the fast path below 2^-51.5.
constexpr double kPowBound = 0x1p-49;

// |x|^y for finite x > 0, x != 1, finite y != 0.
float PowPositive(uint32_t ux, float y) {
  double z;
  int index;
  int e;
  const Dd l = Log2(ux, &z, &index, &e);
  Dd t = TwoProd(static_cast<double>(y), l.hi);
  t.lo += static_cast<double>(y) * l.lo;
  t = FastTwoSum(t.hi, t.lo);
  if (t.hi > 129.0) return std::numeric_limits<float>::infinity();
  if (t.hi < -151.0) return 0.0f;

  // 2^t = 2^(k/64) 2^r, |r| <= 1/128 (t.hi - k/64 is exact); 2^r - 1 to r^6, remainder below 2^-65.
  const double kd = (t.hi * 64.0 + kRoundShift) - kRoundShift;
  const int k = static_cast<int>(kd);
  const double r = (t.hi - kd * (1.0 / 64)) + t.lo;
  constexpr double ln2 = 0x1.62e42fefa39efp-1;
  constexpr double b1 = ln2;
  constexpr double b2 = b1 * ln2 / 2;
  constexpr double b3 = b2 * ln2 / 3;
  constexpr double b4 = b3 * ln2 / 4;
  constexpr double b5 = b4 * ln2 / 5;
  constexpr double b6 = b5 * ln2 / 6;
  const double p = r * (b1 + r * (b2 + r * (b3 + r * (b4 + r * (b5 + r * b6)))));
  const Dd& entry = kExp2Table[k & 63];
  const double v = (entry.hi + (entry.hi * p + entry.lo)) * Pow2(k >> 6);
  float out;
  if (RoundSafely(v, kPowBound, &out)) return out;

  double exact;
  if (PowExact(ux, y, &exact)) return static_cast<float>(exact);
  const Dd ln = Mul(LnDd(z, index, e), static_cast<double>(y));
  int scale;
  const Dd m = ExpDd(ln, &scale);
  return RoundDd(Scale(m, scale));
}

// 0 when y is not an integer, 1 when it is odd, 2 when it is even (every float of 2^24 or more is even).
int IntegerKind(float y) {
  const float ay = std::fabs(y);
  if (ay >= 0x1p24f) return 2;
  if (std::floor(ay) != ay) return 0;
  return (static_cast<uint32_t>(ay) & 1) ? 1 : 2;
}

}  // namespace

float powf(float x, float y) {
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

// ---------------------------------------------------------------------------------------------------------------
// atan2f.

namespace {

// atan(t) for 0 <= t <= 1: atan(c) + atan(d) with c = i/16 nearest to t and d = (t - c) / (1 + t c), |d| <= 1/32
// (t - c is exact); the series of atan(d) to d^13, remainder below 2^-70 relative.
double AtanFast(double t) {
  const int i = static_cast<int>(t * 16.0 + 0.5);
  const double c = i * 0.0625;
  const double d = (t - c) / (1.0 + t * c);
  const double s = d * d;
  const double p =
      d + d * s * (-1.0 / 3 + s * (1.0 / 5 + s * (-1.0 / 7 + s * (1.0 / 9 + s * (-1.0 / 11 + s * (1.0 / 13))))));
  return kAtanTable[i].hi + (kAtanTable[i].lo + p);
}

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

// Relative error of the fast path below 2^-50.
constexpr double kAtan2Bound = 0x1p-48;

}  // namespace

float atan2f(float y, float x) {
  if (std::isnan(y)) return Quiet(y);
  if (std::isnan(x)) return Quiet(x);
  const bool y_negative = std::signbit(y);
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
  } else if (std::isinf(ay)) {
    r = kPiOver2F;
  } else {
    // Angle from the axis nearer to (x, y): t = min / max <= 1, then pi/2 - a or pi/2 + a above the diagonal,
    // pi - a left of the y axis; none of these lose more than one bit to cancellation (a <= pi/4).
    const bool steep = ay > ax;
    const double num = steep ? ax : ay;
    const double den = steep ? ay : ax;
    const double a = AtanFast(num / den);
    double v;
    if (steep) {
      v = x_negative ? (kPiOver2.hi + a) + kPiOver2.lo : (kPiOver2.hi - a) + kPiOver2.lo;
    } else {
      v = x_negative ? (kPi.hi - a) + kPi.lo : a;
    }
    if (!RoundSafely(v, kAtan2Bound, &r)) {
      const Dd ad = AtanDd(Div(Dd{num, 0.0}, den));
      Dd vd;
      if (steep) {
        vd = x_negative ? Add(kPiOver2, ad) : Add(kPiOver2, Neg(ad));
      } else {
        vd = x_negative ? Add(kPi, Neg(ad)) : ad;
      }
      r = RoundDd(vd);
    }
  }
  return y_negative ? -r : r;
}

}  // namespace ombrel::dmath
