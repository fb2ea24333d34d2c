// The computations after a fit: residuals, the cluster sums of the score
// residuals for the robust variance, and the score test of proportional
// hazards. Like the fitter they work on the sorted data of fit_data (by
// stratum, then time; strata[q] == 1 marks the highest index of a stratum,
// and the last observation always ends one, whatever strata[n_obs - 1]
// holds), on plain counts, doubles and pointers, and allocate nothing: the
// caller hands them their output and a work array of the size given below.
//
// Every pass runs backwards over the data as the fitter's sweep does: a
// stratum's rows are added to running sums from its last row down, the rows
// of equal time form a tied group, and a group's hazard terms are taken once
// the whole group is in. The residual passes cost O(n_obs * n_var) (plus
// O(events * n_var) for Efron's terms), the test of proportional hazards
// O(n_obs * n_var^2).
//
// The linear predictor of row q is offsets[q] + b[0] x[0][q] + ..., summed
// from the offset in increasing j; its risk is exp(eta) * weights[q]. All
// residuals are the unweighted per-row quantities (a weight multiplies a
// row's share of every sum); see tied_group.h for the tied-group terms.
//
// Every pass takes start times too (entry, entry_times.h; its default is
// right-censored data): a row is then at risk at t when start < t <= stop,
// every risk set and every exposure is taken over those rows only, and the
// rows leave the running sums when the pass moves below their starts. The
// right-censored passes are the same code without that step.
#ifndef QUILLON_POSTFIT_H
#define QUILLON_POSTFIT_H

#include <cstddef>
#include <cstdint>

#include "engine.h"
#include "entry_times.h"

