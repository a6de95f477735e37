// Vectors of N lanes for the inner loops of the operations, and the choice of the widest vectors the processor has.
//
// Every lane does one pixel's arithmetic in exactly the order the scalar code would: IEEE single-precision operations
// per lane, no contraction (the build forbids it), no reordering of sums. So a loop gives the same bits with 4 lanes
// (SSE2, the baseline of every x86-64 build, and WebAssembly SIMD, which the web build turns on), with 8 (AVX2, chosen
// at run time) or with 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#define OMBREL_X86 1
#endif

// A kernel written once as a template on the lane count is inlined into each of its entry points, so that it is
// compiled for that entry point's instruction set.
#define OMBREL_KERNEL __attribute__((always_inline)) inline

#if defined(OMBREL_X86)
#define OMBREL_AVX2 __attribute__((target("avx2")))
#endif

// A lambda body given to ZipPixels: inlined into each vector width's loop.
#define OMBREL_LANE __attribute__((always_inline))

namespace ombrel::ops {

// Whether kernels may use vectors wider than the baseline where the processor has them (the default); tests turn
// it off to check that the baseline gives the same bits.
inline std::atomic<bool>& WideVectorsAllowed() {
  static std::atomic<bool> allowed{true};
  return allowed;
}

// True when the processor runs AVX2 code (and the system saves its registers), checked once, and wide vectors are
// allowed.
inline bool HasAvx2() {
#if defined(OMBREL_X86)
  static const bool has = [] {
    __builtin_cpu_init();  // in case an operation runs before the static constructors that make this call
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has && WideVectorsAllowed().load(std::memory_order_relaxed);
#else
  return false;
#endif
}

template <int N>
struct Lanes {
  typedef float F __attribute__((vector_size(4 * N)));
  typedef int32_t I __attribute__((vector_size(4 * N)));
  typedef uint32_t U __attribute__((vector_size(4 * N)));
  typedef uint8_t Bytes __attribute__((vector_size(4 * N)));      // the bytes of N pixels
  typedef uint16_t Wide __attribute__((vector_size(8 * N)));      // the same bytes widened
};

template <typename V, typename T>
OMBREL_KERNEL V LoadLanes(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V, typename T>
OMBREL_KERNEL void StoreLanes(T* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

template <typename To, typename From>
OMBREL_KERNEL To Convert(From v) {
  return __builtin_convertvector(v, To);
}

// v >> n and v << n in every lane of a vector of 32-bit words, by one amount n below 32 for all lanes. WebAssembly
// shifts a vector by one scalar amount in one instruction, but its compiler (clang 14) only finds that instruction
// when the amount's splat sits beside the shift, not when it has hoisted the splat out of a loop (as it does with
// every amount that is a parameter of an operation): then it shifts the lanes one by one. There an empty statement
// the compiler cannot see through hands the amount over anew where the shift is, which keeps its splat there.
template <typename V>
OMBREL_KERNEL V ShiftRight(V v, uint32_t n) {
#if defined(__wasm_simd128__)
  __asm__ volatile("" : "+r"(n));
#endif
  return v >> n;
}

template <typename V>
OMBREL_KERNEL V ShiftLeft(V v, uint32_t n) {
#if defined(__wasm_simd128__)
  __asm__ volatile("" : "+r"(n));
#endif
  return v << n;
}

// The lane types of a vector of pixel words.
template <typename V>
struct LanesOf : Lanes<static_cast<int>(sizeof(V) / 4)> {};

// x / d in every lane of a vector of unsigned words below 2^24, for a divisor d from 1 to 2^24. WebAssembly has no
// integer division of vectors (its compiler divides lane by lane); there the quotient is the truncated float
// quotient, which is exact: x and d are exact floats, and the rounding error of x / d, below x / d * 2^-24 < 1 / d,
// cannot reach the next whole number, which lies at least 1 / d from a quotient that is not whole.
template <typename U>
OMBREL_KERNEL U DivideSmall(U x, uint32_t d) {
#if defined(__wasm_simd128__)
  using L = LanesOf<U>;
  return Convert<U>(Convert<typename L::I>(Convert<typename L::F>(Convert<typename L::I>(x)) / static_cast<float>(d)));
#else
  return x / d;
#endif
}

// x / D in every lane of a vector of unsigned words below 2^16, for D = 100 or 255 (the divisors of the mixing
// operations, whose sums of byte products stay below 2^16). WebAssembly has no integer division of vectors, and the
// float quotient of DivideSmall costs two conversions and a division; there the quotient is a product and a shift:
// x / 255 = (x * 32897) >> 23, where 32897 * 255 = 2^23 + 127, exact while x * 127 < 2^23 (x up to 66051), and
// x / 100 = ((x >> 2) * 20972) >> 19, where 20972 * 25 = 2^19 + 12, exact while (x >> 2) * 12 < 2^19. The products
// stay below 2^32.
template <uint32_t D, typename U>
OMBREL_KERNEL U DivideShort(U x) {
  static_assert(D == 100 || D == 255, "DivideShort has multipliers for 100 and 255");
#if defined(__wasm_simd128__)
  if constexpr (D == 255) {
    return (x * 32897u) >> 23;
  } else {
    return ((x >> 2) * 20972u) >> 19;
  }
#else
  return x / D;
#endif
}

// x / 255 in every 16-bit lane, for x a product of two bytes (up to 65025): (x + 1 + (x >> 8)) >> 8, whose sum
// stays below 2^16. The WebAssembly build multiplies bytes in 16-bit lanes, which the browser does in one instruction
// where it needs several for 32-bit lanes.
template <typename H>
OMBREL_KERNEL H DivideProductBy255(H x) {
  return (x + 1 + (x >> 8)) >> 8;
}

// Convert<I>(v), truncation toward zero, for float lanes below 2^22 in magnitude. WebAssembly's conversion saturates,
// which the browser carries out with several instructions around the processor's conversion; there the lanes are
// truncated as floats, and 1.5 * 2^23 added to the whole number leaves it in the low bits of the sum's mantissa.
// The constants of TruncateSmall in the WebAssembly build: 1.5 * 2^23 and its bits. A loop that truncates often
// passes them made at run time (RunTimeTruncation), which the browser keeps in registers instead of building them
// anew at every use.
struct Truncation {
  float magic = 12582912.0f;
  int32_t bits = 0x4B400000;
};

template <typename F>
OMBREL_KERNEL typename LanesOf<F>::I TruncateSmall(F v, [[maybe_unused]] Truncation constants = {}) {
  using I = typename LanesOf<F>::I;
#if defined(__wasm_simd128__)
  typedef float F4 __attribute__((vector_size(16)));
  F t;
  if constexpr (sizeof(F) == 16) {
    t = __builtin_wasm_trunc_f32x4(v);
  } else {
    static_assert(sizeof(F) == 32, "TruncateSmall takes 4 or 8 lanes");
    const F4 low = __builtin_wasm_trunc_f32x4(__builtin_shufflevector(v, v, 0, 1, 2, 3));
    const F4 high = __builtin_wasm_trunc_f32x4(__builtin_shufflevector(v, v, 4, 5, 6, 7));
    t = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
  }
  return reinterpret_cast<I>(t + constants.magic) - constants.bits;
#else
  return Convert<I>(v);
#endif
}

// out[i] = f(a[i], b[i], c[i]) for i below count, with f called on vectors of N pixel words; the last few pixels go
// through f padded to a whole vector. out may be any of the inputs.
template <int N, typename Function>
OMBREL_KERNEL void ZipLanes(uint32_t* out, const uint32_t* a, const uint32_t* b, const uint32_t* c, size_t count,
                            Function f) {
  using U = typename Lanes<N>::U;
  size_t i = 0;
  for (; i + N <= count; i += N) StoreLanes(out + i, f(LoadLanes<U>(a + i), LoadLanes<U>(b + i), LoadLanes<U>(c + i)));
  if (i < count) {
    uint32_t pa[N] = {}, pb[N] = {}, pc[N] = {}, result[N];
    const size_t rest = count - i;
    std::memcpy(pa, a + i, rest * 4);
    std::memcpy(pb, b + i, rest * 4);
    std::memcpy(pc, c + i, rest * 4);
    StoreLanes(result, f(LoadLanes<U>(pa), LoadLanes<U>(pb), LoadLanes<U>(pc)));
    std::memcpy(out + i, result, rest * 4);
  }
}

#if defined(OMBREL_X86)
template <typename Function>
OMBREL_AVX2 void ZipAvx2(uint32_t* out, const uint32_t* a, const uint32_t* b, const uint32_t* c, size_t count,
                         Function f) {
  ZipLanes<8>(out, a, b, c, count, f);
}
#endif

// ZipLanes with the widest vectors the processor has. f must be a generic callable of three vectors of pixel words
// (marked OMBREL_LANE so that it is compiled inside the caller).
template <typename Function>
void ZipPixels(uint32_t* out, const uint32_t* a, const uint32_t* b, const uint32_t* c, size_t count, Function f) {
#if defined(OMBREL_X86)
  if (HasAvx2()) return ZipAvx2(out, a, b, c, count, f);
#endif
#if defined(__wasm_simd128__)
  // Two of WebAssembly's 4-lane vectors a step: the loop's own work and the constants it sets up are shared by 8
  // pixels, and the two halves run side by side.
  ZipLanes<8>(out, a, b, c, count, f);
#else
  ZipLanes<4>(out, a, b, c, count, f);
#endif
}

// f(0), f(1), ..., f(N - 1), written out: with f marked OMBREL_LANE every lane index is a constant. Per-lane work is
// written with it rather than as a loop over the lanes, since a loop may stay a loop (the WebAssembly build leaves
// such loops rolled), and then every access to lane k goes through a copy of the vector in memory.
template <int N, typename Function>
OMBREL_KERNEL void EachLane(Function&& f) {
  [&]<int... K>(std::integer_sequence<int, K...>) OMBREL_LANE { (f(K), ...); }(std::make_integer_sequence<int, N>{});
}

// True when every lane of a comparison result is set. The WebAssembly build's compiler gathers the lanes' bits one
// by one; there one instruction tests a whole vector of 32-bit lanes (after the two halves of 8 lanes are combined).
template <int N, typename V>
OMBREL_KERNEL bool AllLanes(V mask) {
#if defined(__wasm_simd128__)
  if constexpr (sizeof(V) == 16 && sizeof(mask[0]) == 4) {
    return wasm_i32x4_all_true(reinterpret_cast<v128_t>(mask));
  } else if constexpr (sizeof(V) == 32 && sizeof(mask[0]) == 4) {
    return wasm_i32x4_all_true(reinterpret_cast<v128_t>(__builtin_shufflevector(mask, mask, 0, 1, 2, 3) &
                                                        __builtin_shufflevector(mask, mask, 4, 5, 6, 7)));
  }
#endif
  bool all = true;
  EachLane<N>([&](int k) OMBREL_LANE { all = all && mask[k] != 0; });
  return all;
}

// True when any lane of a comparison result is set (one instruction in the WebAssembly build, as for AllLanes).
template <int N, typename V>
OMBREL_KERNEL bool AnyLane(V mask) {
#if defined(__wasm_simd128__)
  if constexpr (sizeof(V) == 16) {
    return wasm_v128_any_true(reinterpret_cast<v128_t>(mask));
  } else if constexpr (sizeof(V) == 32) {
    return wasm_v128_any_true(reinterpret_cast<v128_t>(__builtin_shufflevector(mask, mask, 0, 1, 2, 3) |
                                                       __builtin_shufflevector(mask, mask, 4, 5, 6, 7)));
  }
#endif
  bool any = false;
  EachLane<N>([&](int k) OMBREL_LANE { any = any || mask[k] != 0; });
  return any;
}

// base[index[k]] in lane k.
template <int N>
OMBREL_KERNEL typename Lanes<N>::U Gather(const uint32_t* base, typename Lanes<N>::I index) {
  typename Lanes<N>::U v;
  EachLane<N>([&](int k) OMBREL_LANE { v[k] = base[index[k]]; });
  return v;
}


#if defined(__wasm_simd128__)
// The 16 bytes from byte 16 * K of v.
template <int K, typename V>
OMBREL_KERNEL v128_t V128Part(V v) {
  if constexpr (sizeof(V) == 16) {
    return reinterpret_cast<v128_t>(v);
  } else {
    const auto w = reinterpret_cast<typename Lanes<sizeof(V) / 4>::I>(v);
    return __builtin_shufflevector(w, w, 4 * K, 4 * K + 1, 4 * K + 2, 4 * K + 3);
  }
}

// f(a, b, ...) on each 16 bytes of vectors of 4 or 8 pixel words, for WebAssembly's instructions that no vector
// operator gives (byte shuffles, narrowing, pairwise sums): f takes and gives v128_t.
template <typename V, typename Function, typename... W>
OMBREL_KERNEL V EachV128(Function f, V a, W... rest) {
  static_assert(((sizeof(W) == sizeof(V)) && ...), "EachV128 takes vectors of one size");
  if constexpr (sizeof(V) == 16) {
    return reinterpret_cast<V>(f(V128Part<0>(a), V128Part<0>(rest)...));
  } else {
    static_assert(sizeof(V) == 32, "EachV128 takes vectors of 4 or 8 words");
    const v128_t low = f(V128Part<0>(a), V128Part<0>(rest)...);
    const v128_t high = f(V128Part<1>(a), V128Part<1>(rest)...);
    return reinterpret_cast<V>(__builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7));
  }
}

// w, as a word that the compilers cannot see to be a constant: w XOR a zero read from memory. WebAssembly's
// compiler (clang 14, and the optimiser after it) makes a vector of constants a v128.const, which the browser builds
// anew inside a loop at every use (two or three instructions each); a vector made from a word read at run time is
// made once, before the loop, and stays in a register.
inline uint32_t RunTimeWord(uint32_t w) {
  static volatile uint32_t zero = 0;
  return w ^ zero;
}

// TruncateSmall's constants made at run time.
inline Truncation RunTimeTruncation() {
  const uint32_t bits = RunTimeWord(0x4B400000u);
  float magic;
  std::memcpy(&magic, &bits, sizeof magic);
  return {magic, static_cast<int32_t>(bits)};
}

// The index of wasm_i8x16_swizzle that makes byte k of every pixel word (0 blue, 1 green, 2 red, 3 alpha) byte
// from[k] of the same word, or 0 where from[k] is kNoByte (the swizzle gives 0 for an index from 16 up).
constexpr uint32_t kNoByte = 0x80;
inline v128_t WordBytesIndex(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha) {
  const uint32_t word = RunTimeWord(blue | green << 8 | red << 16 | alpha << 24);
  return wasm_i32x4_add(wasm_i32x4_splat(static_cast<int32_t>(word)),
                        wasm_i32x4_make(0, 0x04040404, 0x08080808, 0x0C0C0C0C));
}

// The WordBytesIndex that moves byte `from` of every word to byte `to` and clears the other three.
inline v128_t MoveByteIndex(uint32_t from, uint32_t to) {
  uint32_t bytes[4] = {kNoByte, kNoByte, kNoByte, kNoByte};
  bytes[to] = from;
  return WordBytesIndex(bytes[0], bytes[1], bytes[2], bytes[3]);
}

// The bytes of the pixel words of v rearranged by a WordBytesIndex.
template <typename V>
OMBREL_KERNEL V ShuffleWordBytes(V v, v128_t index) {
  return EachV128([index](v128_t h) OMBREL_LANE { return wasm_i8x16_swizzle(h, index); }, v);
}

// Pixel words from int lanes of red, green, blue and alpha less 128: each clamped to -128 to 127 by the saturating
// narrowing to 16 and then 8 bits, 128 added back by flipping the top bit of every byte, and the bytes of each pixel
// gathered by one shuffle (its index and the flip made once, as RunTimeWord explains).
class BiasedBytePacker {
 public:
  BiasedBytePacker()
      : flip_(wasm_i32x4_splat(static_cast<int32_t>(RunTimeWord(0x80808080u)))),
        order_(wasm_i32x4_add(wasm_i32x4_splat(static_cast<int32_t>(RunTimeWord(0x0C000408u))),
                              wasm_i32x4_make(0, 0x01010101, 0x02020202, 0x03030303))) {}

  template <typename I>
  OMBREL_KERNEL typename LanesOf<I>::U operator()(I red, I green, I blue, I alpha) const {
    return reinterpret_cast<typename LanesOf<I>::U>(EachV128(
        [this](v128_t r, v128_t g, v128_t b, v128_t a) OMBREL_LANE {
          const v128_t bytes = wasm_i8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(r, g), wasm_i16x8_narrow_i32x4(b, a));
          return wasm_i8x16_swizzle(wasm_v128_xor(bytes, flip_), order_);
        },
        red, green, blue, alpha));
  }

 private:
  v128_t flip_;
  v128_t order_;  // blue, green, red and alpha of pixel i from bytes 8 + i, 4 + i, i and 12 + i
};

#endif

}  // namespace ombrel::ops
