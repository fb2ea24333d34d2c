// Whole fits on plain arrays: the step bound, the halving of a candidate
// whose log-likelihood is NaN, what counts as an event and as event weight,
// and the stop poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "counting_poll.h"
#include "engine.h"
#include "fit_stages.h"
#include "risk_set_sweep.h"
#include "sweep_team.h"
#include "test_matrix.h"
#include "work_block.h"

namespace {

using quillon_test::kNaN;
using quillon_test::row_matrix;
using quillon_test::same_bits;

// One observation, before sorting.
struct row {
    int stratum;
    double time;
    int status;
    double weight;
    double offset;
    std::vector<double> x;
};

// Observations sorted by stratum and time (stably, so tied rows keep their
// order), with their stratum-end markers, as the entry point hands them on.
struct sorted_data {
    int n_var = 0;
    std::vector<double> times, weights, offsets;
    std::vector<int> status, strata;
    row_matrix x{0, 0};

    sorted_data(std::vector<row> rows, int p) : n_var(p), x(p, static_cast<int>(rows.size())) {
        std::stable_sort(rows.begin(), rows.end(), [](const row &a, const row &b) {
            return a.stratum != b.stratum ? a.stratum < b.stratum : a.time < b.time;
        });
        for (std::size_t q = 0; q < rows.size(); q++) {
            times.push_back(rows[q].time);
            status.push_back(rows[q].status);
            weights.push_back(rows[q].weight);
            offsets.push_back(rows[q].offset);
            strata.push_back(q + 1 == rows.size() || rows[q + 1].stratum != rows[q].stratum);
            for (int j = 0; j < p; j++) x(j, static_cast<int>(q)) = rows[q].x[j];
        }
    }
    int n_obs() const { return static_cast<int>(times.size()); }
    quillon::fit_data view(int ties) {
        return {n_obs(),        n_var,          times.data(),  status.data(), x.view(),
                offsets.data(), weights.data(), strata.data(), ties};
    }
};

struct fit_output {
    quillon::fit_status status;
    std::vector<double> coef, u, step_limit;
    row_matrix imat{0, 0};
    double loglik[2] = {kNaN, kNaN};
    double sctest = kNaN;
};

struct fit_settings {
    int ties = 1;
    int max_iter = 20;
    double conv_tol = 1e-9;
    double pivot_tol = 1e-9;
    quillon::stop_poll *stop = nullptr;
    int threads = 1;
    bool every_thread = false;  // a team of all the threads, however small the data
};

fit_output fit(sorted_data &d, const std::vector<double> &init, const fit_settings &s) {
    const int p = d.n_var;
    quillon::fit_data data = d.view(s.ties);
    data.stop = s.stop;
    data.threads = s.threads;
    data.every_thread = s.every_thread;
    std::vector<double> block(quillon::work_block_size(p, d.n_obs(), s.threads), kNaN);
    fit_output r;
    r.coef = init;
    r.u.assign(p, kNaN);
    r.imat = row_matrix(p, p, kNaN);
    const quillon::fit_result out = {r.coef.data(), r.u.data(), r.imat.view(), r.loglik, &r.sctest};
    r.status = quillon::fit_model(data, {s.max_iter, s.conv_tol, s.pivot_tol}, block.data(), out);
    // The bounds, from the block as the fit carved it.
    const quillon::work_block w = quillon::carve_work_block(block.data(), p);
    r.step_limit.assign(w.step_limit, w.step_limit + p);
    return r;
}

void expect_same_fit(const fit_output &a, const fit_output &b, const std::string &where) {
    EXPECT_TRUE(a.status.end == b.status.end) << where;
    EXPECT_TRUE(same_bits(a.coef, b.coef)) << where << ": coef";
    EXPECT_TRUE(same_bits(a.u, b.u)) << where << ": u";
    EXPECT_TRUE(same_bits(a.imat.data(), b.imat.data())) << where << ": imat";
    EXPECT_TRUE(same_bits(a.step_limit, b.step_limit)) << where << ": step_limit";
    for (int k = 0; k < 2; k++)
        EXPECT_TRUE(same_bits(a.loglik[k], b.loglik[k]))
            << where << ": loglik[" << k << "] " << a.loglik[k] << " vs " << b.loglik[k];
    EXPECT_TRUE(same_bits(a.sctest, b.sctest)) << where << ": sctest";
    EXPECT_EQ(a.status.iterations, b.status.iterations) << where;
    EXPECT_EQ(a.status.rank, b.status.rank) << where;
}

// The information of a one-covariate data set at b, from one sweep.
double information_at(sorted_data &d, double b, int ties) {
    quillon::fit_data data = d.view(ties);
    std::vector<double> block(quillon::work_block_size(1), kNaN);
    const quillon::work_block w = quillon::carve_work_block(block.data(), 1);
    double u = 0.0, loglik = 0.0;
    row_matrix imat(1, 1, 0.0);
    quillon::risk_set_sweep(data, &b, &u, imat.view(), &loglik, w);
    return imat(0, 0);
}

// Three events with x = 1 followed by three censored rows with x = 0: the
// partial likelihood rises for ever with the coefficient. A last censored row
// far below (x = -1000) makes the information at 0 large and so the bound
// small, about 0.05.
std::vector<row> monotone_rows(bool far_row) {
    std::vector<row> rows;
    for (int q = 0; q < 6; q++)
        rows.push_back({0, q + 1.0, q < 3 ? 1 : 0, 1.0, 0.0, {q < 3 ? 1.0 : 0.0}});
    if (far_row) rows.push_back({0, 7.0, 0, 1.0, 0.0, {-1000.0}});
    return rows;
}

// start_statistics on a 1 x 1 information: the bound's special values.
double bound_for(double information, double total_event_weight) {
    std::vector<double> block(quillon::work_block_size(1), kNaN);
    const quillon::work_block w = quillon::carve_work_block(block.data(), 1);
    row_matrix imat(1, 1, information);
    double coef = 0.0, u = 1.0, loglik[2] = {0.0, -1.0}, sctest;
    quillon::start_statistics(1, total_event_weight, 1e-9, w,
                              {&coef, &u, imat.view(), loglik, &sctest});
    return w.step_limit[0];
}

// The bound is 20 sqrt(W / I_ii), with W the event weight and I_ii the
// starting information: in the units of the coefficient, so a covariate a
// times as large has a bound a times as small.
TEST(StepBound, OneCovariateClosedForm) {
    for (int ties : {0, 1}) {
        double unscaled = kNaN;
        for (double scale : {1.0, 1e-6, 1e6}) {
            std::vector<row> rows = monotone_rows(true);
            rows[1].weight = 2.5;  // W = 1 + 2.5 + 1
            for (row &r : rows) r.x[0] *= scale;
            sorted_data d(rows, 1);
            fit_settings s;
            s.ties = ties;
            s.max_iter = 0;
            const double bound = fit(d, {0.0}, s).step_limit[0];
            const double want = 20.0 * std::sqrt(4.5 / information_at(d, 0.0, ties));
            EXPECT_TRUE(same_bits(bound, want))
                << "scale " << scale << ": " << bound << " vs " << want;
            if (scale == 1.0) unscaled = bound;
            EXPECT_NEAR(bound * scale / unscaled, 1.0, 1e-12) << "scale " << scale;
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double information, total_event_weight, bound;
    } cases[] = {
        {4.0, 1.0, 10.0},  {0.0, 3.0, inf},  {-1.0, 3.0, kNaN},
        {kNaN, 3.0, kNaN}, {0.0, 0.0, kNaN}, {2.0, 0.0, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(same_bits(bound_for(c.information, c.total_event_weight), c.bound))
            << "I " << c.information << ", W " << c.total_event_weight;
}

// Along a direction where the likelihood keeps rising the steps lengthen
// until one passes the bound, which holds it; the candidate is then
// evaluated twice at the bound and the fit converges there.
TEST(StepBound, HoldsANewtonStepThatPassesIt) {
    for (int ties : {0, 1}) {
        for (double sign : {1.0, -1.0}) {
            std::vector<row> rows = monotone_rows(true);
            for (row &r : rows) r.x[0] *= sign;
            sorted_data d(rows, 1);
            fit_settings s;
            s.ties = ties;
            const fit_output r = fit(d, {0.0}, s);
            EXPECT_TRUE(r.status.end == quillon::fit_end::converged);
            EXPECT_LT(r.step_limit[0], 0.1);
            EXPECT_TRUE(same_bits(r.coef[0], sign * r.step_limit[0]))
                << r.coef[0] << " vs " << r.step_limit[0];
            // Not reached by the first candidate, which is never bounded.
            s.max_iter = 1;
            EXPECT_LT(std::fabs(fit(d, {0.0}, s).coef[0]), r.step_limit[0] / 2);
        }
    }
}

// Only status 1 is an event: a status of 2 (or -1) is censored in the sweep
// and in the total event weight, and so in the bound.
TEST(EventCoding, OtherStatusValuesAreCensoredInTheBoundToo) {
    for (int code : {2, -1, 1000}) {
        for (int ties : {0, 1}) {
            std::vector<row> censored = monotone_rows(true);
            censored.back().weight = 3.0;
            std::vector<row> coded = censored;
            coded.back().status = code;
            sorted_data a(censored, 1), b(coded, 1);
            fit_settings s;
            s.ties = ties;
            expect_same_fit(fit(a, {0.0}, s), fit(b, {0.0}, s),
                            "status " + std::to_string(code) + ", ties " + std::to_string(ties));
        }
    }
}

// Random rows in three strata with tied integer times and positive weights.
std::vector<row> random_rows(int n, int p, std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<row> rows;
    for (int q = 0; q < n; q++) {
        row r{q % 3,
              std::floor(1 + 8 * unit(rng)),
              unit(rng) < 0.6 ? 1 : 0,
              0.5 + 2 * unit(rng),
              0.3 * normal(rng),
              {}};
        for (int j = 0; j < p; j++) r.x.push_back(j == 1 ? (unit(rng) < 0.4) : normal(rng));
        rows.push_back(r);
    }
    return rows;
}

// A tied group whose events all have weight 0 adds nothing: the fit equals,
// bit for bit, the fit without any of the zero-weight rows. The groups here:
// two zero-weight events after the last time of a stratum, alone at risk
// (they would add 0 x log 0); a zero-weight event and a censored one at a
// time of their own; zero-weight censored rows tied with events.
TEST(ZeroWeightGroups, AddNothing) {
    std::mt19937_64 rng(2024);
    for (int rep = 0; rep < 6; rep++) {
        const int p = 1 + rep % 3;
        const std::vector<row> base = random_rows(60, p, rng);
        std::vector<row> with = base;
        std::normal_distribution<double> normal(0.0, 1.0);
        auto zero_row = [&](int stratum, double time, int status, double weight) {
            row r{stratum, time, status, weight, 0.3 * normal(rng), {}};
            for (int j = 0; j < p; j++) r.x.push_back(normal(rng));
            with.push_back(r);
        };
        for (int k = 0; k < 3; k++) {
            zero_row(k, 20.0, 1, 0.0);
            zero_row(k, 20.0, 1, -0.0);
            zero_row(k, 3.5, 1, 0.0);
            zero_row(k, 3.5, 0, 0.0);
            zero_row(k, 4.0, 0, 0.0);
            zero_row(k, 6.0, 2, 0.0);
        }
        sorted_data without_zeros(base, p), with_zeros(with, p);
        std::vector<double> init(p);
        for (double &v : init) v = 0.2 * normal(rng);
        for (int ties : {0, 1}) {
            for (int max_iter : {0, 20}) {
                fit_settings s;
                s.ties = ties;
                s.max_iter = max_iter;
                const std::string where = "rep " + std::to_string(rep) + ", ties " +
                                          std::to_string(ties) + ", max_iter " +
                                          std::to_string(max_iter);
                const fit_output r = fit(with_zeros, init, s);
                EXPECT_TRUE(std::isfinite(r.loglik[1])) << where;
                expect_same_fit(fit(without_zeros, init, s), r, where);
            }
        }
    }
}

// A candidate whose log-likelihood is NaN is no improvement: it is halved
// back towards the last accepted coefficients, like a decrease. Here two
// tied events under Efron: far out, both risk sums overflow and the
// log-likelihood is log(inf - inf / 2).
TEST(Halving, NaNCandidateIsHalvedBack) {
    std::vector<row> rows = monotone_rows(false);
    rows[1].time = 1.0;
    sorted_data d(rows, 1);
    fit_settings s;
    s.max_iter = 1;
    const fit_output first = fit(d, {-10.0}, s);
    ASSERT_TRUE(std::isnan(first.loglik[1]));
    ASSERT_GT(first.coef[0], 1000.0);
    s.max_iter = 2;
    const fit_output second = fit(d, {-10.0}, s);
    EXPECT_TRUE(same_bits(second.coef[0], (first.coef[0] + -10.0) * 0.5));
    // Halving on, it gets back to where the likelihood can be evaluated.
    s.max_iter = 40;
    const fit_output last = fit(d, {-10.0}, s);
    EXPECT_TRUE(std::isfinite(last.loglik[1]));
    EXPECT_GT(last.loglik[1], last.loglik[0]);
}

using quillon_test::counting_poll;

// Asking changes nothing; and whichever question is answered with a stop,
// the fit stops at once and says so, alone or with a team (the sweep asks
// between its chunks, so the data span several; the data are too few for a
// team to pay, so the test asks for one).
TEST(StopPoll, StopsAtAnyQuestionAndOtherwiseChangesNothing) {
    std::mt19937_64 rng(77);
    sorted_data d(random_rows(9000, 3, rng), 3);
    for (int threads : {1, 3}) {
        for (int ties : {0, 1}) {
            const std::string where =
                "threads " + std::to_string(threads) + ", ties " + std::to_string(ties);
            fit_settings s;
            s.ties = ties;
            s.threads = threads;
            s.every_thread = true;
            const fit_output plain = fit(d, {0.1, -0.2, 0.3}, s);
            counting_poll never(0, 1);
            s.stop = &never.poll;
            expect_same_fit(plain, fit(d, {0.1, -0.2, 0.3}, s), where + ": asked, never stopped");
            // Once per iteration and once per chunk of every sweep.
            ASSERT_GT(never.asked, 3 * plain.status.iterations) << where;
            for (int stop_at = 1; stop_at <= never.asked; stop_at++) {
                counting_poll stopping(stop_at, 1);
                s.stop = &stopping.poll;
                EXPECT_TRUE(fit(d, {0.1, -0.2, 0.3}, s).status.end == quillon::fit_end::interrupted)
                    << where << ", stop at " << stop_at;
                EXPECT_EQ(stopping.asked, stop_at) << where;
            }
        }
    }
}

// At its own interval the poll is asked inside a long sweep: with
// max_iter = 0 the only sweep is the first one, and there is no iteration
// to ask between. Here one tied group of 80,000 events and 20 covariates.
TEST(StopPoll, IsAskedInsideALongSweep) {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<row> rows;
    for (int q = 0; q < 80000; q++) {
        row r{0, 1.0, 1, 1.0, 0.0, {}};
        for (int j = 0; j < 20; j++) r.x.push_back(normal(rng));
        rows.push_back(r);
    }
    sorted_data d(rows, 20);
    counting_poll stop(1, quillon::stop_poll_interval);
    fit_settings s;
    s.max_iter = 0;
    s.stop = &stop.poll;
    EXPECT_TRUE(fit(d, std::vector<double>(20, 0.0), s).status.end ==
                quillon::fit_end::interrupted);
    EXPECT_EQ(stop.asked, 1);
}

// ... and between the iterations of a fit that would run for ever.
TEST(StopPoll, IsAskedBetweenIterations) {
    sorted_data d(monotone_rows(false), 1);
    counting_poll stop(1, quillon::stop_poll_interval);
    fit_settings s;
    s.max_iter = INT_MAX;
    s.conv_tol = -1.0;
    s.stop = &stop.poll;
    EXPECT_TRUE(fit(d, {0.0}, s).status.end == quillon::fit_end::interrupted);
    EXPECT_EQ(stop.asked, 1);
}

// copies of rows, each copy a stratum of its own: a fixture's behaviour (a
// halving, a coefficient on its way to infinity) at a size at which a fit
// starts a team.
std::vector<row> copies(const std::vector<row> &rows, int count) {
    std::vector<row> out;
    for (int k = 0; k < count; k++)
        for (row r : rows) {
            r.stratum = k;
            out.push_back(r);
        }
    return out;
}

// Fits on 2, 3 and 8 threads give the bits of one thread, on fits that take
// every path of the engine: both tie methods, strata, weights and offsets,
// zero weights and status 2, a singular design, a halving, a coefficient
// bound by its step limit and one on its way to infinity, no covariates, and
// a triangle that several members share. The fits run on all the threads
// they are given: on data this small a fit of its own accord would take
// fewer.
TEST(Threads, FitsHaveTheBitsOfOneThread) {
    std::mt19937_64 rng(16);
    std::vector<row> zeros = random_rows(30000, 6, rng);
    for (std::size_t q = 0; q < zeros.size(); q += 7) zeros[q].weight = 0.0;
    for (std::size_t q = 3; q < zeros.size(); q += 11) zeros[q].status = 2;
    std::vector<row> singular = random_rows(30000, 6, rng);
    for (row &r : singular) r.x[5] = r.x[0];
    std::vector<row> halving = monotone_rows(false);
    halving[1].time = 1.0;
    struct fit_case {
        const char *name;
        std::vector<row> rows;
        int p;
        std::vector<double> init;
        int max_iter;
    };
    const fit_case cases[] = {
        {"ties, strata, weights, offsets", random_rows(30000, 6, rng), 6,
         std::vector<double>(6, 0.1), 20},
        {"zero weights, status 2", zeros, 6, std::vector<double>(6, 0.0), 20},
        {"singular design", singular, 6, std::vector<double>(6, 0.0), 20},
        {"halving, stopped at the first halved candidate", copies(halving, 20000), 1, {-10.0}, 2},
        {"halving", copies(halving, 20000), 1, {-10.0}, 40},
        {"bound by the step limit", copies(monotone_rows(true), 20000), 1, {0.0}, 20},
        {"on its way to infinity", copies(monotone_rows(false), 20000), 1, {0.0}, 30},
        {"no covariates", random_rows(150000, 0, rng), 0, {}, 20},
        {"40 covariates", random_rows(3000, 40, rng), 40, std::vector<double>(40, 0.0), 20},
    };
    for (const fit_case &c : cases) {
        sorted_data d(c.rows, c.p);
        for (int ties : {0, 1}) {
            fit_settings s;
            s.ties = ties;
            s.max_iter = c.max_iter;
            const fit_output alone = fit(d, c.init, s);
            for (int threads : {2, 3, 8}) {
                const std::string where = std::string(c.name) + ", ties " + std::to_string(ties) +
                                          ", threads " + std::to_string(threads);
                s.threads = threads;
                s.every_thread = true;
                quillon::fit_data data = d.view(ties);
                data.threads = threads;
                data.every_thread = true;
                ASSERT_EQ(quillon::fit_team_size(data), threads) << where;
                expect_same_fit(alone, fit(d, c.init, s), where);
            }
        }
    }
}

// The team a fit chooses: one member where a team cannot pay (one thread
// allowed, no rows, a small fit), never more than the threads allowed or
// the processors, and no fewer for more rows, more covariates or
// more threads; every_thread takes all that are allowed (up to the largest
// team), whatever the size.
TEST(Threads, TeamSizeGrowsWithTheWorkWithinItsBounds) {
    const int processors = quillon::sweep_team::processors();
    const auto team = [](int n_obs, int n_var, int threads, bool every_thread) {
        quillon::fit_data data{};
        data.n_obs = n_obs;
        data.n_var = n_var;
        data.threads = threads;
        data.every_thread = every_thread;
        return quillon::fit_team_size(data);
    };
    struct lone_case {
        int n_obs, n_var, threads;
    };
    const lone_case lone[] = {
        {1000000, 10, 1}, {0, 10, 8}, {1000, 10, 15}, {10000, 3, 15}, {50, 40, 15}};
    for (const lone_case &c : lone)
        EXPECT_EQ(team(c.n_obs, c.n_var, c.threads, false), 1)
            << c.n_obs << " x " << c.n_var << ", threads " << c.threads;
    for (int threads : {1, 2, 3, 15, 64, 1000}) {
        EXPECT_EQ(team(10, 1, threads, true), std::min(threads, quillon::sweep_team::max_size));
        int last = 1;
        for (int n_obs = 1000; n_obs <= 10000000; n_obs *= 10) {
            int last_p = 1;
            for (int n_var : {0, 3, 10, 40, 100, 1000}) {
                const int k = team(n_obs, n_var, threads, false);
                EXPECT_GE(k, 1);
                EXPECT_LE(k, std::min(threads, processors));
                EXPECT_GE(k, last_p) << n_obs << " x " << n_var << ", threads " << threads;
                EXPECT_LE(team(n_obs, n_var, threads - 1, false), k);
                last_p = k;
            }
            EXPECT_GE(team(n_obs, 10, threads, false), last) << n_obs << ", threads " << threads;
            last = team(n_obs, 10, threads, false);
        }
    }
    // A fit large enough takes all the threads it may.
    EXPECT_EQ(team(10000000, 100, 15, false), std::min(15, processors));
}

}  // namespace
