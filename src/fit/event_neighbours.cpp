// The neighbours of the events in fit order (see event_neighbours.h).
#include "event_neighbours.h"

namespace quillon {

void event_neighbours(std::size_t n_obs, int n_columns, const double *const *columns,
                      const int *status, const double *weights, const int *stratum_end, int *larger,
                      int *smaller) {
    for (int c = 0; c < n_columns; c++) {
        const double *v = columns[c];
        bool up = false, down = false;
        for (std::size_t q = 0; q + 1 < n_obs && !(up && down); q++) {
            if (status[q] != 1 || !(weights[q] > 0.0) || stratum_end[q] != 0 ||
                !(weights[q + 1] > 0.0))
                continue;
            up = up || v[q] < v[q + 1];
            down = down || v[q] > v[q + 1];
        }
        larger[c] = up;
        smaller[c] = down;
    }
}

}  // namespace quillon
