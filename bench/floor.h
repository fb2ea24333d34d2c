// The benchmark's floor: the sweep's arithmetic (linear predictor, one exp
// per observation, the triangle of cross products, the tied-group updates)
// written as the plain loop over data already laid out one row per
// observation, with packed triangles. floor.cpp is compiled for the machine
// it runs on (-O3 -march=native, -ffp-contract=off): what the compiler can
// make of this arithmetic when nothing has to be gathered.
#ifndef QUILLON_BENCH_FLOOR_H
#define QUILLON_BENCH_FLOOR_H

#include <vector>

namespace bench {

struct floor_space {
    std::vector<double> risk_sum, event_sum, risk_cross, event_cross, c;
    explicit floor_space(int n_var);
};

// x_rows[q * n_var + j] is covariate j of observation q. Adds into *loglik,
// u (n_var) and info (packed lower triangle, row i at i (i + 1) / 2), which
// start at zero.
void floor_sweep(int n_obs, int n_var, const double *times, const int *status, const double *x_rows,
                 const double *offsets, const double *weights, const int *strata, int ties,
                 const double *b, double *u, double *info, double *loglik, floor_space &s);

}  // namespace bench

#endif
