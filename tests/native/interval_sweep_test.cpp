// The sweep and the fit of counting-process data, a row at risk at t when
// entry < t <= stop.
//
// - On every instruction set the engine's interval sweep gives the bits of
//   the literal loop that adds, takes off and rebuilds in the documented
//   order, and agrees to rounding with every risk set summed afresh.
// - Rows that never leave give the bits of the right-censored sweep.
// - Rows of huge risk that leave a risk set would cancel in running sums;
//   the rebuilding keeps the results at the accuracy of fresh sums.
// - The order by entry is the stable order; whole fits end at the literal
//   sweep's results; the stop poll stops them and otherwise changes nothing.
#include "interval_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "counting_poll.h"
#include "engine.h"
#include "interval_rows.h"
#include "quillon.h"
#include "reference_interval_sweep.h"
#include "sweep_data.h"
#include "sweep_isa.h"

namespace quillon {
void PrintTo(sweep_isa isa, std::ostream *os) {
    *os << sweep_isa_name(isa);
}
}  // namespace quillon

namespace {

using quillon::sweep_isa;
using quillon_test::data_shape;
using quillon_test::interval_observations;
using quillon_test::interval_shape;
using quillon_test::sweep_result;

const double kInf = std::numeric_limits<double>::infinity();

const interval_shape kShapes[] = {
    {"delayed entry", {"", 3, 12, 0.6, 0.0, 0.0, false, true, 0.3}, 0.1, 0.0, 8.0},
    {"entries at event times", {"", 2, 8, 0.7, 0.0, 0.0, false, true, 0.3}, 0.0, 0.6, 3.0},
    {"continuous times", {"", 2, 0, 0.7, 0.0, 0.0, false, false, 0.3}, 0.2, 0.0, 4.0},
    {"short intervals", {"", 3, 40, 0.5, 0.0, 0.0, false, true, 0.3}, 0.0, 0.1, 0.7},
    {"zero weights, status 2", {"", 4, 10, 0.6, 0.15, 0.2, false, true, 0.3}, 0.1, 0.2, 5.0},
    {"heavy ties", {"", 1, 3, 0.8, 0.0, 0.0, true, false, 0.3}, 0.0, 0.5, 2.0},
    {"large risks", {"", 2, 20, 0.6, 0.0, 0.0, false, true, 8.0}, 0.0, 0.2, 6.0},
    {"overflowing risks", {"", 2, 6, 0.7, 0.0, 0.0, false, true, 400.0}, 0.0, 0.2, 4.0},
    {"no one leaves", {"", 3, 12, 0.6, 0.05, 0.1, false, true, 0.3}, 1.0, 0.0, 1.0},
};

std::string label(const interval_shape &s, int n_obs, int n_var, int ties, int seed) {
    return std::string(s.name) + ", n_obs " + std::to_string(n_obs) + ", n_var " +
           std::to_string(n_var) + (ties ? ", Efron" : ", Breslow") + ", seed " +
           std::to_string(seed);
}

// The rows ordered and copied once, and a work block shared by the sweeps
// that follow, as a fit has them.
struct prepared {
    std::vector<double> block;
    std::vector<const double *> columns;
    quillon::interval_rows rows;
    quillon_test::work_space space;
    prepared(interval_observations &d, int ties, quillon::stop_poll *poll = nullptr)
        : block(quillon::interval_block_size(d.n_obs(), d.n_var()), std::nan("9")),
          columns(d.n_var() > 0 ? d.n_var() : 1),
          space(d.n_var()) {
        quillon::fit_data data = d.d.view(ties);
        data.stop = poll;
        EXPECT_TRUE(quillon::prepare_intervals(data, d.entry.data(), {block.data(), columns.data()},
                                               &rows));
    }
    sweep_result sweep(sweep_isa isa, interval_observations &d, int ties,
                       const std::vector<double> &b) {
        return sweep_on(isa, d, ties, b, space.w);
    }
    sweep_result sweep_on(sweep_isa isa, interval_observations &d, int ties,
                          const std::vector<double> &b, const quillon::work_block &w) {
        sweep_result out(d.n_var());
        quillon::interval_sweep_isa(isa, d.d.view(ties), rows, b.data(), out.u.data(),
                                    out.imat.view(), &out.loglik, w);
        return out;
    }
};

class IntervalBits : public ::testing::TestWithParam<sweep_isa> {
   protected:
    void SetUp() override {
        if (!quillon::sweep_isa_available(GetParam()))
            GTEST_SKIP() << quillon::sweep_isa_name(GetParam())
                         << " cannot run here (no such kernels in this build, or no such CPU)";
    }

