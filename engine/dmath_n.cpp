// The array forms of the deterministic float functions: four arguments at a time through the evaluations of
// engine/dmath_kernels.h, one lane per argument. A lane keeps its approximation when every real number within the
// evaluation's error bound rounds to the same float (so that float is the correctly rounded result, the scalar
// function's); lanes outside the evaluation's range or too close to a rounding boundary, and the last n % 4
// elements, are computed by the scalar functions. So out[i] is the scalar result bit for bit, whichever processor
// runs it.
//
// The lanes are vectors of the compiler's vector extension: four doubles in one AVX register in the AVX2 build
// below (chosen at run time, with fused multiply-adds), or in two SSE2 registers otherwise.
// Functions returning four doubles have a different calling convention with and without AVX; here every such
// function is inlined into its caller, so no call crosses the two (and vectors are passed by reference).
#pragma GCC diagnostic ignored "-Wpsabi"

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/dmath.h"
#include "engine/dmath_kernels.h"

#if OMBREL_DMATH_AVX2
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace ombrel::dmath {
namespace {

using namespace detail;  // NOLINT: the tables and kernels of these functions

typedef double V4d __attribute__((vector_size(32)));
typedef uint64_t V4u __attribute__((vector_size(32)));
typedef float V4f __attribute__((vector_size(16)));
typedef uint32_t V4w __attribute__((vector_size(16)));
typedef int32_t V4i __attribute__((vector_size(16)));
typedef double V2d __attribute__((vector_size(16)));

// Four lanes; MulAdd rounds twice.
struct Vec4 {
  using D = V4d;
  using U = V4u;
  static constexpr bool kFused = false;
  [[gnu::always_inline]] static U Bits(const D& v) { return bit_cast<U>(v); }
  [[gnu::always_inline]] static D Double(const U& u) { return bit_cast<D>(u); }
  [[gnu::always_inline]] static D Splat(const D& v) { return v; }
  [[gnu::always_inline]] static D Splat(double v) { return D{v, v, v, v}; }
  template <class A, class B, class C>
  [[gnu::always_inline]] static D MulAdd(const A& a, const B& b, const C& c) {
    return Splat(a) * Splat(b) + Splat(c);
  }
#if defined(__wasm_simd128__)
  // a < b ? a : b and a < b ? b : a are the pseudo-minimum pmin(b, a) and pseudo-maximum pmax(a, b) of WebAssembly,
  // one instruction each (the compiler would make a select of each); a < b exactly when Max(a, b) > a (false for a
  // NaN on either side). Compared as doubles: the compiler would compare widened floats as floats and widen the
  // masks to 64 bits lane by lane.
  [[gnu::always_inline]] static U Less(const D& a, const D& b) { return bit_cast<U>(Max(a, b) > a); }
  [[gnu::always_inline]] static D Min(const D& a, const D& b) {
    return Halves(__builtin_wasm_pmin_f64x2(Low(b), Low(a)), __builtin_wasm_pmin_f64x2(High(b), High(a)));
  }
  [[gnu::always_inline]] static D Max(const D& a, const D& b) {
    return Halves(__builtin_wasm_pmax_f64x2(Low(a), Low(b)), __builtin_wasm_pmax_f64x2(High(a), High(b)));
  }
  [[gnu::always_inline]] static V2d Low(const D& v) { return __builtin_shufflevector(v, v, 0, 1); }
  [[gnu::always_inline]] static V2d High(const D& v) { return __builtin_shufflevector(v, v, 2, 3); }
  [[gnu::always_inline]] static D Halves(const V2d& low, const V2d& high) {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
  }
#else
  [[gnu::always_inline]] static U Less(const D& a, const D& b) { return bit_cast<U>(a < b); }
  [[gnu::always_inline]] static D Min(const D& a, const D& b) { return a < b ? a : b; }
  [[gnu::always_inline]] static D Max(const D& a, const D& b) { return a < b ? b : a; }
#endif
  template <class F>
  [[gnu::always_inline]] static U Gather(const U& index, F f) {
    return U{f(index[0]), f(index[1]), f(index[2]), f(index[3])};
  }
  // One 16-byte load per lane, the pairs turned into two vectors.
  template <class T>
  [[gnu::always_inline]] static void Entries(const U& index, const T* table, D* a, D* b) {
    static_assert(sizeof(T) == sizeof(V2d));
    V2d e0, e1, e2, e3;
    std::memcpy(&e0, &table[index[0]], sizeof(V2d));
    std::memcpy(&e1, &table[index[1]], sizeof(V2d));
    std::memcpy(&e2, &table[index[2]], sizeof(V2d));
    std::memcpy(&e3, &table[index[3]], sizeof(V2d));
    *a = D{e0[0], e1[0], e2[0], e3[0]};
    *b = D{e0[1], e1[1], e2[1], e3[1]};
  }
  // One 32-byte load per lane, the four rows turned into columns.
  template <class T>
  [[gnu::always_inline]] static void Entries(const U& index, const T* table, D* a, D* b, D* c) {
    static_assert(sizeof(T) == sizeof(D));
    D e0, e1, e2, e3;
    std::memcpy(&e0, &table[index[0]], sizeof(D));
    std::memcpy(&e1, &table[index[1]], sizeof(D));
    std::memcpy(&e2, &table[index[2]], sizeof(D));
    std::memcpy(&e3, &table[index[3]], sizeof(D));
    *a = D{e0[0], e1[0], e2[0], e3[0]};
    *b = D{e0[1], e1[1], e2[1], e3[1]};
    *c = D{e0[2], e1[2], e2[2], e3[2]};
  }
};

#if OMBREL_DMATH_AVX2
// Four lanes in one AVX register; MulAdd fused. Fused is compiled for AVX2 and inlined where the kernels are
// inlined into the AVX2 functions below (which flatten their calls), never into the baseline.
struct Vec4Fma : Vec4 {
  static constexpr bool kFused = true;
  template <class A, class B, class C>
  [[gnu::always_inline]] static D MulAdd(const A& a, const B& b, const C& c) {
    return Fused(Splat(a), Splat(b), Splat(c));
  }
  [[gnu::target("avx2,fma")]] static D Fused(const D& a, const D& b, const D& c) {
    return bit_cast<D>(
        _mm256_fmadd_pd(bit_cast<__m256d>(a), bit_cast<__m256d>(b), bit_cast<__m256d>(c)));
  }
};
#endif

[[gnu::always_inline]] inline V4f Load(const float* p) {
  V4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void Store(float* p, V4f v) { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline V4d Widen(V4f v) { return __builtin_convertvector(v, V4d); }

// The float bits of each lane in a 64-bit lane.
[[gnu::always_inline]] inline V4u WidenBits(V4w v) { return __builtin_convertvector(v, V4u); }

// Whether every lane of a comparison result is set.
[[gnu::always_inline]] inline bool All(V4i m) {
#if OMBREL_DMATH_AVX2
  return _mm_movemask_ps(bit_cast<__m128>(m)) == 15;
#elif defined(__wasm_simd128__)
  return wasm_i32x4_all_true(bit_cast<v128_t>(m));
#else
  return (m[0] & m[1] & m[2] & m[3]) != 0;
#endif
}

// Four doubles rounded to float. The WebAssembly build's compiler converts them one lane at a time; there each half
// goes through the instruction that rounds two doubles to floats (to nearest, as every conversion here does).
[[gnu::always_inline]] inline V4f ToFloat(const V4d& v) {
#if defined(__wasm_simd128__)
  const v128_t low = wasm_f32x4_demote_f64x2_zero(bit_cast<v128_t>(__builtin_shufflevector(v, v, 0, 1)));
  const v128_t high = wasm_f32x4_demote_f64x2_zero(bit_cast<v128_t>(__builtin_shufflevector(v, v, 2, 3)));
  return bit_cast<V4f>(wasm_i64x2_shuffle(low, high, 0, 2));
#else
  return __builtin_convertvector(v, V4f);
#endif
}

// Each lane's v rounded to float, and in the mask whether every real number within v's error bound rounds to it
// (false for a NaN): both ends of the interval round to the same float.
[[gnu::always_inline]] inline V4i Round(const V4d& v, double bound, V4f* out) {
  const V4d d = v * bound;
  const V4f a = ToFloat(v - d);
  const V4f b = ToFloat(v + d);
  *out = a;
  return a == b;
}

// Stores the rounded lanes and recomputes the undecided ones with the scalar function f of the saved arguments
// (out may be one of the input arrays).
template <class F>
[[gnu::always_inline]] inline void Finish(float* out, V4f rounded, V4i decided, F f) {
  Store(out, rounded);
  if (All(decided)) return;
  for (int k = 0; k < 4; ++k) {
    if (decided[k] == 0) out[k] = f(k);
  }
}

// sin and cos for |x| in [2^-12, 2^23), as in the scalar functions; either output may be null.
template <class L>
[[gnu::always_inline]] inline void SinCosN(const float* x, float* sines, float* cosines, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const V4f xf = Load(x + i);
    const V4w ax = bit_cast<V4w>(xf) & 0x7FFFFFFF;
    const V4i fast = ax - 0x39800000u < 0x4B000000u - 0x39800000u;
    V4u n4;
    const V4d r = SinCosReduce<L>(Widen(xf), &n4);
    V4d ps;
    V4d pc;
    SinCosPolynomials<L>(r, &ps, &pc);
    V4d sa;
    V4d ca;
    L::Entries(n4 & 255, kSinCosTable, &sa, &ca);
    V4f out;
    if (sines != nullptr) {
      const V4i ok = Round(SinFromParts<L>(sa, ca, r, ps, pc), kSinCosBound, &out) & fast;
      Finish(sines + i, out, ok, [&](int k) { return sinf(xf[k]); });
    }
    if (cosines != nullptr) {
      const V4i ok = Round(CosFromParts<L>(sa, ca, r, ps, pc), kSinCosBound, &out) & fast;
      Finish(cosines + i, out, ok, [&](int k) { return cosf(xf[k]); });
    }
  }
  for (; i < n; ++i) {
    const float v = x[i];
    if (sines != nullptr) sines[i] = sinf(v);
    if (cosines != nullptr) cosines[i] = cosf(v);
  }
}

// e^x for |x| < 87.
template <class L>
[[gnu::always_inline]] inline void ExpN(const float* x, float* out, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const V4f xf = Load(x + i);
    const V4i fast = (bit_cast<V4w>(xf) & 0x7FFFFFFF) < 0x42AE0000u;
    V4f rounded;
    const V4i ok = Round(ExpApprox<L>(Widen(xf)), kExpBound, &rounded) & fast;
    Finish(out + i, rounded, ok, [&](int k) { return expf(xf[k]); });
  }
  for (; i < n; ++i) out[i] = expf(x[i]);
}

// x^y for normal x > 0 and finite y != 0 with |y log2 x| < 125 (a normal float result).
template <class L>
[[gnu::always_inline]] inline void PowN(const float* x, const float* y, float* out, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const V4f xf = Load(x + i);
    const V4f yf = Load(y + i);
    const V4w ux = bit_cast<V4w>(xf);
    const V4w ay = bit_cast<V4w>(yf) & 0x7FFFFFFF;
    const V4i valid = (ux - 0x00800000u < 0x7F000000u) & (ay - 1u < 0x7F7FFFFFu);
    const V4w u = ux - kLogFastStart;
    const V4d m = Widen(bit_cast<V4f>(ux - (u & 0xFF800000)));
    const V4d e = __builtin_convertvector(bit_cast<V4i>(u) >> 23, V4d);
    V4d c;
    V4d l;
    L::Entries(WidenBits((u >> 15) & 255), kLogFast, &c, &l);
    const V4d t = PowLog2<L>(m, e, c, l, Widen(yf));
    const V4i normal = __builtin_convertvector((t > -125.0) & (t < 125.0), V4i);
    V4f rounded;
    const V4i ok = Round(Exp2Approx<L>(t), kPowBound, &rounded) & valid & normal;
    Finish(out + i, rounded, ok, [&](int k) { return powf(xf[k], yf[k]); });
  }
  for (; i < n; ++i) out[i] = powf(x[i], y[i]);
}

// atan2(y, x) for finite nonzero x and y; other lanes are evaluated on (1, 1) so that every table index stays in
// range, and recomputed.
template <class L>
[[gnu::always_inline]] inline void Atan2N(const float* y, const float* x, float* out, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const V4f yf = Load(y + i);
    const V4f xf = Load(x + i);
    const V4w uy = bit_cast<V4w>(yf) & 0x7FFFFFFF;
    const V4w ux = bit_cast<V4w>(xf);
    const V4w ax = ux & 0x7FFFFFFF;
    const V4i valid = (uy - 1u < 0x7F7FFFFFu) & (ax - 1u < 0x7F7FFFFFu);
    const V4w keep = ~bit_cast<V4w>(valid);
    const V4w safe_y = (uy & bit_cast<V4w>(valid)) | (keep & 0x3F800000);
    const V4w safe_x = (ax & bit_cast<V4w>(valid)) | (keep & 0x3F800000);
    const V4d v = Atan2Approx<L>(Widen(bit_cast<V4f>(safe_y)), Widen(bit_cast<V4f>(safe_x)),
                                 WidenBits(ux >> 31));
    V4f rounded;
    const V4i ok = Round(v, kAtan2Bound, &rounded) & valid;
    // The sign of y.
    const V4w sign = bit_cast<V4w>(yf) & 0x80000000u;
    const V4w bits = bit_cast<V4w>(rounded) | sign;
    Finish(out + i, bit_cast<V4f>(bits), ok, [&](int k) { return atan2f(yf[k], xf[k]); });
  }
  for (; i < n; ++i) out[i] = atan2f(y[i], x[i]);
}

