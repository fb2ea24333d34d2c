// The engine's risk-set sweep against the literal scalar loop of
// reference_sweep.cpp: on many seeded random data sets, every double that the
// sweep produces (log-likelihood, score, the whole information matrix) must
// carry the same bits, on every instruction set of the sweep. Whole fits are
// checked against the same oracle: a fit's final score, log-likelihood and
// inverse information are those of the literal sweep at the fit's final
// coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "quillon.h"
#include "sweep_data.h"
#include "sweep_isa.h"
#include "test_matrix.h"

namespace quillon {
// Test names and messages show an instruction set by its name.
void PrintTo(sweep_isa isa, std::ostream *os) {
    *os << sweep_isa_name(isa);
}
}  // namespace quillon

namespace {

using quillon::sweep_isa;
using quillon_test::data_shape;
using quillon_test::observations;
using quillon_test::sweep_result;

const data_shape kShapes[] = {
    {"no ties", 1, 0, 0.7, 0.0, 0.0, false, false, 0.3},
    {"some ties, strata", 3, 40, 0.6, 0.0, 0.0, false, true, 0.3},
    {"heavy ties", 2, 4, 0.8, 0.0, 0.0, true, false, 0.3},
    {"all events one time", 1, 1, 1.0, 0.0, 0.0, false, true, 0.2},
    {"zero weights, status 2", 4, 10, 0.6, 0.15, 0.2, false, true, 0.3},
    {"many strata", 25, 3, 0.5, 0.05, 0.0, true, true, 0.3},
    {"no events", 2, 5, 0.0, 0.1, 0.0, false, false, 0.3},
    {"overflowing risks", 2, 6, 0.7, 0.0, 0.0, false, true, 400.0},
};

std::string label(const data_shape &s, int n_obs, int n_var, int ties, int seed) {
    return std::string(s.name) + ", n_obs " + std::to_string(n_obs) + ", n_var " +
           std::to_string(n_var) + (ties ? ", Efron" : ", Breslow") + ", seed " +
           std::to_string(seed);
}

// Which instruction set should be the fastest here, worked out apart from
// the engine's own choice: the arm64 build always has NEON, and an x86-64
// CPU has AVX2 or not.
sweep_isa expected_fastest_isa() {
#if defined(__aarch64__) || defined(_M_ARM64)
    return sweep_isa::neon;
#elif (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? sweep_isa::avx2 : sweep_isa::baseline;
#else
    return sweep_isa::baseline;
#endif
}

TEST(SweepIsa, TheFastestSetOfThisMachineIsChosen) {
    const sweep_isa fastest = quillon::fastest_sweep_isa();
    EXPECT_EQ(quillon::sweep_isa_name(fastest),
              std::string(quillon::sweep_isa_name(expected_fastest_isa())));
    for (sweep_isa isa : quillon::all_sweep_isas)
        EXPECT_EQ(quillon::sweep_isa_available(isa), isa == sweep_isa::baseline || isa == fastest)
            << quillon::sweep_isa_name(isa);
    std::printf("risk_set_sweep runs on %s here\n", quillon::sweep_isa_name(fastest));
}

// Each test below runs once per instruction set, and is skipped, with the
// reason, on a set this machine cannot run.
class SweepBits : public ::testing::TestWithParam<sweep_isa> {
   protected:
    void SetUp() override {
        const sweep_isa isa = GetParam();
        if (!quillon::sweep_isa_available(isa))
            GTEST_SKIP() << quillon::sweep_isa_name(isa) << " cannot run here: "
                         << (isa == sweep_isa::neon
                                 ? "the NEON kernels exist in arm64 builds only"
                                 : "the AVX2 kernels need an x86-64 build and a CPU with AVX2");
    }

