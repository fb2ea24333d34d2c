// The oracles of the interval sweep (see reference_interval_sweep.h).
#include "reference_interval_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "interval_exits.h"
#include "interval_rows.h"
#include "interval_sweep.h"
#include "reference_sweep.h"

namespace quillon_test {
namespace {

// The first row of the stratum whose last row is hi.
int first_of_stratum(const observations &d, int hi) {
    // Walks down until the row below carries a marker, which is the last row of the previous
    // stratum. With markers 0, 1, 0, 0, 1 and hi = 4 it stops at 2. The marker of hi itself is not
    // read.
    int lo = hi;
    while (lo > 0 && d.strata[lo - 1] != 1) lo--;
    return lo;
}

// The risk-set and event sums of the literal loops.
struct sums {
    double risk_total = 0.0;
    std::vector<double> rx, ex;
    row_matrix rxx, exx;
    explicit sums(int p) : rx(p, 0.0), ex(p, 0.0), rxx(p, p), exx(p, p) {}
    // The event sums stay as they are: a rebuild calls this after the group's events were added
    // and before update uses them. reference_group_update zeroes them after each Efron group.
    void clear_risk() {
        risk_total = 0.0;
        std::fill(rx.begin(), rx.end(), 0.0);
        for (int i = 0; i < rxx.rows(); i++)
            for (int j = 0; j < rxx.cols(); j++) rxx(i, j) = 0.0;
    }
};

double eta_of(const observations &d, const std::vector<double> &b, int q) {
    // Offset first, then the covariates in ascending order, as in reference_sweep. Another order
    // could round differently and break a comparison of bits.
    double eta = d.offsets[q];
    for (int j = 0; j < d.n_var(); j++) eta += b[j] * d.x(j, q);
    return eta;
}

// Adds row q into the risk-set sums (sign -1: takes it off); as an event
// when event is true.
double add_row(const observations &d, const std::vector<double> &b, int q, double sign, bool event,
               int ties, sums &s, reference_group &g, sweep_result &r) {
    const int p = d.n_var();
    const double eta = eta_of(d, b, q);
    const double risk = std::exp(eta) * d.weights[q];
    if (sign > 0) {
        s.risk_total += risk;
        for (int i = 0; i < p; i++) {
            s.rx[i] += d.x(i, q) * risk;
            // Only the lower triangle is kept, since the group update reads j <= i. The products
            // are formed from left to right, which also decides their last bits.
            for (int j = 0; j <= i; j++) s.rxx(i, j) += d.x(i, q) * risk * d.x(j, q);
        }
    } else {
        s.risk_total -= risk;
        for (int i = 0; i < p; i++) {
            s.rx[i] -= d.x(i, q) * risk;
            for (int j = 0; j <= i; j++) s.rxx(i, j) -= d.x(i, q) * risk * d.x(j, q);
        }
    }
    if (event) {
        // Recorded separately from the weight sum, because reference_group_update skips a group
        // whose events all have weight 0, where the sums could lead to 0 / 0.
        if (d.weights[q] != 0.0) g.event_weighted = true;
        g.event_count += 1;
        g.event_weight += d.weights[q];
        g.event_risk += risk;
        r.loglik += d.weights[q] * eta;
        for (int i = 0; i < p; i++) r.u[i] += d.weights[q] * d.x(i, q);
        if (ties == 1) {
            for (int i = 0; i < p; i++) {
                s.ex[i] += d.x(i, q) * risk;
                for (int j = 0; j <= i; j++) s.exx(i, j) += d.x(i, q) * risk * d.x(j, q);
            }
        }
    }
    // Handed back so that the caller can tally how much risk it has taken off.
    return risk;
}

void update(const observations &d, int ties, sums &s, reference_group g, sweep_result &r) {
    // g is a copy, and the risk total is filled in here, after rows have joined, left or been
    // rebuilt, so the update sees the final risk set.
    g.risk_total = s.risk_total;
    std::vector<const double *> rxx(d.n_var());
    for (int i = 0; i < d.n_var(); i++) rxx[i] = s.rxx.view()[i];
    reference_group_update(d.n_var(), ties, g, s.rx.data(), rxx.data(), s.ex.data(), s.exx.view(),
                           r.u.data(), r.imat.view(), &r.loglik);
}

}  // namespace

interval_observations random_intervals(int n_obs, int n_var, const interval_shape &s,
                                       std::mt19937_64 &rng) {
    interval_observations out;
    out.d = random_observations(n_obs, n_var, s.base, rng);
    const observations &d = out.d;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    out.entry.resize(n_obs);
    int lo = 0;
    for (int q = 0; q < n_obs; q++) {
        if (q == 0 || d.strata[q - 1] == 1) lo = q;
        const double stop = d.times[q];
        const double r = unit(rng);
        // 1 - unit lies in (0, 1], so with a positive span the entry falls below the stop. A stop
        // of 5, a span of 4 and a draw of 0.25 give 5 - 3 = 2.
        double e = stop - s.span * (1.0 - unit(rng));
        // One draw picks the kind of entry. With fractions 0.2 and 0.3, a draw of 0.1 leaves the
        // start open, 0.4 asks for an event time and 0.7 keeps the uniform entry.
        if (r < s.open_frac) {
            e = -std::numeric_limits<double>::infinity();
        } else if (r < s.open_frac + s.at_event_frac) {
            // an event time of the stratum below this row's stop, if any
            std::vector<double> below;
            // The exception for k == lo is needed because the row before lo ends the previous
            // stratum and carries its marker.
            for (int k = lo; k < n_obs && (k == lo || d.strata[k - 1] != 1); k++)
                if (d.status[k] == 1 && d.times[k] < stop) below.push_back(d.times[k]);
            if (!below.empty()) e = below[static_cast<std::size_t>(unit(rng) * below.size())];
        }
        // Keeps entry < stop even where rounding or a zero span made the two equal.
        out.entry[q] = e < stop ? e : stop - 1.0;
    }
    return out;
}

std::vector<int> entry_order(const interval_observations &d, int lo, int hi) {
    std::vector<int> order;
    for (int q = lo; q <= hi; q++) order.push_back(q);
    // Rows are later taken off from the back of this order, so among equal entries the highest row
    // leaves first. The order of the subtractions affects the bits, hence a stable sort.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return d.entry[a] < d.entry[b]; });
    return order;
}

sweep_result literal_interval_sweep(interval_observations &id, int ties,
                                    const std::vector<double> &b, bool rebuild) {
    const observations &d = id.d;
    const int n = d.n_obs();
    const int p = d.n_var();
    sweep_result r(p);
    sums s(p);
    // next_add is the highest row not yet added, and next the highest position in the entry order
    // not yet taken off. Both only move down within a stratum, as t does.
    int s_lo = 0, s_hi = -1, next = -1, next_add = -1;
    std::vector<int> order;  // the stratum's rows by entry; position k is row order[k - s_lo]
    double removed = 0.0;
    int q = n - 1;
    while (q >= 0) {
        if (q == n - 1 || d.strata[q] == 1) {
            // A stratum starts: empty sums, nothing has left.
            s.clear_risk();
            s_hi = q;
            s_lo = first_of_stratum(d, q);
            order = entry_order(id, s_lo, s_hi);
            next = s_hi;
            next_add = q;
            removed = 0.0;
        }
        // The tied group q down to g_lo.
        const double t = d.times[q];
        int g_lo = q;
        while (g_lo > s_lo && d.times[g_lo - 1] == t) g_lo--;
        bool has_event = false;
        for (int k = g_lo; k <= q; k++) has_event |= d.status[k] == 1;
        // A group without events changes no result, so its rows are left waiting; next_add stays
        // put and they join at the next lower time that has an event.
        if (has_event) {
            reference_group g = {0, 0.0, 0.0, false, 0.0};
            // Every row with stop >= t joins, highest first, ...
            for (int k = next_add; k >= g_lo; k--)
                add_row(d, b, k, 1.0, d.status[k] == 1 && k <= q, ties, s, g, r);
            next_add = g_lo - 1;
            // ... then the rows with entry >= t leave, highest entry first.
            while (next >= s_lo && id.entry[order[next - s_lo]] >= t) {
                reference_group none = {0, 0.0, 0.0, false, 0.0};
                removed +=
                    std::fabs(add_row(d, b, order[next - s_lo], -1.0, false, ties, s, none, r));
                next--;
            }
            // Subtraction leaves rounding error on the scale of what was removed. After sums near
            // 1e6 shrink to 1e-6, an error of about 1e-10 is one part in 10,000 of the rest, so
            // the sums are then formed anew.
            if (rebuild && removed > quillon::interval_rebuild_ratio * s.risk_total) {
                s.clear_risk();
                removed = 0.0;
                reference_group none = {0, 0.0, 0.0, false, 0.0};
                // Both branches find the rows with entry < t <= stop but walk the shorter list.
                // With s_lo = 0, s_hi = 9, g_lo = 7 and next = 4, the distances are 2 and 4, so
                // rows 9 to 7 are scanned by stop. The branches add in different orders, so the
                // choice itself affects the bits.
                if (s_hi - g_lo <= next - s_lo) {
                    for (int k = s_hi; k >= g_lo; k--)
                        if (id.entry[k] < t) add_row(d, b, k, 1.0, false, ties, s, none, r);
                } else {
                    for (int k = next; k >= s_lo; k--)
                        if (d.times[order[k - s_lo]] >= t)
                            add_row(d, b, order[k - s_lo], 1.0, false, ties, s, none, r);
                }
            }
            update(d, ties, s, g, r);
        }
        q = g_lo - 1;
    }
    return r;
}

sweep_result direct_interval_sweep(interval_observations &id, int ties,
                                   const std::vector<double> &b) {
    const observations &d = id.d;
    const int n = d.n_obs();
    const int p = d.n_var();
    sweep_result r(p);
    int q = n - 1;
    int s_lo = 0, s_hi = -1;
    while (q >= 0) {
        if (q == n - 1 || d.strata[q] == 1) {
            s_hi = q;
            s_lo = first_of_stratum(d, q);
        }
        const double t = d.times[q];
        int g_lo = q;
        while (g_lo > s_lo && d.times[g_lo - 1] == t) g_lo--;
        // New sums for each group mean that nothing is ever subtracted, so no cancellation error
        // carries over from one time to the next.
        sums s(p);
        reference_group g = {0, 0.0, 0.0, false, 0.0};
        reference_group none = g;
        for (int k = s_lo; k <= s_hi; k++) {
            const bool at_risk = id.entry[k] < t && d.times[k] >= t;
            if (!at_risk) continue;
            // A row with a later stop may be an event of its own group, but here it merely counts
            // as at risk; otherwise its event would be added again at each earlier time.
            const bool event = k >= g_lo && k <= q && d.status[k] == 1;
            add_row(d, b, k, 1.0, event, ties, s, event ? g : none, r);
        }
        if (g.event_count > 0) update(d, ties, s, g, r);
        q = g_lo - 1;
    }
    return r;
}

sweep_result run_interval_sweep(quillon::sweep_isa isa, interval_observations &id, int ties,
                                const std::vector<double> &b) {
    observations &d = id.d;
    const int n = d.n_obs();
    const int p = d.n_var();
    const work_space space(p);
    std::vector<double> block(quillon::interval_block_size(n, p), std::nan("5"));
    // At least one element, so that the pointer passed on is not null when there are no
    // covariates.
    std::vector<const double *> columns(p > 0 ? p : 1);
    const quillon::interval_space where = {block.data(), columns.data()};
    const quillon::fit_data data = d.view(ties);
    quillon::interval_rows rows;
    // Has to run before the sweep, which works from the rows filled in here.
    EXPECT_TRUE(quillon::prepare_intervals(data, id.entry.data(), where, &rows));
    sweep_result out(p);
    quillon::interval_sweep_isa(isa, data, rows, b.data(), out.u.data(), out.imat.view(),
                                &out.loglik, space.w);
    return out;
}

void expect_close(const sweep_result &want, const sweep_result &got, double tol,
                  const std::string &where) {
    EXPECT_LE(std::fabs(want.loglik - got.loglik), tol * (1.0 + std::fabs(want.loglik)))
        << where << ": loglik " << want.loglik << " vs " << got.loglik;
    const int p = static_cast<int>(want.u.size());
    // The scale is the larger of 1 and the biggest magnitude in want. With tol = 1e-10, a largest
    // score of 50 allows 5e-9, while one of 0.01 still allows 1e-10. Small entries are thus judged
    // against the largest one.
    double u_scale = 1.0, i_scale = 1.0;
    for (int i = 0; i < p; i++) {
        u_scale = std::max(u_scale, std::fabs(want.u[i]));
        for (int j = 0; j < p; j++) i_scale = std::max(i_scale, std::fabs(want.imat(i, j)));
    }
    for (int i = 0; i < p; i++) {
        // Written as <=, so a NaN on either side fails the check.
        EXPECT_LE(std::fabs(want.u[i] - got.u[i]), tol * u_scale)
            << where << ": u[" << i << "] " << want.u[i] << " vs " << got.u[i];
        for (int j = 0; j < p; j++)
            EXPECT_LE(std::fabs(want.imat(i, j) - got.imat(i, j)), tol * i_scale)
                << where << ": imat[" << i << "][" << j << "] " << want.imat(i, j) << " vs "
                << got.imat(i, j);
    }
}

}  // namespace quillon_test
