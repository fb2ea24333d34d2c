// The risk-set sweep's kernels for CPUs with AVX2 (4 doubles per vector).
// Included by risk_set_sweep.cpp (and the kernels' tests) only, which calls
// them after checking the CPU at run time: only these functions are
// compiled for AVX2, the rest of the library runs on the baseline CPU. FMA
// is never enabled, so every multiply and add is rounded on its own, as in
// the scalar kernels. They exist on x86-64 builds only, which then define
// QUILLON_SWEEP_AVX2; a build with QUILLON_NO_AVX2 defined leaves them out
// (see configure).
#ifndef QUILLON_SWEEP_KERNELS_AVX2_H
#define QUILLON_SWEEP_KERNELS_AVX2_H

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(QUILLON_NO_AVX2)
#define QUILLON_SWEEP_AVX2 1

#include <immintrin.h>

#include <cmath>
#include <cstddef>

#include "sweep_chunk.h"
#include "sweep_scratch.h"
#include "sweep_small_layout.h"

// GCC and clang compile these functions, and only these, for AVX2; MSVC
// takes the intrinsics without a target. The vector operations are always
// inlined into the kernels, which share their target.
#if defined(__GNUC__) || defined(__clang__)
#define QUILLON_AVX2 __attribute__((target("avx2")))
#define QUILLON_AVX2_OP __attribute__((target("avx2"), always_inline)) inline
#else
#define QUILLON_AVX2
#define QUILLON_AVX2_OP inline
#endif

namespace quillon {

struct avx2_kernels {
    using vec = __m256d;
    QUILLON_AVX2_OP static vec zero() { return _mm256_setzero_pd(); }
    QUILLON_AVX2_OP static vec set(double x) { return _mm256_set1_pd(x); }
    QUILLON_AVX2_OP static vec splat(const double *p) { return _mm256_broadcast_sd(p); }
    QUILLON_AVX2_OP static vec load(const double *p) { return _mm256_loadu_pd(p); }
    QUILLON_AVX2_OP static void store(double *p, vec a) { _mm256_storeu_pd(p, a); }
    QUILLON_AVX2_OP static vec add(vec a, vec b) { return _mm256_add_pd(a, b); }
    QUILLON_AVX2_OP static vec sub(vec a, vec b) { return _mm256_sub_pd(a, b); }
    QUILLON_AVX2_OP static vec mul(vec a, vec b) { return _mm256_mul_pd(a, b); }
    QUILLON_AVX2_OP static vec div(vec a, vec b) { return _mm256_div_pd(a, b); }
    QUILLON_AVX2_OP static void transpose(vec &a, vec &b, vec &c, vec &d) {
        const __m256d t0 = _mm256_unpacklo_pd(a, b);
        const __m256d t1 = _mm256_unpackhi_pd(a, b);
        const __m256d t2 = _mm256_unpacklo_pd(c, d);
        const __m256d t3 = _mm256_unpackhi_pd(c, d);
        a = _mm256_permute2f128_pd(t0, t2, 0x20);
        b = _mm256_permute2f128_pd(t1, t3, 0x20);
        c = _mm256_permute2f128_pd(t0, t2, 0x31);
        d = _mm256_permute2f128_pd(t1, t3, 0x31);
    }

#define QUILLON_KERNEL QUILLON_AVX2
#include "sweep_kernel_body.h"
#include "sweep_small_body.h"
#undef QUILLON_KERNEL
};

}  // namespace quillon

#undef QUILLON_AVX2
#undef QUILLON_AVX2_OP

#endif  // x86-64
#endif
