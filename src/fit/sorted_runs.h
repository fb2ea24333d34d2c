// The runs of the sorted data that every backward pass walks: strata (from
// the last row of one down to the row after the previous stratum's end),
// tied groups within a stratum (exactly equal times; a NaN time equals
// nothing and forms a group of its own), and chunks of a group's rows.
#ifndef QUILLON_SORTED_RUNS_H
#define QUILLON_SORTED_RUNS_H

#include "engine.h"
#include "postfit.h"

namespace quillon {

// The first row of the stratum whose last row is hi.
inline int stratum_first(const fit_data &data, int hi) {
    int lo = hi;
    while (lo > 0 && data.strata[lo - 1] != 1) lo--;
    return lo;
}

// The first row of the tied group whose last row is q, in the stratum
// that starts at lo.
inline int group_first(const fit_data &data, int lo, int q) {
    const double t = data.times[q];
    int g_lo = q;
    while (g_lo > lo && data.times[g_lo - 1] == t) g_lo--;
    return g_lo;
}

// The first row of the chunk (at most pass_chunk rows) that ends at c_hi
// in a group that starts at g_lo.
inline int chunk_first(int c_hi, int g_lo) {
    return c_hi - pass_chunk + 1 > g_lo ? c_hi - pass_chunk + 1 : g_lo;
}

// The events of a tied group as its rows are added.
struct group_events {
    int count = 0;
    double weight = 0.0;
    double risk = 0.0;
};

// risk[r] = e[r] * weight of rows lo .. lo + m - 1, added (in descending
// row order) into *risk_total and, for events, into ev.
inline void add_chunk_risks(const fit_data &data, int lo, int m, const double *e, double *risk,
                            double *risk_total, group_events *ev) {
    const int *status = data.status + lo;
    const double *weights = data.weights + lo;
    for (int r = m - 1; r >= 0; r--) {
        risk[r] = e[r] * weights[r];
        *risk_total += risk[r];
        if (status[r] == 1) {
            ev->count++;
            ev->weight += weights[r];
            ev->risk += risk[r];
        }
    }
}

}  // namespace quillon

#endif
