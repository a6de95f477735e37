// Deterministic single-precision maths for the operations.
//
// A recipe must replay to the same pixels on every machine, and C libraries disagree in the last place of sinf,
// cosf, expf, powf and atan2f. These are the program's own, computed in IEEE double arithmetic and rounded once to
// float, correctly rounded (round to nearest, ties to even) for every argument. Operations call these, never libm's.
// sqrtf, fmodf, floorf and floor are exact in every library and are used from <cmath>.
#pragma once

#include <cstddef>

namespace ombrel::dmath {

// Special values follow C99 Annex F (for example powf(x, 0) = 1 even for a NaN x, powf(-0, -3) = -inf,
// atan2f(+-0, -0) = +-pi); a NaN argument comes back as a quiet NaN with its payload (powf and atan2f return the
// first NaN argument), and arguments without a real result give a quiet NaN. Overflow gives infinity, underflow
// the correctly rounded subnormal or zero. They keep no state and may run on any thread. They write no memory (not
// even errno), so they are declared pure: a caller's loop keeps its pointers and counters in registers across them.
[[gnu::pure]] float sinf(float x);
[[gnu::pure]] float cosf(float x);
[[gnu::pure]] float expf(float x);
[[gnu::pure]] float powf(float x, float y);
[[gnu::pure]] float atan2f(float y, float x);

// The same functions over arrays: out[i] is exactly the scalar function of the i-th arguments, for any n (0
// included). They compute four arguments at a time and cost a fraction of the scalar calls: inner loops that need
// many values at once call these. out may alias an input array.
//
// Where the processor has AVX2 and fused multiply-adds (checked once at start-up), both forms use them; the results
// are the same bits either way, since each is the correctly rounded value.
void sinf_n(const float* x, float* out, size_t n);
void cosf_n(const float* x, float* out, size_t n);
void sincosf_n(const float* x, float* sines, float* cosines, size_t n);
void expf_n(const float* x, float* out, size_t n);
void powf_n(const float* x, const float* y, float* out, size_t n);
void atan2f_n(const float* y, const float* x, float* out, size_t n);

}  // namespace ombrel::dmath