// The two builds of each: the baseline (SSE2 on x86) and, on x86, AVX2 with fused multiply-adds.
void SinCosBaseline(const float* x, float* s, float* c, size_t n) { SinCosN<Vec4>(x, s, c, n); }
void ExpBaseline(const float* x, float* out, size_t n) { ExpN<Vec4>(x, out, n); }
void PowBaseline(const float* x, const float* y, float* out, size_t n) { PowN<Vec4>(x, y, out, n); }
void Atan2Baseline(const float* y, const float* x, float* out, size_t n) { Atan2N<Vec4>(y, x, out, n); }

#if OMBREL_DMATH_AVX2
[[gnu::target("avx2,fma"), gnu::flatten]] void SinCosAvx2Fma(const float* x, float* s, float* c, size_t n) {
  SinCosN<Vec4Fma>(x, s, c, n);
}
[[gnu::target("avx2,fma"), gnu::flatten]] void ExpAvx2Fma(const float* x, float* out, size_t n) {
  ExpN<Vec4Fma>(x, out, n);
}
[[gnu::target("avx2,fma"), gnu::flatten]] void PowAvx2Fma(const float* x, const float* y, float* out, size_t n) {
  PowN<Vec4Fma>(x, y, out, n);
}
[[gnu::target("avx2,fma"), gnu::flatten]] void Atan2Avx2Fma(const float* y, const float* x, float* out, size_t n) {
  Atan2N<Vec4Fma>(y, x, out, n);
}
#endif

