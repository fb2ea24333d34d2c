// The risk-set sweep on plain arrays: its properties, the closed forms of
// small cases and reference values from an independent implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "sweep_data.h"
#include "test_matrix.h"

namespace {

using quillon_test::data_shape;
using quillon_test::kBreslow;
using quillon_test::kEfron;
using quillon_test::kNaN;
using quillon_test::kTypical;
using quillon_test::observations;
using quillon_test::row_matrix;
using quillon_test::same_bits;
using quillon_test::sweep_result;

// One sweep as the fitter runs it, on a copy of d.
sweep_result sweep(observations d, int ties, const std::vector<double> &b) {
    return quillon_test::run_sweep(d, ties, b);
}

bool close(double a, double b, double rel) {
    return std::fabs(a - b) <= rel * std::max({1.0, std::fabs(a), std::fabs(b)});
}

void expect_close(const sweep_result &a, const sweep_result &b, double rel) {
    EXPECT_PRED3(close, a.loglik, b.loglik, rel);
    ASSERT_EQ(a.u.size(), b.u.size());
    for (std::size_t i = 0; i < a.u.size(); i++) EXPECT_PRED3(close, a.u[i], b.u[i], rel) << i;
    for (int i = 0; i < a.imat.rows(); i++)
        for (int j = 0; j < a.imat.cols(); j++)
            EXPECT_PRED3(close, a.imat(i, j), b.imat(i, j), rel) << i << ", " << j;
}

// 60 observations of 3 covariates, unless the test says otherwise.
observations typical_data(std::mt19937_64 &rng, int n_obs = 60, int n_var = 3,
                          const data_shape &shape = kTypical) {
    return quillon_test::random_observations(n_obs, n_var, shape, rng);
}

std::vector<double> random_coef(int n_var, std::mt19937_64 &rng) {
    return quillon_test::random_coef(n_var, 1.0, rng);
}

// Reference values from statsmodels 0.13.5 (Debian python3-statsmodels),
// PHReg(time, X, status=status, strata=strata, offset=off, ties=...) at
// b = (0.3, -0.4): loglike(b), score(b) and -hessian(b).
observations reference_data() {
    observations d;
    d.times = {1, 2, 2, 2, 3, 4, 4, 6, 1, 2, 2, 3, 5, 5};
    d.status = {1, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0};
    const std::vector<double> x1 = {0.5, -1.0, 0.25, 1.5,  0.0,   2.0, -0.5,
                                    1.0, -1.5, 0.75, 1.25, -0.25, 0.5, 2.5};
    const std::vector<double> x2 = {1.0,  0.0, -2.0, 0.5, 1.0, -1.0, 0.0,
                                    0.25, 0.5, -0.5, 1.0, 2.0, -1.0, 0.0};
    d.x = row_matrix(2, 14);
    for (int q = 0; q < 14; q++) {
        d.x(0, q) = x1[q];
        d.x(1, q) = x2[q];
    }
    d.offsets = {0.1, 0.0, -0.2, 0.3, 0.0, 0.05, -0.1, 0.2, 0.0, 0.15, -0.05, 0.1, 0.0, -0.3};
    d.weights.assign(14, 1.0);
    d.strata = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    return d;
}

TEST(RiskSetSweep, AgreesWithAnIndependentImplementation) {
    struct {
        int ties;
        double loglik, u0, u1, i00, i01, i11;
    } const cases[] = {
        {kBreslow, -15.55394375938073, -6.068903349277874, 3.5915448463374346, 8.102309135474655,
         -0.6274208715359032, 6.415507301336299},
        {kEfron, -15.177632746714256, -6.268575748271983, 3.4784050652127774, 8.196364321337727,
         -0.7566567729770731, 6.328409251989597},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ties == kBreslow ? "Breslow" : "Efron");
        const sweep_result r = sweep(reference_data(), c.ties, {0.3, -0.4});
        EXPECT_PRED3(close, r.loglik, c.loglik, 1e-13);
        EXPECT_PRED3(close, r.u[0], c.u0, 1e-13);
        EXPECT_PRED3(close, r.u[1], c.u1, 1e-13);
        EXPECT_PRED3(close, r.imat(0, 0), c.i00, 1e-13);
        EXPECT_PRED3(close, r.imat(0, 1), c.i01, 1e-13);
        EXPECT_PRED3(close, r.imat(1, 1), c.i11, 1e-13);
        EXPECT_EQ(r.imat(1, 0), 0.0);
    }
}

