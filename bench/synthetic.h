// Seeded synthetic survival data for the sweep benchmarks: sorted by stratum
// and time, four strata, heavy ties (groups of ten equal times), 70% events,
// unit weights and zero offsets, normal covariates with a real effect.
#ifndef QUILLON_BENCH_SYNTHETIC_H
#define QUILLON_BENCH_SYNTHETIC_H

#include <cstdint>
#include <string>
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

// The seed that the benchmarks use for the data of one size.
inline std::uint64_t synthetic_seed(int n_obs, int n_var) {
    return 0x9e3779b97f4a7c15ULL ^ (static_cast<std::uint64_t>(n_obs) << 8) ^ n_var;
}

// Writes s to path in the benchmarks' binary layout (little-endian, read by
// bench/peer.py and the R benchmarks): n_obs and n_var as int32, then the
// times (float64), the status, the stratum numbers and the stratum-end
// markers (int32), then the covariates column by column (float64).
// Returns whether the file was written.
bool write_synthetic(const std::string &path, const synthetic &s);

}  // namespace bench

#endif
