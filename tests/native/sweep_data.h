// What the sweep tests share: sorted observations on plain arrays, one seeded
// generator of random data sets, the engine's sweep and the literal loop run
// from the state a fit leaves them in, and one bit-for-bit comparison of
// their results.
#ifndef QUILLON_SWEEP_DATA_H
#define QUILLON_SWEEP_DATA_H

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "risk_set_sweep.h"
#include "sweep_isa.h"
#include "sweep_team.h"
#include "test_matrix.h"

namespace quillon_test {

constexpr int kBreslow = 0;
constexpr int kEfron = 1;

// Observations sorted by stratum and time; x has one row per covariate
// (x(j, q) is covariate j of observation q), as the entry point's view has.
struct observations {
    std::vector<double> times;
    std::vector<int> status;
    row_matrix x{0, 0};
    std::vector<double> offsets;
    std::vector<double> weights;
    std::vector<int> strata;

    int n_obs() const { return static_cast<int>(times.size()); }
    int n_var() const { return x.rows(); }
    quillon::fit_data view(int ties);
};

// What a random data set looks like.
struct data_shape {
    const char *name;
    int n_strata;         // strata of roughly equal size
    int distinct_times;   // per stratum; 0 gives continuous times (no ties)
    double event_frac;    // chance of status 1
    double status2_frac;  // chance of status 2 (counts as censored)
    double zero_weight_frac;
    bool integer_weights;  // weights 1, 2 or 3, else uniform on [0.5, 2)
    bool offsets;
    double coef_scale;  // size of the coefficients (large: exp over/underflows)
};

// Everyday data: a few strata, frequent ties, offsets.
constexpr data_shape kTypical = {"typical", 3, 12, 0.6, 0.0, 0.0, false, true, 0.3};

// n_obs observations of n_var covariates, drawn from rng: covariate 0 and
// every third one after it normal, covariates 1, 4, 7, ... 0/1 indicators,
// 4, 9, 14, ... scaled by -3 (so exact -0.0 occurs).
observations random_observations(int n_obs, int n_var, const data_shape &s, std::mt19937_64 &rng);

std::vector<double> random_coef(int n_var, double scale, std::mt19937_64 &rng);

// The log-likelihood, score and information of one sweep.
struct sweep_result {
    double loglik = 0.0;
    std::vector<double> u;
    row_matrix imat;
    explicit sweep_result(int n_var) : u(n_var, 0.0), imat(n_var, n_var) {}
};

// A work block as the entry point makes it, its contents garbage (the sweep
// must not rely on them).
struct work_space {
    std::vector<double> data;
    quillon::work_block w;
    explicit work_space(int n_var);
};

// One sweep at b from the state a fit starts it in (results zero, scratch
// garbage): on the given instruction set, or as risk_set_sweep chooses.
sweep_result run_sweep(observations &d, int ties, const std::vector<double> &b);
sweep_result run_sweep(quillon::sweep_isa isa, observations &d, int ties,
                       const std::vector<double> &b, const work_space &space);

// A work block laid out for chunks of chunk positions and a team of
// members threads, with the team.
struct team_space {
    quillon::sweep_team team;
    std::vector<double> block;
    quillon::work_block w;
    team_space(int n_var, int chunk, int members);
};

// One sweep on a team of members threads, over a work block laid out for
// chunks of chunk positions (small chunks make long groups span several,
// and Efron's terms of a large group carry over from one to the next).
sweep_result run_team_sweep(quillon::sweep_isa isa, observations &d, int ties,
                            const std::vector<double> &b, int chunk, int members);

// The literal one-observation-at-a-time loop (reference_sweep.h) at b.
sweep_result run_reference(observations &d, int ties, const std::vector<double> &b);

inline std::uint64_t bits(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof v);
    return u;
}

// Every double of the two results carries the same bits, NaN payloads and
// the sign of zero included; a difference is reported with where.
void expect_same_bits(const sweep_result &want, const sweep_result &got, const std::string &where);

}  // namespace quillon_test

#endif
