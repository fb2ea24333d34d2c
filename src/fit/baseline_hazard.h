// The baseline hazard of a fitted model: one backward pass over the sorted
// data (the fit's layout, fit_data in engine.h) at the fitted coefficients.
// R-free: plain counts, doubles and pointers.
#ifndef QUILLON_BASELINE_HAZARD_H
#define QUILLON_BASELINE_HAZARD_H

#include "engine.h"
#include "entry_times.h"

namespace quillon {

// The table of the baseline hazard at eta = 0 (eta on the scale of the data
// the pass read): one entry per event time, that is per tied group whose
// events carry a positive total weight, ordered by stratum and then by time.
// Every array is written by baseline_hazard(); k indexes the entries,
// K = n_times, p = n_var.
struct baseline_table {
    int n_times;         // K, from baseline_event_times()
    int n_var;           // p
    int *stratum;        // K: the stratum, 0-based, counted in data order
    double *time;        // K
    double *hazard;      // K: the increment of the group
    double *cumhaz;      // K: the sum of the increments of the stratum so far
    double *variance;    // K: the sum of the increments' variance terms so far
    double *mean;        // K x p, mean[k + K * j]: the increment-weighted mean of
                         // the risk-set means of covariate j up to the entry
                         // (see baseline_hazard)
    double *tied_share;  // K: the part of the increment that an event of the
                         // group itself is exposed to (Efron: less than the
                         // increment in a group of several events)
};

// The number of entries the table of these data will have. O(n_obs).
int baseline_event_times(const fit_data &data);

// Doubles of scratch that baseline_hazard() needs: 4 * n_var.
inline int baseline_scratch_size(int n_var) {
    return n_var > 0 ? 4 * n_var : 0;
}

// Fills the table at coefficients b. For a tied group of d events with total
// event weight W, mean event weight w = W / d, risk total R = sum of
// weight * exp(eta) over the risk set, E its part over the group's events,
// S and F (p-vectors) the same sums times x, and f_r = r / d:
//
//   Breslow:  hazard = W / R          variance term = W / R^2
//             gradient = (W / R) * S / R        tied_share = hazard
//   Efron:    with D_r = R - f_r E, h_r = w / D_r, for r = 0 .. d - 1:
//             hazard = sum h_r        variance term = sum h_r / D_r
//             gradient = sum h_r (S - f_r F) / D_r
//             tied_share = sum h_r (1 - f_r)
//
// The gradient is minus the derivative of the increment with respect to b;
// mean holds the running sum of the gradients divided by cumhaz (0 while
// cumhaz is 0), so that the derivative of cumhaz is -cumhaz * mean.
// means (n_var) receives the plain column means of the covariates over all
// rows (0 without rows): the values at which a centred baseline is
// evaluated. scratch holds baseline_scratch_size(n_var) doubles; its
// contents on entry do not matter. data.strata[n_obs - 1] is taken to end a
// stratum whatever it holds. With start times in entry, the risk set at a
// group's time t holds the rows with start < t <= stop (and the means are
// still those of all rows). Allocates nothing; one pass, O(n_obs * n_var).
void baseline_hazard(const fit_data &data, const double *b, const baseline_table &out,
                     double *means, double *scratch, const entry_times &entry = entry_times{});

}  // namespace quillon

#endif