void SinCos(const float* x, float* s, float* c, size_t n) {
#if OMBREL_DMATH_AVX2
  if (UsesAvx2Fma()) return SinCosAvx2Fma(x, s, c, n);
#endif
  SinCosBaseline(x, s, c, n);
}

}  // namespace

void sinf_n(const float* x, float* out, size_t n) { SinCos(x, out, nullptr, n); }
void cosf_n(const float* x, float* out, size_t n) { SinCos(x, nullptr, out, n); }
void sincosf_n(const float* x, float* sines, float* cosines, size_t n) { SinCos(x, sines, cosines, n); }

void expf_n(const float* x, float* out, size_t n) {
#if OMBREL_DMATH_AVX2
  if (UsesAvx2Fma()) return ExpAvx2Fma(x, out, n);
#endif
  ExpBaseline(x, out, n);
}

void powf_n(const float* x, const float* y, float* out, size_t n) {
#if OMBREL_DMATH_AVX2
  if (UsesAvx2Fma()) return PowAvx2Fma(x, y, out, n);
#endif
  PowBaseline(x, y, out, n);
}

void atan2f_n(const float* y, const float* x, float* out, size_t n) {
#if OMBREL_DMATH_AVX2
  if (UsesAvx2Fma()) return Atan2Avx2Fma(y, x, out, n);
#endif
  Atan2Baseline(y, x, out, n);
}

}  // namespace ombrel::dmath
