// Predicted cumulative hazards and survival probabilities of a fitted model,
// with their delta-method standard errors and bands, from the baseline
// table (baseline_hazard.h). R-free.
#ifndef QUILLON_SURVIVAL_CURVES_H
#define QUILLON_SURVIVAL_CURVES_H

#include <cstddef>

#include "baseline_hazard.h"
#include "variance_factor.h"

namespace quillon {

// The baseline table with, for each stratum s, its entries
// start[s] .. start[s + 1] - 1.
struct baseline_view {
    const baseline_table &table;
    int n_strata;
    const int *start;  // n_strata + 1
};

// Fills start (n_strata + 1 ints) from the table's stratum column, which is
// sorted. Entries of strata outside 0 .. n_strata - 1 are never looked up.
void baseline_stratum_starts(const baseline_table &table, int n_strata, int *start);

// The rows to predict for, on the scale of the data the table was made
// from (the fit's prepared scale).
struct curve_rows {
    int n_rows;          // m
    int n_var;           // p, the table's
    const double *x;     // m x p, x[i + m * j]
    const double *eta;   // m: linear predictor, offset included
    const int *stratum;  // m: 0-based; outside 0 .. n_strata - 1 (NA) gives NA
    // null, or m flags: 1 marks an event row of the fitted data, which at its
    // own time is exposed to the tied share of its group's increment rather
    // than the whole (Efron); only with per-row times, and without se.
    const int *event;
};

// Either T times common to every row (per_row false; results m x T) or one
// time per row (per_row true, T = m; results m).
struct curve_times {
    int n_times;
    const double *times;
    bool per_row;
};

enum class curve_type { cumhaz, survival };

// Where the results go: each is null when not wanted, or holds m x T
// doubles (m with per-row times), element [i + m * t]. Rows with NA
// predictors, strata or times get NA_value everywhere.
struct curve_output {
    double *value;  // H(t | x) = exp(eta) H0(t), or exp(-H(t | x))
    double *se;     // delta-method standard error of value
    double *lower;  // band from log H(t | x) -/+ z se(log H): H exp(-/+ w) or
    double *upper;  // exp(-H exp(+/- w)), w = z se(H) / H; both = value at H = 0
};

// Scratch sizes for survival_curves().
std::size_t curve_scratch_doubles(const baseline_view &base, const curve_times &times);
std::size_t curve_scratch_ints(const baseline_view &base, const curve_rows &rows,
                               const curve_times &times);

// With H0, the variance sum v(t), the mean a(t) of the last entry at or
// before t in the row's stratum (all 0 before the first one):
//   H(t | x) = exp(eta) H0(t)
//   Var H(t | x) = exp(2 eta) [v(t) + H0(t)^2 (x - a(t))' V (x - a(t))]
// f is the factor (factor_variance) of V, the coefficients' covariance, and
// z the normal quantile of the bands. O(m T) for the
// values, O(m T p + min(T, K) p^2 + m p^2) with se or bands. Allocates
// nothing; the scratch's contents on entry do not matter.
void survival_curves(const baseline_view &base, const variance_factor &f, const curve_rows &rows,
                     const curve_times &times, curve_type type, double z, double NA_value,
                     const curve_output &out, double *scratch, int *int_scratch);

}  // namespace quillon

#endif
