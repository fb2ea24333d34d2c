// The transform g of event time for the test of proportional hazards, at
// each distinct event time of the data, pooled over the strata and counting
// each row by its weight (so that a weight of k gives what k copies give).
#include <algorithm>
#include <cmath>

#include "postfit.h"
#include "sorted_runs.h"

namespace quillon {
namespace {

// The number of times[] (sorted, m of them) that are at most t, searched
// forward from `from` (a count already known to be at most the answer) by
// doubling steps, so that a walk through sorted t costs about the log of
// each step.
int count_at_most(const double *times, int m, int from, double t) {
    if (from >= m || times[from] > t) return from;
    int lo = from;  // times[lo] <= t
    int step = 1;
    while (lo + step < m && times[lo + step] <= t) {
        lo += step;
        step *= 2;
    }
    const int hi = lo + step < m ? lo + step : m;
    return static_cast<int>(std::upper_bound(times + lo + 1, times + hi, t) - times);
}

}  // namespace

int distinct_event_times(const fit_data &data, double *times) {
    int m = 0;
    for (int q = 0; q < data.n_obs; q++)
        if (data.status[q] == 1) times[m++] = data.times[q];
    std::sort(times, times + m);
    return static_cast<int>(std::unique(times, times + m) - times);
}

void transform_event_times(const fit_data &data, time_transform transform, const double *times,
                           int m, double *g, double *deaths, double *at_risk, const double *start) {
    // deaths[j]: the events' weight at times[j]; at_risk[j]: the weight of
    // the rows with time >= times[j]. Each row's weight is first put at the
    // count of event times at or before its own time (0..m).
    for (int j = 0; j < m; j++) deaths[j] = 0.0;
    for (int j = 0; j <= m; j++) at_risk[j] = 0.0;
    int hi = data.n_obs - 1;
    while (hi >= 0) {
        const int lo = stratum_first(data, hi);
        int count = 0;
        for (int q = lo; q <= hi; q++) {
            count = count_at_most(times, m, count, data.times[q]);
            at_risk[count] += data.weights[q];
            if (data.status[q] == 1) deaths[count - 1] += data.weights[q];
        }
        hi = lo - 1;
    }
    // A row whose time has `count` event times at or before it is at risk
    // at the first `count` of them.
    for (int j = m - 1; j >= 0; j--) at_risk[j] += at_risk[j + 1];
    for (int j = 0; j < m; j++) at_risk[j] = at_risk[j + 1];
    if (start) {
        // ... except at those at or before its start: a row whose start has
        // `count` event times at or before it is not at risk at the first
        // `count` of them. Those weights are summed apart (in g, free until
        // the transform is written) and taken off at the end, so that each
        // at-risk weight has one subtraction.
        for (int j = 0; j < m; j++) g[j] = 0.0;
        double later = 0.0;
        for (int q = 0; q < data.n_obs; q++) {
            const int count =
                static_cast<int>(std::upper_bound(times, times + m, start[q]) - times);
            if (count > 0) g[count - 1] += data.weights[q];
        }
        for (int j = m - 1; j >= 0; j--) {
            later += g[j];
            at_risk[j] -= later;
        }
    }

    double survival = 1.0;  // the Kaplan-Meier estimate just before times[j]
    double before = 0.0;    // the events' weight before times[j]
    for (int j = 0; j < m; j++) {
        switch (transform) {
            case time_transform::identity:
                g[j] = times[j];
                break;
            case time_transform::log:
                g[j] = std::log(times[j]);
                break;
            // The average of the ranks that the tied events would take.
            case time_transform::rank:
                g[j] = before + (deaths[j] + 1.0) / 2.0;
                break;
            case time_transform::km:
                g[j] = 1.0 - survival;
                break;
        }
        survival *= 1.0 - deaths[j] / at_risk[j];
        before += deaths[j];
    }
}

bool centre_transform(int m, const double *g, const double *deaths, double *centred) {
    bool varies = false;
    for (int j = 1; j < m; j++) varies = varies || g[j] != g[0];
    if (!varies) {
        for (int j = 0; j < m; j++) centred[j] = 0.0;
        return false;
    }
    double sum = 0.0, weight = 0.0;
    for (int j = 0; j < m; j++) {
        sum += deaths[j] * g[j];
        weight += deaths[j];
    }
    const double mean = sum / weight;
    for (int j = 0; j < m; j++) centred[j] = g[j] - mean;
    return true;
}

}  // namespace quillon
