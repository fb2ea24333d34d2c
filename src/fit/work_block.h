// The fit's scratch: the one block of work_block_size(n_var) doubles that
// the entry point hands the engine, carved into the pieces its stages share.
#ifndef QUILLON_WORK_BLOCK_H
#define QUILLON_WORK_BLOCK_H

#include <cstddef>

#include "engine.h"

namespace quillon {

struct work_block {
    double *risk_xsum;      // n_var: the starting statistics' I^-1 u
    double *new_coef;       // n_var: the candidate the next sweep evaluates
    double *step_limit;     // n_var: the bound on each coefficient
    double *sweep_scratch;  // the sweep's space (sweep_scratch.h), on a 64-byte boundary
};

// The one place that knows the block's layout. Lays the pieces out in block
// and returns the doubles they take; with block null it only counts, and
// returns the same number (work_block_size).
std::size_t lay_out_work_block(int n_var, double *block, work_block *pieces);

// The pieces of a block of work_block_size(n_var) doubles.
work_block carve_work_block(double *block, int n_var);

}  // namespace quillon

#endif
