// The blocked sweep's kernels for CPUs with AVX2 (4 doubles per vector).
// Included by risk_set_sweep.cpp only, which calls them after checking the
// CPU at run time: only these functions are compiled for AVX2, the rest of
// the library runs on the baseline CPU. FMA is never enabled, so every
// multiply and add is rounded on its own, as in the scalar kernels. They
// exist on x86-64 builds only, which then define QUILLON_SWEEP_AVX2; a
// build with QUILLON_NO_AVX2 defined leaves them out (see configure).
//
// The vectors run across independent accumulators only (different
// observations in the linear predictor, different (i, j) pairs in the cross
// products), and every operation keeps the operand order of the scalar
// loop, so each accumulator's bits are those of baseline_kernels.
//
// The tiles' loops over their rows are unrolled so that the accumulators
// live in registers: at -O2 the compiler would otherwise keep them in memory.
#ifndef QUILLON_SWEEP_KERNELS_AVX2_H
#define QUILLON_SWEEP_KERNELS_AVX2_H

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(QUILLON_NO_AVX2)
#define QUILLON_SWEEP_AVX2 1

#include <immintrin.h>

#include "sweep_kernels_baseline.h"
#include "sweep_scratch.h"

// GCC and clang compile these functions, and only these, for AVX2; MSVC
// takes the intrinsics without a target.
#if defined(__GNUC__) || defined(__clang__)
#define QUILLON_AVX2 __attribute__((target("avx2")))
#else
#define QUILLON_AVX2
#endif

