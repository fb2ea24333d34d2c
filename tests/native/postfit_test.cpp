// The passes after a fit on plain arrays: identities with the fitter's own
// sweep, the output map, edge cases of the data, and buffers sized exactly
// as the headers say (so that the sanitizer build catches any overrun).
#include "postfit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "engine.h"
#include "postfit_data.h"
#include "risk_set_sweep.h"
#include "test_matrix.h"

namespace {

using quillon_test::identity_positions;
using quillon_test::kNaN;
using quillon_test::row_matrix;

// Owns the columns that the tests pass to the engine. n() comes from times and p() from the rows
// of x, so an input with no rows still needs x set to p by 0 to carry its covariate count. view()
// hands out raw pointers into these vectors, so the object must outlive the view, and resizing a
// column after view() would leave a pointer dangling.
struct sorted_data {
    std::vector<double> times;
    std::vector<int> status;
    row_matrix x{0, 0};
    std::vector<double> offsets;
    std::vector<double> weights;
    // A 1 marks the last row of a stratum; the value is not a label. Rows of strata 0, 0, 1 are
    // stored as 0, 1, 1.
    std::vector<int> strata;
    int ties = 1;

    int n() const { return static_cast<int>(times.size()); }
    int p() const { return x.rows(); }
    quillon::fit_data view() {
        return {n(),
                p(),
                times.data(),
                status.data(),
                x.view(),
                offsets.data(),
                weights.data(),
                strata.data(),
                ties};
    }
};

// Random data sorted by stratum and time, with ties (and a run of
// `big_group` equal times in the first stratum), weights and offsets.
sorted_data make_data(unsigned seed, int n, int p, int n_strata, int ties, int big_group = 0) {
    std::mt19937 rng(seed);
    // Whole times from 1 to 8 guarantee ties once a stratum has more than eight rows.
    std::uniform_int_distribution<int> time_of(1, 8);
    std::uniform_int_distribution<int> stratum_of(0, n_strata - 1);
    std::normal_distribution<double> normal;
    std::bernoulli_distribution event(0.7);
    std::vector<int> stratum(n);
    std::vector<double> t(n);
    for (int q = 0; q < n; q++) {
        stratum[q] = stratum_of(rng);
        // Rows of the big group skip the time draw but still use up a stratum draw, which is
        // overwritten below. Changing which draws happen shifts the generator, and so all the data
        // after that point.
        t[q] = q < big_group ? 4.0 : time_of(rng);
        if (q < big_group) stratum[q] = 0;
    }
    const std::vector<int> order = quillon_test::fit_order(stratum, t);
    sorted_data d;
    d.ties = ties;
    d.x = row_matrix(p, n);
    for (int q = 0; q < n; q++) {
        const int o = order[q];
        d.times.push_back(t[o]);
        // Events are drawn after the sort, so which rows are events does not depend on their time
        // or stratum.
        d.status.push_back(event(rng) ? 1 : 0);
        d.offsets.push_back(0.2 * normal(rng));
        // The remainder is 0 to 3, so the weights are 0.5, 1, 1.5 or 2: unequal, and none of them
        // zero.
        d.weights.push_back(0.5 + (rng() % 4) * 0.5);
        d.strata.push_back(q + 1 == n || stratum[order[q + 1]] != stratum[o] ? 1 : 0);
        for (int j = 0; j < p; j++) d.x(j, q) = normal(rng);
    }
    return d;
}

std::vector<double> coefficients(int p) {
    std::vector<double> b(p);
    // For p = 3 this gives 0.3, 0.1 and -0.1, so both signs occur.
    for (int j = 0; j < p; j++) b[j] = 0.3 - 0.2 * j;
    return b;
}

// The fitter's own score and information at b.
void sweep_at(sorted_data &d, const std::vector<double> &b, std::vector<double> &u,
              row_matrix &imat) {
    const int p = d.p();
    // The scratch starts as NaN while the results start at zero. A sweep that read scratch before
    // writing it would carry NaN into u or imat, where the comparisons fail.
    std::vector<double> block(quillon::work_block_size(p), kNaN);
    const quillon::work_block w = quillon::carve_work_block(block.data(), p);
    u.assign(p, 0.0);
    imat = row_matrix(p, p);
    double loglik = 0.0;
    quillon::risk_set_sweep(d.view(), b.data(), u.data(), imat.view(), &loglik, w);
}

std::vector<double> martingale(sorted_data &d, const std::vector<double> &b, bool deviance) {
    // Prefilled with NaN, so a row that the pass leaves unwritten fails the caller's comparison
    // instead of passing as 0.
    std::vector<double> out(d.n(), kNaN);
    std::vector<double> work(quillon::residual_work_size(d.p()), kNaN);
    const std::vector<int> pos = identity_positions(d.n());
    quillon::martingale_residuals(d.view(), b.data(), pos.data(), deviance, out.data(),
                                  work.data());
    return out;
}

// Score (per row) or Schoenfeld (per event) residuals, column-major.
std::vector<double> vectors(sorted_data &d, const std::vector<double> &b, bool schoenfeld,
                            const double *transform = nullptr, const double *mult = nullptr,
                            const double *add = nullptr, bool weighted = false) {
    const int events = static_cast<int>(std::count(d.status.begin(), d.status.end(), 1));
    // The number of output rows is also the column stride: covariate j of output row i is at out[i
    // + j * n_out]. Schoenfeld output has a row for each event, score output one for each
    // observation.
    const int n_out = schoenfeld ? events : d.n();
    std::vector<double> out(static_cast<std::size_t>(n_out) * d.p(), kNaN);
    std::vector<double> work(quillon::residual_work_size(d.p()), kNaN);
    const std::vector<int> pos = identity_positions(d.n());
    const quillon::row_output to{out.data(), n_out, pos.data(), transform, mult, add, weighted};
    if (schoenfeld) {
        const int words = quillon::event_rank_words(d.n());
        std::vector<std::uint64_t> bits(words);
        std::vector<int> before(words);
        // This must come before the residual call, because ranks merely points at the two arrays
        // filled here. Both are sized in words from the row count, not from the number of events.
        quillon::mark_events(d.n(), d.status.data(), pos.data(), bits.data(), before.data());
        const quillon::event_ranks ranks{bits.data(), before.data()};
        std::vector<double> time(n_out, kNaN);
        std::vector<int> stratum(n_out, -1);
        quillon::schoenfeld_residuals(d.view(), b.data(), to, ranks, time.data(), stratum.data(),
                                      work.data());
        // Events in sorted order: their times, and strata counted from 1.
        int stratum_of_row = 1;
        // q walks the sorted rows while k advances on events alone, so k is the output row that
        // the event at q should occupy.
        for (int q = 0, k = 0; q < d.n(); q++) {
            if (d.status[q] == 1) {
                // Bits are compared instead of using ==, because the edge-case test sends a NaN
                // time through here and NaN is unequal to itself.
                EXPECT_TRUE(quillon_test::same_bits(time[k], d.times[q]));
                EXPECT_EQ(stratum[k], stratum_of_row);
                k++;
            }
            // Counted up after the check, since the marked row still belongs to the stratum it
            // ends.
            if (d.strata[q] == 1) stratum_of_row++;
        }
    } else {
        quillon::score_residuals(d.view(), b.data(), to, work.data());
    }
    return out;
}

TEST(PostfitResiduals, WeightedSumsAreZeroAndTheScore) {
    for (int ties : {0, 1}) {
        for (int big : {0, 150}) {
            // The seed moves with ties, so the two tie methods run on different data. A big group
            // of 150 puts a long run of equal times in the first stratum.
            sorted_data d = make_data(7 + ties, 400, 3, 3, ties, big);
            const std::vector<double> b = coefficients(3);
            std::vector<double> u;
            row_matrix imat(0, 0);
            sweep_at(d, b, u, imat);

            const std::vector<double> m = martingale(d, b, false);
            double msum = 0.0;
            // The weight of the events at each time is shared out in full over the rows at risk,
            // so observed minus expected cancels in the weighted sum, whatever b is.
            for (int q = 0; q < d.n(); q++) msum += d.weights[q] * m[q];
            EXPECT_NEAR(msum, 0.0, 1e-10);

            const std::vector<double> score = vectors(d, b, false);
            const std::vector<double> sch = vectors(d, b, true);
            // Three covariates, so a third of the values is the number of events, which is the
            // column stride used below.
            const int events = static_cast<int>(sch.size()) / 3;
            for (int j = 0; j < 3; j++) {
                double s = 0.0, r = 0.0;
                for (int q = 0; q < d.n(); q++) s += d.weights[q] * score[q + j * d.n()];
                for (int q = 0, k = 0; q < d.n(); q++)
                    if (d.status[q] == 1) r += d.weights[q] * sch[k++ + j * events];
                // The 1 in the bound keeps an absolute tolerance of 1e-10 when a score component
                // is close to zero; a purely relative bound would then be too tight to meet.
                EXPECT_NEAR(s, u[j], 1e-10 * (1 + std::fabs(u[j])));
                EXPECT_NEAR(r, u[j], 1e-10 * (1 + std::fabs(u[j])));
            }
        }
    }
}

TEST(PostfitResiduals, OutputMapAppliesWeightTransformScaleAndShift) {
    sorted_data d = make_data(3, 50, 2, 2, 1);
    const std::vector<double> b = coefficients(2);
    const std::vector<double> plain = vectors(d, b, false);
    // Each output column combines the inputs with one column of the matrix: the first uses 2 and
    // 0.5, the second -1 and 3. Reading it by rows would give different numbers, so a mix-up of
    // the layout shows.
    const double transform[4] = {2.0, 0.5, -1.0, 3.0};  // column-major
    const double mult[2] = {10.0, -1.0};
    const double add[2] = {1.0, 2.0};
    const std::vector<double> mapped = vectors(d, b, false, transform, mult, add, true);
    const int n = d.n();
    for (int q = 0; q < n; q++) {
        const double v0 = d.weights[q] * plain[q];
        const double v1 = d.weights[q] * plain[q + n];
        // Fixes the order as weight, transform, scale, shift. Weighted inputs of 1 and 2 give (2 +
        // 1) * 10 + 1 = 31 in the first column and (-1 + 6) * -1 + 2 = -3 in the second.
        EXPECT_DOUBLE_EQ(mapped[q], (v0 * 2.0 + v1 * 0.5) * 10.0 + 1.0);
        EXPECT_DOUBLE_EQ(mapped[q + n], (v0 * -1.0 + v1 * 3.0) * -1.0 + 2.0);
    }
    // Positions put sorted row q at output row position[q] - 1.
    std::vector<int> pos(n);
    // Positions run from n down to 1, which reverses the output: sorted row 0 lands in the last
    // output row.
    for (int q = 0; q < n; q++) pos[q] = n - q;
    std::vector<double> out(static_cast<std::size_t>(n) * 2, kNaN);
    std::vector<double> work(quillon::residual_work_size(2), kNaN);
    const quillon::row_output to{out.data(), n, pos.data(), nullptr, nullptr, nullptr, false};
    quillon::score_residuals(d.view(), b.data(), to, work.data());
    for (int q = 0; q < n; q++) {
        // Exact equality is right here, because the map changes where a value is stored and not
        // how it is computed.
        EXPECT_EQ(out[n - 1 - q], plain[q]);
        EXPECT_EQ(out[n - 1 - q + n], plain[q + n]);
    }
}

TEST(PostfitResiduals, EdgeCasesOfTheData) {
    // No rows: nothing is written or read.
    sorted_data empty;
    // Two covariates with no rows, so p() is 2 while n() is 0 and the work buffers keep their
    // normal size.
    empty.x = row_matrix(2, 0);
    EXPECT_TRUE(martingale(empty, coefficients(2), false).empty());
    EXPECT_TRUE(vectors(empty, coefficients(2), false).empty());

    // No covariates: the martingale residuals still come from the offsets.
    sorted_data none = make_data(5, 30, 0, 1, 1);
    const std::vector<double> m = martingale(none, {}, false);
    double msum = 0.0;
    for (int q = 0; q < none.n(); q++) msum += none.weights[q] * m[q];
    EXPECT_NEAR(msum, 0.0, 1e-12);

    // No event: every residual is 0; the deviance residual too.
    sorted_data censored = make_data(6, 20, 2, 2, 0);
    std::fill(censored.status.begin(), censored.status.end(), 0);
    // Without events no hazard builds up, so observed and expected are both 0 and the result is
    // exact, with no rounding to allow for.
    for (double v : martingale(censored, coefficients(2), true)) EXPECT_EQ(v, 0.0);
    for (double v : vectors(censored, coefficients(2), false)) EXPECT_EQ(v, 0.0);

    // The last row ends a stratum even when its marker says otherwise, and
    // a NaN time forms a group of its own: the passes finish, in bounds.
    sorted_data odd = make_data(8, 40, 2, 2, 1);
    odd.strata.back() = 0;
    // NaN compares unequal to both neighbours and to itself, so a test for equal times cannot join
    // row 10 to another group.
    odd.times[10] = kNaN;
    const std::vector<double> mo = martingale(odd, coefficients(2), false);
    EXPECT_EQ(mo.size(), 40u);
    EXPECT_EQ(vectors(odd, coefficients(2), true).size() % 2, 0u);
}

TEST(PostfitRobust, EachRowItsOwnClusterEqualsDistinctIdsAndTheOuterProducts) {
    for (int ties : {0, 1}) {
        sorted_data d = make_data(11, 120, 3, 2, ties);
        const std::vector<double> b = coefficients(3);
        const int n = d.n();
        std::vector<double> work(quillon::residual_work_size(3), kNaN);
        std::vector<double> own(9, kNaN), ids(9, kNaN);
        // Null ids with a count of 0 make each row its own cluster, and then no buffer of cluster
        // sums is passed.
        quillon::score_crossprod(d.view(), b.data(), nullptr, 0, nullptr, own.data(), work.data());
        std::vector<int> cluster(n);
        // Ids n down to 1 are distinct, so the grouping is the same as above, but the result now
        // has to come through the cluster sums, which need n by 3 values.
        for (int q = 0; q < n; q++) cluster[q] = n - q;
        std::vector<double> sums(static_cast<std::size_t>(n) * 3, kNaN);
        quillon::score_crossprod(d.view(), b.data(), cluster.data(), n, sums.data(), ids.data(),
                                 work.data());
        const std::vector<double> score = vectors(d, b, false);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                double s = 0.0;
                for (int q = 0; q < n; q++)
                    s += d.weights[q] * score[q + i * n] * d.weights[q] * score[q + j * n];
                EXPECT_NEAR(own[i + 3 * j], s, 1e-12 * std::fabs(s) + 1e-15);
                EXPECT_NEAR(ids[i + 3 * j], s, 1e-12 * std::fabs(s) + 1e-15);
                EXPECT_EQ(own[i + 3 * j], own[j + 3 * i]);
            }
        // One cluster for all: L is the score itself.
        std::vector<int> one(n, 1);
        // One cluster needs a single row of sums, one value per covariate. Summing the weighted
        // score residuals over the rows gives the score vector, which the sweep supplies
        // independently.
        std::vector<double> total(3, kNaN), meat(9, kNaN);
        quillon::score_crossprod(d.view(), b.data(), one.data(), 1, total.data(), meat.data(),
                                 work.data());
        std::vector<double> u;
        row_matrix imat(0, 0);
        sweep_at(d, b, u, imat);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(total[i], u[i], 1e-10 * (1 + std::fabs(u[i])));
    }
}