// A group with one event gives the same terms under both methods, so on
// data where no group holds two events Breslow and Efron agree: bit for bit
// in the log-likelihood and score, up to rounding in the information.
TEST(RiskSetSweep, WithoutTiedEventsBreslowEqualsEfron) {
    std::mt19937_64 rng(11);
    for (int rep = 0; rep < 20; rep++) {
        const int n_var = 1 + rep % 4;
        observations d = typical_data(rng, 60, n_var);
        // Keep only the first event of every group: censored observations
        // still share times with the remaining event.
        for (int q = d.n_obs() - 1; q > 0; q--) {
            for (int p = q - 1; p >= 0 && d.strata[p] != 1 && d.times[p] == d.times[q]; p--)
                if (d.status[p] == 1 && d.status[q] == 1) d.status[q] = 0;
        }
        const std::vector<double> b = random_coef(n_var, rng);
        const sweep_result breslow = sweep(d, kBreslow, b);
        const sweep_result efron = sweep(d, kEfron, b);
        EXPECT_TRUE(same_bits(breslow.loglik, efron.loglik));
        EXPECT_TRUE(same_bits(breslow.u, efron.u));
        expect_close(breslow, efron, 1e-13);
    }
}

// Two tied events with risks r1, r2 and weights w1, w2 in a risk set of
// total risk R: Breslow subtracts (w1 + w2) ln R; Efron subtracts
// (w1 + w2)/2 (ln R + ln(R - (r1 + r2)/2)). The observation at time 1 is
// not in that risk set; the two later censored ones are.
TEST(RiskSetSweep, TwoTiedEventsFollowTheClosedForm) {
    observations d;
    d.times = {1, 2, 2, 5, 7};
    d.status = {0, 1, 1, 0, 0};
    d.x = row_matrix(1, 5);
    const double x[] = {3.0, 0.5, -1.0, 2.0, 0.3};
    for (int q = 0; q < 5; q++) d.x(0, q) = x[q];
    d.offsets = {0.4, 0.1, 0.0, -0.2, 0.3};
    d.weights = {1.0, 1.5, 2.0, 1.0, 0.7};
    d.strata = {0, 0, 0, 0, 1};
    const double b = 0.4;

    double risk[5], eta[5];
    for (int q = 0; q < 5; q++) {
        eta[q] = d.offsets[q] + b * x[q];
        risk[q] = std::exp(eta[q]) * d.weights[q];
    }
    double R = 0, S1 = 0, S2 = 0;  // risk set at time 2: observations 1..4
    for (int q = 1; q < 5; q++) {
        R += risk[q];
        S1 += risk[q] * x[q];
        S2 += risk[q] * x[q] * x[q];
    }
    const double w1 = d.weights[1], w2 = d.weights[2];
    const double E0 = risk[1] + risk[2];
    const double E1 = risk[1] * x[1] + risk[2] * x[2];
    const double E2 = risk[1] * x[1] * x[1] + risk[2] * x[2] * x[2];
    const double event_part = w1 * eta[1] + w2 * eta[2];
    const double event_x = w1 * x[1] + w2 * x[2];

    const sweep_result breslow = sweep(d, kBreslow, {b});
    EXPECT_PRED3(close, breslow.loglik, event_part - (w1 + w2) * std::log(R), 1e-14);
    EXPECT_PRED3(close, breslow.u[0], event_x - (w1 + w2) * S1 / R, 1e-14);
    EXPECT_PRED3(close, breslow.imat(0, 0), (w1 + w2) * (S2 / R - (S1 / R) * (S1 / R)), 1e-14);

    const double half = (w1 + w2) / 2, d2 = R - E0 / 2;
    const double m2 = (S1 - E1 / 2) / d2;
    const sweep_result efron = sweep(d, kEfron, {b});
    EXPECT_PRED3(close, efron.loglik, event_part - half * std::log(R) - half * std::log(d2), 1e-14);
    EXPECT_PRED3(close, efron.u[0], event_x - half * (S1 / R + m2), 1e-14);
    EXPECT_PRED3(close, efron.imat(0, 0),
                 half * (S2 / R - (S1 / R) * (S1 / R) + (S2 - E2 / 2) / d2 - m2 * m2), 1e-14);
}

