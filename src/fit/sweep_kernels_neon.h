// The blocked sweep's kernels for arm64's Advanced SIMD (NEON), 2 doubles per
// vector. Included by risk_set_sweep.cpp only. Every arm64 CPU has these
// instructions, so the kernels need no run-time check; they exist on arm64
// builds only, which then define QUILLON_SWEEP_NEON.
//
// Each multiply and each add is its own instruction (vmulq_f64, then
// vaddq_f64): a fused multiply-add (vfmaq_f64) rounds once where the scalar
// loop rounds twice, so it is never used, and the build's -ffp-contract=off
// keeps the compiler from fusing the pair. As in the AVX2 kernels, vectors
// run across independent accumulators only and every operation keeps the
// scalar loop's operand order, so each accumulator's bits are those of
// baseline_kernels. The tiles cover the same 4-column strips of the padded
// rows as the AVX2 tiles, as two vectors each.
#ifndef QUILLON_SWEEP_KERNELS_NEON_H
#define QUILLON_SWEEP_KERNELS_NEON_H

#if (defined(__aarch64__) && defined(__ARM_NEON)) || defined(_M_ARM64)
#define QUILLON_SWEEP_NEON 1

#include <arm_neon.h>

#include <cstddef>

#include "sweep_kernels_baseline.h"
#include "sweep_scratch.h"

namespace quillon {

struct neon_kernels {
    using vec = float64x2_t;

    static vec zero() { return vdupq_n_f64(0.0); }
    static vec splat(const double *p) { return vld1q_dup_f64(p); }
    static vec load(const double *p) { return vld1q_f64(p); }
    static void store(double *p, vec v) { vst1q_f64(p, v); }
    // v where mask has all bits set, +0.0 where it has none.
    static vec keep(vec v, vec mask) {
        return vreinterpretq_f64_u64(
            vandq_u64(vreinterpretq_u64_f64(v), vreinterpretq_u64_f64(mask)));
    }
    // Offsets in 64-bit arithmetic: row * stride passes the range of int
    // once n_var reaches 46,341.
    static std::size_t at(int row, std::size_t stride, std::size_t col) {
        return static_cast<std::size_t>(row) * stride + col;
    }