    // Two sweeps in a row on one work block and one copy, as a fit runs them.
    void check_sweeps(interval_observations &d, int ties, double coef_scale, std::mt19937_64 &rng,
                      const std::string &where) {
        const int p = d.n_var();
        prepared prep(d, ties);
        for (int pass = 0; pass < 2; pass++) {
            const std::vector<double> b = quillon_test::random_coef(p, coef_scale, rng);
            const sweep_result want = quillon_test::literal_interval_sweep(d, ties, b);
            const sweep_result got = prep.sweep(GetParam(), d, ties, b);
            quillon_test::expect_same_bits(want, got, where + (pass ? " (second sweep)" : ""));
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Isa, IntervalBits, ::testing::ValuesIn(quillon::all_sweep_isas),
                         [](const ::testing::TestParamInfo<sweep_isa> &info) {
                             return std::string(quillon::sweep_isa_name(info.param));
                         });

TEST_P(IntervalBits, MatchesLiteralLoopOnRandomData) {
    for (int n_var = 0; n_var <= 12; n_var++) {
        for (const interval_shape &s : kShapes) {
            for (int n_obs : {1, 2, 3, 7, 60, 401}) {
                for (int ties = 0; ties <= 1; ties++) {
                    const int seed = 1000 * n_var + 10 * n_obs + ties;
                    std::mt19937_64 rng(seed);
                    interval_observations d = quillon_test::random_intervals(n_obs, n_var, s, rng);
                    check_sweeps(d, ties, s.base.coef_scale, rng,
                                 label(s, n_obs, n_var, ties, seed));
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

TEST_P(IntervalBits, ManyCovariatesAndLongRuns) {
    for (int n_var : {13, 17, 40}) {
        for (const interval_shape &s : kShapes) {
            for (int ties = 0; ties <= 1; ties++) {
                const int seed = 77 * n_var + ties;
                std::mt19937_64 rng(seed);
                interval_observations d = quillon_test::random_intervals(1500, n_var, s, rng);
                check_sweeps(d, ties, s.base.coef_scale, rng, label(s, 1500, n_var, ties, seed));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// Small chunks make the rows that leave at one time, and the rebuilt sums,
// span several chunks, and groups and Efron's terms run across them; teams
// share the chunks. A weight below 0 lets the risk total fall, so the
// rebuilding rule is asked at every update, and now and then holds with no
// row leaving. Every chunk size and team gives the literal loop's bits;
// a lone thread's fused pass of a small model carries its sums across the
// chunks in each of its layouts (3, 9, 12 covariates).
TEST_P(IntervalBits, ChunksAndTeamsMatchTheLiteralLoop) {
    for (int n_var : {0, 3, 9, 12}) {
        for (const interval_shape &shape :
             {kShapes[0], kShapes[1], kShapes[3], kShapes[5], kShapes[6]}) {
            for (bool negative : {false, true}) {
                for (int ties = 0; ties <= 1; ties++) {
                    const int seed = 5 * n_var + ties + 2 * negative;
                    std::mt19937_64 rng(seed);
                    interval_observations d =
                        quillon_test::random_intervals(500, n_var, shape, rng);
                    if (negative)
                        for (std::size_t q = 0; q < d.d.weights.size(); q += 9)
                            d.d.weights[q] = -2.5;
                    const std::vector<double> b =
                        quillon_test::random_coef(n_var, shape.base.coef_scale, rng);
                    const sweep_result want = quillon_test::literal_interval_sweep(d, ties, b);
                    prepared prep(d, ties);
                    for (int chunk : {16, 48, 500}) {
                        for (int members : {1, 2, 3}) {
                            const std::string where = label(shape, 500, n_var, ties, seed) +
                                                      (negative ? ", negative weights" : "") +
                                                      ", chunk " + std::to_string(chunk) +
                                                      ", team of " + std::to_string(members);
                            quillon_test::team_space space(n_var, chunk, members);
                            // Twice on one block, as a fit sweeps.
                            for (int pass = 0; pass < 2; pass++)
                                quillon_test::expect_same_bits(
                                    want, prep.sweep_on(GetParam(), d, ties, b, space.w), where);
                            if (::testing::Test::HasFailure()) return;
                        }
                    }
                }
            }
        }
    }
}

// A weight below 0 can make the risk total fall below 0 with no row leaving,
// after rows have left: the rule then rebuilds the sums at that update
// (here from the order by entry, which adds the rows in another order than
// they joined). Rows, in the order of their stops: (0, 5] event, (0, 6]
// censored of weight -5, (0, 8] event, (0, 10] event, (9, 12] censored,
// which leaves at time 8; then copies of them in a second stratum.
TEST_P(IntervalBits, ARiskTotalBelowZeroRebuildsWithNoRowLeaving) {
    std::mt19937_64 rng(55);
    std::normal_distribution<double> normal(0.0, 1.0);
    interval_observations d;
    const double entry[] = {0.0, 0.0, 0.0, 0.0, 9.0}, stop[] = {5.0, 6.0, 8.0, 10.0, 12.0};
    const int status[] = {1, 0, 1, 1, 0};
    const double weight[] = {1.0, -5.0, 1.0, 1.0, 1.0};
    const int n = 10;
    d.d.x = quillon_test::row_matrix(2, n);
    for (int q = 0; q < n; q++) {
        d.entry.push_back(entry[q % 5]);
        d.d.times.push_back(stop[q % 5]);
        d.d.status.push_back(status[q % 5]);
        d.d.offsets.push_back(0.0);
        d.d.weights.push_back(weight[q % 5]);
        d.d.strata.push_back(q % 5 == 4);
        d.d.x(0, q) = normal(rng);
        d.d.x(1, q) = normal(rng);
    }
    const std::vector<double> b = {0.3, -0.7};
    for (int ties = 0; ties <= 1; ties++) {
        const sweep_result want = quillon_test::literal_interval_sweep(d, ties, b);
        // The rule does act here.
        const sweep_result kept = quillon_test::literal_interval_sweep(d, ties, b, false);
        const auto differ = [&](double x, double y) {
            return quillon_test::bits(x) != quillon_test::bits(y);
        };
        EXPECT_TRUE(differ(want.u[0], kept.u[0]) || differ(want.imat(0, 1), kept.imat(0, 1)) ||
                    differ(want.imat(1, 1), kept.imat(1, 1)));
        prepared prep(d, ties);
        for (int chunk : {1, 2, 10}) {
            quillon_test::team_space space(2, chunk, 1);
            quillon_test::expect_same_bits(
                want, prep.sweep_on(GetParam(), d, ties, b, space.w),
                std::string(ties ? "Efron" : "Breslow") + ", chunk " + std::to_string(chunk));
        }
    }
}

// The literal loop is the engine's own order; a sum of every risk set from
// scratch is the definition. Data with finite risks agree to rounding.
TEST(IntervalSweep, AgreesWithEveryRiskSetSummedAfresh) {
    for (const interval_shape &s : kShapes) {
        if (s.base.coef_scale > 100.0) continue;  // risks overflow: NaN either way
        for (int n_var : {0, 1, 4, 9}) {
            for (int ties = 0; ties <= 1; ties++) {
                const int seed = 31 * n_var + ties;
                std::mt19937_64 rng(seed);
                interval_observations d = quillon_test::random_intervals(500, n_var, s, rng);
                const std::vector<double> b =
                    quillon_test::random_coef(n_var, s.base.coef_scale, rng);
                const sweep_result want = quillon_test::direct_interval_sweep(d, ties, b);
                const sweep_result got =
                    quillon_test::run_interval_sweep(quillon::fastest_sweep_isa(), d, ties, b);
                quillon_test::expect_close(want, got, 1e-11, label(s, 500, n_var, ties, seed));
            }
        }
    }
}

// Entries below every event time (-Inf, or any finite value below the
// first time) take no row off: the right-censored sweep's bits.
TEST(IntervalSweep, RowsThatNeverLeaveGiveTheRightCensoredBits) {
    for (double below : {-kInf, -1e300, -1.0}) {
        for (const data_shape &s :
             {quillon_test::kTypical, data_shape{"ties", 2, 3, 0.8, 0.1, 0.1, true, false, 0.5}}) {
            for (int ties = 0; ties <= 1; ties++) {
                std::mt19937_64 rng(11 + ties);
                interval_observations d;
                d.d = quillon_test::random_observations(700, 6, s, rng);
                d.entry.assign(700, below);
                const std::vector<double> b = quillon_test::random_coef(6, 0.5, rng);
                const sweep_result want = quillon_test::run_sweep(d.d, ties, b);
                for (sweep_isa isa : quillon::all_sweep_isas) {
                    if (!quillon::sweep_isa_available(isa)) continue;
                    quillon_test::expect_same_bits(
                        want, quillon_test::run_interval_sweep(isa, d, ties, b),
                        std::string(quillon::sweep_isa_name(isa)) + ", entry " +
                            std::to_string(below));
                }
            }
        }
    }
}

// A large cohort of risk about 1 is at risk throughout; rows of risk e^30
// (covariate 1, coefficient 30) are at risk late only, and leave before
// the early events. Running sums that merely subtracted them would keep
// rounding errors of about 2^-53 x 50 e^30, some 1e-4 of the early risk
// sets; rebuilt, they are as accurate as fresh sums.
interval_observations cancelling_data(std::mt19937_64 &rng) {
    std::normal_distribution<double> normal(0.0, 1.0);
    struct row {
        double entry, stop;
        int status;
        double big, z;
    };
    std::vector<row> rows;
    for (int k = 0; k < 200; k++) rows.push_back({0.0, 100.0 + k, k % 3 == 0, 0.0, normal(rng)});
    for (int k = 0; k < 60; k++) rows.push_back({0.0, 1.0 + 0.5 * k, 1, 0.0, normal(rng)});
    for (int k = 0; k < 50; k++) rows.push_back({50.0, 60.0 + k, k % 5 == 0, 1.0, normal(rng)});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const row &a, const row &b) { return a.stop < b.stop; });
    interval_observations d;
    const int n = static_cast<int>(rows.size());
    d.d.x = quillon_test::row_matrix(2, n);
    for (int q = 0; q < n; q++) {
        d.entry.push_back(rows[q].entry);
        d.d.times.push_back(rows[q].stop);
        d.d.status.push_back(rows[q].status);
        d.d.offsets.push_back(0.0);
        d.d.weights.push_back(1.0);
        d.d.strata.push_back(q == n - 1);
        d.d.x(0, q) = rows[q].big;
        d.d.x(1, q) = rows[q].z;
    }
    return d;
}

TEST(IntervalSweep, DeparturesOfHugeRisksDoNotCancel) {
    std::mt19937_64 rng(2024);
    interval_observations d = cancelling_data(rng);
    const std::vector<double> b = {30.0, 0.4};
    for (int ties = 0; ties <= 1; ties++) {
        const std::string where = ties ? "Efron" : "Breslow";
        const sweep_result fresh = quillon_test::direct_interval_sweep(d, ties, b);
        // The data do cancel: without the rebuilding the early terms are off.
        const sweep_result subtracted = quillon_test::literal_interval_sweep(d, ties, b, false);
        EXPECT_GT(std::fabs(subtracted.imat(1, 1) - fresh.imat(1, 1)), 1e-8 * fresh.imat(1, 1))
            << where;
        for (sweep_isa isa : quillon::all_sweep_isas) {
            if (!quillon::sweep_isa_available(isa)) continue;
            const sweep_result got = quillon_test::run_interval_sweep(isa, d, ties, b);
            quillon_test::expect_close(fresh, got, 1e-12,
                                       where + ", " + quillon::sweep_isa_name(isa));
            quillon_test::expect_same_bits(quillon_test::literal_interval_sweep(d, ties, b), got,
                                           where + ", " + quillon::sweep_isa_name(isa));
            // The rebuilt sums over several chunks, on a team.
            prepared prep(d, ties);
            quillon_test::team_space space(2, 16, 3);
            quillon_test::expect_same_bits(
                got, prep.sweep_on(isa, d, ties, b, space.w),
                where + ", chunks of 16, " + quillon::sweep_isa_name(isa));
        }
    }
}

// The engine's order by entry is the stable order (std::stable_sort here),
// whatever the keys: ties, both zeros (equal, so they keep their order),
// negative values and infinities, sorted and reversed runs, in small strata
// and large ones.
TEST(EntryOrder, IsTheStableOrderByEntry) {
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double specials[] = {0.0, -0.0, -kInf, kInf, -1.5, 1e-310, -1e-310, 7.0};
    for (int n_strata : {1, 2, 7, 300}) {
        for (int kind = 0; kind < 5; kind++) {
            const int n = 3000;
            interval_observations d;
            d.d = quillon_test::random_observations(n, 0, quillon_test::kTypical, rng);
            d.d.strata.assign(n, 0);
            for (int k = 1; k <= n_strata; k++) d.d.strata[n * k / n_strata - 1] = 1;
            for (int q = 0; q < n; q++) {
                double e = 0.0;
                switch (kind) {
                    case 0:
                        e = std::floor(unit(rng) * 10);
                        break;  // many ties
                    case 1:
                        e = unit(rng) * 1e6 - 5e5;
                        break;
                    case 2:
                        e = specials[static_cast<int>(unit(rng) * 8)];
                        break;
                    case 3:
                        e = q;
                        break;  // sorted already
                    default:
                        e = -static_cast<double>(q) / 3;
                        break;  // reversed
                }
                d.entry.push_back(e);
            }
            std::vector<double> scratch(3 * n), order(n);
            ASSERT_TRUE(
                quillon::order_by_entry(d.d.view(0), d.entry.data(), scratch.data(), order.data()));
            int lo = 0;
            for (int q = 0; q < n; q++) {
                if (d.d.strata[q] != 1) continue;
                const std::vector<int> want = quillon_test::entry_order(d, lo, q);
                for (int k = lo; k <= q; k++)
                    ASSERT_EQ(order[k], want[k - lo])
                        << "strata " << n_strata << ", kind " << kind << ", position " << k;
                lo = q + 1;
            }
        }
    }
}

// A whole fit ends with the literal sweep's results at its final
// coefficients, as fit_model's do (see test_sweep_bits.cpp).
TEST(IntervalFits, MatchTheLiteralSweep) {
    int seed = 40;
    for (const interval_shape &s : kShapes) {
        if (s.base.coef_scale > 1.0) continue;
        for (int n_var : {0, 1, 5}) {
            for (int ties = 0; ties <= 1; ties++) {
                std::mt19937_64 rng(++seed);
                interval_observations d = quillon_test::random_intervals(600, n_var, s, rng);
                const std::string where = label(s, 600, n_var, ties, seed);
                const std::vector<double> init = quillon_test::random_coef(n_var, 0.2, rng);
                std::vector<double> coef = init;
                sweep_result got(n_var);
                double loglik[2], sctest;
                quillon_test::work_space space(n_var);
                std::vector<double> block(quillon::interval_block_size(600, n_var));
                std::vector<const double *> columns(n_var > 0 ? n_var : 1);
                const quillon::fit_control control = {20, 1e-9, 1e-9};
                const quillon::fit_result out = {coef.data(), got.u.data(), got.imat.view(), loglik,
                                                 &sctest};
                const quillon::fit_status status =
                    quillon::fit_intervals(d.d.view(ties), d.entry.data(), control,
                                           space.data.data(), {block.data(), columns.data()}, out);
                ASSERT_TRUE(status.end == quillon::fit_end::converged) << where;
                got.loglik = loglik[1];
                EXPECT_EQ(
                    quillon_test::bits(quillon_test::literal_interval_sweep(d, ties, init).loglik),
                    quillon_test::bits(loglik[0]))
                    << where;
                sweep_result want = quillon_test::literal_interval_sweep(d, ties, coef);
                const int rank = cholesky2(want.imat.view(), n_var, control.pivot_tol);
                chinv2(want.imat.view(), n_var);
                for (int i = 0; i < n_var; i++)
                    for (int j = 0; j < i; j++) want.imat(i, j) = want.imat(j, i);
                quillon_test::expect_same_bits(want, got, where);
                EXPECT_EQ(status.rank, rank) << where;
            }
        }
    }
}

// A poll that asks often: stopping at any question ends the fit at once,
// in the ordering, the copy or a sweep; never stopping changes no bit.
TEST(IntervalFits, StopPollStopsAnywhereAndOtherwiseChangesNothing) {
    std::mt19937_64 rng(3);
    interval_observations d = quillon_test::random_intervals(300, 3, kShapes[0], rng);
    const int n = d.n_obs();
    auto fit = [&](quillon::stop_poll *poll, std::vector<double> &coef, double *loglik) {
        quillon_test::work_space space(3);
        std::vector<double> block(quillon::interval_block_size(n, 3)), u(3);
        std::vector<const double *> columns(3);
        quillon_test::row_matrix imat(3, 3);
        double sctest;
        quillon::fit_data data = d.d.view(1);
        data.stop = poll;
        const quillon::fit_result out = {coef.data(), u.data(), imat.view(), loglik, &sctest};
        return quillon::fit_intervals(data, d.entry.data(), {20, 1e-9, 1e-9}, space.data.data(),
                                      {block.data(), columns.data()}, out);
    };
    std::vector<double> plain = {0.1, -0.2, 0.3}, asked = plain;
    double loglik_plain[2], loglik_asked[2];
    ASSERT_TRUE(fit(nullptr, plain, loglik_plain).end == quillon::fit_end::converged);
    quillon_test::counting_poll never(0, 64);
    ASSERT_TRUE(fit(&never.poll, asked, loglik_asked).end == quillon::fit_end::converged);
    ASSERT_GT(never.asked, 100);
    for (int j = 0; j < 3; j++)
        EXPECT_EQ(quillon_test::bits(plain[j]), quillon_test::bits(asked[j]));
    EXPECT_EQ(quillon_test::bits(loglik_plain[1]), quillon_test::bits(loglik_asked[1]));
    for (int stop_at = 1; stop_at <= never.asked; stop_at += 7) {
        quillon_test::counting_poll stopping(stop_at, 64);
        std::vector<double> coef = {0.1, -0.2, 0.3};
        double loglik[2];
        EXPECT_TRUE(fit(&stopping.poll, coef, loglik).end == quillon::fit_end::interrupted)
            << stop_at;
        EXPECT_EQ(stopping.asked, stop_at);
    }
}

// The copy and the order take exactly what interval_block_size counts.
TEST(IntervalSpace, PiecesTileTheBlock) {
    for (int n_obs : {0, 1, 5, 1000}) {
        for (int n_var : {0, 1, 7}) {
            const std::size_t size = quillon::interval_block_size(n_obs, n_var);
            EXPECT_EQ(size, static_cast<std::size_t>(n_obs) * (n_var + 4));
            std::vector<double> block(size + 1);
            quillon::interval_layout l;
            EXPECT_EQ(quillon::lay_out_interval_block(n_obs, n_var, block.data(), &l), size);
            const std::size_t n = static_cast<std::size_t>(n_obs);
            EXPECT_EQ(l.entry, block.data());
            EXPECT_EQ(l.offsets, l.entry + n);
            EXPECT_EQ(l.weights, l.offsets + n);
            EXPECT_EQ(l.covariates, l.weights + n);
            EXPECT_EQ(l.order, l.covariates + n * n_var);
        }
    }
}

}  // namespace
