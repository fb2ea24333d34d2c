// The concordance index on plain arrays: against a literal loop over all
// pairs, on small cases worked by hand, and by its properties.
#include "concordance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "test_matrix.h"

namespace {

using quillon_test::kNaN;
using quillon_test::row_matrix;

bool same_bits(double a, double b) {
    return quillon_test::same_bits(a, b);
}

// Rows sorted by stratum and time. The linear predictor is eta + x b: most
// cases leave x empty and give eta through the offsets.
struct rows {
    std::vector<double> times;
    std::vector<int> status;
    std::vector<double> eta;
    std::vector<double> weights;
    std::vector<int> strata;  // stratum-end markers
    row_matrix x{0, 0};
    std::vector<double> coef;

    int n() const { return static_cast<int>(times.size()); }
    quillon::concordance_data data() {
        return {n(),         x.rows(),   times.data(),   status.data(), x.view(),
                coef.data(), eta.data(), weights.data(), strata.data()};
    }
};

struct run_result {
    quillon::concordance_result r;
    int nan_rows;
};

// One call, with scratch full of NaN (the engine must not read what it has
// not written).
run_result run(rows d) {
    std::vector<double> values(quillon::concordance_double_scratch(d.n()), kNaN);
    std::vector<int> ints(quillon::concordance_int_scratch(d.n()), -7);
    run_result out;
    out.nan_rows = quillon::concordance_index(d.data(), values.data(), ints.data(), &out.r);
    return out;
}

// The definition, pair by pair, and the standard error from each row's
// partner sums, summed in row order as the engine sums them. The pair sums
// are long double, so that with weights the error left is the engine's;
// with unit weights they are whole numbers, the same in any precision.
quillon::concordance_result literal(const rows &d) {
    const int n = d.n();
    std::vector<double> lp(d.eta);
    for (int j = 0; j < d.x.rows(); j++)
        for (int q = 0; q < n; q++) lp[q] += d.coef[j] * d.x(j, q);
    std::vector<int> stratum(n);
    for (int q = 0, s = 0; q < n; q++) {
        stratum[q] = s;
        if (d.strata[q] == 1) s++;
    }
    std::vector<long double> s(n, 0.0L), a(n, 0.0L);
    long double conc = 0.0L, disc = 0.0L, tied = 0.0L;
    for (int i = 0; i < n; i++) {
        if (d.status[i] != 1) continue;
        for (int j = 0; j < n; j++) {
            if (j == i || stratum[j] != stratum[i]) continue;
            const bool longer =
                d.times[j] > d.times[i] || (d.times[j] == d.times[i] && d.status[j] != 1);
            if (!longer) continue;
            const double h = lp[i] > lp[j] ? 1.0 : lp[i] == lp[j] ? 0.5 : 0.0;
            const long double pw = static_cast<long double>(d.weights[i]) * d.weights[j];
            if (h == 1.0) conc += pw;
            if (h == 0.5) tied += pw;
            if (h == 0.0) disc += pw;
            s[i] += d.weights[j] * h;
            s[j] += d.weights[i] * h;
            a[i] += d.weights[j];
            a[j] += d.weights[i];
        }
    }
    quillon::concordance_result r;
    r.concordant = static_cast<double>(conc);
    r.discordant = static_cast<double>(disc);
    r.tied = static_cast<double>(tied);
    r.comparable = r.concordant + r.discordant + r.tied;
    r.estimate = (r.concordant + 0.5 * r.tied) / r.comparable;
    double sum = 0.0;
    for (int q = 0; q < n; q++) {
        const double u =
            d.weights[q] * (static_cast<double>(s[q]) - r.estimate * static_cast<double>(a[q]));
        sum += u * u;
    }
    r.se = std::sqrt(sum) / r.comparable;
    return r;
}

// Random rows: times from a few values (ties between events, and between
// events and censored rows), linear predictors from a few values (ties in
// eta), strata of the given sizes.
rows random_rows(const std::vector<int> &sizes, int n_times, int n_etas, bool weighted,
                 unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> time_of(1, n_times), eta_of(0, n_etas - 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    rows d;
    for (int size : sizes) {
        std::vector<double> t(size);
        for (double &v : t) v = time_of(gen);
        std::sort(t.begin(), t.end());
        for (int k = 0; k < size; k++) {
            d.times.push_back(t[k]);
            d.status.push_back(unit(gen) < 0.6 ? 1 : (unit(gen) < 0.5 ? 0 : 2));
            d.eta.push_back(0.25 * eta_of(gen) - 1.0);
            d.weights.push_back(weighted ? std::floor(unit(gen) * 40.0) / 8.0 + 0.1 : 1.0);
            d.strata.push_back(k == size - 1 ? 1 : 0);
        }
    }
    return d;
}

void expect_same(const quillon::concordance_result &a, const quillon::concordance_result &b) {
    EXPECT_PRED2(same_bits, a.concordant, b.concordant);
    EXPECT_PRED2(same_bits, a.discordant, b.discordant);
    EXPECT_PRED2(same_bits, a.tied, b.tied);
    EXPECT_PRED2(same_bits, a.comparable, b.comparable);
    EXPECT_PRED2(same_bits, a.estimate, b.estimate);
    EXPECT_PRED2(same_bits, a.se, b.se);
}

void expect_near_rel(const quillon::concordance_result &a, const quillon::concordance_result &b,
                     double rel) {
    const double fields_a[6] = {a.concordant, a.discordant, a.tied, a.comparable, a.estimate, a.se};
    const double fields_b[6] = {b.concordant, b.discordant, b.tied, b.comparable, b.estimate, b.se};
    for (int k = 0; k < 6; k++) {
        if (std::isnan(fields_a[k]) && std::isnan(fields_b[k])) continue;
        EXPECT_NEAR(fields_a[k], fields_b[k], rel * std::max(1.0, std::fabs(fields_b[k])))
            << "field " << k;
    }
}

// Strata of a few rows and of thousands (sorted by std::sort and by radix
// sort), with few or many distinct times and linear predictors.
TEST(Concordance, EqualsTheLiteralLoopOverPairs) {
    struct layout {
        std::vector<int> sizes;
        int n_times;
        int n_etas;
    };
    const layout layouts[] = {
        {{1}, 3, 3},          {{2, 1, 7}, 3, 2},    {{40, 25, 60}, 8, 5}, {{300}, 30, 1000},
        {{1500, 700}, 50, 7}, {{2500}, 2000, 3000}, {{5, 600, 3}, 4, 40},
    };
    unsigned seed = 11;
    for (const layout &l : layouts) {
        for (bool weighted : {false, true}) {
            const rows d = random_rows(l.sizes, l.n_times, l.n_etas, weighted, seed++);
            const run_result got = run(d);
            ASSERT_EQ(got.nan_rows, 0);
            const quillon::concordance_result want = literal(d);
            SCOPED_TRACE(testing::Message() << "rows " << d.n() << " weighted " << weighted);
            // Unit weights: every partial sum is a whole number, so the
            // tree's order of summation cannot change a bit.
            if (weighted)
                expect_near_rel(got.r, want, 1e-12);
            else
                expect_same(got.r, want);
        }
    }
}

// The radix sort's second stage: runs of linear predictors that share
// their leading bits and differ only in the last ones, long and short,
// mixed with exact ties and with both signs of zero.
TEST(Concordance, RanksOfNearlyEqualPredictors) {
    rows d = random_rows({3000}, 500, 2, false, 5);
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> pick(0, 5), low(0, 200);
    for (double &e : d.eta) {
        const int kind = pick(gen);
        if (kind == 0) e = 1.0 + low(gen) * std::ldexp(1.0, -50);
        if (kind == 1) e = -3.0 - low(gen) * std::ldexp(1.0, -48);
        if (kind == 2) e = (low(gen) % 2 ? -0.0 : 0.0);
        if (kind == 3) e = std::ldexp(1.0, -1070) * low(gen);  // subnormal
        if (kind == 4) e = low(gen) % 3 == 0 ? -HUGE_VAL : 5.0 + low(gen) * std::ldexp(1.0, -20);
    }
    const run_result got = run(d);
    ASSERT_EQ(got.nan_rows, 0);
    expect_same(got.r, literal(d));

    // The ranks themselves: dense, by value, shared by equal values.
    std::vector<double> scratch(4 * static_cast<std::size_t>(d.n()), kNaN);
    std::vector<int> hist(quillon::radix_passes * quillon::radix_buckets), rank(d.n(), -1);
    ASSERT_EQ(quillon::linear_predictor_ranks(d.data(), scratch.data(), hist.data(), rank.data()),
              0);
    std::map<double, int> dense;
    for (double e : d.eta) dense[e] = 0;
    int r = 0;
    for (auto &kv : dense) kv.second = r++;
    for (int q = 0; q < d.n(); q++) ASSERT_EQ(rank[q], dense[d.eta[q]]) << "row " << q;
}

// Small cases, each pair written out. Rows: (time, status, eta, weight);
// one stratum unless the case says otherwise.
TEST(Concordance, HandWorkedCases) {
    struct row {
        double time;
        int status;
        double eta;
        double weight;
        int end;
    };
    struct worked {
        const char *what;
        std::vector<row> rows;
        double concordant, discordant, tied;
    };
    const worked cases[] = {
        {"shorter time, higher eta: concordant", {{1, 1, 2, 1, 0}, {2, 0, 1, 1, 1}}, 1, 0, 0},
        {"shorter time, lower eta: discordant", {{1, 1, 1, 1, 0}, {2, 1, 2, 1, 1}}, 0, 1, 0},
        {"equal eta counts in 'tied'", {{1, 1, 1, 1, 0}, {2, 0, 1, 1, 1}}, 0, 0, 1},
        {"two events at one time are no pair", {{1, 1, 2, 1, 0}, {1, 1, 1, 1, 1}}, 0, 0, 0},
        {"two censored rows are no pair", {{1, 0, 2, 1, 0}, {2, 0, 1, 1, 1}}, 0, 0, 0},
        {"shorter time censored: no pair", {{1, 0, 2, 1, 0}, {2, 1, 1, 1, 1}}, 0, 0, 0},
        {"event and censored row at one time: the censored is longer",
         {{3, 0, 1, 1, 0}, {3, 1, 2, 1, 1}},
         1,
         0,
         0},
        {"... in either row order", {{3, 1, 0.5, 1, 0}, {3, 0, 1, 1, 1}}, 0, 1, 0},
        {"status 2 counts as censored", {{1, 1, 2, 1, 0}, {1, 2, 1, 1, 1}}, 1, 0, 0},
        {"rows of different strata are no pair", {{1, 1, 2, 1, 1}, {2, 0, 1, 1, 1}}, 0, 0, 0},
        {"pair weight is the product", {{1, 1, 2, 3, 0}, {2, 0, 1, 0.5, 1}}, 1.5, 0, 0},
        {"-0.0 and 0.0 are tied", {{1, 1, -0.0, 1, 0}, {2, 0, 0.0, 1, 1}}, 0, 0, 1},
        {"infinite predictors order as numbers",
         {{1, 1, HUGE_VAL, 1, 0}, {2, 1, -HUGE_VAL, 1, 0}, {3, 0, HUGE_VAL, 1, 1}},
         1,
         1,
         1},
        {"three rows",
         {{1, 1, 0.3, 1, 0}, {2, 1, 0.1, 1, 0}, {2, 0, 0.2, 1, 0}, {4, 1, 0.1, 1, 1}},
         3,
         1,
         1},
    };
    for (const worked &c : cases) {
        SCOPED_TRACE(c.what);
        rows d;
        for (const row &r : c.rows) {
            d.times.push_back(r.time);
            d.status.push_back(r.status);
            d.eta.push_back(r.eta);
            d.weights.push_back(r.weight);
            d.strata.push_back(r.end);
        }
        const run_result got = run(d);
        ASSERT_EQ(got.nan_rows, 0);
        EXPECT_EQ(got.r.concordant, c.concordant);
        EXPECT_EQ(got.r.discordant, c.discordant);
        EXPECT_EQ(got.r.tied, c.tied);
        EXPECT_EQ(got.r.comparable, c.concordant + c.discordant + c.tied);
        const double comparable = c.concordant + c.discordant + c.tied;
        if (comparable > 0) {
            EXPECT_EQ(got.r.estimate, (c.concordant + 0.5 * c.tied) / comparable);
        } else {
            EXPECT_TRUE(std::isnan(got.r.estimate));
            EXPECT_TRUE(std::isnan(got.r.se));
        }
    }
}

// One comparable pair: each row's partner sum is the pair's score, so the
// standard error is 0; three rows give a worked value.
TEST(Concordance, StandardErrorOfSmallCases) {
    rows one;
    one.times = {1, 2};
    one.status = {1, 0};
    one.eta = {2, 1};
    one.weights = {1, 1};
    one.strata = {0, 1};
    EXPECT_EQ(run(one).r.se, 0.0);

    // Pairs (1,2) and (1,3) concordant, (2,3) discordant: C = 2/3. Partner
    // sums s = (2, 1, 1), a = (2, 2, 2); u = s - C a = (2/3, -1/3, -1/3);
    // se = sqrt(6/9) / 3.
    rows three;
    three.times = {1, 2, 3};
    three.status = {1, 1, 0};
    three.eta = {2, 1, 1.5};
    three.weights = {1, 1, 1};
    three.strata = {0, 0, 1};
    const run_result got = run(three);
    EXPECT_DOUBLE_EQ(got.r.estimate, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(got.r.se, std::sqrt(6.0 / 9.0) / 3.0);
}

// Doubling every weight multiplies each pair weight by 4 and changes
// neither the estimate nor its standard error, to the bit (the scaling is
// exact). Adding a constant to every linear predictor changes nothing when
// it moves no two values into or out of a tie.
TEST(Concordance, InvariantUnderWeightScaleAndShiftOfEta) {
    const rows d = random_rows({200, 150}, 20, 9, true, 21);
    const run_result base = run(d);
    rows doubled = d;
    for (double &w : doubled.weights) w *= 2.0;
    const run_result twice = run(doubled);
    EXPECT_PRED2(same_bits, twice.r.estimate, base.r.estimate);
    EXPECT_PRED2(same_bits, twice.r.se, base.r.se);
    EXPECT_PRED2(same_bits, twice.r.comparable, 4.0 * base.r.comparable);

    rows shifted = d;
    for (double &e : shifted.eta) e += 1024.0;  // exact for these quarter steps
    expect_same(run(shifted).r, base.r);
}

// The linear predictor is formed as the fit's sweep forms it: the offset,
// then each covariate times its coefficient in increasing order.
TEST(Concordance, LinearPredictorFromCovariates) {
    rows d = random_rows({120, 80}, 15, 4, true, 8);
    const int n = d.n();
    d.x = row_matrix(2, n);
    d.coef = {0.7, -1.3};
    std::mt19937 gen(2);
    std::uniform_int_distribution<int> level(0, 3);
    for (int q = 0; q < n; q++) {
        d.x.view()[0][q] = level(gen) * 0.1;
        d.x.view()[1][q] = level(gen) * 0.3;
    }
    rows folded = d;
    for (int q = 0; q < n; q++)
        folded.eta[q] = (d.eta[q] + 0.7 * d.x.view()[0][q]) + -1.3 * d.x.view()[1][q];
    folded.x = row_matrix(0, n);
    folded.coef.clear();
    expect_same(run(d).r, run(folded).r);
    expect_near_rel(run(d).r, literal(d), 1e-12);
}

// A NaN predictor is reported by count and leaves every result NaN; no
// rows, or no comparable pair, give NaN estimates and zero counts.
TEST(Concordance, NanPredictorsAndEmptyInput) {
    rows d = random_rows({30}, 5, 3, false, 4);
    d.eta[3] = kNaN;
    d.eta[17] = kNaN;
    const run_result bad = run(d);
    EXPECT_EQ(bad.nan_rows, 2);
    EXPECT_TRUE(std::isnan(bad.r.estimate));
    EXPECT_TRUE(std::isnan(bad.r.comparable));

    const run_result empty = run(rows{});
    EXPECT_EQ(empty.nan_rows, 0);
    EXPECT_EQ(empty.r.comparable, 0.0);
    EXPECT_TRUE(std::isnan(empty.r.estimate));

    rows censored = random_rows({30}, 5, 3, false, 4);
    std::fill(censored.status.begin(), censored.status.end(), 0);
    const run_result none = run(censored);
    EXPECT_EQ(none.r.comparable, 0.0);
    EXPECT_TRUE(std::isnan(none.r.se));
}

// The last row ends a stratum whatever its marker holds, and NaN times form
// groups of their own: the passes must still finish.
TEST(Concordance, LastRowEndsAStratumAndNanTimesFinish) {
    rows d = random_rows({50}, 6, 4, false, 9);
    rows unmarked = d;
    unmarked.strata.back() = 0;
    expect_same(run(unmarked).r, run(d).r);

    d.times[10] = kNaN;
    d.times[11] = kNaN;
    const run_result got = run(d);
    EXPECT_EQ(got.nan_rows, 0);
    EXPECT_TRUE(std::isfinite(got.r.estimate));
}

}  // namespace
