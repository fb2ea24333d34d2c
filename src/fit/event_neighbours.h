// A cheap first test of the rule for a coefficient that goes to infinity
// along its own column (monotone likelihood, see R/ph_fit_infinite.R): the
// rule needs every event's value to be the largest (or the smallest) among
// the rows at risk at its time, and the row after an event in fit order, in
// the same stratum and of positive weight, is one of those. R-free.
#ifndef QUILLON_EVENT_NEIGHBOURS_H
#define QUILLON_EVENT_NEIGHBOURS_H

#include <cstddef>

namespace quillon {

// The rows as the fit read them, in fit order.
struct neighbour_rows {
    std::size_t n_obs;
    const double *time;
    const int *status;
    const double *weights;
    const int *stratum_end;
    const double *entry;  // start times of counting-process data, or null
};

// For each of the n_columns columns columns[c] (n_obs values each):
// larger[c] is whether some event of positive weight that does not end its
// stratum (stratum_end[q] == 0) is followed by a row of positive weight (at
// risk at the event's time: entered before it, with start times) with a
// larger value, smaller[c] whether by one with a smaller value. Each
// column is read only until both are found.
void event_neighbours(const neighbour_rows &rows, int n_columns, const double *const *columns,
                      int *larger, int *smaller);

}  // namespace quillon

#endif
