/*
 * Builds seeded random survival data and runs it through the engine's sweep or the literal
 * reference loop, so that tests can compare the outcomes bit by bit. Each runner passes the
 * observations as a view of plain pointers and starts from a zeroed result, because a sweep adds
 * into what it is given. Engine scratch is filled with NaN, so a sum that wrongly used a leftover
 * value would show it in the result.
 */
#include "sweep_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "reference_sweep.h"
#include "sweep_team.h"
#include "work_block.h"

namespace quillon_test {

// The view borrows this object's vectors, so it must not be used after they are resized or
// destroyed.
quillon::fit_data observations::view(int ties) {
    return {n_obs(),        n_var(),        times.data(),  status.data(), x.view(),
            offsets.data(), weights.data(), strata.data(), ties};
}

// The order of the draws is part of the result: adding, dropping or moving one changes the data
// that a given seed yields.
observations random_observations(int n_obs, int n_var, const data_shape &s, std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    observations d;
    d.times.resize(n_obs);
    d.offsets.assign(n_obs, 0.0);
    d.weights.resize(n_obs);
    d.status.resize(n_obs);
    d.strata.assign(n_obs, 0);
    for (int k = 0; k < s.n_strata; k++) {
        // The product is taken in 64 bits so that it cannot overflow. 60 observations in 3 strata
        // split at 0, 20, 40 and 60.
        const int lo = static_cast<int>(static_cast<long long>(n_obs) * k / s.n_strata);
        const int hi = static_cast<int>(static_cast<long long>(n_obs) * (k + 1) / s.n_strata);
        // With fewer observations than strata some ranges are empty: 2 in 3 strata split at 0, 0,
        // 1 and 2. Without the skip, the first would write its end marker at index -1.
        if (hi <= lo) continue;
        std::vector<double> t(hi - lo);
        // Flooring makes ties: 12 distinct times gives whole values from 0 to 11.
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
        // The draw is made even when the fraction is 0, where it can never succeed.
        if (unit(rng) < s.zero_weight_frac) d.weights[q] = 0.0;
        if (s.offsets) d.offsets[q] = 0.5 * normal(rng);
    }
    d.x = row_matrix(n_var, n_obs);
    for (int j = 0; j < n_var; j++) {
        for (int q = 0; q < n_obs; q++) {
            double v = normal(rng);
            if (j % 3 == 1) v = unit(rng) < 0.4 ? 1.0 : 0.0;  // an indicator column
            // Column 4 is also an indicator, so its zeros become -0.0 and its ones -3.0; column 9
            // is a scaled normal.
            if (j % 5 == 4) v = -v * 3.0;                     // exact -0.0 can appear
            d.x(j, q) = v;
        }
    }
    return d;
}

std::vector<double> random_coef(int n_var, double scale, std::mt19937_64 &rng) {
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> b(n_var);
    // Dividing by the root keeps the spread of the linear predictor from growing with the number
    // of covariates; 3 covariates halve the scale.
    for (double &v : b) v = scale * normal(rng) / std::sqrt(1.0 + n_var);
    return b;
}

work_space::work_space(int n_var) : data(quillon::work_block_size(n_var), std::nan("7")) {
    w = quillon::carve_work_block(data.data(), n_var);
}

sweep_result run_sweep(quillon::sweep_isa isa, observations &d, int ties,
                       const std::vector<double> &b, const work_space &space) {
    sweep_result r(d.n_var());
    quillon::risk_set_sweep_isa(isa, d.view(ties), b.data(), r.u.data(), r.imat.view(), &r.loglik,
                                space.w);
    return r;
}

sweep_result run_sweep(observations &d, int ties, const std::vector<double> &b) {
    const work_space space(d.n_var());
    sweep_result r(d.n_var());
    quillon::risk_set_sweep(d.view(ties), b.data(), r.u.data(), r.imat.view(), &r.loglik, space.w);
    return r;
}

// The layout runs twice: with null pointers it only yields the size for the block, then with the
// same arguments it fills in w. The block's size depends on the team, which must therefore be
// declared before it.
team_space::team_space(int n_var, int chunk, int members)
    : team(members),
      block(quillon::lay_out_work_block(n_var, chunk, team.size(), nullptr, nullptr),
            std::nan("7")) {
    quillon::lay_out_work_block(n_var, chunk, team.size(), block.data(), &w);
    // This points at a member of the same object, so a copied or moved team_space would still
    // refer to the old team.
    if (team.size() > 1) w.team = &team;
}

sweep_result run_team_sweep(quillon::sweep_isa isa, observations &d, int ties,
                            const std::vector<double> &b, int chunk, int members) {
    const int p = d.n_var();
    team_space space(p, chunk, members);
    const quillon::work_block &w = space.w;
    sweep_result r(p);
    // Twice on the same block, as a fit runs its sweeps: the second must
    // not see what the first left.
    for (int pass = 0; pass < 2; pass++) {
        // A fresh result for each pass keeps the first pass's sums out of the second, which is the
        // one returned.
        r = sweep_result(p);
        quillon::risk_set_sweep_isa(isa, d.view(ties), b.data(), r.u.data(), r.imat.view(),
                                    &r.loglik, w);
    }
    return r;
}

sweep_result run_reference(observations &d, int ties, const std::vector<double> &b) {
    const int p = d.n_var();
    sweep_result r(p);
    // The risk-set sums start as garbage (a stratum start clears them); the
    // event sums start at zero, as the loop requires.
    std::vector<double> rx(p, std::nan("3")), ex(p, 0.0);
    row_matrix rxx(p, p, std::nan("3")), exx(p, p, 0.0);
    const quillon::fit_data v = d.view(ties);
    reference_sweep(v.n_obs, p, v.times, v.status, v.covariates, v.offsets, v.weights, v.strata,
                    ties, b.data(), r.u.data(), r.imat.view(), &r.loglik, rx.data(), rxx.view(),
                    ex.data(), exx.view());
    return r;
}

void expect_same_bits(const sweep_result &want, const sweep_result &got, const std::string &where) {
    EXPECT_EQ(bits(want.loglik), bits(got.loglik))
        << where << ": loglik " << want.loglik << " vs " << got.loglik;
    // A size mismatch has to end the function here, since the loops below index both results by
    // the wanted size.
    ASSERT_EQ(want.u.size(), got.u.size()) << where;
    const int p = static_cast<int>(want.u.size());
    for (int i = 0; i < p; i++)
        EXPECT_EQ(bits(want.u[i]), bits(got.u[i]))
            << where << ": u[" << i << "] " << want.u[i] << " vs " << got.u[i];
    // The whole square is compared, so a stray write below the diagonal is caught too.
    for (int i = 0; i < p; i++)
        for (int j = 0; j < p; j++)
            EXPECT_EQ(bits(want.imat(i, j)), bits(got.imat(i, j)))
                << where << ": imat[" << i << "][" << j << "] " << want.imat(i, j) << " vs "
                << got.imat(i, j);
}

}  // namespace quillon_test
