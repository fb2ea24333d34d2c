// The neighbours of the events in fit order (see event_neighbours.h).
#include "event_neighbours.h"

namespace quillon {

// Compares each qualifying event only with the next row, so one column costs at most one pass;
// equal or NaN values set neither flag.
void event_neighbours(const neighbour_rows &rows, int n_columns, const double *const *columns,
                      int *larger, int *smaller) {
    const int *status = rows.status;
    const double *weights = rows.weights;
    for (int c = 0; c < n_columns; c++) {
        const double *v = columns[c];
        bool up = false, down = false;
        // Written as q + 1 because n_obs is unsigned: n_obs - 1 would wrap with no rows.
        for (std::size_t q = 0; q + 1 < rows.n_obs && !(up && down); q++) {
            if (status[q] != 1 || !(weights[q] > 0.0) || rows.stratum_end[q] != 0 ||
                !(weights[q + 1] > 0.0))
                continue;
            // An entry equal to the event time is not yet at risk.
            if (rows.entry && !(rows.entry[q + 1] < rows.time[q])) continue;
            up = up || v[q] < v[q + 1];
            down = down || v[q] > v[q + 1];
        }
        larger[c] = up;
        smaller[c] = down;
    }
}

}  // namespace quillon
