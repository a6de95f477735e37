// Deterministic single-precision maths for the operations.
//
// A recipe must replay to the same pixels on every machine, and C libraries disagree in the last place of sinf,
// cosf, expf, powf and atan2f. These are the program's own, computed in IEEE double arithmetic and rounded once to
// float, correctly rounded (round to nearest, ties to even) for every argument. Operations call these, never libm's.
// sqrtf, fmodf, floorf and floor are exact in every library and are used from <cmath>.
#pragma once

namespace ombrel::dmath {

// Special values follow C99 Annex F (for example powf(x, 0) = 1 even for a NaN x, powf(-0, -3) = -inf,
// atan2f(+-0, -0) = +-pi); a NaN argument comes back as a quiet NaN with its payload (powf and atan2f return the
// first NaN argument), and arguments without a real result give a quiet NaN. Overflow gives infinity, underflow
// the correctly rounded subnormal or zero. They keep no state and may run on any thread.
float sinf(float x);
float cosf(float x);
float expf(float x);
float powf(float x, float y);
float atan2f(float y, float x);

}  // namespace ombrel::dmath
