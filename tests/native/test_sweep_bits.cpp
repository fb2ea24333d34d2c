// The engine's risk-set sweep against the literal scalar loop of
// reference_sweep.cpp: on many seeded random data sets, every double that the
// sweep produces (log-likelihood, score, the whole information matrix) must
// carry the same bits. Whole fits are checked against the same oracle: a
// fit's final score, log-likelihood and inverse information are those of the
// literal sweep at the fit's final coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quillon.h"
#include "reference_sweep.h"
#include "risk_set_sweep.h"
#include "test_matrix.h"

namespace {

// What a random data set looks like.
struct data_shape {
    const char *name;
    int n_strata;         // strata of roughly equal size
    int distinct_times;   // per stratum; 0 gives continuous times (no ties)
    double event_frac;    // chance of status 1
    double status2_frac;  // chance of status 2 (counts as censored)
    double zero_weight_frac;
    bool integer_weights;
    bool offsets;
    double coef_scale;  // size of the coefficients (large: exp over/underflows)
};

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

// A sorted data set with column-major covariates, as the entry point sees it.
struct data_set {
    int n_obs = 0, n_var = 0;
    std::vector<double> times, offsets, weights, x;
    std::vector<int> status, strata;
    std::vector<double *> rows;

    quillon::fit_data view(int ties) {
        rows.resize(n_var);
        for (int j = 0; j < n_var; j++) rows[j] = x.data() + static_cast<std::size_t>(j) * n_obs;
        return {n_obs,          n_var,          times.data(),  status.data(), rows.data(),
                offsets.data(), weights.data(), strata.data(), ties};
    }
};

data_set make_data(int n_obs, int n_var, const data_shape &s, std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    data_set d;
    d.n_obs = n_obs;
    d.n_var = n_var;
    d.times.resize(n_obs);
    d.offsets.assign(n_obs, 0.0);
    d.weights.resize(n_obs);
    d.status.resize(n_obs);
    d.strata.assign(n_obs, 0);
    for (int k = 0; k < s.n_strata; k++) {
        const int lo = static_cast<int>(static_cast<long long>(n_obs) * k / s.n_strata);
        const int hi = static_cast<int>(static_cast<long long>(n_obs) * (k + 1) / s.n_strata);
        if (hi <= lo) continue;
        std::vector<double> t(hi - lo);
        for (double &v : t)
            v = s.distinct_times > 0 ? std::floor(unit(rng) * s.distinct_times) : unit(rng) * 10;
        std::sort(t.begin(), t.end());
        std::copy(t.begin(), t.end(), d.times.begin() + lo);
        d.strata[hi - 1] = 1;
    }
    for (int q = 0; q < n_obs; q++) {
        const double r = unit(rng);
        d.status[q] = r < s.event_frac ? 1 : (r < s.event_frac + s.status2_frac ? 2 : 0);
        d.weights[q] = s.integer_weights ? std::floor(1 + 3 * unit(rng)) : 0.5 + 1.5 * unit(rng);
        if (unit(rng) < s.zero_weight_frac) d.weights[q] = 0.0;
        if (s.offsets) d.offsets[q] = 0.5 * normal(rng);
    }
    d.x.resize(static_cast<std::size_t>(n_obs) * n_var);
    for (int j = 0; j < n_var; j++) {
        for (int q = 0; q < n_obs; q++) {
            double v = normal(rng);
            if (j % 3 == 1) v = unit(rng) < 0.4 ? 1.0 : 0.0;  // an indicator column
            if (j % 5 == 4) v = -v * 3.0;                     // exact -0.0 can appear
            d.x[static_cast<std::size_t>(j) * n_obs + q] = v;
        }
    }
    return d;
}

// A work block as the entry point makes it, its contents garbage (the sweep
// must not rely on them).
struct block {
    std::vector<double> data;
    quillon::work_block w;

