// Harrell's concordance index of a fitted linear predictor, with its
// standard error, on plain counts, doubles and pointers (no R).
//
// The rows come in the fit's order: grouped by stratum, each stratum ending
// at a row whose marker is 1 (the last row always ends one), and within a
// stratum by non-decreasing time. Rows with equal adjacent times in a
// stratum form a tied group, as in the fit's sweep.
//
// Pairs. Row i and row j of the same stratum form a comparable pair when
// row i is an event (status 1) and either its time is shorter than row j's,
// or the two times are equal and row j is censored (a censored time tied
// with an event counts as the longer one). Two events at the same time are
// not comparable, nor are two censored rows. With start times (rows that
// cover (start, stop]) the pair also needs row j at risk at row i's event
// time: start_j < t_i. So an event is compared with the rows of its risk
// set, with the linear predictor each has in the interval that holds the
// event time. A comparable pair weighs
// w_i * w_j; it is concordant when the shorter time has the higher linear
// predictor, discordant when it has the lower one, and tied in eta when
// the two are equal (exact equality of doubles), which counts 1/2:
//
//   estimate = (concordant + tied / 2) / comparable.
//
// Standard error: the delta-method (infinitesimal jackknife) variance of
// this ratio of U-statistics, with the rows as the sampled units. Row k's
// partners are the rows it forms a comparable pair with; with s_k the
// weight of its concordant partners plus half that of its tied ones and
// a_k the weight of all of them,
//
//   se = sqrt(sum_k (w_k * (s_k - estimate * a_k))^2) / comparable,
//
// the Noether variance for unit weights. With clusters the terms of each
// cluster's rows are summed before they are squared (the rows of one
// subject in counting-process data, say, are then one unit). It is what a bootstrap of the rows
// (each carrying its weight) estimates, and it does not change when every
// weight is multiplied by the same constant, nor does the estimate.
//
// Cost: O(n log n) in two passes over each stratum, with a Fenwick tree of
// weights indexed by the rank of the linear predictor within the stratum
// (rank_sums.h): the backward pass gives each event its longer-time
// partners (by rank: below, equal, above), the forward pass gives each row
// its shorter-time event partners. Every sum is taken in a fixed order, so the results are
// deterministic; with non-integer weights the tree's sums may differ in the
// last bits from those of a plain loop over the pairs, with unit weights
// every count is an integer and exact (below 2^53).
#ifndef QUILLON_CONCORDANCE_H
#define QUILLON_CONCORDANCE_H

#include <cstddef>

namespace quillon {

// The rows, read and never written.
struct concordance_data {
    int n_obs;
    int n_var;
    const double *times;        // n_obs times
    const int *status;          // n_obs: 1 = event, anything else censored
    double *const *covariates;  // n_var rows: covariates[j][q]
    const double *coef;         // n_var coefficients
    const double *offsets;      // n_obs: the offset of each linear predictor
    const double *weights;      // n_obs case weights
    const int *strata;          // n_obs stratum-end markers
    // Counting-process data: n_obs start times (each below the row's time,
    // its stop) and their order by start within each stratum (see
    // entry_times.h); both null for right-censored data.
    const double *start = nullptr;
    const int *by_start = nullptr;
    // null, or the cluster (1..n_cluster, n_cluster <= n_obs) of each row:
    // the standard error then takes the clusters as the sampled units.
    const int *cluster = nullptr;
    int n_cluster = 0;
};

struct concordance_result {
    double concordant;  // weight of the concordant pairs
    double discordant;  // weight of the discordant pairs
    double tied;        // weight of the pairs tied in eta
    double comparable;  // concordant + discordant + tied
    double estimate;    // NaN when no pair is comparable
    double se;          // NaN when no pair is comparable
};

// The digits of the radix sort of the linear predictors: 11 bits each, so
// six passes cover the 64 bits of a double.
constexpr int radix_bits = 11;
constexpr int radix_buckets = 1 << radix_bits;
constexpr int radix_passes = 6;

// The scratch of one call, O(n_obs), whose contents on entry do not matter:
//   doubles  2 * n_obs + rank_sums_storage(n_obs) (at least 4 * n_obs): the
//            linear predictors and the sort's buffers, then each row's two
//            partner sums and the tree of weights by rank;
//   ints     n_obs + the radix histograms: the ranks.
std::size_t concordance_double_scratch(int n_obs);
std::size_t concordance_int_scratch(int n_obs);

// eta[q] = offsets[q] + coef[0] * covariates[0][q] + ... summed from the
// offset in increasing j (the fit's sweep forms it the same way), and
// rank[q] = the dense rank (0, 1, ...) of eta[q] among the rows of q's
// stratum: equal values share a rank, -0.0 equals 0.0. scratch holds
// 4 * n_obs doubles, histogram radix_passes * radix_buckets ints. Returns
// the number of rows whose eta is NaN; when it is not 0 the ranks are not
// computed.
int linear_predictor_ranks(const concordance_data &data, double *scratch, int *histogram,
                           int *rank);

// The concordance index and its standard error, into *out. value_scratch
// and int_scratch hold the sizes above. Returns 0, or the number of rows
// whose linear predictor is NaN (then *out is all NaN).
int concordance_index(const concordance_data &data, double *value_scratch, int *int_scratch,
                      concordance_result *out);

}  // namespace quillon

#endif
