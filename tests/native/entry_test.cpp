// The passes after a fit on counting-process data (rows that cover
// (start, stop]) against literal loops that take every risk set again from
// its definition, start < t <= stop, with no running sums: the baseline
// hazard, the residuals, the cluster sums of the robust variance, the sums
// of the proportional-hazards test, the Kaplan-Meier transform and the
// concordance index. Also the order by start, and a risk set that rows
// with huge risks leave, where running sums without their rounding errors
// would keep nothing of what is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "baseline_hazard.h"
#include "concordance.h"
#include "engine.h"
#include "entry_times.h"
#include "postfit.h"
#include "postfit_data.h"
#include "test_matrix.h"

namespace {

using quillon_test::identity_positions;
using quillon_test::kNaN;
using quillon_test::row_matrix;

// Sorted data (postfit_data.h) with the rows' start times and their order by
// start; the rows' times are their stops.
struct interval_data : quillon_test::sorted_data {
    // Parallel to the base's times: row q is at risk for start[q] < t <= times[q], so a row that
    // starts at 3 and stops at 5 counts at 4 and 5 but not at 3.
    std::vector<double> start;
    // Row positions ordered by start within each stratum. Only order() fills it, so it goes stale
    // when start or ends change afterwards.
    std::vector<int> by_start;
    // 1 selects Efron's terms in the literal computation; any other value gives one term per tied
    // group with every event at full weight. view() passes it on, so both sides of a comparison
    // use the same method.
    int ties = 1;

    quillon::fit_data view() { return sorted_data::view(ties); }
    std::vector<double> kept;  // scratch for each row's exp(eta)