    explicit block(int n_var) : data(quillon::work_block_size(n_var), std::nan("7")) {
        w = quillon::carve_work_block(data.data(), n_var);
    }
};

// The literal sweep on its own scratch.
struct oracle_result {
    double loglik = 0.0;
    std::vector<double> u;
    quillon_test::row_matrix imat;
    explicit oracle_result(int n_var) : u(n_var, 0.0), imat(n_var, n_var) {}
};

oracle_result run_reference(data_set &d, int ties, const std::vector<double> &b) {
    const int p = d.n_var;
    oracle_result r(p);
    std::vector<double> rx(p), ex(p, 0.0);
    quillon_test::row_matrix rxx(p, p, std::nan("3")), exx(p, p, 0.0);
    const quillon::fit_data v = d.view(ties);
    quillon_test::reference_sweep(v.n_obs, p, v.times, v.status, v.covariates, v.offsets, v.weights,
                                  v.strata, ties, b.data(), r.u.data(), r.imat.view(), &r.loglik,
                                  rx.data(), rxx.view(), ex.data(), exx.view());
    return r;
}

std::uint64_t bits(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof v);
    return u;
}

// Every output double, bit for bit (NaN payloads included).
void expect_same(const oracle_result &want, double loglik, const std::vector<double> &u,
                 const quillon_test::row_matrix &imat, const std::string &where) {
    const int p = static_cast<int>(u.size());
    EXPECT_EQ(bits(want.loglik), bits(loglik))
        << where << ": loglik " << want.loglik << " vs " << loglik;
    for (int i = 0; i < p; i++)
        EXPECT_EQ(bits(want.u[i]), bits(u[i])) << where << ": u[" << i << "]";
    for (int i = 0; i < p; i++)
        for (int j = 0; j < p; j++)
            EXPECT_EQ(bits(want.imat(i, j)), bits(imat(i, j)))
                << where << ": imat[" << i << "][" << j << "]";
}

std::vector<double> random_coef(int n_var, double scale, std::mt19937_64 &rng) {
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> b(n_var);
    for (double &v : b) v = scale * normal(rng) / std::sqrt(1.0 + n_var);
    return b;
}

// Every instruction set of the sweep that this CPU can run.
std::vector<quillon::sweep_isa> available_isas() {
    std::vector<quillon::sweep_isa> isas;
    for (quillon::sweep_isa isa : {quillon::sweep_isa::baseline, quillon::sweep_isa::avx2})
        if (quillon::sweep_isa_available(isa)) isas.push_back(isa);
    return isas;
}

const char *isa_name(quillon::sweep_isa isa) {
    return isa == quillon::sweep_isa::avx2 ? "avx2" : "baseline";
}

// Two sweeps in a row on one work block, as a fit runs them: the second one
// starts from the first one's leftover sums and must not see them. Each
// instruction set runs the same pair of coefficient vectors.
void check_sweeps(data_set &d, int ties, double coef_scale, std::mt19937_64 &rng,
                  const std::string &where) {
    const int p = d.n_var;
    const quillon::fit_data v = d.view(ties);
    const std::vector<double> coefs[2] = {random_coef(p, coef_scale, rng),
                                          random_coef(p, coef_scale, rng)};
    const oracle_result want[2] = {run_reference(d, ties, coefs[0]),
                                   run_reference(d, ties, coefs[1])};
    for (quillon::sweep_isa isa : available_isas()) {
        block blk(p);
        for (int pass = 0; pass < 2; pass++) {
            std::vector<double> u(p, 0.0);
            quillon_test::row_matrix imat(p, p, 0.0);
            double loglik = 0.0;
            quillon::risk_set_sweep_isa(isa, v, coefs[pass].data(), u.data(), imat.view(), &loglik,
                                        blk.w);
            const std::string at = where + ", " + isa_name(isa) + (pass ? " (second sweep)" : "");
            expect_same(want[pass], loglik, u, imat, at);
        }
    }
}

std::string label(const data_shape &s, int n_obs, int n_var, int ties, int seed) {
    return std::string(s.name) + ", n_obs " + std::to_string(n_obs) + ", n_var " +
           std::to_string(n_var) + (ties ? ", Efron" : ", Breslow") + ", seed " +
           std::to_string(seed);
}

TEST(SweepBits, InstructionSets) {
    // The baseline always runs; on a CPU without AVX2 only the baseline is
    // checked, which the test log says.
    const std::vector<quillon::sweep_isa> isas = available_isas();
    ASSERT_FALSE(isas.empty());
    EXPECT_EQ(isas.front(), quillon::sweep_isa::baseline);
    if (isas.size() == 1) std::printf("this CPU has no AVX2: only the baseline sweep is checked\n");
}

