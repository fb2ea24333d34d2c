// Start times of counting-process data, for the passes after a fit.
//
// A row of counting-process data covers the interval (start, stop]: it is at
// risk at time t when start < t <= stop, and its event, if any, happens at
// its stop, which is its time in fit_data. The passes run backwards over the
// rows sorted by stop, as for right-censored data: they add a row when they
// reach its stop, and take it out of the risk set again when they move below
// its start, that is, just before the first tied group whose time is at most
// the start. They find those rows in a second order, by start within each
// stratum, which order_by_start() makes.
//
// A row whose start lies below every time of its stratum never leaves; the
// passes hand it on when they finish the stratum.
#ifndef QUILLON_ENTRY_TIMES_H
#define QUILLON_ENTRY_TIMES_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine.h"

namespace quillon {

struct entry_times {
    // n_obs start times, each below the row's stop time; null for
    // right-censored data (every row at risk from the start of its stratum).
    const double *start = nullptr;
    // n_obs: for the stratum of rows lo..hi, by_start[lo..hi] holds those
    // rows in order of increasing start, rows with equal starts in row order.
    const int *by_start = nullptr;
    // Null, or n_obs doubles of scratch in which the residual passes keep
    // each row's exp(eta) from when it joins the risk set until it leaves,
    // so that a leaving row's linear predictor is not read again (the
    // scattered reads of its covariates are what leaving costs).
    double *exp_eta = nullptr;
};

// Fills by_start (n_obs ints) for the strata that strata[] marks (as in
// fit_data; the last row always ends one): the stable sort of each
// stratum's rows by start (key_sort.h). keys holds 2 * n_obs + 1 and rows
// n_obs + 1 elements of scratch; the start times must not be NaN.
void order_by_start(int n_obs, const double *start, const int *strata, int *by_start,
                    std::uint64_t *keys, int *rows);

// The rows of one stratum that leave its risk set as a backward pass moves
// down, taken from by_start from the latest start down (rows with equal
// starts from the highest index down).
struct leaving_rows {
    entry_times entry;
    int lo;    // the stratum's first row
    int next;  // the next index of by_start to look at; lo - 1 when all left

    leaving_rows(const entry_times &e, int stratum_lo, int stratum_hi)
        : entry(e), lo(stratum_lo), next(stratum_hi) {}

    // Up to `room` rows whose start is at least t, into rows; their number.
    // A pass takes them (until none is left) just before it adds the tied
    // group at time t.
    int take(double t, int room, int *rows) {
        int m = 0;
        while (m < room && next >= lo) {
            const int row = entry.by_start[next];
            if (!(entry.start[row] >= t)) break;
            rows[m++] = row;
            next--;
        }
        return m;
    }

    // Up to `room` of the rows that are left when the pass has finished the
    // stratum.
    int take_rest(int room, int *rows) {
        int m = 0;
        while (m < room && next >= lo) rows[m++] = entry.by_start[next--];
        return m;
    }
};

// The linear predictors of the m rows rows[0..m-1] into eta, each summed as
// the fitter's sweep sums it (from the offset, in increasing j), so that a
// row's risk when it leaves has the bits it had when it joined.
inline void gathered_linear_predictor(const fit_data &data, const double *b, const int *rows, int m,
                                      double *eta) {
    for (int r = 0; r < m; r++) eta[r] = data.offsets[rows[r]];
    for (int j = 0; j < data.n_var; j++) {
        const double bj = b[j];
        const double *xj = data.covariates[j];
        for (int r = 0; r < m; r++) eta[r] += bj * xj[rows[r]];
    }
}

}  // namespace quillon

#endif