TEST(PostfitPhTest, BlocksMatchTheSweepAndAConstantTransform) {
    for (int ties : {0, 1}) {
        sorted_data d = make_data(13, 200, 3, 2, ties, 40);
        const std::vector<double> b = coefficients(3);
        const int events = static_cast<int>(std::count(d.status.begin(), d.status.end(), 1));
        // Sized by the number of events, because there cannot be more distinct event times than
        // events; m is how many were actually found.
        std::vector<double> times(events, kNaN);
        const int m = quillon::distinct_event_times(d.view(), times.data());
        // With g equal to 1, weighting by g or by its square changes nothing, so the theta and
        // cross blocks must equal the beta blocks to the last bit.
        std::vector<double> g(m, 1.0);
        std::vector<double> u_theta(3), u_beta(3), i_theta(9), i_cross(9), i_beta(9);
        quillon::ph_test_sums sums{
            u_theta.data(), u_beta.data(), i_theta.data(), i_cross.data(), i_beta.data(), 0.0, 0.0};
        std::vector<double> work(quillon::ph_test_work_size(3), kNaN);
        quillon::ph_test_accumulate(d.view(), b.data(), times.data(), g.data(), m, sums,
                                    work.data());
        std::vector<double> u;
        row_matrix imat(0, 0);
        sweep_at(d, b, u, imat);
        double event_weight = 0.0;
        for (int q = 0; q < d.n(); q++) event_weight += d.status[q] == 1 ? d.weights[q] : 0.0;
        EXPECT_NEAR(sums.event_weight, event_weight, 1e-12);
        EXPECT_NEAR(sums.g2, event_weight, 1e-12);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(u_beta[i], u[i], 1e-10);
            EXPECT_EQ(u_theta[i], u_beta[i]);
            for (int j = 0; j < 3; j++) {
                // The sweep's information is read from the upper triangle only, so entries below
                // the diagonal are taken from their mirror image. The blocks from the accumulation
                // are full and column-major.
                const double sweep = i <= j ? imat(i, j) : imat(j, i);
                EXPECT_NEAR(i_beta[i + 3 * j], sweep, 1e-10 * std::fabs(sweep));
                EXPECT_EQ(i_theta[i + 3 * j], i_beta[i + 3 * j]);
                EXPECT_EQ(i_cross[i + 3 * j], i_beta[i + 3 * j]);
            }
        }
        // g constant: theta is beta again, and the test has nothing to test.
        const int term[3] = {1, 2, 2};
        double chisq[3];
        int df[3];
        std::vector<double> stat_work(quillon::ph_test_statistics_work_size(3), kNaN);
        std::vector<double *> rows(6);
        // Exactly zero is what centre_transform leaves of a constant transform, as the next test
        // checks.
        std::fill(g.begin(), g.end(), 0.0);
        quillon::ph_test_accumulate(d.view(), b.data(), times.data(), g.data(), m, sums,
                                    work.data());
        for (bool exact : {true, false}) {
            quillon::ph_test_statistics(3, sums, term, 2, exact, 1e-9, chisq, df, stat_work.data(),
                                        rows.data());
            for (int t = 0; t < 3; t++) {
                EXPECT_EQ(chisq[t], 0.0);
                EXPECT_EQ(df[t], 0);
            }
        }
    }
}

