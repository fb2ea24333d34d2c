// The curves, the linear predictor and the variance factor on plain arrays:
// against direct evaluation of their definitions, and their properties.
#include "survival_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "linear_predictor.h"
#include "postfit_data.h"
#include "variance_factor.h"

namespace {

using quillon_test::baseline_of;
using quillon_test::kNaN;
using quillon_test::random_sorted_data;
using quillon_test::same_bits;
using quillon_test::sorted_data;
using quillon_test::table_result;

// The tolerance is relative above magnitude 1 and absolute below it: at rel 1e-13, values near 200
// may differ by 2e-11 and values near 1e-6 by 1e-13. A NaN on either side makes the comparison
// false, so it cannot pass as agreement.
bool close(double a, double b, double rel) {
    return std::fabs(a - b) <= rel * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// A random covariance matrix A A' / p (column-major), positive definite.
std::vector<double> random_covariance(int p, std::mt19937_64 &rng) {
    std::normal_distribution<double> normal;
    std::vector<double> A(p * p), V(p * p, 0.0);
    for (double &a : A) a = normal(rng);
    // Element (i, j) is V[i + p * j]. The products commute, so V is symmetric to the last bit. At
    // p = 0 the matrix is empty and the loops do not run.
    for (int i = 0; i < p; i++)
        for (int j = 0; j < p; j++)
            for (int k = 0; k < p; k++) V[i + p * j] += A[i + p * k] * A[j + p * k] / p;
    return V;
}

// The form u' V u as the plain double sum over both triangles, the yardstick for the factored
// forms. An empty u gives 0.
double direct_form(const std::vector<double> &V, const std::vector<double> &u) {
    const int p = static_cast<int>(u.size());
    double s = 0.0;
    for (int i = 0; i < p; i++)
        for (int j = 0; j < p; j++) s += u[i] * V[i + p * j] * u[j];
    return s;
}

// Keeps the two work arrays alive as long as the factor built in them. Members are initialised in
// declaration order, so block and rows must stay declared before f, whose initialiser uses both.
struct factor_storage {
    std::vector<double> block;
    std::vector<double *> rows;
    quillon::variance_factor f;
    // The extra element in each array keeps data() pointing at real storage even when the size
    // functions return 0.
    factor_storage(const std::vector<double> &V, int p)
        : block(quillon::variance_factor_doubles(p) + 1),
          rows(quillon::variance_factor_pointers(p) + 1),
          f(quillon::factor_variance(p, V.data(), block.data(), rows.data())) {}
};

// The same form by way of the factor: u is first turned into coordinates y, then the form is taken
// from y alone. Comparing the result with direct_form tests the factorisation and both steps
// together.
double factor_form(const quillon::variance_factor &f, const std::vector<double> &u) {
    std::vector<double> y(f.n + 1);
    quillon::variance_coordinates(f, u.data(), 1, y.data());
    return quillon::variance_form(f, y.data(), nullptr);
}

TEST(VarianceFactor, FormsEqualTheDirectQuadraticForm) {
    std::mt19937_64 rng(8);
    std::normal_distribution<double> normal;
    for (int p : {1, 2, 5, 9}) {
        std::vector<double> V = random_covariance(p, rng);
        // Mixed units: one coefficient's variance 1e-12 of another's.
        for (int i = 0; i < p; i++) {
            // Scales row and column 0 by 1e-6 each. At i = 0 both lines hit V[0], which gives the
            // factor 1e-12, while the other elements of that row and column get 1e-6. Scaling both
            // sides alike keeps the matrix symmetric and positive definite.
            V[0 + p * i] *= 1e-6;
            V[i + p * 0] *= 1e-6;
        }
        const factor_storage s(V, p);
        for (int rep = 0; rep < 5; rep++) {
            std::vector<double> u(p);
            for (double &v : u) v = normal(rng);
            // Undoes the small scale of coefficient 0, so its terms are as large as the others.
            // Without this they would vanish below the tolerance and an error in that direction
            // would go unnoticed.
            u[0] *= 1e6;
            EXPECT_PRED3(close, factor_form(s.f, u), direct_form(V, u), 1e-11) << p;
        }
    }
}

// A singular covariance (one coefficient a copy of another) drops the
// collinear direction only: forms still equal the direct ones.
TEST(VarianceFactor, SingularAndUnusableCovariances) {
    std::mt19937_64 rng(9);
    std::vector<double> V3 = random_covariance(3, rng);
    const int p = 4;
    std::vector<double> V(p * p);
    const int from[] = {0, 1, 2, 1};  // coefficient 3 repeats coefficient 1
    // Row and column 3 repeat row and column 1, so the rank is at most 3; V(3, 3), for one, is
    // V3(1, 1). With the u below, coefficients 1 and 3 act as one with weight -1.2 + 2.0 = 0.8, so
    // the form equals that of V3 at (0.3, 0.8, 0.8).
    for (int i = 0; i < p; i++)
        for (int j = 0; j < p; j++) V[i + p * j] = V3[from[i] + 3 * from[j]];
    const factor_storage s(V, p);
    const std::vector<double> u = {0.3, -1.2, 0.8, 2.0};
    EXPECT_PRED3(close, factor_form(s.f, u), direct_form(V, u), 1e-10);

    std::vector<double> bad = V;
    // Only element (1, 2) becomes NaN; its mirror (2, 1) stays finite.
    bad[1 + p * 2] = kNaN;
    EXPECT_TRUE(std::isnan(factor_form(factor_storage(bad, p).f, u)));
    bad = V;
    // A negative variance must turn the whole form into NaN, unlike the collinear direction above,
    // which is merely dropped.
    bad[2 + p * 2] = -1.0;
    EXPECT_TRUE(std::isnan(factor_form(factor_storage(bad, p).f, u)));
}

TEST(LinearPredictor, SumsInTheSweepsOrderAndTakesTheDirectStandardError) {
    std::mt19937_64 rng(4);
    std::normal_distribution<double> normal;
    const int m = 7, p = 3;
    std::vector<double> x(m * p), offset(m), b = {0.7, -1.3, 0.2};
    for (double &v : x) v = normal(rng);
    for (double &v : offset) v = normal(rng);
    const std::vector<double> V = random_covariance(p, rng);
    const factor_storage s(V, p);
    std::vector<double> eta(m), se(m), scratch(p);
    quillon::linear_predictor_rows(m, p, x.data(), offset.data(), b.data(), eta.data(), &s.f,
                                   se.data(), scratch.data());
    // The sum starts from the offset and adds the covariates in increasing j. Another order could
    // round differently, so the bitwise check on eta pins this one; the standard error goes
    // through the factor and is held only to a tolerance.
    for (int q = 0; q < m; q++) {
        double e = offset[q];
        for (int j = 0; j < p; j++) e += b[j] * x[q + m * j];
        EXPECT_TRUE(same_bits(eta[q], e));
        const std::vector<double> u = {x[q], x[q + m], x[q + 2 * m]};
        EXPECT_PRED3(close, se[q], std::sqrt(direct_form(V, u)), 1e-12);
    }
}

// The curves of a fitted table and rows, evaluated cell by cell from the
// definitions: the last entry at or before t found by a scan, the quadratic
// form in full.
struct curve_case {
    sorted_data d;
    table_result t;
    int n_strata;
    // One entry more than there are strata: the table entries of stratum s are start[s] up to but
    // not including start[s + 1].
    std::vector<int> start;
    std::vector<double> V;
    int m;
    // x is m x p by columns, covariate j of row i at x[i + m * j].
    std::vector<double> x, eta;
    std::vector<int> stratum;
};

curve_case make_case(int ties, int p, std::mt19937_64 &rng) {
    curve_case c;
    c.d = random_sorted_data({40, 25, 33}, p, 10, false, rng);
    std::vector<double> b(p, 0.3);
    c.t = baseline_of(c.d, ties, b);
    c.n_strata = 3;
    c.start.resize(4);
    quillon::baseline_stratum_starts(c.t.view(p), 3, c.start.data());
    c.V = random_covariance(p, rng);
    for (double &v : c.V) v *= 0.05;
    c.m = 11;
    std::normal_distribution<double> normal;
    c.x.resize(static_cast<std::size_t>(c.m) * p);
    for (double &v : c.x) v = normal(rng);
    for (int i = 0; i < c.m; i++) {
        // The linear predictor is drawn by itself rather than computed from x and b: the curves
        // take it as an input, so the two need not match.
        c.eta.push_back(0.5 * normal(rng));
        c.stratum.push_back((i * 7) % 3);  // rows of the strata interleaved
    }
    return c;
}

struct expected_cell {
    double H, se_H;
};

// The expected hazard and standard error of row i at time t. The scan keeps the last matching
// entry, which is the latest one because times ascend within a stratum.
expected_cell direct_cell(const curve_case &c, int i, double t) {
    const table_result &tb = c.t;
    const int p = c.d.p(), K = tb.n_times();
    int k = -1;
    for (int e = 0; e < K; e++)
        if (tb.stratum[e] == c.stratum[i] && tb.time[e] <= t) k = e;
    // Before the stratum's first event there is no entry to read, and both the hazard and its
    // error are 0.
    if (k < 0) return {0.0, 0.0};
    std::vector<double> u(p);
    for (int j = 0; j < p; j++) u[j] = c.x[i + c.m * j] - tb.mean[k + K * j];
    const double H0 = tb.cumhaz[k];
    // The variance adds the baseline's own part and the part from the estimated coefficients,
    // which grows with the distance of the row from the mean. With eta = 0, H0 = 0.5, variance
    // 0.01 and a form of 0.04 it is 0.01 + 0.25 * 0.04 = 0.02.
    const double var = std::exp(2 * c.eta[i]) * (tb.variance[k] + H0 * H0 * direct_form(c.V, u));
    return {std::exp(c.eta[i]) * H0, std::sqrt(var)};
}

struct curve_run {
    std::vector<double> value, se, lower, upper;
};

// Runs the curves on a case and returns the cells. With per_row, times must hold one time for each
// of the m rows and there are m cells; otherwise there are m cells per time. A z of 0 asks for no
// bands, and lower and upper then keep their fill value.
curve_run run(curve_case &c, const std::vector<double> &times, bool per_row,
              quillon::curve_type type, double z, const int *event = nullptr) {
    const int p = c.d.p();
    const quillon::baseline_table table = c.t.view(p);
    const quillon::baseline_view base{table, c.n_strata, c.start.data()};
    const factor_storage s(c.V, p);
    const quillon::curve_rows rows{c.m, p, c.x.data(), c.eta.data(), c.stratum.data(), event};
    const quillon::curve_times when{static_cast<int>(times.size()), times.data(), per_row};
    const std::size_t cells = per_row ? c.m : c.m * times.size();
    // No valid hazard, survival, error or bound is negative, so a cell left unwritten shows up as
    // -1.
    curve_run r{std::vector<double>(cells, -1.0), std::vector<double>(cells, -1.0),
                std::vector<double>(cells, -1.0), std::vector<double>(cells, -1.0)};
    // Scratch starts as NaN and -7 rather than zero, so that a result relying on its initial
    // content is likely to show.
    std::vector<double> scratch(quillon::curve_scratch_doubles(base, when) + 1, kNaN);
    std::vector<int> ints(quillon::curve_scratch_ints(base, rows, when) + 1, -7);
    const bool bands = z > 0;
    const quillon::curve_output out{r.value.data(), r.se.data(), bands ? r.lower.data() : nullptr,
                                    bands ? r.upper.data() : nullptr};
    quillon::survival_curves(base, s.f, rows, when, type, z, kNaN, out, scratch.data(),
                             ints.data());
    return r;
}

TEST(SurvivalCurves, AgreeWithTheDefinitionCellByCell) {
    std::mt19937_64 rng(12);
    for (int ties : {0, 1}) {
        for (int p : {0, 1, 4}) {
            curve_case c = make_case(ties, p, rng);
            // Few times (the mean's coordinates per time) and many (per
            // entry), unsorted, with repeats, before the first event and
            // after the last.
            const std::vector<std::vector<double>> grids = {
                {5.5, 0.5, 3.0},
                {10.0, 1.0, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 7.0, 7.0, 8.0, 9.0, 0.0, 11.0, 3.0}};
            for (const auto &times : grids) {
                const curve_run r = run(c, times, false, quillon::curve_type::cumhaz, 0.0);
                for (std::size_t t = 0; t < times.size(); t++) {
                    for (int i = 0; i < c.m; i++) {
                        const expected_cell e = direct_cell(c, i, times[t]);
                        // Cells are stored by columns, one column of m rows for each time.
                        const std::size_t pos = i + c.m * t;
                        EXPECT_PRED3(close, r.value[pos], e.H, 1e-13);
                        EXPECT_PRED3(close, r.se[pos], e.se_H, 1e-11) << ties << p;
                    }
                }
            }
            // One time per row.
            std::vector<double> own(c.m);
            for (int i = 0; i < c.m; i++) own[i] = 1.0 + i % 10;
            const curve_run r = run(c, own, true, quillon::curve_type::cumhaz, 0.0);
            for (int i = 0; i < c.m; i++) {
                const expected_cell e = direct_cell(c, i, own[i]);
                EXPECT_PRED3(close, r.value[i], e.H, 1e-13);
                EXPECT_PRED3(close, r.se[i], e.se_H, 1e-11);
            }
        }
    }
}

// Survival is exp(-H) with se S se(H); the band comes from log H, holds the
// estimate, stays in [0, 1], and collapses onto 1 before the first event.
TEST(SurvivalCurves, SurvivalAndBandsFollowFromTheCumulativeHazard) {
    std::mt19937_64 rng(13);
    curve_case c = make_case(1, 3, rng);
    const std::vector<double> times = {0.5, 2.0, 4.0, 6.5, 10.0};
    const double z = 1.959963984540054;
    const curve_run H = run(c, times, false, quillon::curve_type::cumhaz, z);
    const curve_run S = run(c, times, false, quillon::curve_type::survival, z);
    for (std::size_t pos = 0; pos < S.value.size(); pos++) {
        EXPECT_TRUE(same_bits(S.value[pos], std::exp(-H.value[pos])));
        // The derivative of exp(-H) is -exp(-H), so the error of H is carried over by the factor
        // S.
        EXPECT_TRUE(same_bits(S.se[pos], S.value[pos] * H.se[pos]));
        // The bands of the two scales are the same interval.
        EXPECT_TRUE(same_bits(S.lower[pos], std::exp(-H.upper[pos])));
        // exp(-x) is decreasing, so the bounds change places: the lower hazard bound gives the
        // upper survival bound.
        EXPECT_TRUE(same_bits(S.upper[pos], std::exp(-H.lower[pos])));
        EXPECT_LE(0.0, S.lower[pos]);
        EXPECT_LE(S.lower[pos], S.value[pos]);
        EXPECT_LE(S.value[pos], S.upper[pos]);
        EXPECT_LE(S.upper[pos], 1.0);
        // The band is symmetric in log H, whose error is se / H, so H = 0 has to be left out. With
        // H = 0.5, se = 0.1 and z = 2, w is 0.4 and the bounds are about 0.335 and 0.746.
        if (H.value[pos] > 0) {
            const double w = z * H.se[pos] / H.value[pos];
            EXPECT_PRED3(close, H.upper[pos], H.value[pos] * std::exp(w), 1e-13);
            EXPECT_PRED3(close, H.lower[pos], H.value[pos] * std::exp(-w), 1e-13);
        }
    }
    for (int i = 0; i < c.m; i++) {  // t = 0.5 lies before every event
        EXPECT_EQ(S.value[i], 1.0);
        EXPECT_EQ(S.se[i], 0.0);
        EXPECT_EQ(S.lower[i], 1.0);
        EXPECT_EQ(S.upper[i], 1.0);
    }
}

TEST(SurvivalCurves, RowsWithoutAPredictionGetNA) {
    std::mt19937_64 rng(14);
    curve_case c = make_case(0, 2, rng);
    c.stratum[1] = -1;  // a missing stratum
    c.stratum[2] = 3;   // one the table does not have
    c.eta[3] = kNaN;    // a missing covariate
    const std::vector<double> times = {2.0, kNaN, 5.0};
    const curve_run r = run(c, times, false, quillon::curve_type::survival, 1.0);
    for (int i = 0; i < c.m; i++) {
        for (std::size_t t = 0; t < times.size(); t++) {
            const std::size_t pos = i + c.m * t;
            // Rows 1 to 3 were spoiled above and time 1 is NaN. The equality below works both
            // ways: these cells must be NaN in all four outputs, and no other cell may be.
            const bool na = (i >= 1 && i <= 3) || t == 1;
            for (const std::vector<double> *v : {&r.value, &r.se, &r.lower, &r.upper})
                EXPECT_EQ(std::isnan((*v)[pos]), na) << i << ", " << t;
        }
    }
    std::vector<double> own(c.m, 4.0);
    // With one time per row, a missing time costs only its own row.
    own[5] = kNaN;
    const curve_run per = run(c, own, true, quillon::curve_type::cumhaz, 0.0);
    for (int i = 0; i < c.m; i++)
        EXPECT_EQ(std::isnan(per.value[i]), (i >= 1 && i <= 3) || i == 5) << i;
}

// A fitted event row at its own time sees the cumulative hazard before its
// time plus its group's tied share; other rows see the whole increment.
TEST(SurvivalCurves, FittedEventRowsTakeTheirTiedShare) {
    std::mt19937_64 rng(15);
    curve_case c = make_case(1, 2, rng);
    std::vector<double> own(c.m);
    std::vector<int> event(c.m);
    const int K = c.t.n_times();
    for (int i = 0; i < c.m; i++) {
        const int s = c.stratum[i];
        // Picks an entry inside the row's own stratum, which needs at least one entry there or the
        // remainder divides by zero.
        const int k = c.start[s] + (i % (c.start[s + 1] - c.start[s]));
        // Copied from the table unchanged, so the exact comparison of times in the search below
        // finds the entry again.
        own[i] = c.t.time[k];
        event[i] = i % 2;
    }
    const curve_run r = run(c, own, true, quillon::curve_type::cumhaz, 0.0, event.data());
    const curve_run plain = run(c, own, true, quillon::curve_type::cumhaz, 0.0);
    for (int i = 0; i < c.m; i++) {
        int k = 0;
        while (k < K && !(c.t.stratum[k] == c.stratum[i] && c.t.time[k] == own[i])) k++;
        ASSERT_LT(k, K);
        // At a stratum's first entry, k - 1 would belong to the stratum before it, or lie in front
        // of the table, so the hazard before it is 0.
        const double before = k > c.start[c.stratum[i]] ? c.t.cumhaz[k - 1] : 0.0;
        // If the hazard goes from 0.2 to 0.5 at this time and the tied share is 0.1, an event row
        // sees 0.3 and any other row 0.5.
        const double H0 = event[i] ? before + c.t.tied_share[k] : c.t.cumhaz[k];
        EXPECT_TRUE(same_bits(r.value[i], std::exp(c.eta[i]) * H0)) << i;
        // Passing the event array must not alter rows that are not events, down to the last bit.
        if (!event[i]) {
            EXPECT_TRUE(same_bits(r.value[i], plain.value[i]));
        }
    }
}

}  // namespace
