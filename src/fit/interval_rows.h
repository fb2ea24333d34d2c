// Counting-process rows as the interval sweep reads them: in the fit's order
// (by stratum, then stop time) and once more ordered by entry within each
// stratum, with their own copy of the data in that second order.
#ifndef QUILLON_INTERVAL_ROWS_H
#define QUILLON_INTERVAL_ROWS_H

#include <cstddef>

#include "engine.h"

namespace quillon {

// The rows of fit_data seen as intervals (entry, stop]. A stratum takes the
// same positions in both orders: positions lo..hi of the entry order hold
// the rows lo..hi of the fit's order, sorted by entry, ties in the fit's
// order (a stable sort).
struct interval_rows {
    const double *entry;  // n_obs entry times, in the fit's order
    // The same rows in the entry order within each stratum (a column whose
    // values are all the same is the fit's own, which reads alike in any
    // order):
    const double *by_entry_entry;  // n_obs, non-decreasing within a stratum
    const double *by_entry_row;    // n_obs: the row in the fit's order, as a double
    const double *by_entry_offsets;
    const double *by_entry_weights;
    const double *const *by_entry_covariates;  // n_var columns of n_obs
};

// The one place that knows the layout of interval_space's block: the copy's
// entry, offset and weight columns, its n_var covariate columns, and the
// order by entry (row numbers held as doubles, which are exact below 2^53).
// Lays them out from block and returns the doubles they take; with block
// null it only counts.
struct interval_layout {
    double *entry, *offsets, *weights, *covariates;  // covariate j at j * n_obs
    double *order;
};
std::size_t lay_out_interval_block(int n_obs, int n_var, double *block, interval_layout *pieces);

// Sorts the rows of each stratum of data by entry (stable: equal entries
// keep the fit's order; key_sort.h) into order[0..n_obs), row numbers as
// doubles. The sort's scratch is the 3 * n_obs doubles at scratch. Returns
// false when data.stop asked to stop.
bool order_by_entry(const fit_data &data, const double *entry, double *scratch, double *order);

// Orders the rows and fills the copy in space (see interval_layout), and
// points *rows at it. Returns false when data.stop asked to stop.
bool prepare_intervals(const fit_data &data, const double *entry, const interval_space &space,
                       interval_rows *rows);

}  // namespace quillon

#endif
