// Test oracles for the sweep of counting-process data, a row at risk at t
// when entry < t <= times (stop): the literal loop, one row at a time, that
// adds, takes off and rebuilds in the documented order (the engine must
// give its bits), and a direct recomputation of every risk set from the
// rows at risk, in O(n_obs) per tied group (the engine must agree with it
// to rounding).
#ifndef QUILLON_REFERENCE_INTERVAL_SWEEP_H
#define QUILLON_REFERENCE_INTERVAL_SWEEP_H

#include "sweep_data.h"

namespace quillon_test {

// Observations as sweep_data.h has them, with the start of each row's
// interval (entry[q] < times[q]).
struct interval_observations {
    observations d;
    std::vector<double> entry;
    int n_obs() const { return d.n_obs(); }
    int n_var() const { return d.n_var(); }
};

// What a random counting-process data set looks like beyond its stop times.
struct interval_shape {
    const char *name;
    data_shape base;
    double open_frac;      // chance of entry -Inf (at risk from the start)
    double at_event_frac;  // chance of entry exactly at an earlier event time of the stratum
    double span;           // otherwise entry = stop - span * U, U uniform on (0, 1]
};

interval_observations random_intervals(int n_obs, int n_var, const interval_shape &s,
                                       std::mt19937_64 &rng);

// The rows of the stratum lo..hi ordered by entry, ties in row order: the
// test's own stable sort.
std::vector<int> entry_order(const interval_observations &d, int lo, int hi);

// The literal loop at b (results from zero). rebuild false leaves out the
// rebuilding of the sums, to show what the rebuilding is for.
sweep_result literal_interval_sweep(interval_observations &d, int ties,
                                    const std::vector<double> &b, bool rebuild = true);

// Every risk set summed afresh from the rows at risk.
sweep_result direct_interval_sweep(interval_observations &d, int ties,
                                   const std::vector<double> &b);

// The engine's interval sweep at b on the given instruction set, from the
// state a fit starts it in (results zero, scratch garbage).
sweep_result run_interval_sweep(quillon::sweep_isa isa, interval_observations &d, int ties,
                                const std::vector<double> &b);

// |want - got| <= tol * (1 + |want|) for the log-likelihood, and within tol
// times (1 + the largest magnitude of the object) for u and imat.
void expect_close(const sweep_result &want, const sweep_result &got, double tol,
                  const std::string &where);

}  // namespace quillon_test

#endif