// Censored observations with the time of an event are in its risk set,
// wherever they stand in the tied run.
TEST(RiskSetSweep, CensoredObservationsTiedWithAnEventAreInItsRiskSet) {
    // Observation 0 is an event at time 1; a run of four at time 3 holds one
    // event; observation 5 is censored at time 5.
    const double run_x[] = {0.2, -0.7, 1.1, 0.4};
    const double run_offset[] = {0.0, 0.3, -0.1, 0.2};
    for (int ties : {kBreslow, kEfron}) {
        for (int event_at = 0; event_at < 4; event_at++) {
            SCOPED_TRACE(::testing::Message() << "ties " << ties << ", event at " << event_at);
            observations d;
            d.times = {1, 3, 3, 3, 3, 5};
            d.status = {1, 0, 0, 0, 0, 0};
            d.status[1 + event_at] = 1;
            d.x = row_matrix(1, 6);
            d.offsets = {0.1, 0, 0, 0, 0, -0.4};
            d.x(0, 0) = -0.3;
            d.x(0, 5) = 0.9;
            // The run is rotated so each member is in turn the event.
            for (int k = 0; k < 4; k++) {
                const int src = (k + 4 - event_at) % 4;
                d.x(0, 1 + k) = run_x[src];
                d.offsets[1 + k] = run_offset[src];
            }
            d.weights.assign(6, 1.0);
            d.strata = {0, 0, 0, 0, 0, 1};
            const double b = 0.6;

            double risk[6], eta[6], all = 0, later = 0, all_x = 0, later_x = 0;
            for (int q = 0; q < 6; q++) {
                eta[q] = d.offsets[q] + b * d.x(0, q);
                risk[q] = std::exp(eta[q]);
                all += risk[q];
                all_x += risk[q] * d.x(0, q);
                if (q > 0) {
                    later += risk[q];
                    later_x += risk[q] * d.x(0, q);
                }
            }
            const int e = 1 + event_at;
            const sweep_result r = sweep(d, ties, {b});
            EXPECT_PRED3(close, r.loglik, eta[0] - std::log(all) + eta[e] - std::log(later), 1e-14);
            EXPECT_PRED3(close, r.u[0], d.x(0, 0) - all_x / all + d.x(0, e) - later_x / later,
                         1e-14);
        }
    }
}

// The sweep over several strata is the sum of the sweeps over each stratum
// alone, also when equal times meet at a boundary.
TEST(RiskSetSweep, StrataAreIndependent) {
    std::mt19937_64 rng(23);
    for (int ties : {kBreslow, kEfron}) {
        for (int rep = 0; rep < 10; rep++) {
            data_shape shape = kTypical;
            shape.n_strata = 2;
            shape.distinct_times = 4;
            observations d = typical_data(rng, 60, 3, shape);
            const int end0 =
                static_cast<int>(std::find(d.strata.begin(), d.strata.end(), 1) - d.strata.begin());
            // The same time on both sides of the boundary: the second
            // stratum's times are shifted to start at the first one's last.
            const double shift = d.times[end0] - d.times[end0 + 1];
            for (int q = end0 + 1; q < d.n_obs(); q++) d.times[q] += shift;
            d.status[end0] = d.status[end0 + 1] = 1;
            const std::vector<double> b = random_coef(d.n_var(), rng);

            auto part = [&](int from, int to) {
                observations p;
                p.times.assign(d.times.begin() + from, d.times.begin() + to);
                p.status.assign(d.status.begin() + from, d.status.begin() + to);
                p.offsets.assign(d.offsets.begin() + from, d.offsets.begin() + to);
                p.weights.assign(d.weights.begin() + from, d.weights.begin() + to);
                p.strata.assign(d.strata.begin() + from, d.strata.begin() + to);
                p.x = row_matrix(d.n_var(), to - from);
                for (int j = 0; j < d.n_var(); j++)
                    for (int q = from; q < to; q++) p.x(j, q - from) = d.x(j, q);
                return sweep(p, ties, b);
            };
            const sweep_result first = part(0, end0 + 1);
            const sweep_result second = part(end0 + 1, d.n_obs());
            sweep_result sum = first;
            sum.loglik += second.loglik;
            for (int i = 0; i < d.n_var(); i++) {
                sum.u[i] += second.u[i];
                for (int j = 0; j < d.n_var(); j++) sum.imat(i, j) += second.imat(i, j);
            }
            expect_close(sweep(d, ties, b), sum, 1e-12);
        }
    }
}

