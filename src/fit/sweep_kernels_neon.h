// The risk-set sweep's kernels for arm64's Advanced SIMD (NEON), a vector of
// four doubles held as two 2-double registers. Included by
// risk_set_sweep.cpp (and the kernels' tests) only. Every arm64 CPU has
// these instructions, so the kernels need no run-time check; they exist on
// arm64 builds only, which then define QUILLON_SWEEP_NEON.
//
// Each multiply and each add is its own instruction (vmulq_f64, then
// vaddq_f64): a fused multiply-add (vfmaq_f64) rounds once where the scalar
// loop rounds twice, so it is never used, and the build's -ffp-contract=off
// keeps the compiler from fusing the pair.
#ifndef QUILLON_SWEEP_KERNELS_NEON_H
#define QUILLON_SWEEP_KERNELS_NEON_H

#if (defined(__aarch64__) && defined(__ARM_NEON)) || defined(_M_ARM64)
#define QUILLON_SWEEP_NEON 1

#include <arm_neon.h>

#include <cmath>
#include <cstddef>

#include "sweep_chunk.h"
#include "sweep_scratch.h"
#include "sweep_small_layout.h"

namespace quillon {

struct neon_kernels {
    struct vec {
        float64x2_t lo, hi;
    };
    static vec zero() { return {vdupq_n_f64(0.0), vdupq_n_f64(0.0)}; }
    static vec set(double x) { return {vdupq_n_f64(x), vdupq_n_f64(x)}; }
    static vec splat(const double *p) {
        const float64x2_t v = vld1q_dup_f64(p);
        return {v, v};
    }
    static vec load(const double *p) { return {vld1q_f64(p), vld1q_f64(p + 2)}; }
    static void store(double *p, vec a) {
        vst1q_f64(p, a.lo);
        vst1q_f64(p + 2, a.hi);
    }
    static vec add(vec a, vec b) { return {vaddq_f64(a.lo, b.lo), vaddq_f64(a.hi, b.hi)}; }
    static vec sub(vec a, vec b) { return {vsubq_f64(a.lo, b.lo), vsubq_f64(a.hi, b.hi)}; }
    static vec mul(vec a, vec b) { return {vmulq_f64(a.lo, b.lo), vmulq_f64(a.hi, b.hi)}; }
    static vec div(vec a, vec b) { return {vdivq_f64(a.lo, b.lo), vdivq_f64(a.hi, b.hi)}; }
    static void transpose(vec &a, vec &b, vec &c, vec &d) {
        const vec in[4] = {a, b, c, d};
        a = {vzip1q_f64(in[0].lo, in[1].lo), vzip1q_f64(in[2].lo, in[3].lo)};
        b = {vzip2q_f64(in[0].lo, in[1].lo), vzip2q_f64(in[2].lo, in[3].lo)};
        c = {vzip1q_f64(in[0].hi, in[1].hi), vzip1q_f64(in[2].hi, in[3].hi)};
        d = {vzip2q_f64(in[0].hi, in[1].hi), vzip2q_f64(in[2].hi, in[3].hi)};
    }

#define QUILLON_KERNEL
#include "sweep_kernel_body.h"
#include "sweep_small_body.h"
#undef QUILLON_KERNEL
};

}  // namespace quillon

#endif  // arm64
#endif
