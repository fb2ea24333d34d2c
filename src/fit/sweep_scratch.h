// The blocked risk-set sweep's own space in the work block.
//
// The sweep keeps its running sums in rows padded to whole 4-double vectors,
// so that every vector load and store stays inside its row: the triangle
// j <= i of a cross-product matrix is stored as row i at offset i * stride,
// and row i is used up to column row_lanes(i) - 1. The lanes past column i
// are padding: they collect harmless values and are never read back.
#ifndef QUILLON_SWEEP_SCRATCH_H
#define QUILLON_SWEEP_SCRATCH_H

#include <cstddef>

#include "engine.h"

namespace quillon {

struct sweep_scratch {
    std::size_t stride;   // padded row length: n_var rounded up to 4
    double *risk_cross;   // risk-set sums of covariate i x risk x covariate j
    double *event_cross;  // the same over the events of the current group (Efron)
    double *info;         // the information, row i holding imat[j][i] for j <= i
    double *risk_sum;     // stride: risk-set sums of covariate i x risk
    double *event_sum;    // stride: the same over the group's events (Efron)
    double *score;        // stride: the score
    double *rows;         // sweep_batch rows: the batch's covariates, one row per observation
    double *row_risk;     // sweep_batch rows: the same times the observation's risk
    double *eta;          // sweep_batch: linear predictors of the batch
    double *risk;         // sweep_batch: risks of the batch
    double *event_mask;   // sweep_batch: all bits set for an event, else 0 (vector masks)
    double *efron_f;      // sweep_batch: k / n for a run of Efron's k
    double *efron_d;      // sweep_batch: the matching risk totals d
    double *efron_wd;     // sweep_batch: the matching w_avg / d
};

// Lanes in use in row i of a padded triangle: i + 1 rounded up to 4.
inline int row_lanes(int i) {
    return (i + 4) / 4 * 4;
}

inline sweep_scratch carve_sweep_scratch(double *space, int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    const std::size_t s = sweep_row_stride(n_var);
    const std::size_t b = sweep_batch;
    sweep_scratch sc;
    sc.stride = s;
    sc.risk_cross = space;
    sc.event_cross = sc.risk_cross + p * s;
    sc.info = sc.event_cross + p * s;
    sc.risk_sum = sc.info + p * s;
    sc.event_sum = sc.risk_sum + s;
    sc.score = sc.event_sum + s;
    sc.rows = sc.score + s;
    sc.row_risk = sc.rows + b * s;
    sc.eta = sc.row_risk + b * s;
    sc.risk = sc.eta + b;
    sc.event_mask = sc.risk + b;
    sc.efron_f = sc.event_mask + b;
    sc.efron_d = sc.efron_f + b;
    sc.efron_wd = sc.efron_d + b;
    return sc;
}

}  // namespace quillon

#endif
