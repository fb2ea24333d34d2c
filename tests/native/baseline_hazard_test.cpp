// The baseline hazard pass on plain arrays: a hand-computed example, a
// literal per-time loop as oracle, and the identities it must keep.
#include "baseline_hazard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "postfit_data.h"

namespace {

using quillon_test::baseline_of;
using quillon_test::random_sorted_data;
using quillon_test::row_matrix;
using quillon_test::same_bits;
using quillon_test::sorted_data;
using quillon_test::table_result;

constexpr int kBreslow = 0;
constexpr int kEfron = 1;

bool close(double a, double b, double rel) {
    return std::fabs(a - b) <= rel * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// Six rows in one stratum with one covariate, at b = 0 so that each risk is
// the row's weight:
//
//   time    1  2  2  2  3  4
//   status  1  1  1  0  1  0
//   weight  1  1  3  2  1  2
//   x       0  1  2  0  1  3
//
// Event times 1, 2 (two events, weights 1 and 3) and 3. At time 2 the risk
// set holds rows 2..6: R = 9, S = sum w x = 14; the events' E = 4, F = 7;
// d = 2, W = 4, mean event weight 2. Efron: D_0 = 9, D_1 = 9 - 4/2 = 7, so
//   hazard = 2/9 + 2/7, variance term = 2/81 + 2/49,
//   gradient = (2/9)(14/9) + (2/7)((14 - 7/2)/7) = 28/81 + 3/7,
//   tied share = 2/9 + (2/7)(1/2).
// Breslow: hazard = 4/9, variance term = 4/81, gradient = (4/9)(14/9).
// At time 1 (R = 10, S = 14) and at time 3 (R = 3, S = 7) one event each:
// hazard = 1/R, variance term = 1/R^2, gradient = S/R^2, share = hazard.
sorted_data hand_example() {
    sorted_data d;
    d.times = {1, 2, 2, 2, 3, 4};
    d.status = {1, 1, 1, 0, 1, 0};
    d.weights = {1, 1, 3, 2, 1, 2};
    d.offsets.assign(6, 0.0);
    d.ends = {0, 0, 0, 0, 0, 1};
    d.x = row_matrix(1, 6);
    const double x[] = {0, 1, 2, 0, 1, 3};
    for (int q = 0; q < 6; q++) d.x(0, q) = x[q];
    return d;
}

TEST(BaselineHazard, HandComputedExampleWithATiedGroup) {
    struct entry {
        double hazard, variance_term, gradient, share;
    };
    struct {
        int ties;
        entry at[3];  // times 1, 2, 3
    } const cases[] = {
        {kEfron,
         {{1.0 / 10, 1.0 / 100, 14.0 / 100, 1.0 / 10},
          {2.0 / 9 + 2.0 / 7, 2.0 / 81 + 2.0 / 49, 28.0 / 81 + 3.0 / 7, 2.0 / 9 + 1.0 / 7},
          {1.0 / 3, 1.0 / 9, 7.0 / 9, 1.0 / 3}}},
        {kBreslow,
         {{1.0 / 10, 1.0 / 100, 14.0 / 100, 1.0 / 10},
          {4.0 / 9, 4.0 / 81, 56.0 / 81, 4.0 / 9},
          {1.0 / 3, 1.0 / 9, 7.0 / 9, 1.0 / 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ties == kEfron ? "Efron" : "Breslow");
        sorted_data d = hand_example();
        const table_result t = baseline_of(d, c.ties, {0.0});
        ASSERT_EQ(t.n_times(), 3);
        double H = 0.0, V = 0.0, G = 0.0;
        for (int k = 0; k < 3; k++) {
            const entry &e = c.at[k];
            H += e.hazard;
            V += e.variance_term;
            G += e.gradient;
            EXPECT_EQ(t.stratum[k], 0);
            EXPECT_EQ(t.time[k], k + 1.0);
            EXPECT_PRED3(close, t.hazard[k], e.hazard, 1e-15) << k;
            EXPECT_PRED3(close, t.cumhaz[k], H, 1e-15) << k;
            EXPECT_PRED3(close, t.variance[k], V, 1e-15) << k;
            EXPECT_PRED3(close, t.mean[k], G / H, 1e-15) << k;
            EXPECT_PRED3(close, t.tied_share[k], e.share, 1e-15) << k;
        }
    }
}

// The baseline written out from its definition: for each event time of each
// stratum, the risk set and the group summed afresh over the stratum's rows.
// O(n^2 p); shares nothing with the pass but the definitions.
table_result literal_baseline(const sorted_data &d, int ties, const std::vector<double> &b) {
    const int n = d.n(), p = d.p();
    std::vector<double> risk(n);
    for (int q = 0; q < n; q++) {
        double eta = d.offsets[q];
        for (int j = 0; j < p; j++) eta += b[j] * d.x(j, q);
        risk[q] = std::exp(eta) * d.weights[q];
    }
    table_result t;
    std::vector<std::vector<double>> grad;
    int first = 0, stratum = 0;
    for (int last = 0; last < n; last++) {
        if (d.ends[last] != 1 && last != n - 1) continue;
        std::vector<double> seen;
        for (int q = first; q <= last; q++) {
            const double tk = d.times[q];
            if (d.status[q] != 1 || std::find(seen.begin(), seen.end(), tk) != seen.end()) continue;
            seen.push_back(tk);
            double R = 0, E = 0, W = 0;
            int count = 0;
            std::vector<double> S(p, 0.0), F(p, 0.0);
            for (int r = first; r <= last; r++) {
                if (d.times[r] < tk) continue;
                R += risk[r];
                for (int j = 0; j < p; j++) S[j] += risk[r] * d.x(j, r);
                if (d.times[r] == tk && d.status[r] == 1) {
                    count++;
                    W += d.weights[r];
                    E += risk[r];
                    for (int j = 0; j < p; j++) F[j] += risk[r] * d.x(j, r);
                }
            }
            if (!(W > 0)) continue;
            const int terms = ties == kEfron ? count : 1;
            double h = 0, v = 0, share = 0;
            std::vector<double> g(p, 0.0);
            for (int r = 0; r < terms; r++) {
                const double f = ties == kEfron ? double(r) / count : 0.0;
                const double num = ties == kEfron ? W / count : W;
                const double D = R - f * E;
                h += num / D;
                v += num / (D * D);
                share += num * (1 - f) / D;
                for (int j = 0; j < p; j++) g[j] += num * (S[j] - f * F[j]) / (D * D);
            }
            t.stratum.push_back(stratum);
            t.time.push_back(tk);
            t.hazard.push_back(h);
            t.variance.push_back(v);
            t.tied_share.push_back(share);
            grad.push_back(g);
        }
        first = last + 1;
        stratum++;
    }
    // Running sums within strata, and the means.
    const int K = t.n_times();
    t.cumhaz.resize(K);
    t.mean.resize(static_cast<std::size_t>(K) * p);
    std::vector<double> G(p);
    for (int k = 0; k < K; k++) {
        const bool fresh = k == 0 || t.stratum[k] != t.stratum[k - 1];
        t.cumhaz[k] = (fresh ? 0.0 : t.cumhaz[k - 1]) + t.hazard[k];
        if (!fresh) t.variance[k] += t.variance[k - 1];
        for (int j = 0; j < p; j++) {
            G[j] = (fresh ? 0.0 : G[j]) + grad[k][j];
            t.mean[k + static_cast<std::size_t>(K) * j] = G[j] / t.cumhaz[k];
        }
    }
    return t;
}

void expect_tables_close(const table_result &a, const table_result &b, double rel) {
    ASSERT_EQ(a.n_times(), b.n_times());
    EXPECT_EQ(a.stratum, b.stratum);
    EXPECT_EQ(a.time, b.time);
    const std::vector<double> table_result::*columns[] = {
        &table_result::hazard, &table_result::cumhaz, &table_result::variance, &table_result::mean,
        &table_result::tied_share};
    for (auto column : columns) {
        ASSERT_EQ((a.*column).size(), (b.*column).size());
        for (std::size_t k = 0; k < (a.*column).size(); k++)
            EXPECT_PRED3(close, (a.*column)[k], (b.*column)[k], rel) << k;
    }
}

TEST(BaselineHazard, AgreesWithALiteralLoopOverEachRiskSet) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> coef(-0.7, 0.7);
    for (int rep = 0; rep < 24; rep++) {
        const int ties = rep % 2;
        const int p = rep % 4;
        sorted_data d = random_sorted_data({1 + rep, 17, 40, 3}, p, 9, false, rng);
        // Some events that weigh nothing, alone or beside others.
        for (int q = 0; q < d.n(); q += 7) d.weights[q] = 0.0;
        std::vector<double> b(p);
        for (double &v : b) v = coef(rng);
        SCOPED_TRACE(testing::Message() << "rep " << rep << ", ties " << ties << ", p " << p);
        const table_result t = baseline_of(d, ties, b);
        expect_tables_close(t, literal_baseline(d, ties, b), 1e-12);
        for (int j = 0; j < p; j++) {
            double sum = 0.0;
            for (int q = 0; q < d.n(); q++) sum += d.x(j, q);
            EXPECT_PRED3(close, t.means[j], sum / d.n(), 1e-13) << j;
        }
    }
}

// The derivative of the cumulative hazard with respect to b is
// -cumhaz * mean, under either method (for Efron, the derivative of Efron's
// increment): central differences at step 1e-6.
TEST(BaselineHazard, MeanIsTheDerivativeOfTheCumulativeHazard) {
    std::mt19937_64 rng(5);
    for (int ties : {kBreslow, kEfron}) {
        sorted_data d = random_sorted_data({30, 25}, 3, 6, false, rng);
        const std::vector<double> b = {0.3, -0.2, 0.5};
        const table_result t = baseline_of(d, ties, b);
        const int K = t.n_times();
        for (int j = 0; j < 3; j++) {
            std::vector<double> up = b, down = b;
            const double h = 1e-6;
            up[j] += h;
            down[j] -= h;
            const table_result tu = baseline_of(d, ties, up), td = baseline_of(d, ties, down);
            for (int k = 0; k < K; k++) {
                const double derivative = (tu.cumhaz[k] - td.cumhaz[k]) / (2 * h);
                EXPECT_NEAR(derivative, -t.cumhaz[k] * t.mean[k + K * j],
                            1e-7 * std::max(1.0, t.cumhaz[k]))
                    << "ties " << ties << ", j " << j << ", k " << k;
            }
        }
    }
}

// A group whose events all weigh 0 adds nothing: the table is that of the
// data without those rows, bit for bit (their risk is 0 in every sum).
TEST(BaselineHazard, GroupsOfEventsThatWeighNothingAddNothing) {
    for (int ties : {kBreslow, kEfron}) {
        sorted_data d = hand_example();
        sorted_data more;
        more.x = row_matrix(1, 9);
        // Two weightless events at 2.5, one at 4 beside a censored row, and
        // one weightless censored row at 0.5.
        const double times[] = {0.5, 1, 2, 2, 2, 2.5, 2.5, 3, 4};
        const int status[] = {0, 1, 1, 1, 0, 1, 1, 1, 0};
        const double weights[] = {0, 1, 1, 3, 2, 0, 0, 1, 2};
        const double x[] = {5, 0, 1, 2, 0, -4, 7, 1, 3};
        for (int q = 0; q < 9; q++) {
            more.times.push_back(times[q]);
            more.status.push_back(status[q]);
            more.weights.push_back(weights[q]);
            more.offsets.push_back(0.0);
            more.ends.push_back(q == 8 ? 1 : 0);
            more.x(0, q) = x[q];
        }
        const std::vector<double> b = {0.4};
        const table_result plain = baseline_of(d, ties, b), padded = baseline_of(more, ties, b);
        ASSERT_EQ(padded.n_times(), 3);
        EXPECT_EQ(padded.time, plain.time);
        EXPECT_TRUE(same_bits(padded.hazard, plain.hazard));
        EXPECT_TRUE(same_bits(padded.cumhaz, plain.cumhaz));
        EXPECT_TRUE(same_bits(padded.variance, plain.variance));
        EXPECT_TRUE(same_bits(padded.mean, plain.mean));
        EXPECT_TRUE(same_bits(padded.tied_share, plain.tied_share));
    }
}

// Under Breslow ties an integer weight is that many copies of the row.
TEST(BaselineHazard, BreslowIntegerWeightsEqualReplicatedRows) {
    std::mt19937_64 rng(77);
    for (int rep = 0; rep < 10; rep++) {
        sorted_data d = random_sorted_data({20, 35}, 2, 8, true, rng);
        sorted_data copies;
        copies.x = row_matrix(2, 0);
        std::vector<double> x0, x1;
        for (int q = 0; q < d.n(); q++) {
            for (int c = 0; c < d.weights[q]; c++) {
                copies.times.push_back(d.times[q]);
                copies.status.push_back(d.status[q]);
                copies.offsets.push_back(d.offsets[q]);
                copies.weights.push_back(1.0);
                copies.ends.push_back(0);
                x0.push_back(d.x(0, q));
                x1.push_back(d.x(1, q));
            }
            if (d.ends[q] == 1) copies.ends.back() = 1;
        }
        copies.x = row_matrix(2, copies.n());
        for (int q = 0; q < copies.n(); q++) {
            copies.x(0, q) = x0[q];
            copies.x(1, q) = x1[q];
        }
        const std::vector<double> b = {0.25, -0.6};
        expect_tables_close(baseline_of(d, kBreslow, b), baseline_of(copies, kBreslow, b), 1e-13);
    }
}

// Strata are independent: each stratum's entries are those of the stratum
// fitted alone, bit for bit, and no entry spans a stratum boundary even when
// equal times meet across it.
TEST(BaselineHazard, StrataAreComputedApart) {
    std::mt19937_64 rng(2);
    sorted_data d = random_sorted_data({12, 15}, 2, 4, false, rng);
    for (int q = 0; q < d.n(); q++) d.status[q] = 1;
    const std::vector<double> b = {0.1, 0.9};
    const table_result both = baseline_of(d, kEfron, b);
    int offset = 0;
    for (int s = 0; s < 2; s++) {
        const int first = s == 0 ? 0 : 12, size = s == 0 ? 12 : 15;
        sorted_data one;
        one.x = row_matrix(2, size);
        for (int r = 0; r < size; r++) {
            const int q = first + r;
            one.times.push_back(d.times[q]);
            one.status.push_back(d.status[q]);
            one.offsets.push_back(d.offsets[q]);
            one.weights.push_back(d.weights[q]);
            one.ends.push_back(r == size - 1 ? 1 : 0);
            one.x(0, r) = d.x(0, q);
            one.x(1, r) = d.x(1, q);
        }
        const table_result alone = baseline_of(one, kEfron, b);
        for (int k = 0; k < alone.n_times(); k++) {
            EXPECT_EQ(both.stratum[offset + k], s);
            EXPECT_TRUE(same_bits(both.cumhaz[offset + k], alone.cumhaz[k]));
            EXPECT_TRUE(same_bits(both.variance[offset + k], alone.variance[k]));
        }
        offset += alone.n_times();
    }
    EXPECT_EQ(offset, both.n_times());
}

TEST(BaselineHazard, DataWithoutEventsGiveAnEmptyTable) {
    sorted_data d = hand_example();
    for (int &s : d.status) s = 0;
    EXPECT_EQ(quillon::baseline_event_times(d.view(kEfron)), 0);
    sorted_data none;
    none.x = row_matrix(3, 0);
    EXPECT_EQ(quillon::baseline_event_times(none.view(kBreslow)), 0);
    const table_result t = baseline_of(none, kBreslow, {0.0, 0.0, 0.0});
    EXPECT_EQ(t.n_times(), 0);
}

}  // namespace