// Checks that recoding the data with change leaves every result bit as it
// was, on random data under both tie methods.
template <class Change>
void expect_recoding_changes_nothing(unsigned seed, Change change) {
    std::mt19937_64 rng(seed);
    for (int ties : {kBreslow, kEfron}) {
        observations d = typical_data(rng);
        const std::vector<double> b = random_coef(d.n_var(), rng);
        observations other = d;
        change(other);
        quillon_test::expect_same_bits(sweep(d, ties, b), sweep(other, ties, b),
                                       ties == kBreslow ? "Breslow" : "Efron");
    }
}

// Only the value 1 marks a stratum end, and the last observation ends one
// whatever its marker holds.
TEST(RiskSetSweep, OnlyOneMarksAStratumEnd) {
    expect_recoding_changes_nothing(29, [](observations &d) {
        for (int q = 0; q < d.n_obs(); q++)
            if (d.strata[q] != 1) d.strata[q] = (q % 2) ? -1 : 2;
        d.strata[d.n_obs() - 1] = 0;
    });
}

TEST(RiskSetSweep, StatusOtherThanOneCountsAsCensored) {
    expect_recoding_changes_nothing(31, [](observations &d) {
        for (int q = 0; q < d.n_obs(); q++)
            if (d.status[q] == 0) d.status[q] = (q % 3 == 0) ? -1 : 2;
    });
}

// An event of weight 0 has risk 0 and adds no weight, but it counts in the
// group's number of events: under Efron the fractions become 0 and 1/2 and
// the mean weight w/2. Under Breslow it is as if the row were absent.
TEST(RiskSetSweep, ZeroWeightEvent) {
    observations d;
    d.times = {2, 2, 4};
    d.status = {1, 1, 0};
    d.x = row_matrix(1, 3);
    d.x(0, 0) = 0.8;
    d.x(0, 1) = -0.6;
    d.x(0, 2) = 0.1;
    d.offsets = {0.0, 0.2, -0.1};
    d.weights = {1.7, 0.0, 1.0};
    d.strata = {0, 0, 1};
    const double b = 0.5;
    const double eta0 = 0.0 + b * 0.8, eta2 = -0.1 + b * 0.1;
    const double r0 = std::exp(eta0) * 1.7, r2 = std::exp(eta2);
    const double R = r0 + r2;

    const sweep_result efron = sweep(d, kEfron, {b});
    const double w_avg = 1.7 / 2;
    EXPECT_PRED3(close, efron.loglik,
                 1.7 * eta0 - w_avg * std::log(R) - w_avg * std::log(R - r0 / 2), 1e-14);
    const double s1 = r0 * 0.8 + r2 * 0.1;
    EXPECT_PRED3(close, efron.u[0],
                 1.7 * 0.8 - w_avg * (s1 / R + (s1 - r0 * 0.8 / 2) / (R - r0 / 2)), 1e-14);

    observations without = d;
    without.times = {2, 4};
    without.status = {1, 0};
    without.x = row_matrix(1, 2);
    without.x(0, 0) = 0.8;
    without.x(0, 1) = 0.1;
    without.offsets = {0.0, -0.1};
    without.weights = {1.7, 1.0};
    without.strata = {0, 1};
    quillon_test::expect_same_bits(sweep(without, kBreslow, {b}), sweep(d, kBreslow, {b}),
                                   "Breslow, a zero-weight event");
}

