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
#ifndef QUILLON_POSTFIT_H
#define QUILLON_POSTFIT_H

#include <cstddef>

#include "engine.h"

namespace quillon {

// Where a pass writes one n_var-vector per sorted row (or per event): the
// vector u of sorted row q becomes
//   v = weighted ? weights[q] * u : u
//   y = transform ? (y_k = sum_j v_j * transform[j + k * n_var]) : v
//   out[(position[q] - 1) + k * n_out] = y_k * mult[k] + add[k]
// with mult = 1 and add = 0 where they are null. position holds 1-based
// output rows (R's indices), so R's own order vector can be passed as it is.
// For a per-event output, position is indexed by the event's rank in the
// sorted data (0 for the first event), not by its row.
struct row_output {
    double *out;              // n_out x n_var, column-major
    int n_out;                // rows of out
    const int *position;      // 1..n_out, one per row (or event)
    const double *transform;  // null, or n_var x n_var column-major
    const double *mult;       // null, or n_var
    const double *add;        // null, or n_var
    bool weighted;            // multiply u by the row's weight first
};

// Doubles of work that every residual pass below needs.
inline std::size_t residual_work_size(int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    return 11 * p + 64;
}

// Martingale residuals M = status - exp(eta) * (the hazard the row was
// exposed to), or with deviance = true the deviance residuals
// sign(M) sqrt(-2 (M + status log(status - M))). Sorted row q's value goes
// to out[position[q] - 1].
void martingale_residuals(const fit_data &data, const double *b, const int *position, bool deviance,
                          double *out, double *work);

// Score residuals: row q's share of the score, x_q - (the event's mean) at
// its own event and minus exp(eta) (x_q - mean) times each hazard term it
// was at risk for. Their weighted sum is the score at b.
void score_residuals(const fit_data &data, const double *b, const row_output &to, double *work);

// Schoenfeld residuals: for each event, x_q minus the risk-weighted mean of
// its tied group (Efron: averaged over the group's terms). Their weighted
// sum is the score at b.
void schoenfeld_residuals(const fit_data &data, const double *b, const row_output &to,
                          double *work);

// The score residuals' weighted cluster sums L_g = sum over the rows of
// cluster g of weights[q] * U_q, and meat = sum_g L_g L_g' (n_var x n_var,
// column-major, symmetric). cluster[q] in 1..n_cluster is the 1-based
// cluster of sorted row q; cluster_sums holds n_cluster x n_var doubles of
// space. With cluster null every row is its own cluster and cluster_sums is
// not used.
void score_crossprod(const fit_data &data, const double *b, const int *cluster, int n_cluster,
                     double *cluster_sums, double *meat, double *work);

// The sums of the score test of theta = 0 in beta_j(t) = beta_j + theta_j g(t),
// at (b, 0). g holds one value per event in sorted order (events of one tied
// group share their time, so the first one's value is used). n_var x n_var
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
    return 3 * p * p + 6 * p;
}

// One backward pass: fills every field of sums (they need not be cleared).
void ph_test_accumulate(const fit_data &data, const double *b, const double *g, ph_test_sums &sums,
                        double *work);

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