    // Rows i0 .. i0 + R - 1 of the cross-product triangle at columns
    // j0 .. j0 + 3 (two vectors per row): for each observation, the 4
    // covariates j are loaded once and used against R broadcast values of
    // covariate i x risk.
    template <int R, bool Efron>
    static void cross_tile(int m, std::size_t stride, int i0, int j0, const double *rows,
                           const double *row_risk, const double *event_mask, bool risk_fresh,
                           bool event_fresh, double *risk_cross, double *event_cross) {
        vec racc[R][2], eacc[R][2];
#pragma GCC unroll 8
        for (int v = 0; v < R; v++) {
            const std::size_t k = at(i0 + v, stride, j0);
            for (int h = 0; h < 2; h++) {
                racc[v][h] = risk_fresh ? zero() : load(risk_cross + k + 2 * h);
                if (Efron) eacc[v][h] = event_fresh ? zero() : load(event_cross + k + 2 * h);
            }
        }
        for (int r = m - 1; r >= 0; r--) {
            const double *xs = rows + at(r, stride, j0);
            const vec x0 = load(xs), x1 = load(xs + 2);
            const double *xr = row_risk + at(r, stride, i0);
            const vec mask = Efron ? splat(event_mask + r) : zero();
#pragma GCC unroll 8
            for (int v = 0; v < R; v++) {
                const vec a = splat(xr + v);
                const vec p0 = vmulq_f64(a, x0);
                const vec p1 = vmulq_f64(a, x1);
                racc[v][0] = vaddq_f64(racc[v][0], p0);
                racc[v][1] = vaddq_f64(racc[v][1], p1);
                // A censored observation adds +0.0, which leaves a sum that
                // started from +0.0 unchanged to the bit.
                if (Efron) {
                    eacc[v][0] = vaddq_f64(eacc[v][0], keep(p0, mask));
                    eacc[v][1] = vaddq_f64(eacc[v][1], keep(p1, mask));
                }
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < R; v++) {
            const std::size_t k = at(i0 + v, stride, j0);
            for (int h = 0; h < 2; h++) {
                store(risk_cross + k + 2 * h, racc[v][h]);
                if (Efron) store(event_cross + k + 2 * h, eacc[v][h]);
            }
        }
    }

    // Rows i0 .. n_var - 1 of one strip in tiles of Widest rows, then the
    // remaining rows in one tile of each smaller power of two.
    template <int Widest, bool Efron>
    static void cross_strip(int m, int n_var, std::size_t stride, int i0, int j0,
                            const double *rows, const double *row_risk, const double *event_mask,
                            bool risk_fresh, bool event_fresh, double *risk_cross,
                            double *event_cross) {
        for (; i0 + Widest <= n_var; i0 += Widest)
            cross_tile<Widest, Efron>(m, stride, i0, j0, rows, row_risk, event_mask, risk_fresh,
                                      event_fresh, risk_cross, event_cross);
        if constexpr (Widest > 1)
            cross_strip<Widest / 2, Efron>(m, n_var, stride, i0, j0, rows, row_risk, event_mask,
                                           risk_fresh, event_fresh, risk_cross, event_cross);
    }

    // Rows i0 .. i0 + R - 1 at columns j0 .. j0 + 3 of Efron's information
    // terms for kc values of k in order.
    template <int R>
    static void efron_tile(int kc, std::size_t stride, int i0, int j0, const double *f,
                           const double *wd, const double *a_rows, const double *c_rows,
                           const double *risk_cross, const double *event_cross, double *info) {
        vec acc[R][2], rxx[R][2], exx[R][2];
#pragma GCC unroll 8
        for (int v = 0; v < R; v++) {
            const std::size_t k = at(i0 + v, stride, j0);
            for (int h = 0; h < 2; h++) {
                acc[v][h] = load(info + k + 2 * h);
                rxx[v][h] = load(risk_cross + k + 2 * h);
                exx[v][h] = load(event_cross + k + 2 * h);
            }
        }
        for (int k = 0; k < kc; k++) {
            const vec fk = splat(f + k);
            const vec wdk = splat(wd + k);
            const double *c = c_rows + at(k, stride, j0);
            const vec c0 = load(c), c1 = load(c + 2);
            const double *a = a_rows + at(k, stride, i0);
#pragma GCC unroll 8
            for (int v = 0; v < R; v++) {
                const vec av = splat(a + v);
                const vec t0 = vsubq_f64(rxx[v][0], vmulq_f64(fk, exx[v][0]));
                const vec t1 = vsubq_f64(rxx[v][1], vmulq_f64(fk, exx[v][1]));
                const vec s0 = vmulq_f64(av, c0);
                const vec s1 = vmulq_f64(av, c1);
                acc[v][0] = vaddq_f64(acc[v][0], vmulq_f64(wdk, vsubq_f64(t0, s0)));
                acc[v][1] = vaddq_f64(acc[v][1], vmulq_f64(wdk, vsubq_f64(t1, s1)));
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < R; v++) {
            const std::size_t k = at(i0 + v, stride, j0);
            store(info + k, acc[v][0]);
            store(info + k + 2, acc[v][1]);
        }
    }

    template <int Widest>
    static void efron_strip(int kc, int n_var, std::size_t stride, int i0, int j0, const double *f,
                            const double *wd, const double *a_rows, const double *c_rows,
                            const double *risk_cross, const double *event_cross, double *info) {
        for (; i0 + Widest <= n_var; i0 += Widest)
            efron_tile<Widest>(kc, stride, i0, j0, f, wd, a_rows, c_rows, risk_cross, event_cross,
                               info);
        if constexpr (Widest > 1)
            efron_strip<Widest / 2>(kc, n_var, stride, i0, j0, f, wd, a_rows, c_rows, risk_cross,
                                    event_cross, info);
    }

    static void linear_predictor(int m, int n_var, const double *const *x, int lo,
                                 const double *offsets, const double *b, double *eta) {
        int r = 0;
        // Four vectors of observations at a time keep four sums in flight.
        for (; r + 8 <= m; r += 8) {
            const double *o = offsets + lo + r;
            vec e0 = load(o), e1 = load(o + 2), e2 = load(o + 4), e3 = load(o + 6);
            for (int j = 0; j < n_var; j++) {
                const vec bj = splat(b + j);
                const double *xj = x[j] + lo + r;
                e0 = vaddq_f64(e0, vmulq_f64(bj, load(xj)));
                e1 = vaddq_f64(e1, vmulq_f64(bj, load(xj + 2)));
                e2 = vaddq_f64(e2, vmulq_f64(bj, load(xj + 4)));
                e3 = vaddq_f64(e3, vmulq_f64(bj, load(xj + 6)));
            }
            store(eta + r, e0);
            store(eta + r + 2, e1);
            store(eta + r + 4, e2);
            store(eta + r + 6, e3);
        }
        for (; r + 2 <= m; r += 2) {
            vec e = load(offsets + lo + r);
            for (int j = 0; j < n_var; j++)
                e = vaddq_f64(e, vmulq_f64(splat(b + j), load(x[j] + lo + r)));
            store(eta + r, e);
        }
        // The last few one at a time.
        baseline_kernels::linear_predictor(m - r, n_var, x, lo + r, offsets, b, eta + r);
    }

    // Two observations by two covariates at a time, transposed in
    // registers; covariates past n_var read as zero and fill the padding.
    static void gather_rows(int m, int n_var, std::size_t stride, const double *const *x, int lo,
                            const double *risk, double *rows, double *row_risk) {
        const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
        int r = 0;
        for (; r + 2 <= m; r += 2) {
            const vec rk0 = splat(risk + r), rk1 = splat(risk + r + 1);
            double *row0 = rows + at(r, stride, 0), *row1 = row0 + stride;
            double *risk0 = row_risk + at(r, stride, 0), *risk1 = risk0 + stride;
            for (std::size_t j = 0; j < stride; j += 2) {
                // Covariates j and j + 1 of observations r and r + 1.
                const vec cj = j < p ? load(x[j] + lo + r) : zero();
                const vec ck = j + 1 < p ? load(x[j + 1] + lo + r) : zero();
                const vec obs0 = vzip1q_f64(cj, ck);
                const vec obs1 = vzip2q_f64(cj, ck);
                store(row0 + j, obs0);
                store(row1 + j, obs1);
                store(risk0 + j, vmulq_f64(obs0, rk0));
                store(risk1 + j, vmulq_f64(obs1, rk1));
            }
        }
        baseline_kernels::gather_padded_rows(r, m, n_var, stride, x, lo, risk, rows, row_risk);
    }

    // Each vector of the sums stays in a register through the batch; events
    // are picked by mask, a censored observation adding +0.0.
    static void add_vector_sums(int m, int, std::size_t stride, const double *rows,
                                const double *row_risk, const int *, const double *event_mask,
                                const double *weights, bool efron, double *risk_sum, double *score,
                                double *event_sum) {
        for (std::size_t i = 0; i < stride; i += 2) {
            vec rs = load(risk_sum + i);
            vec sc = load(score + i);
            vec es = load(event_sum + i);
            for (int r = m - 1; r >= 0; r--) {
                const vec xr = load(row_risk + at(r, stride, i));
                const vec mask = splat(event_mask + r);
                rs = vaddq_f64(rs, xr);
                const vec wx = vmulq_f64(splat(weights + r), load(rows + at(r, stride, i)));
                sc = vaddq_f64(sc, keep(wx, mask));
                if (efron) es = vaddq_f64(es, keep(xr, mask));
            }
            store(risk_sum + i, rs);
            store(score + i, sc);
            store(event_sum + i, es);
        }
    }

    // The triangle in strips of four columns; each strip's rows in tiles
    // (Efron's tiles carry a second set of sums, so they are narrower).
    static void add_cross(int m, int n_var, std::size_t stride, const double *rows,
                          const double *row_risk, const int *, const double *event_mask, bool efron,
                          bool risk_fresh, bool event_fresh, double *risk_cross,
                          double *event_cross) {
        for (int j0 = 0; j0 < n_var; j0 += 4) {
            if (efron) {
                cross_strip<4, true>(m, n_var, stride, j0, j0, rows, row_risk, event_mask,
                                     risk_fresh, event_fresh, risk_cross, event_cross);
            } else {
                cross_strip<8, false>(m, n_var, stride, j0, j0, rows, row_risk, event_mask,
                                      risk_fresh, false, risk_cross, event_cross);
            }
        }
    }

    static void breslow_info(int n_var, std::size_t stride, double D, double W,
                             const double *risk_sum, const double *risk_cross, double *score,
                             double *info) {
        const vec Dv = vdupq_n_f64(D);
        const vec Wv = vdupq_n_f64(W);
        for (int i = 0; i < n_var; i++) {
            const double mean = risk_sum[i] / D;
            score[i] -= W * mean;
            const vec mv = vdupq_n_f64(mean);
            const double *rrow = risk_cross + at(i, stride, 0);
            double *irow = info + at(i, stride, 0);
            for (int j = 0; j < row_lanes(i); j += 2) {
                const vec centred = vsubq_f64(load(rrow + j), vmulq_f64(mv, load(risk_sum + j)));
                const vec term = vdivq_f64(vmulq_f64(Wv, centred), Dv);
                store(irow + j, vaddq_f64(load(irow + j), term));
            }
        }
    }

    static void efron_vectors(int kc, int, std::size_t stride, const double *f, const double *d,
                              double w_avg, const double *risk_sum, const double *event_sum,
                              double *c_rows, double *a_rows, double *score) {
        const vec wv = vdupq_n_f64(w_avg);
        for (int k = 0; k < kc; k++) {
            const vec fk = splat(f + k);
            const vec dk = splat(d + k);
            for (std::size_t i = 0; i < stride; i += 2) {
                const vec c = vsubq_f64(load(risk_sum + i), vmulq_f64(fk, load(event_sum + i)));
                const vec a = vdivq_f64(c, dk);
                store(c_rows + at(k, stride, i), c);
                store(a_rows + at(k, stride, i), a);
                store(score + i, vsubq_f64(load(score + i), vmulq_f64(wv, a)));
            }
        }
    }

    static void efron_info(int kc, int n_var, std::size_t stride, const double *f, const double *wd,
                           const double *a_rows, const double *c_rows, const double *risk_cross,
                           const double *event_cross, double *info) {
        for (int j0 = 0; j0 < n_var; j0 += 4)
            efron_strip<4>(kc, n_var, stride, j0, j0, f, wd, a_rows, c_rows, risk_cross,
                           event_cross, info);
    }
};

}  // namespace quillon

#endif  // arm64
#endif
