// Sorted data for the tests of the computations after the fit (baseline
// hazard, curves): plain vectors that a fit_data view points into.
#ifndef QUILLON_POSTFIT_DATA_H
#define QUILLON_POSTFIT_DATA_H

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "baseline_hazard.h"
#include "engine.h"
#include "test_matrix.h"

namespace quillon_test {

struct sorted_data {
    std::vector<double> times;
    std::vector<int> status;
    row_matrix x{0, 0};  // one row per covariate
    std::vector<double> offsets;
    std::vector<double> weights;
    std::vector<int> ends;  // 1 at the last row of each stratum

    int n() const { return static_cast<int>(times.size()); }
    int p() const { return x.rows(); }
    quillon::fit_data view(int ties) {
        return quillon::fit_data{
            n(),         p(), times.data(), status.data(), x.view(), offsets.data(), weights.data(),
            ends.data(), ties};
    }
};

// Strata of the given sizes, integer times in 1..n_times (many ties),
// events with probability 0.6, weights in [0.5, 2.5) (or whole numbers
// 1..3), small offsets and covariates in [-1, 1).
inline sorted_data random_sorted_data(const std::vector<int> &stratum_sizes, int n_var, int n_times,
                                      bool integer_weights, std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> unif(-1.0, 1.0);
    std::uniform_int_distribution<int> time(1, n_times);
    std::uniform_int_distribution<int> whole(1, 3);
    std::bernoulli_distribution event(0.6);
    int n = 0;
    for (int size : stratum_sizes) n += size;
    sorted_data d;
    d.x = row_matrix(n_var, n);
    int q = 0;
    for (int size : stratum_sizes) {
        std::vector<double> t(size);
        for (double &v : t) v = time(rng);
        std::sort(t.begin(), t.end());
        for (int r = 0; r < size; r++, q++) {
            d.times.push_back(t[r]);
            d.status.push_back(event(rng) ? 1 : 0);
            d.offsets.push_back(0.2 * unif(rng));
            d.weights.push_back(integer_weights ? whole(rng) : 1.5 + unif(rng));
            d.ends.push_back(r == size - 1 ? 1 : 0);
            for (int j = 0; j < n_var; j++) d.x(j, q) = unif(rng);
        }
    }
    return d;
}

// The baseline table of d at b, in vectors.
struct table_result {
    std::vector<int> stratum;
    std::vector<double> time, hazard, cumhaz, variance, mean, tied_share;
    std::vector<double> means;  // the covariates' column means
    int n_times() const { return static_cast<int>(time.size()); }
    quillon::baseline_table view(int n_var) {
        return quillon::baseline_table{n_times(),       n_var,         stratum.data(),
                                       time.data(),     hazard.data(), cumhaz.data(),
                                       variance.data(), mean.data(),   tied_share.data()};
    }
};

inline table_result baseline_of(sorted_data &d, int ties, const std::vector<double> &b) {
    const quillon::fit_data data = d.view(ties);
    const int K = quillon::baseline_event_times(data);
    table_result t;
    t.stratum.assign(K, -1);
    t.time.assign(K, kNaN);
    t.hazard.assign(K, kNaN);
    t.cumhaz.assign(K, kNaN);
    t.variance.assign(K, kNaN);
    t.mean.assign(static_cast<std::size_t>(K) * d.p(), kNaN);
    t.tied_share.assign(K, kNaN);
    std::vector<double> scratch(quillon::baseline_scratch_size(d.p()) + 1, kNaN);
    t.means.assign(d.p(), kNaN);
    quillon::baseline_hazard(data, b.data(), t.view(d.p()), t.means.data(), scratch.data());
    return t;
}

// The fit's order of rows: by stratum, then by time, rows with equal keys
// in row order.
inline std::vector<int> fit_order(const std::vector<int> &stratum,
                                  const std::vector<double> &time) {
    std::vector<int> order(stratum.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return stratum[a] != stratum[b] ? stratum[a] < stratum[b] : time[a] < time[b];
    });
    return order;
}

// The output positions 1..n: every row written at its own place.
inline std::vector<int> identity_positions(int n) {
    std::vector<int> pos(n);
    std::iota(pos.begin(), pos.end(), 1);
    return pos;
}

}  // namespace quillon_test

#endif