TEST(PostfitPhTest, TransformsOfEventTimeAgreeWithLiteralSums) {
    sorted_data d = make_data(17, 150, 1, 3, 1);
    const int events = static_cast<int>(std::count(d.status.begin(), d.status.end(), 1));
    std::vector<double> times(events, kNaN);
    const int m = quillon::distinct_event_times(d.view(), times.data());
    // With few distinct times the checks below would say little, so the test stops here instead of
    // going on.
    ASSERT_GT(m, 2);
    for (int j = 1; j < m; j++) EXPECT_LT(times[j - 1], times[j]);
    std::vector<double> g(m), deaths(m), at_risk(m + 1);
    // Literal weighted counts, pooled over the strata.
    std::vector<double> dead(m, 0.0), risk(m, 0.0);
    for (int j = 0; j < m; j++)
        for (int q = 0; q < d.n(); q++) {
            // A row still counts as at risk at its own time, hence >= and not >.
            if (d.times[q] >= times[j]) risk[j] += d.weights[q];
            if (d.times[q] == times[j] && d.status[q] == 1) dead[j] += d.weights[q];
        }
    quillon::transform_event_times(d.view(), quillon::time_transform::km, times.data(), m, g.data(),
                                   deaths.data(), at_risk.data());
    double survival = 1.0, before = 0.0;
    for (int j = 0; j < m; j++) {
        EXPECT_NEAR(deaths[j], dead[j], 1e-12);
        EXPECT_NEAR(at_risk[j], risk[j], 1e-12);
        // The value is taken before survival is updated, so it is one minus the survival just
        // before the time. With 2 of 10 dying at the first time, g is 0 there and 0.2 at the
        // second.
        EXPECT_NEAR(g[j], 1.0 - survival, 1e-14);
        survival *= 1.0 - dead[j] / risk[j];
    }
    quillon::transform_event_times(d.view(), quillon::time_transform::rank, times.data(), m,
                                   g.data(), deaths.data(), at_risk.data());
    for (int j = 0; j < m; j++) {
        // The average rank of tied events, with weights as counts. Three events of weight 1 at the
        // first time share rank (3 + 1) / 2 = 2, and a single one at the next time gets 3 + 1 = 4.
        EXPECT_NEAR(g[j], before + (dead[j] + 1.0) / 2.0, 1e-12);
        before += dead[j];
    }
    quillon::transform_event_times(d.view(), quillon::time_transform::log, times.data(), m,
                                   g.data(), deaths.data(), at_risk.data());
    for (int j = 0; j < m; j++) EXPECT_EQ(g[j], std::log(times[j]));
    // Centred by the events' weights; one distinct value becomes exactly 0.
    std::vector<double> centred(m);
    EXPECT_TRUE(quillon::centre_transform(m, g.data(), deaths.data(), centred.data()));
    double mean = 0.0;
    for (int j = 0; j < m; j++) mean += deaths[j] * centred[j];
    EXPECT_NEAR(mean, 0.0, 1e-12);
    // 0.1 has no exact binary form, so subtracting a computed mean could leave a tiny remainder.
    // The false return and the exact zeros below show that a constant is recognised as such.
    std::fill(g.begin(), g.end(), 0.1);
    EXPECT_FALSE(quillon::centre_transform(m, g.data(), deaths.data(), centred.data()));
    for (double c : centred) EXPECT_EQ(c, 0.0);
}

}  // namespace