// The information is accumulated in the diagonal and upper triangle only.
TEST(RiskSetSweep, LowerTriangleOfTheInformationStaysZero) {
    std::mt19937_64 rng(37);
    for (int ties : {kBreslow, kEfron}) {
        const int n_var = 5;
        const observations d = typical_data(rng, 60, n_var);
        const sweep_result r = sweep(d, ties, random_coef(n_var, rng));
        for (int i = 0; i < n_var; i++) {
            EXPECT_GT(r.imat(i, i), 0.0);
            for (int j = 0; j < i; j++) EXPECT_TRUE(same_bits(r.imat(i, j), 0.0)) << i << ", " << j;
            for (int j = i + 1; j < n_var; j++) EXPECT_NE(r.imat(i, j), 0.0) << i << ", " << j;
        }
    }
}

// Under Breslow a case weight of k is k copies of the row.
TEST(RiskSetSweep, BreslowIntegerWeightsEqualReplicatedRows) {
    std::mt19937_64 rng(41);
    for (int rep = 0; rep < 10; rep++) {
        data_shape shape = kTypical;
        shape.integer_weights = true;
        const observations d = typical_data(rng, 30, 3, shape);
        observations copies;
        std::vector<int> source;
        for (int q = 0; q < d.n_obs(); q++) {
            const int k = static_cast<int>(d.weights[q]);
            for (int c = 0; c < k; c++) {
                source.push_back(q);
                copies.times.push_back(d.times[q]);
                copies.status.push_back(d.status[q]);
                copies.offsets.push_back(d.offsets[q]);
                copies.weights.push_back(1.0);
                copies.strata.push_back(c == k - 1 ? d.strata[q] : 0);
            }
        }
        copies.x = row_matrix(d.n_var(), copies.n_obs());
        for (int j = 0; j < d.n_var(); j++)
            for (int q = 0; q < copies.n_obs(); q++) copies.x(j, q) = d.x(j, source[q]);
        const std::vector<double> b = random_coef(d.n_var(), rng);
        expect_close(sweep(d, kBreslow, b), sweep(copies, kBreslow, b), 1e-12);
    }
}

// Without observations, or without events, nothing is added.
TEST(RiskSetSweep, NothingIsAddedWithoutEvents) {
    std::mt19937_64 rng(43);
    observations none;
    none.x = row_matrix(2, 0);
    observations censored = typical_data(rng);
    std::fill(censored.status.begin(), censored.status.end(), 0);
    for (int ties : {kBreslow, kEfron}) {
        for (const observations *d : {&none, &censored}) {
            const sweep_result r = sweep(*d, ties, std::vector<double>(d->n_var(), 0.3));
            EXPECT_TRUE(same_bits(r.loglik, 0.0));
            for (double v : r.u) EXPECT_TRUE(same_bits(v, 0.0));
            for (double v : r.imat.data()) EXPECT_TRUE(same_bits(v, 0.0));
        }
    }
}

// Without covariates the log-likelihood is built from the offsets alone.
TEST(RiskSetSweep, NoCovariates) {
    observations d;
    d.times = {1, 1, 2, 3};
    d.status = {1, 1, 0, 1};
    d.x = row_matrix(0, 4);
    d.offsets = {0.2, -0.1, 0.5, 0.0};
    d.weights = {1.0, 2.0, 1.0, 0.5};
    d.strata = {0, 0, 0, 1};
    double r[4];
    for (int q = 0; q < 4; q++) r[q] = std::exp(d.offsets[q]) * d.weights[q];
    const double all = r[0] + r[1] + r[2] + r[3];
    const double events = 1.0 * 0.2 + 2.0 * -0.1 + 0.5 * 0.0;
    const double last = -0.5 * std::log(r[3]);
    EXPECT_PRED3(close, sweep(d, kBreslow, {}).loglik, events + last - 3.0 * std::log(all), 1e-14);
    EXPECT_PRED3(close, sweep(d, kEfron, {}).loglik,
                 events + last - 1.5 * std::log(all) - 1.5 * std::log(all - (r[0] + r[1]) / 2),
                 1e-14);
}

}  // namespace