    // Two sweeps in a row on one work block, as a fit runs them: the second
    // one starts from the first one's leftover sums and must not see them.
    void check_sweeps(observations &d, int ties, double coef_scale, std::mt19937_64 &rng,
                      const std::string &where) {
        const int p = d.n_var();
        const std::vector<double> coefs[2] = {quillon_test::random_coef(p, coef_scale, rng),
                                              quillon_test::random_coef(p, coef_scale, rng)};
        const quillon_test::work_space space(p);
        for (int pass = 0; pass < 2; pass++) {
            const sweep_result want = quillon_test::run_reference(d, ties, coefs[pass]);
            const sweep_result got =
                quillon_test::run_sweep(GetParam(), d, ties, coefs[pass], space);
            quillon_test::expect_same_bits(want, got, where + (pass ? " (second sweep)" : ""));
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Isa, SweepBits, ::testing::ValuesIn(quillon::all_sweep_isas),
                         [](const ::testing::TestParamInfo<sweep_isa> &info) {
                             return std::string(quillon::sweep_isa_name(info.param));
                         });

TEST_P(SweepBits, MatchesLiteralLoopOnRandomData) {
    const int kObs[] = {1, 2, 3, 7, 60, 401};
    for (int n_var = 0; n_var <= 12; n_var++) {
        for (const data_shape &s : kShapes) {
            for (int n_obs : kObs) {
                for (int ties = 0; ties <= 1; ties++) {
                    const int seed = 1000 * n_var + 10 * n_obs + ties;
                    std::mt19937_64 rng(seed);
                    observations d = quillon_test::random_observations(n_obs, n_var, s, rng);
                    check_sweeps(d, ties, s.coef_scale, rng, label(s, n_obs, n_var, ties, seed));
                    if (::testing::Test::HasFailure()) return;  // one report is enough
                }
            }
        }
    }
}

TEST_P(SweepBits, MatchesLiteralLoopWithManyCovariates) {
    const int kVars[] = {13, 16, 17, 31, 40, 67};
    for (int n_var : kVars) {
        for (const data_shape &s : kShapes) {
            for (int ties = 0; ties <= 1; ties++) {
                const int seed = 77 * n_var + ties;
                std::mt19937_64 rng(seed);
                observations d = quillon_test::random_observations(1500, n_var, s, rng);
                check_sweeps(d, ties, s.coef_scale, rng, label(s, 1500, n_var, ties, seed));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST_P(SweepBits, LongTiedRunsAndLargeGroups) {
    // Groups far longer than any internal batch, with and without events at
    // their ends, and a single stratum of one time.
    const data_shape shapes[] = {
        {"two times", 1, 2, 0.7, 0.0, 0.0, false, true, 0.3},
        {"one time", 1, 1, 0.7, 0.0, 0.0, false, false, 0.3},
        {"rare events", 3, 30, 0.03, 0.0, 0.0, false, false, 0.3},
    };
    for (const data_shape &s : shapes) {
        for (int n_var : {1, 5, 10, 23}) {
            for (int ties = 0; ties <= 1; ties++) {
                const int seed = 31 * n_var + ties;
                std::mt19937_64 rng(seed);
                observations d = quillon_test::random_observations(3000, n_var, s, rng);
                check_sweeps(d, ties, s.coef_scale, rng, label(s, 3000, n_var, ties, seed));
            }
        }
    }
}

// A team of any size gives the bits of the literal loop: each running sum
// belongs to one member, which adds into it in the loop's order. Small
// chunks make tied groups run across chunks and Efron's terms of a group
// carry over into the next chunk; the covariate counts give teams that own
// one unit, several, or none of the triangle, Breslow's tiles over both
// strips of a unit on the diagonal and in a last block of four rows (20),
// and a lone thread each way that its fused pass of a small model lays out
// the cross products (one loop, a loop for column block 0 and one for the
// rest, a loop per block) and the widest model it takes (12) beside the
// narrowest it leaves (13).
TEST_P(SweepBits, TeamsOfEverySizeMatchTheLiteralLoop) {
    const data_shape long_groups = {"long tied groups", 2, 3, 0.8, 0.05, 0.1, false, true, 0.3};
    const data_shape shapes[] = {kShapes[1], kShapes[4], kShapes[5], kShapes[7], long_groups};
    for (int n_var : {0, 1, 3, 5, 8, 9, 10, 12, 13, 17, 20, 40}) {
        for (const data_shape &s : shapes) {
            for (int ties = 0; ties <= 1; ties++) {
                const int seed = 13 * n_var + ties;
                std::mt19937_64 rng(seed);
                observations d = quillon_test::random_observations(700, n_var, s, rng);
                const std::vector<double> b = quillon_test::random_coef(n_var, s.coef_scale, rng);
                const sweep_result want = quillon_test::run_reference(d, ties, b);
                for (int chunk : {16, 112, 700}) {
                    for (int members : {1, 2, 3, 8}) {
                        const std::string where = label(s, 700, n_var, ties, seed) + ", chunk " +
                                                  std::to_string(chunk) + ", team of " +
                                                  std::to_string(members);
                        quillon_test::expect_same_bits(
                            want,
                            quillon_test::run_team_sweep(GetParam(), d, ties, b, chunk, members),
                            where);
                        if (::testing::Test::HasFailure()) return;
                    }
                }
            }
        }
    }
}

TEST_P(SweepBits, NoObservationsAddsNothing) {
    for (int n_var : {0, 3}) {
        for (int ties = 0; ties <= 1; ties++) {
            observations d;
            d.x = quillon_test::row_matrix(n_var, 0);
            const quillon_test::work_space space(n_var);
            const sweep_result got = quillon_test::run_sweep(
                GetParam(), d, ties, std::vector<double>(n_var, 0.1), space);
            quillon_test::expect_same_bits(sweep_result(n_var), got, "n_obs 0");
        }
    }
}

// A whole fit ends with the literal sweep's results at its final
// coefficients: loglik[1] and u as the sweep gives them, imat the inverse of
// the sweep's information (cholesky2, chinv2, mirrored), and loglik[0] the
// sweep at the starting coefficients.
TEST(WholeFits, MatchTheLiteralSweep) {
    struct fit_case {
        int n_obs, n_var, max_iter;
        const data_shape &shape;
    };
    const fit_case cases[] = {
        {500, 0, 20, kShapes[1]}, {500, 1, 20, kShapes[0]},   {800, 4, 20, kShapes[2]},
        {800, 7, 20, kShapes[4]}, {1200, 12, 20, kShapes[1]}, {600, 5, 2, kShapes[5]},
        {300, 3, 0, kShapes[1]},  {2000, 20, 25, kShapes[2]},
    };
    int seed = 5;
    for (const fit_case &c : cases) {
        for (int ties = 0; ties <= 1; ties++) {
            std::mt19937_64 rng(++seed);
            observations d = quillon_test::random_observations(c.n_obs, c.n_var, c.shape, rng);
            const int p = c.n_var;
            const std::string where =
                label(c.shape, c.n_obs, p, ties, seed) + ", max_iter " + std::to_string(c.max_iter);
            std::vector<double> init = quillon_test::random_coef(p, 0.2, rng);
            std::vector<double> coef = init;
            sweep_result got(p);
            got.imat = quillon_test::row_matrix(p, p, std::nan("1"));
            double loglik[2], sctest;
            quillon_test::work_space space(p);
            const quillon::fit_control control = {c.max_iter, 1e-9, 1e-9};
            const quillon::fit_result out = {coef.data(), got.u.data(), got.imat.view(), loglik,
                                             &sctest};
            const quillon::fit_status status =
                quillon::fit_model(d.view(ties), control, space.data.data(), out);
            const int iter = status.iterations;
            const int flag = status.end == quillon::fit_end::iteration_limit ? 1000 : status.rank;
            got.loglik = loglik[1];

            EXPECT_EQ(quillon_test::bits(quillon_test::run_reference(d, ties, init).loglik),
                      quillon_test::bits(loglik[0]))
                << where;
            sweep_result want = quillon_test::run_reference(d, ties, coef);
            const int rank = cholesky2(want.imat.view(), p, control.pivot_tol);
            chinv2(want.imat.view(), p);
            for (int i = 0; i < p; i++)
                for (int j = 0; j < i; j++) want.imat(i, j) = want.imat(j, i);
            quillon_test::expect_same_bits(want, got, where);
            EXPECT_TRUE(flag == rank || (flag == 1000 && iter == c.max_iter))
                << where << ": flag " << flag << ", rank " << rank;
        }
    }
}

}  // namespace
