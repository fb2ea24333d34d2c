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

#include "block_layout.h"

namespace quillon {

// The blocked sweep gathers up to sweep_batch observations at a time into
// row-by-row buffers, and keeps its running sums in rows padded to a whole
// number of 4-double vectors.
constexpr int sweep_batch = 32;

inline std::size_t sweep_row_stride(int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    return (p + 3) / 4 * 4;
}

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

// The one place that knows the layout of the sweep's space: three padded
// n_var-row triangles (risk and event cross products, information), three
// padded vectors, two batch buffers and six values per batch row, in 64-bit
// arithmetic. Lays them out from space and returns the doubles they take;
// with space null it only counts. O(n_var^2 + n_var * sweep_batch).
inline std::size_t lay_out_sweep_scratch(int n_var, double *space, sweep_scratch *pieces) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    const std::size_t s = sweep_row_stride(n_var);
    const std::size_t b = sweep_batch;
    block_layout layout(space);
    sweep_scratch sc;
    sc.stride = s;
    sc.risk_cross = layout.take(p * s);
    sc.event_cross = layout.take(p * s);
    sc.info = layout.take(p * s);
    sc.risk_sum = layout.take(s);
    sc.event_sum = layout.take(s);
    sc.score = layout.take(s);
    sc.rows = layout.take(b * s);
    sc.row_risk = layout.take(b * s);
    sc.eta = layout.take(b);
    sc.risk = layout.take(b);
    sc.event_mask = layout.take(b);
    sc.efron_f = layout.take(b);
    sc.efron_d = layout.take(b);
    sc.efron_wd = layout.take(b);
    if (pieces) *pieces = sc;
    return layout.used();
}

inline std::size_t sweep_scratch_size(int n_var) {
    return lay_out_sweep_scratch(n_var, nullptr, nullptr);
}

inline sweep_scratch carve_sweep_scratch(double *space, int n_var) {
    sweep_scratch sc;
    lay_out_sweep_scratch(n_var, space, &sc);
    return sc;
}

}  // namespace quillon

#endif
