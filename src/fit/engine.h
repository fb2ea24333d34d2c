// The proportional-hazards fitting engine's contract. The engine works on
// plain counts, doubles and pointers only, so it runs (and is tested)
// without R; the entry point cf6 prepares these structures over R's vectors
// and a block of transient memory, and turns the status into R's codes.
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
    const double *times;              // n_obs follow-up times
    const int *status;                // n_obs: 1 = event, anything else censored
    const double *const *covariates;  // n_var rows: covariates[j][q]
    const double *offsets;            // n_obs
    const double *weights;            // n_obs
    const int *strata;                // n_obs stratum-end markers
    int ties;                         // 0 = Breslow, 1 = Efron
    // Asked every so often, inside the sweeps too, whether to stop; null
    // when nobody can ask. A stopped fit leaves its results unfinished.
    // The poll is only ever asked on the calling thread.
    stop_poll *stop = nullptr;
    // Threads the sweeps may use, the calling thread included (1: none
    // beside it). The results are the same bits for every count.
    int threads = 1;
    // Run the sweeps on all of those threads, however small the data: for
    // tests of the team's paths on small fixtures. Otherwise the fit takes
    // only as many as the data's size repays (fit_team_size).
    bool every_thread = false;
};

struct fit_control {
    int max_iter;      // 0: no iteration; < 0: none either, and the first candidate
    double conv_tol;   // converged when |1 - loglik / new loglik| <= conv_tol
    double pivot_tol;  // the relative pivot tolerance of cholesky2
};

// Where the results go: the storage of the result vectors.
struct fit_result {
    double *coef;    // n_var used: starting coefficients in, fitted out
    double *u;       // n_var: the score at coef
    double **imat;   // n_var x n_var view: the inverse information at coef, symmetric
    double *loglik;  // 2: at the start and at the end
    double *sctest;  // 1: the score test at the start
};

// How a fit ended.
enum class fit_end {
    converged,        // the convergence test held
    iteration_limit,  // max_iter iterations ran, or max_iter < 0
    no_iteration,     // max_iter == 0: the start, inverted
    interrupted       // data.stop asked to stop; the results are unfinished
};

struct fit_status {
    fit_end end;
    int rank;        // cholesky2's signed rank for the information that imat inverts
    int iterations;  // 0 when max_iter == 0, 1 when max_iter < 0
};

// Doubles of scratch that a fit of n_obs observations of n_var covariates
// on threads threads needs, in 64-bit arithmetic so that a huge n_var
// cannot overflow. The one-argument form serves one thread and any n_obs.
std::size_t work_block_size(int n_var, int n_obs, int threads);
std::size_t work_block_size(int n_var);

// The members of the team that fit_model starts for data: data.threads at
// most (and at most the processors and the largest team), fewer when
// the data are too small to gain from them, 1 when a team would cost time;
// all of data.threads (up to the largest team) when data.every_thread is
// set.
int fit_team_size(const fit_data &data);

// The whole fit: the first sweep, the starting statistics and score test,
// the Newton-Raphson iteration and its finish. work holds work_block_size(
// n_var, n_obs, fit_team_size(data)) doubles (or work_block_size(n_var)
// when that team is 1; a block for a larger team will do), 8-byte aligned
// as any double array is, whose contents do not matter.
// The engine allocates nothing but the threads of its team (when threads >
// 1 and the data are large enough to gain from them), which it starts here
// and joins before it returns.
fit_status fit_model(const fit_data &data, const fit_control &control, double *work,
                     const fit_result &out);

// Counting-process data: row q of fit_data is at risk at the times t with
// entry[q] < t <= times[q], so that a row whose entry equals an event time
// is not at risk at that time. The rows are sorted as for fit_model (by
// stratum, then by times, the stop times); entry[q] < times[q] in every row.
// The interval fitter orders the rows of each stratum by entry a second time
// and keeps a copy of the data in that order, in space:
struct interval_space {
    double *block;           // interval_block_size(n_obs, n_var) doubles, contents free
    const double **columns;  // n_var pointers, set to the copy's covariate columns
};

// Doubles of the interval fitter's space: the data again (n_obs x (n_var
// + 3): entry, offsets, weights, covariates) and the order by entry
// (n_obs), in 64-bit arithmetic.
std::size_t interval_block_size(int n_obs, int n_var);

// fit_model for counting-process data: the same iteration, halving, bounds
// and finishes, with the sweep of (entry, times] intervals. work as for
// fit_model; the space is filled first (an O(n log n) stable order by entry
// within each stratum and the copy), then every sweep reads it. Nothing is
// allocated.
fit_status fit_intervals(const fit_data &data, const double *entry, const fit_control &control,
                         double *work, const interval_space &space, const fit_result &out);

}  // namespace quillon

#endif
