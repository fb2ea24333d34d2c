// Seeded synthetic survival data for the sweep benchmarks: sorted by stratum
// and time, four strata, heavy ties (groups of ten equal times), 70% events,
// unit weights and zero offsets, normal covariates with a real effect.
#ifndef QUILLON_BENCH_SYNTHETIC_H
#define QUILLON_BENCH_SYNTHETIC_H

#include <cstdint>
#include <vector>

namespace bench {

struct synthetic {
    int n_obs = 0;
    int n_var = 0;
    std::vector<double> times;
    std::vector<int> status;
    std::vector<double> x;  // column-major: covariate j of observation q at j * n_obs + q
    std::vector<double> offsets;
    std::vector<double> weights;
    std::vector<int> strata;      // 1 at the last observation of each stratum
    std::vector<int> stratum_id;  // 0, 1, 2, 3
};

synthetic make_synthetic(int n_obs, int n_var, std::uint64_t seed);

}  // namespace bench

#endif
