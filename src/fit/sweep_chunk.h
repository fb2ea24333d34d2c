// What the passes of the risk-set sweep read of one chunk (see
// sweep_scratch.h for its layout and sweep_plan.h for its plan).
#ifndef QUILLON_SWEEP_CHUNK_H
#define QUILLON_SWEEP_CHUNK_H

#include <cstddef>

#include "sweep_scratch.h"

namespace quillon {

struct sweep_chunk {
    const sweep_op *ops;
    int n_ops;
    const int *events;      // positions of the events, in the order they join
    const double *x;        // strips of covariates
    const double *x_risk;   // strips of covariates x risk
    const double *eta;      // per position
    const double *risk;     // per position
    const double *weights;  // the data's: position r is row base + r
    int base;
    std::size_t chunk;            // positions per strip
    std::size_t stride;           // padded row length of the vectors and strips
    std::size_t triangle_stride;  // row length of the triangles (sweep_scratch.h)
    double *record;               // record_scalars per record
    // Two vectors per record (Breslow's means and risk-set sums, Efron's a
    // and c; see the strip pass), in strips as the covariates are: the first
    // vector's strip s, record t at (s * chunk + t) * 4, the second's at
    // ((stride / 4 + s) * chunk + t) * 4.
    double *record_vectors;
};

// What the rows' pass reads and writes: the linear predictor, the risk and
// the strips of rows q0 .. q1 - 1.
struct sweep_rows {
    int n_var;
    const double *const *x;  // the covariates, one row per covariate
    const double *offsets;
    const double *weights;
    const double *b;
    int base;
    std::size_t chunk;
    std::size_t stride;
    double *eta, *risk, *x_strips, *x_risk_strips;
    // Rows that leave the risk set (counting-process data) join with their
    // risk negated: x x (-risk) is -(x x risk) to the bit, so they take off
    // exactly what they added.
    bool leaving = false;
};

}  // namespace quillon

#endif