    // Hands out pointers into the vectors, not copies: order() must have run, and the result must
    // not outlive the object or a resize of start or by_start.
    quillon::entry_times entry() const { return {start.data(), by_start.data()}; }
    // The same rows with a buffer for exp(eta) added. It is refilled with NaN on each call, so a
    // value read before it was written spreads into the results and fails the comparison.
    quillon::entry_times entry_kept() {
        kept.assign(n(), kNaN);
        return {start.data(), by_start.data(), kept.data()};
    }
    // Call this once start and ends are complete. The -1 fill makes a slot that was never written
    // an impossible row position, and the extra element in both scratch vectors keeps them
    // non-empty for n = 0.
    void order() {
        by_start.assign(n(), -1);
        std::vector<std::uint64_t> keys(2 * static_cast<std::size_t>(n()) + 1);
        std::vector<int> rows(n() + 1);
        quillon::order_by_start(n(), start.data(), ends.data(), by_start.data(), keys.data(),
                                rows.data());
    }
};

// The baseline table of d at b with its start times.
quillon_test::table_result entry_baseline(interval_data &d, const std::vector<double> &b) {
    const quillon::fit_data data = d.view();
    // The number of table rows has to be known first, because every output below is sized by it.
    const int K = quillon::baseline_event_times(data);
    const int p = d.p();
    quillon_test::table_result t;
    // Outputs start as -1 or NaN, values no correct result can equal, so an entry the library does
    // not write fails its comparison instead of passing as a plausible 0.
    t.stratum.assign(K, -1);
    t.time.assign(K, kNaN);
    t.hazard.assign(K, kNaN);
    t.cumhaz.assign(K, kNaN);
    t.variance.assign(K, kNaN);
    t.mean.assign(static_cast<std::size_t>(K) * p, kNaN);
    t.tied_share.assign(K, kNaN);
    t.means.assign(p, kNaN);
    // NaN in the scratch shows up any read of it before a write. The added element keeps the
    // buffer non-empty whatever size is asked for at p = 0.
    std::vector<double> scratch(quillon::baseline_scratch_size(p) + 1, kNaN);
    quillon::baseline_hazard(data, b.data(), t.view(p), t.means.data(), scratch.data(), d.entry());
    return t;
}

// Rows in strata, stop times 1..10 (many ties), and starts of three kinds:
// below every time (the row never leaves), exactly at an earlier whole time
// (where an event may happen: the row is not at risk there), and between
// whole times. Weights, offsets and covariates vary; a few events weigh 0.
interval_data make_intervals(unsigned seed, int n, int p, int n_strata, int ties) {
    // The standard fixes the generator's sequence but not the distributions' output, so the data
    // may differ between standard libraries. The tests therefore compare with literal() on the
    // same data and hold no expected numbers.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> stop_of(1, 10);
    std::uniform_int_distribution<int> stratum_of(0, n_strata - 1);
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    std::normal_distribution<double> normal;
    std::vector<int> stratum(n);
    std::vector<double> stop(n), start(n);
    for (int q = 0; q < n; q++) {
        stratum[q] = stratum_of(rng);
        stop[q] = stop_of(rng);
        const double u = unif(rng);
        if (u < 0.3) {
            // Stops are at least 1, so a row that starts at -1 is at risk at every event time of
            // its stratum up to its own stop.
            start[q] = -1.0;
        } else if (u < 0.65) {
            // A stop of 7 with a draw of 0.5 gives floor(3.5) = 3, which other rows can have as a
            // stop. This is the case that tells start < t from start <= t.
            start[q] = std::floor(unif(rng) * stop[q]);  // 0 .. stop - 1
        } else {
            // Lies at least 0.25 below the stop and can fall below 0: a stop of 4 with a draw of
            // 0.5 gives 1.75, so the row joins the risk sets at 2, 3 and 4.
            start[q] = stop[q] - 0.25 - unif(rng) * stop[q];
        }
    }
    // Only stratum, stop and start are carried through this order. Status, offset, weight and
    // covariates are drawn below for the row's final position, so changing the order of the draws
    // changes the data of every test that uses this function.
    const std::vector<int> order = quillon_test::fit_order(stratum, stop);
    interval_data d;
    d.ties = ties;
    d.x = row_matrix(p, n);
    for (int q = 0; q < n; q++) {
        const int o = order[q];
        d.times.push_back(stop[o]);
        d.start.push_back(start[o]);
        d.status.push_back(unif(rng) < 0.6 ? 1 : 0);
        d.offsets.push_back(0.3 * normal(rng));
        // The weights are 0, 0.5, 1, 1.5 or 2, all multiples of one half, so sums of them are
        // exact in double. A tied group whose events all weigh 0 can arise, and the baseline test
        // has to allow for it.
        d.weights.push_back(unif(rng) < 0.05 ? 0.0 : 0.5 + (rng() % 4) * 0.5);
        // Marks the last row of each stratum. The test for the last row comes first, so order[q +
        // 1] is never read past the end.
        d.ends.push_back(q + 1 == n || stratum[order[q + 1]] != stratum[o] ? 1 : 0);
        for (int j = 0; j < p; j++) d.x(j, q) = normal(rng);
    }
    // Has to come last: the order by start reads start and ends of all rows.
    d.order();
    return d;
}

// Moderate values of both signs, so that no risk dominates: p = 3 gives 0.4, 0.15 and -0.1. For p
// = 0 the vector is empty.
std::vector<double> coefficients(int p) {
    std::vector<double> b(p);
    for (int j = 0; j < p; j++) b[j] = 0.4 - 0.25 * j;
    return b;
}

// One tied group of the literal computation.
struct literal_group {
    int stratum;
    double time;
    // Counts events of weight 0 too, because it is the d in Efron's k/d; weight holds their summed
    // weight W.
    int count;
    double weight;
    // Sums over the terms k of h_k, of h_k / s0_k and of h_k (1 - k/d). Two tied events and one
    // other row, all with risk and weight 1, give s0 = 3 then 2 and h = 1/3 then 1/2: hazard 5/6,
    // variance 1/9 + 1/4 = 13/36, and tied share 1/3 + 1/4 = 7/12, the hazard that the events
    // themselves are exposed to.
    double hazard, variance, tied_share;
    std::vector<double> gradient;  // p: sum_k h_k xbar_k
    // The events' weighted covariates less the weight of each term times its risk-set mean; added
    // over the groups it is the gradient of the log partial likelihood at b.
    std::vector<double> score;     // p
    std::vector<double> info;      // p x p, column-major
};

struct literal_result {
    std::vector<literal_group> groups;
    // Both kinds of residual are per row without the row's own weight. A caller that needs
    // weighted sums, such as the robust variance, multiplies by the weight itself.
    std::vector<double> martingale;  // n
    std::vector<double> score;       // n x p, column-major
    std::vector<double> schoenfeld;  // n x p, NaN for rows that are no event
};

// Every tied group with events, in the order of the data (stratum, time),
// each from its whole risk set, and every row's residuals from the groups
// it was at risk for. Efron's term k gives the group's events the at-risk
// weight 1 - k/d and the other rows 1, and carries the mean weight W/d.
literal_result literal(interval_data &d, const std::vector<double> &b) {
    const int n = d.n(), p = d.p();
    const bool efron = d.ties == 1;
    literal_result res;
    res.martingale.assign(n, 0.0);
    res.score.assign(static_cast<std::size_t>(n) * p, 0.0);
    res.schoenfeld.assign(static_cast<std::size_t>(n) * p, kNaN);
    // The weight enters the risk-set sums through risk, but a row's own expected count uses e, so
    // the two must not be exchanged.
    std::vector<double> e(n), risk(n);
    for (int q = 0; q < n; q++) {
        double eta = d.offsets[q];
        for (int j = 0; j < p; j++) eta += b[j] * d.x(j, q);
        e[q] = std::exp(eta);
        risk[q] = e[q] * d.weights[q];
        // The observed part of the residual. The groups below subtract the expected part, and an
        // event of weight 0 still starts at 1.
        res.martingale[q] = d.status[q] == 1 ? 1.0 : 0.0;
    }
    int lo = 0, stratum = 0;
    for (int hi = 0; hi < n; hi++) {
        // Strata are closed ranges lo..hi. The last row closes one even when its end mark is not
        // set.
        if (d.ends[hi] != 1 && hi != n - 1) continue;
        std::vector<double> times;
        for (int q = lo; q <= hi; q++)
            if (d.status[q] == 1) times.push_back(d.times[q]);
        std::sort(times.begin(), times.end());
        // Leaves each event time once, in ascending order. Exact comparison is enough, because t
        // is a copy of one of the stops it is compared with.
        times.erase(std::unique(times.begin(), times.end()), times.end());
        for (double t : times) {
            std::vector<int> at_risk, events;
            for (int q = lo; q <= hi; q++) {
                // The definition itself, tested for every row of the stratum at every event time.
                // The cost grows with rows times event times, which is the price of having no
                // running state that could share a mistake with the library.
                if (!(d.start[q] < t && t <= d.times[q])) continue;
                at_risk.push_back(q);
                if (d.times[q] == t && d.status[q] == 1) events.push_back(q);
            }
            literal_group g{stratum,
                            t,
                            static_cast<int>(events.size()),
                            0.0,
                            0.0,
                            0.0,
                            0.0,
                            std::vector<double>(p, 0.0),
                            std::vector<double>(p, 0.0),
                            std::vector<double>(static_cast<std::size_t>(p) * p, 0.0)};
            for (int q : events) {
                g.weight += d.weights[q];
                for (int j = 0; j < p; j++) g.score[j] += d.weights[q] * d.x(j, q);
            }
            const int terms = efron ? g.count : 1;
            // With Efron every one of the d terms carries W/d, so the terms of a group carry W in
            // total, the same as the single term of the other method.
            const double share_weight = efron ? g.weight / g.count : g.weight;
            std::vector<double> mean(p, 0.0);
            for (int k = 0; k < terms; k++) {
                // For three tied events f is 0, 1/3 and 2/3, so the events' own share of the risk
                // set shrinks from 1 to 1/3 while the other rows keep weight 1.
                const double f = efron ? static_cast<double>(k) / g.count : 0.0;
                // The reduction goes by membership in events, not by time: a row censored at t
                // keeps the full weight 1. The same factor must be used in the sums and in the
                // residuals, or the weighted residuals would no longer sum to 0.
                auto at_risk_weight = [&](int q) {
                    return std::find(events.begin(), events.end(), q) != events.end() ? 1.0 - f
                                                                                      : 1.0;
                };
                // Taken anew for each term instead of subtracting a fraction from the sums of the
                // term before, so no cancellation enters the reference values.
                double s0 = 0.0;
                std::vector<double> s1(p, 0.0), s2(static_cast<std::size_t>(p) * p, 0.0);
                for (int q : at_risk) {
                    const double c = at_risk_weight(q) * risk[q];
                    s0 += c;
                    for (int i = 0; i < p; i++) {
                        s1[i] += c * d.x(i, q);
                        for (int j = 0; j < p; j++) s2[i + j * p] += c * d.x(i, q) * d.x(j, q);
                    }
                }
                const double h = share_weight / s0;
                g.hazard += h;
                g.variance += h / s0;
                g.tied_share += h * (1.0 - f);
                for (int i = 0; i < p; i++) {
                    const double xbar = s1[i] / s0;
                    g.gradient[i] += h * xbar;
                    g.score[i] -= share_weight * xbar;
                    // A plain average of the terms' means. The events of a group cannot be told
                    // apart in time, so each of them is compared with this one mean.
                    mean[i] += xbar / terms;
                    // The term's weight times the covariance of the covariates under the risk
                    // weights. With one covariate, s0 = 2, s1 = 1, s2 = 1 and h = 0.5 this adds
                    // 0.5 * (1 - 0.5) = 0.25.
                    for (int j = 0; j < p; j++)
                        g.info[i + j * p] += h * (s2[i + j * p] - s1[i] * s1[j] / s0);
                }
                // In the example of two tied events and one other row, each event ends at 1 - 1/3
                // - 1/4 = 5/12 and the other row at -(1/3 + 1/2) = -5/6, and the three add to 0.
                for (int q : at_risk) {
                    const double c = at_risk_weight(q);
                    res.martingale[q] -= e[q] * c * h;
                    for (int j = 0; j < p; j++)
                        res.score[q + static_cast<std::size_t>(j) * n] -=
                            e[q] * c * h * (d.x(j, q) - s1[j] / s0);
                }
            }
            // Has to wait until all terms are done, because mean is complete only then. The
            // events' score residuals gain their observed part here; the expected part was
            // subtracted term by term above.
            for (int q : events)
                for (int j = 0; j < p; j++) {
                    const std::size_t at = q + static_cast<std::size_t>(j) * n;
                    res.score[at] += d.x(j, q) - mean[j];
                    res.schoenfeld[at] = d.x(j, q) - mean[j];
                }
            res.groups.push_back(g);
        }
        lo = hi + 1;
        stratum++;
    }
    return res;
}

// The tolerance is absolute near 0 and relative for large values: tol 1e-12 allows 1e-12 at want =
// 0 and 1e-10 at want = 99. A NaN in got fails, since no comparison with NaN holds.
void expect_close(double got, double want, double tol, const char *what, int at) {
    EXPECT_NEAR(got, want, tol * (1.0 + std::fabs(want))) << what << " at " << at;
}

// The reference is std::stable_sort on each stratum's slice. Stability matters because equal
// starts must keep the order of the rows for the result to be a single, reproducible permutation.
TEST(EntryOrder, IsAStableSortByStartWithinEachStratum) {
    std::mt19937 rng(5);
    for (int size : {1, 2, 7, 32, 33, 300, 5000}) {
        for (int kind = 0; kind < 4; kind++) {
            // Three strata of the size; starts with many ties, negative
            // values, both zeros, and large and tiny magnitudes.
            const int n = 3 * size;
            std::vector<double> start(n);
            std::vector<int> ends(n, 0);
            for (int q = 0; q < n; q++) {
                const int v = static_cast<int>(rng() % 9) - 4;
                switch (kind) {
                    case 0:
                        start[q] = v;
                        break;
                    case 1:
                        // 0.0 and -0.0 compare equal but differ in their bits, so they must stay
                        // in row order among themselves. Sort keys taken from the raw bits would
                        // separate them.
                        start[q] = v == 0 ? ((rng() & 1) ? 0.0 : -0.0) : v * 1e-300;
                        break;
                    case 2:
                        // Negative values reach about -4e19 and the others stay below 0.5, so the
                        // order has to hold across very different exponents and both signs.
                        start[q] = static_cast<double>(rng()) * (v < 0 ? -1e10 : 1e-10);
                        break;
                    default:
                        // Descending over all rows, so each stratum has to come out fully
                        // reversed: with size 2 the starts are 6, 5, 4, 3, 2, 1 and the order is
                        // 1, 0, 3, 2, 5, 4.
                        start[q] = static_cast<double>(n - q);
                        break;  // reversed
                }
                if ((q + 1) % size == 0) ends[q] = 1;
            }
            std::vector<int> by_start(n), rows(n + 1);
            std::vector<std::uint64_t> keys(2 * n + 1);
            quillon::order_by_start(n, start.data(), ends.data(), by_start.data(), keys.data(),
                                    rows.data());
            for (int s = 0; s < 3; s++) {
                std::vector<int> want(size);
                // The expected entries are positions in the whole data, not within the stratum, so
                // the second stratum begins at size.
                std::iota(want.begin(), want.end(), s * size);
                std::stable_sort(want.begin(), want.end(),
                                 [&](int a, int b) { return start[a] < start[b]; });
                for (int k = 0; k < size; k++)
                    ASSERT_EQ(by_start[s * size + k], want[k]) << size << " " << kind << " " << k;
            }
        }
    }
}

// Covers both tie methods and p = 0, where the risks come from the offsets alone and there are no
// means to compare.
TEST(EntryBaseline, MatchesTheLiteralRiskSets) {
    for (int ties : {0, 1}) {
        for (int p : {0, 1, 3}) {
            interval_data d = make_intervals(11 + ties + 2 * p, 300, p, 3, ties);
            const std::vector<double> b = coefficients(p);
            const literal_result want = literal(d, b);
            const quillon_test::table_result t = entry_baseline(d, b);
            const int K = t.n_times();
            int k = 0;
            double H = 0.0, V = 0.0;
            std::vector<double> G(p, 0.0);
            int last_stratum = -1;
            for (const literal_group &g : want.groups) {
                // The table has no row for a tied group whose events all weigh 0, while literal()
                // lists it. Skipping it without advancing k keeps the two in step.
                if (!(g.weight > 0.0)) continue;
                // The cumulative columns restart in each stratum, so the running reference sums
                // must be cleared when the stratum changes and not between groups.
                if (g.stratum != last_stratum) {
                    H = V = 0.0;
                    std::fill(G.begin(), G.end(), 0.0);
                    last_stratum = g.stratum;
                }
                H += g.hazard;
                V += g.variance;
                // Stops the test before the table is read past its end if it has fewer rows than
                // expected; the check after the loop catches one with too many.
                ASSERT_LT(k, K);
                EXPECT_EQ(t.stratum[k], g.stratum);
                EXPECT_EQ(t.time[k], g.time);
                expect_close(t.hazard[k], g.hazard, 1e-12, "hazard", k);
                expect_close(t.cumhaz[k], H, 1e-12, "cumhaz", k);
                expect_close(t.variance[k], V, 1e-12, "variance", k);
                expect_close(t.tied_share[k], g.tied_share, 1e-12, "tied share", k);
                for (int j = 0; j < p; j++) {
                    // The table holds the mean weighted by the hazard up to this time. Hazards 0.2
                    // and 0.3 with risk-set means 1 and 2 give (0.2 + 0.6) / 0.5 = 1.6 in the
                    // second row.
                    G[j] += g.gradient[j];
                    expect_close(t.mean[k + static_cast<std::size_t>(K) * j], G[j] / H, 1e-12,
                                 "mean", k);
                }
                k++;
            }
            EXPECT_EQ(k, K);
        }
    }
}

TEST(EntryResiduals, MatchTheLiteralRiskSets) {
    for (int ties : {0, 1}) {
        for (int p : {1, 4}) {
            interval_data d = make_intervals(21 + ties + 2 * p, 400, p, 3, ties);
            const std::vector<double> b = coefficients(p);
            const literal_result want = literal(d, b);
            const int n = d.n();
            // Positions that reverse the rows, so that each value has to
            // find its own output row.
            std::vector<int> pos(n);
            // Positions count from 1: row 0 goes to output row n, index n - 1, and the last row to
            // index 0. That is why the checks below read index n - 1 - q.
            for (int q = 0; q < n; q++) pos[q] = n - q;
            // One work buffer serves all the calls below and is not cleared between them, so each
            // call must set up what it reads whatever the one before left there.
            std::vector<double> work(quillon::residual_work_size(p), kNaN);
            for (bool deviance : {false, true}) {
                std::vector<double> m(n, kNaN);
                quillon::martingale_residuals(d.view(), b.data(), pos.data(), deviance, m.data(),
                                              work.data(), d.entry());
                for (int q = 0; q < n; q++) {
                    const double M = want.martingale[q];
                    const double event = d.status[q] == 1 ? 1.0 : 0.0;
                    // sign(M) sqrt(-2 (M + log(1 - M))) for an event and sign(M) sqrt(-2 M) for a
                    // censored row. An event with M = 0.5 gives sqrt(-2 (0.5 - 0.693)), about
                    // 0.62. The logarithm is skipped for censored rows, where it would have factor
                    // 0 and be infinite at M = 0.
                    const double dev =
                        (M > 0   ? 1.0
                         : M < 0 ? -1.0
                                 : 0.0) *
                        std::sqrt(-2.0 * (M + (event > 0 ? std::log(event - M) : 0.0)));
                    expect_close(m[n - 1 - q], deviance ? dev : M, 1e-11, "martingale", q);
                }
            }
            std::vector<double> score(static_cast<std::size_t>(n) * p, kNaN);
            const quillon::row_output to{score.data(), n,       pos.data(), nullptr,
                                         nullptr,      nullptr, false};
            quillon::score_residuals(d.view(), b.data(), to, work.data(), d.entry());
            for (int j = 0; j < p; j++)
                for (int q = 0; q < n; q++)
                    expect_close(score[(n - 1 - q) + static_cast<std::size_t>(j) * n],
                                 want.score[q + static_cast<std::size_t>(j) * n], 1e-11, "score",
                                 q);

            // Schoenfeld: one row per event, in the caller's (reversed)
            // order of the rows.
            const int events = static_cast<int>(std::count(d.status.begin(), d.status.end(), 1));
            // This output has one row per event instead of one per data row, so its columns lie
            // events apart, not n.
            std::vector<double> sch(static_cast<std::size_t>(events) * p, kNaN);
            const int words = quillon::event_rank_words(n);
            std::vector<std::uint64_t> bits(words);
            std::vector<int> before(words);
            quillon::mark_events(n, d.status.data(), pos.data(), bits.data(), before.data());
            const quillon::event_ranks ranks{bits.data(), before.data()};
            const quillon::row_output to_events{sch.data(), events,  pos.data(), nullptr,
                                                nullptr,    nullptr, false};
            quillon::schoenfeld_residuals(d.view(), b.data(), to_events, ranks, nullptr, nullptr,
                                          work.data(), d.entry());
            // Row n - 1 has position 1, so walking q downwards visits the rows in the caller's
            // order, and k is the rank of the event among them.
            for (int q = n - 1, k = 0; q >= 0; q--) {
                if (d.status[q] != 1) continue;
                for (int j = 0; j < p; j++)
                    expect_close(sch[k + static_cast<std::size_t>(j) * events],
                                 want.schoenfeld[q + static_cast<std::size_t>(j) * n], 1e-11,
                                 "schoenfeld", q);
                k++;
            }

            // The robust variance's middle, by cluster and for every row
            // its own cluster (which needs codes with start times).
            for (int n_cluster : {7, n}) {
                std::vector<int> cluster(n);
                // Cluster codes count from 1. With n clusters every row has its own; with 7 the
                // codes cycle through the rows, so clusters cross the strata and their sums must
                // persist over all of them.
                for (int q = 0; q < n; q++) cluster[q] = n_cluster == n ? q + 1 : 1 + q % 7;
                std::vector<double> sums(static_cast<std::size_t>(n_cluster) * p, kNaN);
                std::vector<double> meat(static_cast<std::size_t>(p) * p, kNaN);
                quillon::score_crossprod(d.view(), b.data(), cluster.data(), n_cluster, sums.data(),
                                         meat.data(), work.data(), d.entry());
                // The weighted score residuals of each cluster, p values per cluster side by side.
                // They are summed before any product is formed, so rows of one cluster can offset
                // each other; meat is then the sum of the outer products over the clusters.
                std::vector<double> L(static_cast<std::size_t>(n_cluster) * p, 0.0);
                for (int q = 0; q < n; q++)
                    for (int j = 0; j < p; j++)
                        L[(cluster[q] - 1) * static_cast<std::size_t>(p) + j] +=
                            d.weights[q] * want.score[q + static_cast<std::size_t>(j) * n];
                for (int i = 0; i < p; i++)
                    for (int j = 0; j < p; j++) {
                        double want_ij = 0.0;
                        for (int g = 0; g < n_cluster; g++)
                            want_ij += L[g * static_cast<std::size_t>(p) + i] *
                                       L[g * static_cast<std::size_t>(p) + j];
                        expect_close(meat[i + static_cast<std::size_t>(j) * p], want_ij, 1e-10,
                                     "meat", i * p + j);
                    }
            }
        }
    }
}

// The weighted sums of the residuals are the score at b, and the weighted
// martingale residuals sum to 0, with start times as without.
TEST(EntryResiduals, WeightedSumsAreTheScoreAndZero) {
    for (int ties : {0, 1}) {
        interval_data d = make_intervals(41 + ties, 2000, 3, 2, ties);
        const std::vector<double> b = coefficients(3);
        const literal_result want = literal(d, b);
        const int n = d.n(), p = d.p();
        const std::vector<int> pos = identity_positions(n);
        std::vector<double> work(quillon::residual_work_size(p), kNaN);
        std::vector<double> m(n), score(static_cast<std::size_t>(n) * p);
        quillon::martingale_residuals(d.view(), b.data(), pos.data(), false, m.data(), work.data(),
                                      d.entry());
        const quillon::row_output to{score.data(), n, pos.data(), nullptr, nullptr, nullptr, false};
        quillon::score_residuals(d.view(), b.data(), to, work.data(), d.entry());
        // Zero follows from the definition: a group adds its event weight W, and each term takes
        // away h times s0, which is exactly its share of W.
        double msum = 0.0;
        for (int q = 0; q < n; q++) msum += d.weights[q] * m[q];
        EXPECT_NEAR(msum, 0.0, 1e-10);
        for (int j = 0; j < p; j++) {
            double u = 0.0, s = 0.0;
            // The reference here is the score built group by group, while s adds up by row: two
            // different routes to the same total.
            for (const literal_group &g : want.groups) u += g.score[j];
            for (int q = 0; q < n; q++)
                s += d.weights[q] * score[q + static_cast<std::size_t>(j) * n];
            EXPECT_NEAR(s, u, 1e-10 * (1.0 + std::fabs(u)));
        }
    }
}

// A leaving row's exp(eta) kept from when it joined, or formed again: the
// same bits in every residual.
TEST(EntryResiduals, KeptExpOfTheLinearPredictorChangesNoBit) {
    for (int ties : {0, 1}) {
        interval_data d = make_intervals(31 + ties, 700, 3, 2, ties);
        const std::vector<double> b = coefficients(3);
        const int n = d.n(), p = d.p();
        const std::vector<int> pos = identity_positions(n);
        std::vector<double> work(quillon::residual_work_size(p), kNaN);
        // Everything but the entry times is the same in both runs. The cluster sums are only
        // scratch here; residuals, score residuals and the 3 x 3 meat are joined into one vector
        // of 700 + 2100 + 9 values.
        auto run = [&](const quillon::entry_times &e) {
            std::vector<double> out(n), score(static_cast<std::size_t>(n) * p);
            std::vector<double> meat(static_cast<std::size_t>(p) * p);
            std::vector<double> sums(static_cast<std::size_t>(n) * p);
            std::vector<int> cluster(n);
            for (int q = 0; q < n; q++) cluster[q] = 1 + q % 11;
            quillon::martingale_residuals(d.view(), b.data(), pos.data(), true, out.data(),
                                          work.data(), e);
            const quillon::row_output to{score.data(), n,       pos.data(), nullptr,
                                         nullptr,      nullptr, false};
            quillon::score_residuals(d.view(), b.data(), to, work.data(), e);
            quillon::score_crossprod(d.view(), b.data(), cluster.data(), 11, sums.data(),
                                     meat.data(), work.data(), e);
            out.insert(out.end(), score.begin(), score.end());
            out.insert(out.end(), meat.begin(), meat.end());
            return out;
        };
        const std::vector<double> formed = run(d.entry());
        const std::vector<double> kept = run(d.entry_kept());
        ASSERT_EQ(formed.size(), kept.size());
        // No tolerance: keeping the value is only a saving of work, so even a difference in the
        // last digit means the two paths compute something different.
        for (std::size_t k = 0; k < formed.size(); k++)
            ASSERT_TRUE(quillon_test::same_bits(formed[k], kept[k])) << k;
    }
}

// Accumulates the literal groups with factors 1, g and g squared and compares all five sums, so a
// wrong power of g or a wrong risk set shows in at least one of them.
TEST(EntryPhTest, SumsMatchTheLiteralRiskSets) {
    for (int ties : {0, 1}) {
        interval_data d = make_intervals(51 + ties, 400, 3, 3, ties);
        const std::vector<double> b = coefficients(3);
        const literal_result want = literal(d, b);
        const int p = d.p();
        // Room for one time per row, the most there can be; only the first m entries are filled
        // and used.
        std::vector<double> times(d.n());
        const int m = quillon::distinct_event_times(d.view(), times.data());
        std::vector<double> g(m);
        // A transform that differs at every time, from about 0.10 at t = 1 to 1.48 at t = 10, so
        // that a value taken from a neighbouring time would show.
        for (int j = 0; j < m; j++) g[j] = std::log(times[j] + 2.0) - 1.0;
        const std::size_t pp = static_cast<std::size_t>(p) * p;
        std::vector<double> u_theta(p), u_beta(p), i_theta(pp), i_cross(pp), i_beta(pp);
        quillon::ph_test_sums sums{
            u_theta.data(), u_beta.data(), i_theta.data(), i_cross.data(), i_beta.data(), 0.0, 0.0};
        std::vector<double> work(quillon::ph_test_work_size(p), kNaN);
        quillon::ph_test_accumulate(d.view(), b.data(), times.data(), g.data(), m, sums,
                                    work.data(), d.entry());
        std::vector<double> wu_t(p, 0.0), wu_b(p, 0.0), wi_t(pp, 0.0), wi_c(pp, 0.0), wi_b(pp, 0.0);
        double weight = 0.0, g2 = 0.0;
        for (const literal_group &grp : want.groups) {
            // Looked up by time and not by counting groups, because the times are pooled: groups
            // of different strata at the same time share one value.
            const double gt =
                g[std::lower_bound(times.begin(), times.begin() + m, grp.time) - times.begin()];
            weight += grp.weight;
            g2 += grp.weight * gt * gt;
            for (int i = 0; i < p; i++) {
                wu_b[i] += grp.score[i];
                wu_t[i] += gt * grp.score[i];
            }
            // A group with g = 2 and information 3 adds 3 to i_beta, 6 to i_cross and 12 to
            // i_theta.
            for (std::size_t k = 0; k < pp; k++) {
                wi_b[k] += grp.info[k];
                wi_c[k] += gt * grp.info[k];
                wi_t[k] += gt * gt * grp.info[k];
            }
        }
        EXPECT_NEAR(sums.event_weight, weight, 1e-12 * weight);
        EXPECT_NEAR(sums.g2, g2, 1e-12 * g2);
        for (int i = 0; i < p; i++) {
            expect_close(u_beta[i], wu_b[i], 1e-11, "u_beta", i);
            expect_close(u_theta[i], wu_t[i], 1e-11, "u_theta", i);
        }
        for (std::size_t k = 0; k < pp; k++) {
            expect_close(i_beta[k], wi_b[k], 1e-11, "i_beta", static_cast<int>(k));
            expect_close(i_cross[k], wi_c[k], 1e-11, "i_cross", static_cast<int>(k));
            expect_close(i_theta[k], wi_t[k], 1e-11, "i_theta", static_cast<int>(k));
        }
    }
}

// The pooled Kaplan-Meier estimate counts at each event time the rows with
// start < t <= stop, over all strata.
TEST(EntryPhTest, KaplanMeierCountsTheRowsAtRisk) {
    interval_data d = make_intervals(61, 500, 1, 3, 1);
    std::vector<double> times(d.n());
    const int m = quillon::distinct_event_times(d.view(), times.data());
    std::vector<double> g(m), deaths(m), at_risk(m + 1);
    quillon::transform_event_times(d.view(), quillon::time_transform::km, times.data(), m, g.data(),
                                   deaths.data(), at_risk.data(), d.start.data());
    double survival = 1.0;
    for (int j = 0; j < m; j++) {
        double risk = 0.0, dead = 0.0;
        for (int q = 0; q < d.n(); q++) {
            // No look at the stratum, unlike in literal(): the estimate is pooled, and weights
            // replace counts of rows.
            if (d.start[q] < times[j] && times[j] <= d.times[q]) risk += d.weights[q];
            if (d.times[q] == times[j] && d.status[q] == 1) dead += d.weights[q];
        }
        EXPECT_DOUBLE_EQ(at_risk[j], risk) << j;
        EXPECT_DOUBLE_EQ(deaths[j], dead) << j;
        // Compared before survival is updated, because the transform is 1 minus the survival just
        // before the time. With 1 of 4 dying, then 1 of 3, the values are 0, 0.25 and, at the next
        // time, 0.5.
        EXPECT_NEAR(g[j], 1.0 - survival, 1e-14) << j;
        survival *= 1.0 - dead / risk;
    }
}

// Harrell's pairs with start times: row i's event at t_i against every row
// j of its stratum at risk then (start_j < t_i), longer (t_j > t_i) or
// censored at t_i.
struct pair_counts {
    double concordant = 0.0, discordant = 0.0, tied = 0.0;
    // For each row, s adds the partners' weights times the pair's score and a the partners'
    // weights alone, so s / a is the row's own concordance.
    std::vector<double> s, a;  // each row's partner sums, for the standard error
};

pair_counts literal_pairs(interval_data &d, const std::vector<double> &b,
                          const std::vector<int> &stratum_of) {
    const int n = d.n();
    std::vector<double> eta(n);
    for (int q = 0; q < n; q++) {
        eta[q] = d.offsets[q];
        for (int j = 0; j < d.p(); j++) eta[q] += b[j] * d.x(j, q);
    }
    pair_counts c;
    c.s.assign(n, 0.0);
    c.a.assign(n, 0.0);
    for (int i = 0; i < n; i++) {
        if (d.status[i] != 1) continue;
        // The row with the event is always i, so a pair is counted once. Of two events at
        // different times only the earlier can be i, and two events at the same time form no pair,
        // since j would have to be censored there.
        for (int j = 0; j < n; j++) {
            if (j == i || stratum_of[j] != stratum_of[i]) continue;
            const double t = d.times[i];
            if (!(d.start[j] < t)) continue;
            if (!(d.times[j] > t || (d.times[j] == t && d.status[j] != 1))) continue;
            const double w = d.weights[i] * d.weights[j];
            const double score = eta[i] > eta[j] ? 1.0 : eta[i] == eta[j] ? 0.5 : 0.0;
            if (eta[i] > eta[j]) c.concordant += w;
            if (eta[i] < eta[j]) c.discordant += w;
            if (eta[i] == eta[j]) c.tied += w;
            // Both rows get the pair's score, each weighted by its partner. Weights 2 and 3 with
            // equal eta add 6 to tied, 1.5 and 3 to the s and a of row i, and 1 and 2 to those of
            // row j.
            c.s[i] += d.weights[j] * score;
            c.a[i] += d.weights[j];
            c.s[j] += d.weights[i] * score;
            c.a[j] += d.weights[i];
        }
    }
    return c;
}

// With whole weights the pair totals are exact integers and must match exactly; fractional weights
// are allowed rounding.
TEST(EntryConcordance, MatchesTheLiteralPairs) {
    for (bool whole_weights : {true, false}) {
        interval_data d = make_intervals(71 + whole_weights, 600, 2, 3, 1);
        // Coarse covariates so that many pairs tie in eta.
        for (int q = 0; q < d.n(); q++) {
            // With the second covariate and the offset at 0, eta is 0.7 times a whole number. Rows
            // tie exactly when these numbers are equal, and both sides see the same ties.
            d.x(0, q) = std::round(d.x(0, q));
            d.x(1, q) = 0.0;
            if (whole_weights) d.weights[q] = 1.0 + q % 3;
            d.offsets[q] = 0.0;
        }
        std::vector<int> stratum_of(d.n());
        for (int q = 0, s = 0; q < d.n(); q++) {
            // Recovers the stratum of each row from the end marks; the counter moves on only after
            // the marked row, which still belongs to the stratum it closes.
            stratum_of[q] = s;
            if (d.ends[q] == 1) s++;
        }
        const std::vector<double> b = {0.7, 0.0};
        const pair_counts want = literal_pairs(d, b, stratum_of);
        // One pointer per covariate, to its value in the first row.
        std::vector<double *> x = {&d.x(0, 0), &d.x(1, 0)};
        quillon::concordance_data data{d.n(),
                                       2,
                                       d.times.data(),
                                       d.status.data(),
                                       x.data(),
                                       b.data(),
                                       d.offsets.data(),
                                       d.weights.data(),
                                       d.ends.data(),
                                       d.start.data(),
                                       d.by_start.data()};
        std::vector<double> values(quillon::concordance_double_scratch(d.n()));
        std::vector<int> ints(quillon::concordance_int_scratch(d.n()));
        quillon::concordance_result r;
        ASSERT_EQ(quillon::concordance_index(data, values.data(), ints.data(), &r), 0);
        // Weights 1, 2 and 3 have whole products, and sums of whole numbers this small are exact
        // in double whatever the order of adding, so a tolerance of 0 is fair.
        const double tol = whole_weights ? 0.0 : 1e-12;
        EXPECT_NEAR(r.concordant, want.concordant, tol * want.concordant);
        EXPECT_NEAR(r.discordant, want.discordant, tol * want.discordant);
        EXPECT_NEAR(r.tied, want.tied, tol * want.tied + 1e-12);
        const double comparable = want.concordant + want.discordant + want.tied;
        const double c = (want.concordant + 0.5 * want.tied) / comparable;
        double sum = 0.0;
        for (int q = 0; q < d.n(); q++) {
            // A row's influence on c: its weighted score less what c predicts for its pairs. These
            // add to 0 over the rows, because every pair enters twice in both parts, so the sum of
            // squares needs no further centring.
            const double u = d.weights[q] * (want.s[q] - c * want.a[q]);
            sum += u * u;
        }
        EXPECT_NEAR(r.estimate, c, 1e-14);
        EXPECT_NEAR(r.se, std::sqrt(sum) / comparable, 1e-12 * r.se);
    }
}

// Rows with risks near e^36 share the risk set above time 5 with rows of
// risk about 1, and leave it at 5. Below 5 what is left is some 1e-15 of
// the mass that went through the sums: the plain running sum would keep
// nothing of it (the test shows that it would), the sums carried with
// their rounding errors keep it to the last digits.
TEST(EntryAccuracy, RowsWithHugeRisksThatLeaveCancelNothing) {
    const int small = 40, big = 40, n = small + big;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unif(-0.5, 0.5);
    struct row {
        double start, stop, x;
        int status;
    };
    std::vector<row> rows;
    // Stops 1 to 10, so some of these rows stop below 5, some at it and some while the huge ones
    // are present. Every third is censored.
    for (int k = 0; k < small; k++)
        rows.push_back({-1.0, 1.0 + (k % 10), unif(rng), k % 3 == 0 ? 0 : 1});
    // A risk of e^36 is about 4e15, and forty of them add to some 1e17, where neighbouring doubles
    // are 16 or 32 apart. A risk of about 1 added to that is lost entirely.
    for (int k = 0; k < big; k++) rows.push_back({5.0, 6.0 + (k % 5), 36.0 + unif(rng), 1});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const row &a, const row &b) { return a.stop < b.stop; });
    for (int ties : {0, 1}) {
        interval_data d;
        d.ties = ties;
        d.x = row_matrix(1, n);
        for (int q = 0; q < n; q++) {
            d.start.push_back(rows[q].start);
            d.times.push_back(rows[q].stop);
            d.status.push_back(rows[q].status);
            d.x(0, q) = rows[q].x;
            d.offsets.push_back(0.0);
            d.weights.push_back(1.0);
            d.ends.push_back(q == n - 1 ? 1 : 0);
        }
        d.order();
        const std::vector<double> b = {1.0};
        const literal_result want = literal(d, b);

        // What a plain running total would hold at the groups below 5.
        double plain = 0.0, worst = 0.0;
        {
            // Walks by_start from the latest start down while q walks the stops down, so each row
            // leaves at most once.
            int next = n - 1;
            for (int q = n - 1; q >= 0; q--) {
                // Rows leave at start >= t, equality included, so the huge rows that start at 5
                // are gone before the group at time 5. A row that leaves has already joined,
                // because its stop lies above its start.
                while (next >= 0 && d.start[d.by_start[next]] >= d.times[q]) {
                    plain -= std::exp(d.x(0, d.by_start[next]));
                    next--;
                }
                plain += std::exp(d.x(0, q));
                if (d.times[q] < 5.0) {
                    double exact = 0.0;
                    for (int r = 0; r < n; r++)
                        if (d.start[r] < d.times[q] && d.times[q] <= d.times[r])
                            exact += std::exp(d.x(0, r));
                    // plain is not yet complete for q's group; compare at
                    // the group's first row.
                    if (q == 0 || d.times[q - 1] != d.times[q])
                        worst = std::max(worst, std::fabs(plain - exact) / exact);
                }
            }
        }
        // Guards the test's own data: if plain sums stayed accurate on it, the checks below would
        // pass without proving anything.
        EXPECT_GT(worst, 1e-3) << "the data must cancel in plain sums";

        const quillon_test::table_result t = entry_baseline(d, b);
        const int K = t.n_times();
        // All weights are 1, so no group is left out of the table here and rows and groups can be
        // compared by the same index.
        ASSERT_EQ(K, static_cast<int>(want.groups.size()));
        for (int k = 0; k < K; k++) {
            expect_close(t.hazard[k], want.groups[k].hazard, 1e-13, "hazard", k);
            // The table's variance is cumulative, so a group's own part is a difference of
            // neighbours. That loses some digits, hence a wider tolerance than for the hazard.
            // With one stratum the sum never restarts.
            expect_close(t.variance[k] - (k ? t.variance[k - 1] : 0.0), want.groups[k].variance,
                         1e-9, "variance", k);
        }

        const std::vector<int> pos = identity_positions(n);
        std::vector<double> work(quillon::residual_work_size(1), kNaN);
        std::vector<double> m(n), score(n);
        quillon::martingale_residuals(d.view(), b.data(), pos.data(), false, m.data(), work.data(),
                                      d.entry());
        const quillon::row_output to{score.data(), n, pos.data(), nullptr, nullptr, nullptr, false};
        quillon::score_residuals(d.view(), b.data(), to, work.data(), d.entry());
        // The small rows that stop late pass through groups with and without the huge rows, so
        // their residuals depend on both kinds of risk set.
        for (int q = 0; q < n; q++) {
            expect_close(m[q], want.martingale[q], 1e-12, "martingale", q);
            expect_close(score[q], want.score[q], 1e-11, "score", q);
        }

        std::vector<double> times(n);
        const int n_times = quillon::distinct_event_times(d.view(), times.data());
        std::vector<double> g(n_times, 0.0), u_theta(1), u_beta(1), i_theta(1), i_cross(1),
            i_beta(1);
        for (int j = 0; j < n_times; j++) g[j] = times[j] < 5.0 ? 1.0 : 0.0;
        quillon::ph_test_sums sums{
            u_theta.data(), u_beta.data(), i_theta.data(), i_cross.data(), i_beta.data(), 0.0, 0.0};
        std::vector<double> test_work(quillon::ph_test_work_size(1));
        quillon::ph_test_accumulate(d.view(), b.data(), times.data(), g.data(), n_times, sums,
                                    test_work.data(), d.entry());
        // With g the indicator of t < 5, i_theta is the information of the
        // groups below 5 alone: the covariance of x among the small rows.
        double early = 0.0;
        for (const literal_group &grp : want.groups)
            if (grp.time < 5.0) early += grp.info[0];
        expect_close(i_theta[0], early, 1e-10, "information below 5", 0);
    }
}

}  // namespace
