// The stages of a fit after the first sweep, which fit_model runs in turn.
#ifndef QUILLON_FIT_STAGES_H
#define QUILLON_FIT_STAGES_H

#include "engine.h"
#include "work_block.h"

namespace quillon {

// The backward pass that a fit runs at each coefficient vector b: it adds
// the log partial likelihood into *loglik, the score into u and the
// information into the diagonal and upper triangle of imat, as
// risk_set_sweep does (risk_set_sweep.h). The right-censored sweep needs
// nothing but the data; another variant (the sweep of (start, stop]
// intervals) finds what else it reads through context.
struct sweep_call {
    void (*run)(const void *context, const fit_data &data, const double *b, double *u,
                double **imat, double *loglik, const work_block &w);
    const void *context;
};

// The whole fit on a carved work block with the given sweep: the first
// sweep, the starting statistics, the iteration and its finish.
fit_status run_fit(const fit_data &data, const fit_control &control, const work_block &w,
                   const fit_result &out, const sweep_call &sweep);

// The starting statistics, run once after the first sweep: loglik[0], the
// step bounds, the decomposition of the starting information (its signed
// rank is returned), the score test and the first candidate in w.new_coef.
int start_statistics(int n_var, double total_event_weight, double pivot_tol, const work_block &w,
                     const fit_result &out);

// The Newton-Raphson iteration with step halving and bounded steps, and the
// finish that leaves the results in out. start_rank is what
// start_statistics returned; every iteration runs sweep.
fit_status newton_raphson(const fit_data &data, const fit_control &control, const work_block &w,
                          const fit_result &out, int start_rank, const sweep_call &sweep);

}  // namespace quillon

#endif
