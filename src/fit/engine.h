// The proportional-hazards fitting engine. It works on plain counts, doubles
// and pointers only, so it runs (and is tested) without R. The entry point
// cf6 prepares these structures over R's vectors and its work block.
#ifndef QUILLON_ENGINE_H
#define QUILLON_ENGINE_H

#include <cstddef>

#include "stop_poll.h"

namespace quillon {

// The observations, read and never written. They are sorted by stratum and,
// within a stratum, by non-decreasing time; strata[q] == 1 marks the highest
// index of a stratum, and the last observation always ends one.
struct fit_data {
    int n_obs;
    int n_var;
    const double *times;        // n_obs follow-up times
    const int *status;          // n_obs: 1 = event, anything else censored
    double *const *covariates;  // n_var rows: covariates[j][q]
    const double *offsets;      // n_obs
    const double *weights;      // n_obs
    const int *strata;          // n_obs stratum-end markers
    int ties;                   // 0 = Breslow, 1 = Efron
    // Asked every so often, inside the sweeps too, whether to stop; null
    // when nobody can ask. A stopped fit leaves its results unfinished.
    stop_poll *stop = nullptr;
};

// How a fit ended.
enum class fit_end {
    converged,        // the convergence test held
    iteration_limit,  // max_iter iterations ran, or max_iter < 0
    no_iteration,     // max_iter == 0: the start, inverted
    interrupted       // data.stop asked to stop; the results are unfinished
};

// The per-call scratch, carved from one block of work_block_size(n_var)
// doubles. Its contents on entry to the engine do not matter.
struct work_block {
    double *risk_xsum;   // n_var: the starting statistics' I^-1 u
    double *new_coef;    // n_var: the candidate the next sweep evaluates
    double *step_limit;  // n_var: the bound on each coefficient
    double *scale;       // n_var: per-covariate scale factors, all 1.0
    // After the four vectors: the sweep's running sums and batch buffers
    // (see sweep_scratch.h), sweep_scratch_size(n_var) doubles aligned to
    // 32 bytes.
    double *sweep_scratch;
};

// Where the results go: the storage of the result vectors.
struct fit_result {
    double *coef;    // n_var used: starting coefficients in, fitted out
    double *u;       // n_var: the score
    double **imat;   // n_var x n_var view: the inverse information
    double *loglik;  // 2: at the start and at the end
    double *sctest;  // 1: the score test at the start
    int *iter;       // 1: iterations run
    int *flag;       // 1: rank of the information, or 1000 at the limit
};

struct fit_control {
    int max_iter;
    double conv_tol;
    double pivot_tol;
};

// The blocked sweep gathers up to sweep_batch observations at a time into
// row-by-row buffers, and keeps its running sums in rows padded to a whole
// number of 4-double vectors.
constexpr int sweep_batch = 32;

inline std::size_t sweep_row_stride(int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    return (p + 3) / 4 * 4;
}

// Doubles of the sweep's space: three padded n_var-row triangles (risk and
// event cross products, information), three padded vectors, two batch
// buffers, six values per batch row, and 4 doubles of alignment slack.
// O(n_var^2 + n_var * sweep_batch).
inline std::size_t sweep_scratch_size(int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    const std::size_t s = sweep_row_stride(n_var);
    const std::size_t b = sweep_batch;
    return 3 * p * s + 3 * s + 2 * b * s + 6 * b + 4;
}

// Doubles in the work block for n_var covariates, in 64-bit arithmetic so a
// huge n_var cannot overflow: the four vectors, then the sweep's space.
inline std::size_t work_block_size(int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    return 4 * p + sweep_scratch_size(n_var);
}

// Points the pieces of the work block into block.
work_block carve_work_block(double *block, int n_var);

// One backward pass over the observations at coefficients b: adds the log
// partial likelihood into *loglik, the score into u and the information into
// the diagonal and upper triangle of imat. u and all of imat must be zero on
// entry (both uses clear them). The sweep's scratch in w may hold anything.
// Runs on the fastest instruction set that the machine offers (see
// sweep_isa.h); every one gives the same bits. When data.stop asks to stop,
// it returns at once, its sums unfinished.
void risk_set_sweep(const fit_data &data, const double *b, double *u, double **imat, double *loglik,
                    const work_block &w);

// The starting statistics, run once after the first sweep: loglik[0], the
// step bounds, the decomposition of the starting information (into *flag),
// the score test and the first candidate in w.new_coef.
void start_statistics(int n_var, double total_event_weight, double pivot_tol, const work_block &w,
                      const fit_result &out);

// The Newton-Raphson iteration with step halving and bounded steps, and the
// finish that leaves the results in out.
fit_end newton_raphson(const fit_data &data, const fit_control &control, const work_block &w,
                       const fit_result &out);

// The whole fit: initial state, first sweep, starting statistics and score
// test, Newton-Raphson iteration and finish.
fit_end fit_model(const fit_data &data, const fit_control &control, const work_block &w,
                  const fit_result &out);

}  // namespace quillon

#endif
