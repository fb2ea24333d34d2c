// What ph_fit() reports of the fitter's result, on the caller's scale: the
// maps back from the standardized design, the Wald statistic, and the first
// tests of the rules for coefficients that go to infinity. R-free; nothing
// allocated.
#ifndef QUILLON_FIT_SUMMARY_H
#define QUILLON_FIT_SUMMARY_H

#include <cstddef>

#include "event_neighbours.h"
#include "variance_factor.h"

namespace quillon {

// The fitter's result on the k fitted columns of the standardized design.
struct fitted_design {
    int k;
    const double *coef;     // k: the coefficients on the standardized scale
    const double *imat;     // k x k, column-major: their covariance
    const double *u;        // k: the score
    const double *scale;    // k: the powers of two the columns were divided by
    const double *init;     // k: the start on the standardized scale
    const double *max_abs;  // k: the largest |value| of each standardized column
    // The rows as the fit read them, for the neighbours of the events.
    neighbour_rows rows;
    const double *const *columns;  // k: the standardized columns
};

struct fit_summary {
    double *coef;       // k: coef / scale
    double *var;        // k x k: imat / (scale_i scale_j)
    double *score;      // k: u * scale
    double *next_step;  // k: (imat u) / scale, the next Newton step
    int *vanished;      // k: 1 where the fitter rejected the pivot (a 0 on imat's diagonal)
    int *larger;        // k: some event is followed by a larger value (see event_neighbours.h)
    int *smaller;       // k: ... by a smaller one
    double wald = 0.0;  // out: the Wald statistic of coef = init over the columns neither
                        // vanished nor mapped to a non-finite value; NaN when their
                        // covariance is singular
    bool small_step = false;  // out: no linear predictor moves by more than 0.1 along the next
                              // Newton step of the columns not vanished (a bound from max_abs)
};

// Scratch that summarize_fit() needs for k columns: doubles, pointers and
// ints.
inline std::size_t fit_summary_doubles(int k) {
    const std::size_t p = k > 0 ? static_cast<std::size_t>(k) : 0;
    return variance_factor_doubles(k) + p * p + 2 * p;
}
inline std::size_t fit_summary_pointers(int k) {
    return variance_factor_pointers(k);
}
inline std::size_t fit_summary_ints(int k) {
    return k > 0 ? static_cast<std::size_t>(k) : 0;
}

void summarize_fit(const fitted_design &fit, fit_summary &out, double *scratch, double **rows,
                   int *index);

}  // namespace quillon

#endif