namespace quillon {

// Where a pass writes one n_var-vector per sorted row (or per event): the
// vector u of sorted row q becomes
//   v = weighted ? weights[q] * u : u
//   y = transform ? (y_k = sum_j v_j * transform[j + k * n_var]) : v
//   out[(row - 1) + k * n_out] = y_k * mult[k] + add[k]
// with mult = 1 and add = 0 where they are null. position[q] is the 1-based
// row of sorted row q in the caller's order (R's order vector, as it is);
// per-row outputs use it as the output row, per-event outputs the rank of
// that row among the events in the caller's order (see event_ranks).
struct row_output {
    double *out;              // n_out x n_var, column-major
    int n_out;                // rows of out
    const int *position;      // 1..n_out, one per row (or event)
    const double *transform;  // null, or n_var x n_var column-major
    const double *mult;       // null, or n_var
    const double *add;        // null, or n_var
    bool weighted;            // multiply u by the row's weight first
};

// The residual passes form the linear predictors of pass_chunk rows at a
// time, covariate by covariate, and keep exp(eta) for up to exposure_buffer
// rows of a tied group between adding the group and handing it on.
constexpr int pass_chunk = 128;
constexpr int exposure_buffer = 4096;

// Doubles of work that every residual pass below needs: O(n_var) and the
// buffers above (about 55 KB at n_var = 10).
inline std::size_t residual_work_size(int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    return 12 * p + 3 * pass_chunk + 2 * pass_chunk * p + exposure_buffer;
}

// Martingale residuals M = status - exp(eta) * (the hazard the row was
// exposed to), or with deviance = true the deviance residuals
// sign(M) sqrt(-2 (M + status log(status - M))). Sorted row q's value goes
// to out[position[q] - 1].
void martingale_residuals(const fit_data &data, const double *b, const int *position, bool deviance,
                          double *out, double *work, const entry_times &entry = entry_times{});

// Score residuals: row q's share of the score, x_q - (the event's mean) at
// its own event and minus exp(eta) (x_q - mean) times each hazard term it
// was at risk for. Their weighted sum is the score at b. With start times
// each row's vector is written in two parts, the second added to the first,
// so the output map must be linear but for its shift (add).
void score_residuals(const fit_data &data, const double *b, const row_output &to, double *work,
                     const entry_times &entry = entry_times{});

// The rank of each event among the events in the caller's row order, from
// a bitmap of the caller's rows: bit (row & 63) of bits[row >> 6] is set for
// an event, and before[k] counts the events in the words before word k.
// mark_events fills both from status and order (sorted row q is caller row
// order[q], 1-based); each has event_rank_words(n_obs) elements.
struct event_ranks {
    const std::uint64_t *bits;
    const int *before;
    int rank(int row) const;  // 0-based rank of the event at 0-based caller row
};
inline int event_rank_words(int n_obs) {
    return n_obs / 64 + 1;
}
void mark_events(int n_obs, const int *status, const int *order, std::uint64_t *bits, int *before);

// Schoenfeld residuals: for each event, x_q minus the risk-weighted mean of
// its tied group (Efron: averaged over the group's terms); their weighted
// sum is the score at b. One output row per event, in the caller's order
// (to.position is the order vector, to.n_out the number of events). When
// not null, time_out and stratum_out get each output row's event time and
// stratum (1 for the first stratum of the sorted data).
void schoenfeld_residuals(const fit_data &data, const double *b, const row_output &to,
                          const event_ranks &ranks, double *time_out, int *stratum_out,
                          double *work, const entry_times &entry = entry_times{});

// The score residuals' weighted cluster sums L_g = sum over the rows of
// cluster g of weights[q] * U_q, and meat = sum_g L_g L_g' (n_var x n_var,
// column-major, symmetric). cluster[q] in 1..n_cluster is the 1-based
// cluster of sorted row q; cluster_sums holds n_cluster x n_var doubles of
// space (on return the sums, cluster by cluster: L_g at g * n_var). With
// cluster null every row is its own cluster and cluster_sums is not used;
// with start times cluster must not be null (for every row its own
// cluster, codes 1..n_obs), since a row's residual comes in two parts.
void score_crossprod(const fit_data &data, const double *b, const int *cluster, int n_cluster,
                     double *cluster_sums, double *meat, double *work,
                     const entry_times &entry = entry_times{});

// The transform g of event time for the test of proportional hazards, at
// each distinct event time pooled over the strata, each row counted by its
// weight: the time itself, its log, its average rank among the events, or
// 1 - KM(t-), the left-continuous Kaplan-Meier estimate of all rows.
enum class time_transform { km = 0, rank = 1, identity = 2, log = 3 };

// Writes the distinct event times, in increasing order, into times (room
// for one per event) and returns their number m. Times must not be NaN.
int distinct_event_times(const fit_data &data, double *times);

// g[j] at times[j] (m of them, from distinct_event_times); deaths and
// at_risk are m and m + 1 doubles of space, and hold on return the events'
// weight at times[j] and the weight of the rows at risk there (with start
// times in start, not null, the rows with start < times[j] <= stop).
void transform_event_times(const fit_data &data, time_transform transform, const double *times,
                           int m, double *g, double *deaths, double *at_risk,
                           const double *start = nullptr);

// g less its mean over the events (weighted by deaths) into centred: the
// test does not change when a constant is added to g (the constant times
// theta goes into beta), and centred its blocks hold no large cancelling
// parts; the approximate test needs it centred. A g with one value (every
// event at one time) becomes exactly 0, so that rounding cannot pose as a
// variation; the function then returns false.
bool centre_transform(int m, const double *g, const double *deaths, double *centred);

// The sums of the score test of theta = 0 in beta_j(t) = beta_j + theta_j g(t),
// at (b, 0), with g[j] the transform at times[j] (m distinct event times, in
// increasing order; every event time of the data among them). n_var x n_var
// matrices are column-major and symmetric.
struct ph_test_sums {
    double *u_theta;      // n_var: sum over groups of g times the group's score
    double *u_beta;       // n_var: the score at b
    double *i_theta;      // sum of g^2 times the group's information
    double *i_cross;      // sum of g times the group's information
    double *i_beta;       // the information at b
    double event_weight;  // total weight of the events
    double g2;            // sum over events of weight * g^2
};

// Doubles of work for ph_test_accumulate.
inline std::size_t ph_test_work_size(int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    return 5 * p * p + 8 * p + 3 * pass_chunk;
}

// One backward pass: fills every field of sums (they need not be cleared).
void ph_test_accumulate(const fit_data &data, const double *b, const double *times, const double *g,
                        int m, ph_test_sums &sums, double *work,
                        const entry_times &entry = entry_times{});

// Doubles of work for ph_test_statistics; it also needs 2 n_var pointers
// of row_space.
inline std::size_t ph_test_statistics_work_size(int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    return 3 * p * p + 5 * p + 4;
}

// The statistics from the sums: for each term t = 1..n_term (the columns j
// with term[j] == t) and last for all columns together, chisq and its
// degrees of freedom (the rank found by the decomposition; 0 for a term
// with no columns). exact: U' (I_tt - I_tb I_bb^- I_bt)^- U on the term's
// theta with the other theta at 0. Otherwise the approximation that replaces
// each group's information by the average (the sums must then come from
// g centred at its weighted mean): W (VU)_J' (V_JJ)^- (VU)_J / g2 with
// V = I_bb^- and W the event weight. pivot_tol is cholesky2's tolerance.
void ph_test_statistics(int n_var, const ph_test_sums &sums, const int *term, int n_term,
                        bool exact, double pivot_tol, double *chisq, int *df, double *work,
                        double **row_space);

}  // namespace quillon

#endif
