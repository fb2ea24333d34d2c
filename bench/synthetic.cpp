// The synthetic data generator (see synthetic.h). It uses its own uniform
// and normal draws so that the data are the same with any standard library.
#include "synthetic.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <random>

namespace bench {
namespace {

struct draws {
    std::mt19937_64 rng;
    explicit draws(std::uint64_t seed) : rng(seed) {}
    // Uniform on (0, 1), never 0.
    double uniform() { return (static_cast<double>(rng() >> 11) + 0.5) * 0x1.0p-53; }
    double normal() {
        return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    }
};

}  // namespace

synthetic make_synthetic(int n_obs, int n_var, std::uint64_t seed) {
    const int kStrata = 4;
    const int kTieRun = 10;
    draws d(seed);
    std::vector<double> x(static_cast<std::size_t>(n_obs) * n_var);
    for (double &v : x) v = d.normal();
    std::vector<double> beta(n_var);
    for (int j = 0; j < n_var; j++) beta[j] = (j % 2 ? 0.5 : -0.5) / std::sqrt(n_var);

    // Latent exponential times with rate exp(x beta); independent censoring.
    std::vector<double> latent(n_obs);
    std::vector<int> status(n_obs);
    for (int q = 0; q < n_obs; q++) {
        double eta = 0.0;
        for (int j = 0; j < n_var; j++) eta += beta[j] * x[static_cast<std::size_t>(j) * n_obs + q];
        latent[q] = -std::log(d.uniform()) / std::exp(eta);
        status[q] = d.uniform() < 0.7 ? 1 : 0;
    }

    synthetic s;
    s.n_obs = n_obs;
    s.n_var = n_var;
    s.times.resize(n_obs);
    s.status.resize(n_obs);
    s.x.resize(x.size());
    s.offsets.assign(n_obs, 0.0);
    s.weights.assign(n_obs, 1.0);
    s.strata.assign(n_obs, 0);
    s.stratum_id.resize(n_obs);
    // Observation q goes to stratum q % 4; within a stratum the observations
    // are sorted by latent time and the k-th run of ten shares time k + 1.
    int out = 0;
    for (int k = 0; k < kStrata; k++) {
        std::vector<int> members;
        for (int q = k; q < n_obs; q += kStrata) members.push_back(q);
        std::sort(members.begin(), members.end(),
                  [&](int a, int b) { return latent[a] < latent[b]; });
        for (std::size_t r = 0; r < members.size(); r++, out++) {
            const int q = members[r];
            s.times[out] = static_cast<double>(r / kTieRun + 1);
            s.status[out] = status[q];
            s.stratum_id[out] = k;
            for (int j = 0; j < n_var; j++)
                s.x[static_cast<std::size_t>(j) * n_obs + out] =
                    x[static_cast<std::size_t>(j) * n_obs + q];
        }
        if (!members.empty()) s.strata[out - 1] = 1;
    }
    return s;
}

bool write_synthetic(const std::string &path, const synthetic &s) {
    std::ofstream f(path, std::ios::binary);
    const std::int32_t head[2] = {s.n_obs, s.n_var};
    f.write(reinterpret_cast<const char *>(head), sizeof head);
    f.write(reinterpret_cast<const char *>(s.times.data()), s.n_obs * sizeof(double));
    f.write(reinterpret_cast<const char *>(s.status.data()), s.n_obs * sizeof(std::int32_t));
    f.write(reinterpret_cast<const char *>(s.stratum_id.data()), s.n_obs * sizeof(std::int32_t));
    f.write(reinterpret_cast<const char *>(s.strata.data()), s.n_obs * sizeof(std::int32_t));
    f.write(reinterpret_cast<const char *>(s.x.data()), s.x.size() * sizeof(double));
    return static_cast<bool>(f);
}

}  // namespace bench
