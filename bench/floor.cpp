// The floor sweep (see floor.h): the same operations in the same order as
// the fitter's sweep, so its results carry the same bits, but on row-major
// data and with no blocking: the compiler vectorises the inner loops.
#include "floor.h"

#include <cmath>
#include <cstddef>

namespace bench {

// Accumulates the log-likelihood, score and information of a Cox model in one backward pass over
// sorted rows. Risk sums grow row by row within a stratum, and each tied group with events then
// takes its Breslow or Efron term from them. The buffers live in floor_space, so a sweep allocates
// nothing and one space can serve many sweeps of the same n_var. The event sums must be zero when
// a sweep starts: they are zeroed here and again after each use, while the risk sums are cleared
// at each stratum.
floor_space::floor_space(int n_var)
    : risk_sum(n_var),
      event_sum(n_var, 0.0),
      risk_cross(static_cast<std::size_t>(n_var) * (n_var + 1) / 2),
      event_cross(static_cast<std::size_t>(n_var) * (n_var + 1) / 2, 0.0),
      c(n_var) {}

void floor_sweep(int n_obs, int n_var, const double *times, const int *status, const double *x_rows,
                 const double *offsets, const double *weights, const int *strata, int ties,
                 const double *b, double *__restrict u, double *__restrict info, double *loglik,
                 floor_space &s) {
    const int p = n_var;
    const bool efron = ties == 1;
    double *__restrict rx = s.risk_sum.data();
    double *__restrict ex = s.event_sum.data();
    double *__restrict rxx = s.risk_cross.data();
    double *__restrict exx = s.event_cross.data();
    double *__restrict c = s.c.data();
    const std::size_t tri = static_cast<std::size_t>(p) * (p + 1) / 2;

    double risk_total = 0.0;
    int q = n_obs - 1;
    while (q >= 0) {
        // Going backwards, the row marked 1 is the first one met of its stratum. The last row
        // opens a stratum even when it is not marked.
        if (q == n_obs - 1 || strata[q] == 1) {
            risk_total = 0.0;
            for (int i = 0; i < p; i++) rx[i] = 0.0;
            for (std::size_t k = 0; k < tri; k++) rxx[k] = 0.0;
        }
        int event_count = 0;
        double event_weight = 0.0, event_risk = 0.0;
        const double t = times[q];
        for (;;) {
            const double *__restrict xq = x_rows + static_cast<std::size_t>(q) * p;
            double eta = offsets[q];
            // The offset comes first, then increasing j: another order of additions could round
            // differently and change the bits.
            for (int j = 0; j < p; j++) eta += b[j] * xq[j];
            const double w = weights[q];
            const double risk = std::exp(eta) * w;
            risk_total += risk;
            const bool event = status[q] == 1;
            for (int i = 0; i < p; i++) {
                const double xr = xq[i] * risk;
                rx[i] += xr;
                // Packed row i starts at i (i + 1) / 2, so row 2 starts at index 3, after the 1 +
                // 2 entries of rows 0 and 1.
                double *__restrict row = rxx + static_cast<std::size_t>(i) * (i + 1) / 2;
                for (int j = 0; j <= i; j++) row[j] += xr * xq[j];
            }
            if (event) {
                event_count++;
                event_weight += w;
                event_risk += risk;
                *loglik += w * eta;
                for (int i = 0; i < p; i++) u[i] += w * xq[i];
                if (efron) {
                    for (int i = 0; i < p; i++) {
                        const double xr = xq[i] * risk;
                        ex[i] += xr;
                        double *__restrict row = exx + static_cast<std::size_t>(i) * (i + 1) / 2;
                        for (int j = 0; j <= i; j++) row[j] += xr * xq[j];
                    }
                }
            }
            // The test q > 0 must come first to keep q - 1 in range. A mark on q - 1 means that it
            // belongs to another stratum, so equal times across the border are not tied.
            if (q > 0 && strata[q - 1] != 1 && times[q - 1] == t) {
                q--;
            } else {
                break;
            }
        }
        if (event_count > 0) {
            if (efron) {
                const double n = event_count;
                const double w_avg = event_weight / n;
                // Efron's method takes the share k / n of the events' risk out of the k-th
                // denominator. With two events, risk_total 4 and event_risk 2, the denominators
                // are 4 and 3; Breslow uses 4 twice.
                for (int k = 0; k < event_count; k++) {
                    const double f = k / n;
                    const double d = risk_total - f * event_risk;
                    *loglik -= w_avg * std::log(d);
                    const double wd = w_avg / d;
                    for (int j = 0; j < p; j++) c[j] = rx[j] - f * ex[j];
                    for (int i = 0; i < p; i++) {
                        const double a = c[i] / d;
                        u[i] -= w_avg * a;
                        const std::size_t o = static_cast<std::size_t>(i) * (i + 1) / 2;
                        for (int j = 0; j <= i; j++)
                            info[o + j] += wd * ((rxx[o + j] - f * exx[o + j]) - a * c[j]);
                    }
                }
                // Groups without events never touch these sums, so clearing them here is enough.
                for (int i = 0; i < p; i++) ex[i] = 0.0;
                for (std::size_t k = 0; k < tri; k++) exx[k] = 0.0;
            } else {
                const double D = risk_total, W = event_weight;
                *loglik -= W * std::log(D);
                for (int i = 0; i < p; i++) {
                    const double m = rx[i] / D;
                    u[i] -= W * m;
                    const std::size_t o = static_cast<std::size_t>(i) * (i + 1) / 2;
                    for (int j = 0; j <= i; j++) info[o + j] += W * (rxx[o + j] - m * rx[j]) / D;
                }
            }
        }
        q--;
    }
}

}  // namespace bench
