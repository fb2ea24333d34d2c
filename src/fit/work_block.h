// The fit's scratch: the one block of doubles that the entry point hands the
// engine, carved into the pieces its stages share.
#ifndef QUILLON_WORK_BLOCK_H
#define QUILLON_WORK_BLOCK_H

#include <cstddef>

#include "engine.h"

namespace quillon {

class sweep_team;

struct work_block {
    double *risk_xsum;      // n_var: the starting statistics' I^-1 u
    double *new_coef;       // n_var: the candidate the next sweep evaluates
    double *step_limit;     // n_var: the bound on each coefficient
    double *sweep_scratch;  // the sweep's space (sweep_scratch.h), on a 64-byte boundary
    int sweep_chunk;        // the positions of the sweep's chunks
    int sweep_members;      // the members of a team that the sweep's space serves
    // The fit's threads, or null: the sweep then runs on the calling thread
    // alone. Set by whoever owns the team (fit_model).
    sweep_team *team = nullptr;
};

// The one place that knows the block's layout, for n_var covariates, sweep
// chunks of chunk positions and a team of members. Lays the pieces out in
// block and returns the doubles they take; with block null it only counts.
std::size_t lay_out_work_block(int n_var, int chunk, int members, double *block,
                               work_block *pieces);

// The pieces of a block of work_block_size(n_var, n_obs, threads) doubles,
// for a fit of n_obs observations on a team of that many threads (or of
// fewer: the pieces of a smaller team fit in the same block).
work_block carve_work_block(double *block, int n_var, int n_obs, int threads);

// The same for a block of work_block_size(n_var) doubles: one thread, any
// number of observations.
work_block carve_work_block(double *block, int n_var);

}  // namespace quillon

#endif
