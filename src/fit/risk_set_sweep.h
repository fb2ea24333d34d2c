// The risk-set sweep: one backward pass over the observations.
#ifndef QUILLON_RISK_SET_SWEEP_H
#define QUILLON_RISK_SET_SWEEP_H

#include "engine.h"
#include "work_block.h"

namespace quillon {

// One backward pass over the observations at coefficients b: adds the log
// partial likelihood into *loglik, the score into u and the information into
// the diagonal and upper triangle of imat. u and all of imat must be zero on
// entry (both uses clear them). The sweep's scratch in w may hold anything.
// Runs on the fastest instruction set that the machine offers (see
// sweep_isa.h); every one gives the same bits. When data.stop asks to stop,
// it returns at once, its sums unfinished.
void risk_set_sweep(const fit_data &data, const double *b, double *u, double **imat, double *loglik,
                    const work_block &w);

}  // namespace quillon

#endif
