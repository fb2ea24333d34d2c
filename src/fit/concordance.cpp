// Harrell's concordance index and its standard error (see concordance.h for
// the definitions), in two passes over each stratum with a Fenwick tree of
// weights over the ranks of the linear predictor.
//
// Backward pass: the rows are added to the tree from the longest time down,
// so when an event's group is reached the tree holds exactly its partners
// with a longer time (and the censored rows of its own group, added just
// before the group's events are looked up). The event reads the weight of
// the partners ranked below it (concordant), at its rank (tied) and above
// it (discordant). The pair totals come from this pass.
//
// Forward pass: the events are added from the shortest time up, so each row
// reads the weight of its shorter-time event partners (those of its own
// group too when it is censored) ranked above it (concordant for the pair)
// and at its rank. This gives every row the other half of its partner sums
// for the standard error.
//
// With start times (counting-process data) the partners of an event are the
// rows at risk at its time: the backward pass also takes a row out of the
// tree (adds -w at its rank) as it moves below the row's start, and the
// forward pass subtracts from what a row reads at its stop what it read
// once the events up to its start were in.
#include "concordance.h"

#include <cmath>
#include <cstddef>

#include "entry_times.h"
#include "rank_sums.h"

namespace quillon {
namespace {

struct pair_totals {
    double concordant = 0.0;
    double discordant = 0.0;
    double tied = 0.0;
};

// One stratum's rows [begin, end), their ranks 0..size-1. A group is a run
// of equal adjacent times; a NaN time is a group of its own.
struct stratum_rows {
    int begin;
    int end;
    int size;
};

// Writes s[q], a[q] for every row: an event's concordant (plus half its
// tied) and comparable longer-time partner weight, 0 for a censored row.
void backward_pass(const concordance_data &data, const int *rank, stratum_rows st,
                   const rank_sums &added, double *s, double *a, pair_totals *totals) {
    const double *w = data.weights;
    const int *status = data.status;
    const entry_times entry{data.start, data.by_start};
    leaving_rows leaving(entry, st.begin, st.end - 1);
    double added_total = 0.0;
    int hi = st.end - 1;
    while (hi >= st.begin) {
        const double t = data.times[hi];
        int lo = hi;
        while (lo > st.begin && data.times[lo - 1] == t) lo--;
        // Rows whose start is at least t are not at risk at t.
        if (data.start) {
            int row;
            while (leaving.take(t, 1, &row) == 1) {
                rank_sums_add(added, rank[row], -w[row]);
                added_total -= w[row];
            }
        }
        // A censored time tied with an event counts as the longer one: the
        // group's censored rows join before its events look up.
        for (int q = hi; q >= lo; q--) {
            if (status[q] == 1) continue;
            rank_sums_add(added, rank[q], w[q]);
            added_total += w[q];
            s[q] = 0.0;
            a[q] = 0.0;
        }
        for (int q = hi; q >= lo; q--) {
            if (status[q] != 1) continue;
            const double below = rank_sums_below(added, rank[q]);
            const double level = rank_sums_at(added, rank[q]);
            const double above = added_total - below - level;
            s[q] = below + 0.5 * level;
            a[q] = added_total;
            totals->concordant += w[q] * below;
            totals->tied += w[q] * level;
            totals->discordant += w[q] * above;
        }
        for (int q = hi; q >= lo; q--) {
            if (status[q] != 1) continue;
            rank_sums_add(added, rank[q], w[q]);
            added_total += w[q];
        }
        hi = lo - 1;
    }
}

// The tree here runs over reversed ranks (size - 1 - rank), so that the
// weight below a reversed rank is the weight ranked above the row. Adds
// each row's shorter-time partner weights onto s[q] and a[q].
void forward_pass(const concordance_data &data, const int *rank, stratum_rows st,
                  const rank_sums &added, double *s, double *a) {
    const double *w = data.weights;
    const int *status = data.status;
    const int top = st.size - 1;
    double added_total = 0.0;
    int entered = st.begin;  // the next row, in order of start, to read at its start
    int lo = st.begin;
    while (lo < st.end) {
        const double t = data.times[lo];
        int hi = lo;
        while (hi + 1 < st.end && data.times[hi + 1] == t) hi++;
        // A row whose start lies below t has seen every event up to its
        // start go in: those are no partners of it, and come off what it
        // reads at its stop.
        if (data.start) {
            for (; entered < st.end && data.start[data.by_start[entered]] < t; entered++) {
                const int q = data.by_start[entered];
                s[q] -= rank_sums_below(added, top - rank[q]) +
                        0.5 * rank_sums_at(added, top - rank[q]);
                a[q] -= added_total;
            }
        }
        // Events of the group read before the group's events are added (two
        // events at one time are no pair), censored rows after.
        for (int q = lo; q <= hi; q++) {
            if (status[q] != 1) continue;
            s[q] +=
                rank_sums_below(added, top - rank[q]) + 0.5 * rank_sums_at(added, top - rank[q]);
            a[q] += added_total;
        }
        for (int q = lo; q <= hi; q++) {
            if (status[q] != 1) continue;
            rank_sums_add(added, top - rank[q], w[q]);
            added_total += w[q];
        }
        for (int q = lo; q <= hi; q++) {
            if (status[q] == 1) continue;
            s[q] +=
                rank_sums_below(added, top - rank[q]) + 0.5 * rank_sums_at(added, top - rank[q]);
            a[q] += added_total;
        }
        lo = hi + 1;
    }
}

}  // namespace

std::size_t concordance_double_scratch(int n_obs) {
    const std::size_t n = n_obs > 0 ? static_cast<std::size_t>(n_obs) : 0;
    return 2 * n + rank_sums_storage(n_obs);
}

std::size_t concordance_int_scratch(int n_obs) {
    const std::size_t n = n_obs > 0 ? static_cast<std::size_t>(n_obs) : 0;
    return n + static_cast<std::size_t>(radix_passes) * radix_buckets;
}

int concordance_index(const concordance_data &data, double *value_scratch, int *int_scratch,
                      concordance_result *out) {
    const int n = data.n_obs > 0 ? data.n_obs : 0;
    const std::size_t un = static_cast<std::size_t>(n);
    int *rank = int_scratch;
    const int nan_rows = linear_predictor_ranks(data, value_scratch, int_scratch + un, rank);
    if (nan_rows > 0) {
        out->concordant = out->discordant = out->tied = out->comparable = NAN;
        out->estimate = out->se = NAN;
        return nan_rows;
    }
    // The ranks are made; the space of eta and the sort is free again.
    double *s = value_scratch;
    double *a = value_scratch + un;
    double *tree_storage = value_scratch + 2 * un;

    pair_totals totals;
    int begin = 0;
    for (int q = 0; q < n; q++) {
        if (data.strata[q] != 1 && q != n - 1) continue;
        stratum_rows st = {begin, q + 1, 0};
        for (int r = begin; r <= q; r++)
            if (rank[r] >= st.size) st.size = rank[r] + 1;
        backward_pass(data, rank, st, make_rank_sums(tree_storage, st.size), s, a, &totals);
        forward_pass(data, rank, st, make_rank_sums(tree_storage, st.size), s, a);
        begin = q + 1;
    }

    out->concordant = totals.concordant;
    out->discordant = totals.discordant;
    out->tied = totals.tied;
    out->comparable = totals.concordant + totals.discordant + totals.tied;
    if (!(out->comparable > 0.0)) {
        out->estimate = out->se = NAN;
        return 0;
    }
    const double c = (totals.concordant + 0.5 * totals.tied) / out->comparable;
    double sum = 0.0;
    if (data.cluster) {
        // The tree's storage (at least n_obs doubles) is free again: the
        // clusters' sums of the rows' terms go there.
        double *by_cluster = tree_storage;
        for (int g = 0; g < data.n_cluster; g++) by_cluster[g] = 0.0;
        for (int q = 0; q < n; q++)
            by_cluster[data.cluster[q] - 1] += data.weights[q] * (s[q] - c * a[q]);
        for (int g = 0; g < data.n_cluster; g++) sum += by_cluster[g] * by_cluster[g];
    } else {
        for (int q = 0; q < n; q++) {
            const double u = data.weights[q] * (s[q] - c * a[q]);
            sum += u * u;
        }
    }
    out->estimate = c;
    out->se = std::sqrt(sum) / out->comparable;
    return 0;
}

}  // namespace quillon
