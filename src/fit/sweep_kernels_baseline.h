// The blocked sweep's kernels in plain C++, for any CPU. Included by
// risk_set_sweep.cpp only.
//
// Every kernel keeps each accumulator's own sequence of operations exactly
// as the one-observation-at-a-time sweep has it: observations are added in
// descending index, Efron's k in ascending order, each product and sum
// grouped as written. Only the order in which independent accumulators are
// visited differs.
#ifndef QUILLON_SWEEP_KERNELS_BASELINE_H
#define QUILLON_SWEEP_KERNELS_BASELINE_H

#include <cstddef>

#include "sweep_scratch.h"

namespace quillon {

struct baseline_kernels {
    // eta[r] = offsets[lo + r] + b[0] x[0][lo + r] + ... in increasing j.
    static void linear_predictor(int m, int n_var, const double *const *x, int lo,
                                 const double *offsets, const double *b, double *eta) {
        for (int r = 0; r < m; r++) eta[r] = offsets[lo + r];
        for (int j = 0; j < n_var; j++) {
            const double bj = b[j];
            const double *xj = x[j] + lo;
            for (int r = 0; r < m; r++) eta[r] += bj * xj[r];
        }
    }

    // Row r of the batch: rows[r][j] = x[j][lo + r] and
    // row_risk[r][j] = x[j][lo + r] * risk[r].
    static void gather_rows(int m, int n_var, std::size_t stride, const double *const *x, int lo,
                            const double *risk, double *rows, double *row_risk) {
        for (int j = 0; j < n_var; j++) {
            const double *xj = x[j] + lo;
            for (int r = 0; r < m; r++) {
                rows[r * stride + j] = xj[r];
                row_risk[r * stride + j] = xj[r] * risk[r];
            }
        }
    }

    // Rows r0 .. m - 1 of a batch one at a time, laid out as gather_rows
    // lays them, with the padding past n_var set to zero: the last rows of
    // the vector kernels' gathers.
    static void gather_padded_rows(int r0, int m, int n_var, std::size_t stride,
                                   const double *const *x, int lo, const double *risk, double *rows,
                                   double *row_risk) {
        const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
        for (int r = r0; r < m; r++) {
            const std::size_t at = static_cast<std::size_t>(r) * stride;
            for (std::size_t j = 0; j < stride; j++) {
                const double v = j < p ? x[j][lo + r] : 0.0;
                rows[at + j] = v;
                row_risk[at + j] = v * risk[r];
            }
        }
    }

    // The vector sums, observation r = m - 1 first: the risk set's sum of
    // covariate x risk, the events' weight x covariate into the score, and
    // for Efron the events' covariate x risk.
    static void add_vector_sums(int m, int n_var, std::size_t stride, const double *rows,
                                const double *row_risk, const int *status, const double *,
                                const double *weights, bool efron, double *risk_sum, double *score,
                                double *event_sum) {
        for (int r = m - 1; r >= 0; r--) {
            const double *xr = row_risk + r * stride;
            const double *xs = rows + r * stride;
            for (int i = 0; i < n_var; i++) risk_sum[i] += xr[i];
            if (status[r] == 1) {
                for (int i = 0; i < n_var; i++) score[i] += weights[r] * xs[i];
                if (efron)
                    for (int i = 0; i < n_var; i++) event_sum[i] += xr[i];
            }
        }
    }

    // The cross products (covariate i x risk) x covariate j, j <= i, of the
    // batch's observations, r = m - 1 first; for Efron the events' also go
    // into event_cross. A fresh sum restarts from zero, as at a stratum
    // start or after a tied-group update.
    static void add_cross(int m, int n_var, std::size_t stride, const double *rows,
                          const double *row_risk, const int *status, const double *, bool efron,
                          bool risk_fresh, bool event_fresh, double *risk_cross,
                          double *event_cross) {
        for (int i = 0; i < n_var; i++) {
            double *rrow = risk_cross + i * stride;
            double *erow = event_cross + i * stride;
            if (risk_fresh)
                for (int j = 0; j <= i; j++) rrow[j] = 0.0;
            if (efron && event_fresh)
                for (int j = 0; j <= i; j++) erow[j] = 0.0;
            for (int r = m - 1; r >= 0; r--) {
                const double xr = row_risk[r * stride + i];
                const double *xs = rows + r * stride;
                for (int j = 0; j <= i; j++) rrow[j] += xr * xs[j];
                if (efron && status[r] == 1)
                    for (int j = 0; j <= i; j++) erow[j] += xr * xs[j];
            }
        }
    }

    // Breslow's score and information terms of one tied group, with risk
    // total D and event weight W.
    static void breslow_info(int n_var, std::size_t stride, double D, double W,
                             const double *risk_sum, const double *risk_cross, double *score,
                             double *info) {
        for (int i = 0; i < n_var; i++) {
            const double mean = risk_sum[i] / D;
            score[i] -= W * mean;
            const double *rrow = risk_cross + i * stride;
            double *irow = info + i * stride;
            for (int j = 0; j <= i; j++) irow[j] += W * (rrow[j] - mean * risk_sum[j]) / D;
        }
    }

    // Efron's vector terms for kc consecutive k: c_k = risk_sum - f_k
    // event_sum, a_k = c_k / d_k, and the score.
    static void efron_vectors(int kc, int n_var, std::size_t stride, const double *f,
                              const double *d, double w_avg, const double *risk_sum,
                              const double *event_sum, double *c_rows, double *a_rows,
                              double *score) {
        for (int k = 0; k < kc; k++) {
            double *c = c_rows + k * stride;
            double *a = a_rows + k * stride;
            for (int i = 0; i < n_var; i++) {
                c[i] = risk_sum[i] - f[k] * event_sum[i];
                a[i] = c[i] / d[k];
                score[i] -= w_avg * a[i];
            }
        }
    }

    // Efron's information terms for the same kc values of k, in order.
    static void efron_info(int kc, int n_var, std::size_t stride, const double *f, const double *wd,
                           const double *a_rows, const double *c_rows, const double *risk_cross,
                           const double *event_cross, double *info) {
        for (int i = 0; i < n_var; i++) {
            const double *rrow = risk_cross + i * stride;
            const double *erow = event_cross + i * stride;
            double *irow = info + i * stride;
            for (int k = 0; k < kc; k++) {
                const double a = a_rows[k * stride + i];
                const double *c = c_rows + k * stride;
                for (int j = 0; j <= i; j++)
                    irow[j] += wd[k] * ((rrow[j] - f[k] * erow[j]) - a * c[j]);
            }
        }
    }
};

}  // namespace quillon

#endif