namespace quillon {

struct avx2_kernels {
    // Rows i0 .. i0 + R - 1 of the cross-product triangle at columns j0 .. j0 + 3:
    // for each observation, one vector of covariates j is loaded and used
    // against R broadcast values of covariate i x risk.
    template <int R, bool Efron>
    QUILLON_AVX2 static void cross_tile(int m, std::size_t stride, int i0, int j0,
                                        const double *rows, const double *row_risk,
                                        const double *event_mask, bool risk_fresh, bool event_fresh,
                                        double *risk_cross, double *event_cross) {
        __m256d racc[R], eacc[R];
#pragma GCC unroll 8
        for (int v = 0; v < R; v++) {
            const std::size_t at = static_cast<std::size_t>(i0 + v) * stride + j0;
            racc[v] = risk_fresh ? _mm256_setzero_pd() : _mm256_loadu_pd(risk_cross + at);
            if (Efron)
                eacc[v] = event_fresh ? _mm256_setzero_pd() : _mm256_loadu_pd(event_cross + at);
        }
        for (int r = m - 1; r >= 0; r--) {
            const __m256d xj = _mm256_loadu_pd(rows + r * stride + j0);
            const double *xr = row_risk + r * stride + i0;
            __m256d keep = _mm256_setzero_pd();
            if (Efron) keep = _mm256_broadcast_sd(event_mask + r);
#pragma GCC unroll 8
            for (int v = 0; v < R; v++) {
                const __m256d p = _mm256_mul_pd(_mm256_broadcast_sd(xr + v), xj);
                racc[v] = _mm256_add_pd(racc[v], p);
                // A censored observation adds +0.0, which leaves a sum that
                // started from +0.0 unchanged to the bit.
                if (Efron) eacc[v] = _mm256_add_pd(eacc[v], _mm256_and_pd(p, keep));
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < R; v++) {
            const std::size_t at = static_cast<std::size_t>(i0 + v) * stride + j0;
            _mm256_storeu_pd(risk_cross + at, racc[v]);
            if (Efron) _mm256_storeu_pd(event_cross + at, eacc[v]);
        }
    }

    // Rows i0 .. i0 + R - 1 at columns j0 .. j0 + 3 of Efron's information
    // terms for kc values of k in order.
    template <int R>
    QUILLON_AVX2 static void efron_tile(int kc, std::size_t stride, int i0, int j0, const double *f,
                                        const double *wd, const double *a_rows,
                                        const double *c_rows, const double *risk_cross,
                                        const double *event_cross, double *info) {
        __m256d acc[R], rxx[R], exx[R];
#pragma GCC unroll 8
        for (int v = 0; v < R; v++) {
            const std::size_t at = static_cast<std::size_t>(i0 + v) * stride + j0;
            acc[v] = _mm256_loadu_pd(info + at);
            rxx[v] = _mm256_loadu_pd(risk_cross + at);
            exx[v] = _mm256_loadu_pd(event_cross + at);
        }
        for (int k = 0; k < kc; k++) {
            const __m256d fk = _mm256_broadcast_sd(f + k);
            const __m256d wdk = _mm256_broadcast_sd(wd + k);
            const __m256d ck = _mm256_loadu_pd(c_rows + k * stride + j0);
            const double *a = a_rows + k * stride + i0;
#pragma GCC unroll 8
            for (int v = 0; v < R; v++) {
                const __m256d t = _mm256_sub_pd(rxx[v], _mm256_mul_pd(fk, exx[v]));
                const __m256d s = _mm256_mul_pd(_mm256_broadcast_sd(a + v), ck);
                acc[v] = _mm256_add_pd(acc[v], _mm256_mul_pd(wdk, _mm256_sub_pd(t, s)));
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < R; v++)
            _mm256_storeu_pd(info + static_cast<std::size_t>(i0 + v) * stride + j0, acc[v]);
    }

    QUILLON_AVX2 static void linear_predictor(int m, int n_var, const double *const *x, int lo,
                                              const double *offsets, const double *b, double *eta) {
        int r = 0;
        // Four vectors of observations at a time keep four sums in flight.
        for (; r + 16 <= m; r += 16) {
            const double *o = offsets + lo + r;
            __m256d e0 = _mm256_loadu_pd(o), e1 = _mm256_loadu_pd(o + 4);
            __m256d e2 = _mm256_loadu_pd(o + 8), e3 = _mm256_loadu_pd(o + 12);
            for (int j = 0; j < n_var; j++) {
                const __m256d bj = _mm256_set1_pd(b[j]);
                const double *xj = x[j] + lo + r;
                e0 = _mm256_add_pd(e0, _mm256_mul_pd(bj, _mm256_loadu_pd(xj)));
                e1 = _mm256_add_pd(e1, _mm256_mul_pd(bj, _mm256_loadu_pd(xj + 4)));
                e2 = _mm256_add_pd(e2, _mm256_mul_pd(bj, _mm256_loadu_pd(xj + 8)));
                e3 = _mm256_add_pd(e3, _mm256_mul_pd(bj, _mm256_loadu_pd(xj + 12)));
            }
            _mm256_storeu_pd(eta + r, e0);
            _mm256_storeu_pd(eta + r + 4, e1);
            _mm256_storeu_pd(eta + r + 8, e2);
            _mm256_storeu_pd(eta + r + 12, e3);
        }
        for (; r + 4 <= m; r += 4) {
            __m256d e = _mm256_loadu_pd(offsets + lo + r);
            for (int j = 0; j < n_var; j++)
                e = _mm256_add_pd(
                    e, _mm256_mul_pd(_mm256_set1_pd(b[j]), _mm256_loadu_pd(x[j] + lo + r)));
            _mm256_storeu_pd(eta + r, e);
        }
        // The last few one at a time.
        baseline_kernels::linear_predictor(m - r, n_var, x, lo + r, offsets, b, eta + r);
    }

    // Four observations by four covariates at a time, transposed in
    // registers; covariates past n_var read as zero and fill the padding.
    QUILLON_AVX2 static void gather_rows(int m, int n_var, std::size_t stride,
                                         const double *const *x, int lo, const double *risk,
                                         double *rows, double *row_risk) {
        const std::size_t p = static_cast<std::size_t>(n_var);
        int r = 0;
        for (; r + 4 <= m; r += 4) {
            const __m256d rk[4] = {_mm256_set1_pd(risk[r]), _mm256_set1_pd(risk[r + 1]),
                                   _mm256_set1_pd(risk[r + 2]), _mm256_set1_pd(risk[r + 3])};
            for (std::size_t j = 0; j < stride; j += 4) {
                __m256d c[4];
                for (int a = 0; a < 4; a++)
                    c[a] = j + a < p ? _mm256_loadu_pd(x[j + a] + lo + r) : _mm256_setzero_pd();
                const __m256d t0 = _mm256_unpacklo_pd(c[0], c[1]);
                const __m256d t1 = _mm256_unpackhi_pd(c[0], c[1]);
                const __m256d t2 = _mm256_unpacklo_pd(c[2], c[3]);
                const __m256d t3 = _mm256_unpackhi_pd(c[2], c[3]);
                const __m256d row[4] = {
                    _mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
                    _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
                for (int a = 0; a < 4; a++) {
                    _mm256_storeu_pd(rows + (r + a) * stride + j, row[a]);
                    _mm256_storeu_pd(row_risk + (r + a) * stride + j, _mm256_mul_pd(row[a], rk[a]));
                }
            }
        }
        baseline_kernels::gather_padded_rows(r, m, n_var, stride, x, lo, risk, rows, row_risk);
    }

    // Each vector of the sums stays in a register through the batch; events
    // are picked by mask, a censored observation adding +0.0.
    QUILLON_AVX2 static void add_vector_sums(int m, int, std::size_t stride, const double *rows,
                                             const double *row_risk, const int *,
                                             const double *event_mask, const double *weights,
                                             bool efron, double *risk_sum, double *score,
                                             double *event_sum) {
        for (std::size_t i = 0; i < stride; i += 4) {
            __m256d rs = _mm256_loadu_pd(risk_sum + i);
            __m256d sc = _mm256_loadu_pd(score + i);
            __m256d es = _mm256_loadu_pd(event_sum + i);
            for (int r = m - 1; r >= 0; r--) {
                const __m256d xr = _mm256_loadu_pd(row_risk + r * stride + i);
                const __m256d keep = _mm256_broadcast_sd(event_mask + r);
                rs = _mm256_add_pd(rs, xr);
                const __m256d wx = _mm256_mul_pd(_mm256_broadcast_sd(weights + r),
                                                 _mm256_loadu_pd(rows + r * stride + i));
                sc = _mm256_add_pd(sc, _mm256_and_pd(wx, keep));
                if (efron) es = _mm256_add_pd(es, _mm256_and_pd(xr, keep));
            }
            _mm256_storeu_pd(risk_sum + i, rs);
            _mm256_storeu_pd(score + i, sc);
            _mm256_storeu_pd(event_sum + i, es);
        }
    }

    // Rows i0 .. n_var - 1 of one strip in tiles of Widest rows, then the
    // remaining rows in one tile of each smaller power of two.
    template <int Widest, bool Efron>
    QUILLON_AVX2 static void cross_strip(int m, int n_var, std::size_t stride, int i0, int j0,
                                         const double *rows, const double *row_risk,
                                         const double *event_mask, bool risk_fresh,
                                         bool event_fresh, double *risk_cross,
                                         double *event_cross) {
        for (; i0 + Widest <= n_var; i0 += Widest)
            cross_tile<Widest, Efron>(m, stride, i0, j0, rows, row_risk, event_mask, risk_fresh,
                                      event_fresh, risk_cross, event_cross);
        if constexpr (Widest > 1)
            cross_strip<Widest / 2, Efron>(m, n_var, stride, i0, j0, rows, row_risk, event_mask,
                                           risk_fresh, event_fresh, risk_cross, event_cross);
    }

    // The triangle in strips of four columns; each strip's rows in tiles
    // (Efron's tiles carry a second set of sums, so they are narrower).
    QUILLON_AVX2 static void add_cross(int m, int n_var, std::size_t stride, const double *rows,
                                       const double *row_risk, const int *,
                                       const double *event_mask, bool efron, bool risk_fresh,
                                       bool event_fresh, double *risk_cross, double *event_cross) {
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

    QUILLON_AVX2 static void breslow_info(int n_var, std::size_t stride, double D, double W,
                                          const double *risk_sum, const double *risk_cross,
                                          double *score, double *info) {
        const __m256d Dv = _mm256_set1_pd(D);
        const __m256d Wv = _mm256_set1_pd(W);
        for (int i = 0; i < n_var; i++) {
            const double mean = risk_sum[i] / D;
            score[i] -= W * mean;
            const __m256d mv = _mm256_set1_pd(mean);
            const double *rrow = risk_cross + static_cast<std::size_t>(i) * stride;
            double *irow = info + static_cast<std::size_t>(i) * stride;
            for (int j = 0; j < row_lanes(i); j += 4) {
                const __m256d centred = _mm256_sub_pd(
                    _mm256_loadu_pd(rrow + j), _mm256_mul_pd(mv, _mm256_loadu_pd(risk_sum + j)));
                const __m256d term = _mm256_div_pd(_mm256_mul_pd(Wv, centred), Dv);
                _mm256_storeu_pd(irow + j, _mm256_add_pd(_mm256_loadu_pd(irow + j), term));
            }
        }
    }

    QUILLON_AVX2 static void efron_vectors(int kc, int, std::size_t stride, const double *f,
                                           const double *d, double w_avg, const double *risk_sum,
                                           const double *event_sum, double *c_rows, double *a_rows,
                                           double *score) {
        const __m256d wv = _mm256_set1_pd(w_avg);
        for (int k = 0; k < kc; k++) {
            const __m256d fk = _mm256_set1_pd(f[k]);
            const __m256d dk = _mm256_set1_pd(d[k]);
            for (std::size_t i = 0; i < stride; i += 4) {
                const __m256d c = _mm256_sub_pd(_mm256_loadu_pd(risk_sum + i),
                                                _mm256_mul_pd(fk, _mm256_loadu_pd(event_sum + i)));
                const __m256d a = _mm256_div_pd(c, dk);
                _mm256_storeu_pd(c_rows + k * stride + i, c);
                _mm256_storeu_pd(a_rows + k * stride + i, a);
                _mm256_storeu_pd(score + i,
                                 _mm256_sub_pd(_mm256_loadu_pd(score + i), _mm256_mul_pd(wv, a)));
            }
        }
    }

    QUILLON_AVX2 static void efron_info(int kc, int n_var, std::size_t stride, const double *f,
                                        const double *wd, const double *a_rows,
                                        const double *c_rows, const double *risk_cross,
                                        const double *event_cross, double *info) {
        for (int j0 = 0; j0 < n_var; j0 += 4) {
            int i0 = j0;
            for (; i0 + 4 <= n_var; i0 += 4)
                efron_tile<4>(kc, stride, i0, j0, f, wd, a_rows, c_rows, risk_cross, event_cross,
                              info);
            switch (n_var - i0) {
                case 3:
                    efron_tile<3>(kc, stride, i0, j0, f, wd, a_rows, c_rows, risk_cross,
                                  event_cross, info);
                    break;
                case 2:
                    efron_tile<2>(kc, stride, i0, j0, f, wd, a_rows, c_rows, risk_cross,
                                  event_cross, info);
                    break;
                case 1:
                    efron_tile<1>(kc, stride, i0, j0, f, wd, a_rows, c_rows, risk_cross,
                                  event_cross, info);
                    break;
            }
        }
    }
};

}  // namespace quillon

#undef QUILLON_AVX2

#endif  // x86-64
#endif