TEST(SweepBits, MatchesLiteralLoopOnRandomData) {
    const int kObs[] = {1, 2, 3, 7, 60, 401};
    for (int n_var = 0; n_var <= 12; n_var++) {
        for (const data_shape &s : kShapes) {
            for (int n_obs : kObs) {
                for (int ties = 0; ties <= 1; ties++) {
                    const int seed = 1000 * n_var + 10 * n_obs + ties;
                    std::mt19937_64 rng(seed);
                    data_set d = make_data(n_obs, n_var, s, rng);
                    check_sweeps(d, ties, s.coef_scale, rng, label(s, n_obs, n_var, ties, seed));
                    if (::testing::Test::HasFailure()) return;  // one report is enough
                }
            }
        }
    }
}

TEST(SweepBits, MatchesLiteralLoopWithManyCovariates) {
    const int kVars[] = {13, 16, 17, 31, 40, 67};
    for (int n_var : kVars) {
        for (const data_shape &s : kShapes) {
            for (int ties = 0; ties <= 1; ties++) {
                const int seed = 77 * n_var + ties;
                std::mt19937_64 rng(seed);
                data_set d = make_data(1500, n_var, s, rng);
                check_sweeps(d, ties, s.coef_scale, rng, label(s, 1500, n_var, ties, seed));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(SweepBits, LongTiedRunsAndLargeGroups) {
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
                data_set d = make_data(3000, n_var, s, rng);
                check_sweeps(d, ties, s.coef_scale, rng, label(s, 3000, n_var, ties, seed));
            }
        }
    }
}

TEST(SweepBits, NoObservationsAddsNothing) {
    for (int n_var : {0, 3}) {
        for (int ties = 0; ties <= 1; ties++) {
            data_set d;
            d.n_var = n_var;
            block blk(n_var);
            std::vector<double> b(n_var, 0.1), u(n_var, 0.0);
            quillon_test::row_matrix imat(n_var, n_var, 0.0);
            double loglik = 0.0;
            for (quillon::sweep_isa isa : available_isas()) {
                quillon::risk_set_sweep_isa(isa, d.view(ties), b.data(), u.data(), imat.view(),
                                            &loglik, blk.w);
                expect_same(oracle_result(n_var), loglik, u, imat, "n_obs 0");
            }
        }
    }
}

// A whole fit ends with the literal sweep's results at its final
// coefficients: loglik[1] and u as the sweep gives them, imat the inverse of
// the sweep's information (cholesky2, chinv2, mirrored), and loglik[0] the
// sweep at the starting coefficients.
TEST(SweepBits, WholeFitsMatchTheLiteralSweep) {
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
            data_set d = make_data(c.n_obs, c.n_var, c.shape, rng);
            const int p = c.n_var;
            const std::string where =
                label(c.shape, c.n_obs, p, ties, seed) + ", max_iter " + std::to_string(c.max_iter);
            std::vector<double> init = random_coef(p, 0.2, rng);
            std::vector<double> coef = init, u(p);
            quillon_test::row_matrix imat(p, p, std::nan("1"));
            double loglik[2], sctest;
            block blk(p);
            const quillon::fit_control control = {c.max_iter, 1e-9, 1e-9};
            const quillon::fit_result out = {coef.data(), u.data(), imat.view(), loglik, &sctest};
            const quillon::fit_status status =
                quillon::fit_model(d.view(ties), control, blk.data.data(), out);
            const int iter = status.iterations;
            const int flag = status.end == quillon::fit_end::iteration_limit ? 1000 : status.rank;

            EXPECT_EQ(bits(run_reference(d, ties, init).loglik), bits(loglik[0])) << where;
            oracle_result want = run_reference(d, ties, coef);
            const int rank = cholesky2(want.imat.view(), p, control.pivot_tol);
            chinv2(want.imat.view(), p);
            for (int i = 0; i < p; i++)
                for (int j = 0; j < i; j++) want.imat(i, j) = want.imat(j, i);
            expect_same(want, loglik[1], u, imat, where);
            EXPECT_TRUE(flag == rank || (flag == 1000 && iter == c.max_iter))
                << where << ": flag " << flag << ", rank " << rank;
        }
    }
}

}  // namespace
