// Compile-time checks of the arithmetic that the fitter's results rely on:
// IEEE-754 doubles evaluated in their own precision, 32-bit ints, and no
// fast-math, which would let the compiler reorder sums and products. This
// file defines nothing; a build that breaks one of these rules stops here.
#include <cfloat>
#include <climits>
#include <limits>

static_assert(std::numeric_limits<double>::is_iec559, "doubles must be IEEE-754 binary64");
static_assert(sizeof(int) * CHAR_BIT == 32, "int must have 32 bits");

#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
// (x87 arithmetic, for one, keeps extended precision: build with SSE2.)
#error "double expressions must be evaluated in double precision (FLT_EVAL_METHOD 0)"
#endif

#if defined(__FAST_MATH__)
#error "quillon must not be built with -ffast-math: it reorders the sums of the fit"
#endif
