// The score test of proportional hazards: theta = 0 in the model whose
// coefficient j at time t is beta_j + theta_j g(t), at (b, 0).
//
// Within a tied group at time t every row of the risk set carries the
// covariates (x, g(t) x), with the same g(t) for all of them. So the group's
// score for theta is g(t) times its score for beta, and its information
// blocks are g(t)^2 I_t, g(t) I_t and I_t, where I_t is the group's
// information for beta, the weighted risk-set covariance of x (a sum over
// Efron's terms). One backward pass forms I_t for every group, as the
// fitter's sweep does, and adds it into the three blocks. With start times
// the rows leave the risk sums when the pass moves below their starts, and
// those sums carry their rounding errors (two_sum.h).
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "../linalg/quillon.h"
#include "postfit.h"
#include "residual_pass.h"
#include "sorted_runs.h"
#include "two_sum.h"

namespace quillon {
namespace {

// Column-major n x n matrices: entry (i, j) of m is m[i + j * n].
inline double &at(double *m, int n, int i, int j) {
    return m[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n];
}

struct test_space {
    double *risk_xsum;    // p
    double *event_xsum;   // p: events' x * risk (Efron)
    double *event_wx;     // p: events' weight * x
    double *risk_cross;   // p x p, (i, j) with j <= i
    double *event_cross;  // p x p, (i, j) with j <= i (Efron)
    double *group_info;   // p x p, (i, j) with j <= i
    double *group_score;  // p
    double *eta;          // pass_chunk
    double *risk;         // pass_chunk
    double *xr;           // pass_chunk: one covariate times the risk
    // With start times: the rounding errors of risk_xsum and risk_cross,
    // and the sums with them, for a group's terms.
    double *risk_xlo;   // p
    double *risk_xval;  // p
    double *cross_lo;   // p x p, (i, j) with j <= i
    double *cross_val;  // p x p, (i, j) with j <= i
};

test_space carve_test_space(double *work, int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    test_space s;
    s.risk_xsum = work;
    s.event_xsum = s.risk_xsum + p;
    s.event_wx = s.event_xsum + p;
    s.risk_cross = s.event_wx + p;
    s.event_cross = s.risk_cross + p * p;
    s.group_info = s.event_cross + p * p;
    s.group_score = s.group_info + p * p;
    s.eta = s.group_score + p;
    s.risk = s.eta + pass_chunk;
    s.xr = s.risk + pass_chunk;
    s.risk_xlo = s.xr + pass_chunk;
    s.risk_xval = s.risk_xlo + p;
    s.cross_lo = s.risk_xval + p;
    s.cross_val = s.cross_lo + p * p;
    return s;
}

// Adds xr[r] * covariate j of rows lo .. lo + m - 1 (only the events' with
// events_only), rows in descending order, into entry (i, j) of a cross-
// product triangle for j <= i; entry (i, j) is row[j * n] (column-major
// storage of an n x n matrix). Four j go at a time, each into its own
// accumulator, so that no addition waits on another sum's.
void add_cross_row(const fit_data &data, int lo, int m, int i, const double *xr, double *row, int n,
                   bool events_only) {
    const int *status = data.status + lo;
    int j = 0;
    for (; j + 4 <= i + 1; j += 4) {
        const double *x0 = data.covariates[j] + lo;
        const double *x1 = data.covariates[j + 1] + lo;
        const double *x2 = data.covariates[j + 2] + lo;
        const double *x3 = data.covariates[j + 3] + lo;
        double s0 = row[j * n], s1 = row[(j + 1) * n], s2 = row[(j + 2) * n], s3 = row[(j + 3) * n];
        for (int r = m - 1; r >= 0; r--) {
            if (events_only && status[r] != 1) continue;
            s0 += xr[r] * x0[r];
            s1 += xr[r] * x1[r];
            s2 += xr[r] * x2[r];
            s3 += xr[r] * x3[r];
        }
        row[j * n] = s0;
        row[(j + 1) * n] = s1;
        row[(j + 2) * n] = s2;
        row[(j + 3) * n] = s3;
    }
    for (; j <= i; j++) {
        const double *xj = data.covariates[j] + lo;
        double sj = row[j * n];
        for (int r = m - 1; r >= 0; r--)
            if (!events_only || status[r] == 1) sj += xr[r] * xj[r];
        row[j * n] = sj;
    }
}

// The group's score and information (lower triangle) from the sums (the
// risk set's in risk_xsum and risk_cross, the events' in s).
void group_terms(int p, bool efron, int event_count, double event_weight, double risk_total,
                 double event_risk, const double *risk_xsum, const double *risk_cross,
                 const test_space &s) {
    for (int i = 0; i < p; i++) {
        s.group_score[i] = s.event_wx[i];
        for (int j = 0; j <= i; j++) at(s.group_info, p, i, j) = 0.0;
    }
    if (!efron) {
        const double D = risk_total;
        const double W = event_weight;
        for (int i = 0; i < p; i++) {
            const double mean = risk_xsum[i] / D;
            s.group_score[i] -= W * mean;
            for (int j = 0; j <= i; j++)
                at(s.group_info, p, i, j) += W * (risk_cross[i + j * p] - mean * risk_xsum[j]) / D;
        }
        return;
    }
    // Efron's d terms, with c_k = S1 - f_k E1 and d_k = S0 - f_k E0, give
    //   score = sum(w x) - w_avg sum_k c_k / d_k
    //   info  = sum_k (w_avg / d_k) ((S2 - f_k E2) - c_k c_k' / d_k).
    // Both are linear in S1, E1, S2, E2 and their products, so the sums over
    // k reduce to a few scalar sums and one O(p^2) pass per group, in place
    // of one per event.
    const double n = static_cast<double>(event_count);
    const double w_avg = event_weight / n;
    double inv = 0.0, f_inv = 0.0;        // sum 1/d_k, sum f_k/d_k
    double wd = 0.0, wd_f = 0.0;          // sum w_avg/d_k, and times f_k
    double a0 = 0.0, a1 = 0.0, a2 = 0.0;  // sum w_avg/d_k^2 times 1, f_k, f_k^2
    for (int k = 0; k < event_count; k++) {
        const double f = static_cast<double>(k) / n;
        const double d = risk_total - f * event_risk;
        const double h = w_avg / d;
        const double hd = h / d;
        inv += 1.0 / d;
        f_inv += f / d;
        wd += h;
        wd_f += h * f;
        a0 += hd;
        a1 += hd * f;
        a2 += hd * (f * f);
    }
    for (int i = 0; i < p; i++) {
        const double s1 = risk_xsum[i];
        const double e1 = s.event_xsum[i];
        s.group_score[i] -= w_avg * (s1 * inv - e1 * f_inv);
        for (int j = 0; j <= i; j++) {
            const double t1 = risk_xsum[j];
            const double u1 = s.event_xsum[j];
            const double second = risk_cross[i + j * p] * wd - at(s.event_cross, p, i, j) * wd_f;
            const double outer = (s1 * t1) * a0 - (s1 * u1 + e1 * t1) * a1 + (e1 * u1) * a2;
            at(s.group_info, p, i, j) = second - outer;
        }
    }
}

// Adds row q's terms (sign 1) to the risk set's sums with their rounding
// errors, or takes them out (sign -1): risk * x_i, and risk * x_i * x_j for
// j <= i, each product formed as the plain pass forms it.
void carry_row_sums(const fit_data &data, int q, double risk, double sign, const test_space &s) {
    const int p = data.n_var;
    for (int i = 0; i < p; i++) {
        const double xr = data.covariates[i][q] * risk;
        two_sum_add(s.risk_xsum[i], s.risk_xlo[i], sign * xr);
        double *row = &at(s.risk_cross, p, i, 0);
        double *row_lo = &at(s.cross_lo, p, i, 0);
        for (int j = 0; j <= i; j++)
            two_sum_add(row[j * p], row_lo[j * p], sign * (xr * data.covariates[j][q]));
    }
}

// Takes out of the risk set the rows of the stratum whose start is at
// least t, a chunk at a time.
void leave_risk_set(const fit_data &data, const double *b, double t, leaving_rows &leaving,
                    double *risk_total, double *risk_lo, const test_space &s) {
    int rows[pass_chunk];
    for (int m = leaving.take(t, pass_chunk, rows); m > 0; m = leaving.take(t, pass_chunk, rows)) {
        gathered_linear_predictor(data, b, rows, m, s.eta);
        for (int r = 0; r < m; r++) {
            const double risk = std::exp(s.eta[r]) * data.weights[rows[r]];
            two_sum_add(*risk_total, *risk_lo, -risk);
            carry_row_sums(data, rows[r], risk, -1.0, s);
        }
    }
}

}  // namespace

void ph_test_accumulate(const fit_data &data, const double *b, const double *times, const double *g,
                        int m, ph_test_sums &sums, double *work, const entry_times &entry) {
    const int p = data.n_var;
    const bool efron = data.ties == 1;
    const bool carried = entry.start != nullptr;
    const std::size_t pp = static_cast<std::size_t>(p) * p;
    const test_space s = carve_test_space(work, p);
    for (int i = 0; i < p; i++) {
        sums.u_theta[i] = 0.0;
        sums.u_beta[i] = 0.0;
    }
    for (std::size_t k = 0; k < pp; k++) {
        sums.i_theta[k] = 0.0;
        sums.i_cross[k] = 0.0;
        sums.i_beta[k] = 0.0;
    }
    sums.event_weight = 0.0;
    sums.g2 = 0.0;

    int hi = data.n_obs - 1;
    while (hi >= 0) {
        const int lo = stratum_first(data, hi);
        double risk_total = 0.0;
        double risk_lo = 0.0;
        for (int i = 0; i < p; i++) {
            s.risk_xsum[i] = 0.0;
            s.risk_xlo[i] = 0.0;
            for (int j = 0; j <= i; j++) {
                at(s.risk_cross, p, i, j) = 0.0;
                at(s.cross_lo, p, i, j) = 0.0;
            }
        }
        leaving_rows leaving(entry, lo, hi);
        int q = hi;
        while (q >= lo) {
            const int g_lo = group_first(data, lo, q);
            if (carried) leave_risk_set(data, b, data.times[q], leaving, &risk_total, &risk_lo, s);
            group_events ev;
            for (int i = 0; i < p; i++) {
                s.event_xsum[i] = 0.0;
                s.event_wx[i] = 0.0;
                if (efron)
                    for (int j = 0; j <= i; j++) at(s.event_cross, p, i, j) = 0.0;
            }
            // The group's rows from q down, a chunk at a time; each sum
            // takes its terms in descending row order.
            for (int c_hi = q; c_hi >= g_lo; c_hi -= pass_chunk) {
                const int c_lo = chunk_first(c_hi, g_lo);
                const int m = c_hi - c_lo + 1;
                const int *status = data.status + c_lo;
                const double *weights = data.weights + c_lo;
                chunk_linear_predictor(data, b, c_lo, m, s.eta);
                for (int r = 0; r < m; r++) s.eta[r] = std::exp(s.eta[r]);
                if (carried) {
                    for (int r = m - 1; r >= 0; r--) {
                        s.risk[r] = s.eta[r] * weights[r];
                        two_sum_add(risk_total, risk_lo, s.risk[r]);
                        carry_row_sums(data, c_lo + r, s.risk[r], 1.0, s);
                        if (status[r] == 1) {
                            ev.count++;
                            ev.weight += weights[r];
                            ev.risk += s.risk[r];
                        }
                    }
                } else {
                    add_chunk_risks(data, c_lo, m, s.eta, s.risk, &risk_total, &ev);
                }
                for (int i = 0; i < p; i++) {
                    const double *xi = data.covariates[i] + c_lo;
                    for (int r = 0; r < m; r++) s.xr[r] = xi[r] * s.risk[r];
                    if (!carried) {
                        double sum = s.risk_xsum[i];
                        for (int r = m - 1; r >= 0; r--) sum += s.xr[r];
                        s.risk_xsum[i] = sum;
                        add_cross_row(data, c_lo, m, i, s.xr, &at(s.risk_cross, p, i, 0), p, false);
                    }
                    double wx = s.event_wx[i];
                    for (int r = m - 1; r >= 0; r--)
                        if (status[r] == 1) wx += weights[r] * xi[r];
                    s.event_wx[i] = wx;
                    if (!efron) continue;
                    double event_sum = s.event_xsum[i];
                    for (int r = m - 1; r >= 0; r--)
                        if (status[r] == 1) event_sum += s.xr[r];
                    s.event_xsum[i] = event_sum;
                    add_cross_row(data, c_lo, m, i, s.xr, &at(s.event_cross, p, i, 0), p, true);
                }
            }
            if (ev.count > 0) {
                if (carried) {
                    for (int i = 0; i < p; i++) {
                        s.risk_xval[i] = s.risk_xsum[i] + s.risk_xlo[i];
                        for (int j = 0; j <= i; j++)
                            at(s.cross_val, p, i, j) =
                                at(s.risk_cross, p, i, j) + at(s.cross_lo, p, i, j);
                    }
                    group_terms(p, efron, ev.count, ev.weight, risk_total + risk_lo, ev.risk,
                                s.risk_xval, s.cross_val, s);
                } else {
                    group_terms(p, efron, ev.count, ev.weight, risk_total, ev.risk, s.risk_xsum,
                                s.risk_cross, s);
                }
                const double gt = g[std::lower_bound(times, times + m, data.times[q]) - times];
                const double g2 = gt * gt;
                sums.event_weight += ev.weight;
                sums.g2 += ev.weight * g2;
                for (int i = 0; i < p; i++) {
                    sums.u_beta[i] += s.group_score[i];
                    sums.u_theta[i] += gt * s.group_score[i];
                    for (int j = 0; j <= i; j++) {
                        const double v = at(s.group_info, p, i, j);
                        at(sums.i_beta, p, i, j) += v;
                        at(sums.i_cross, p, i, j) += gt * v;
                        at(sums.i_theta, p, i, j) += g2 * v;
                    }
                }
            }
            q = g_lo - 1;
        }
        hi = lo - 1;
    }
    for (int i = 0; i < p; i++)
        for (int j = 0; j < i; j++) {
            at(sums.i_beta, p, j, i) = at(sums.i_beta, p, i, j);
            at(sums.i_cross, p, j, i) = at(sums.i_cross, p, i, j);
            at(sums.i_theta, p, j, i) = at(sums.i_theta, p, i, j);
        }
}

namespace {

// Points rows[i] at row i of the n x n block m (any layout works for the
// symmetric matrices here).
void point_rows(double *m, int n, double **rows) {
    for (int i = 0; i < n; i++) rows[i] = m + static_cast<std::size_t>(i) * n;
}

// x_J' A_JJ^- x_J for the columns J of term t (all columns when t == 0),
// with A symmetric p x p; *rank gets the rank of A_JJ. sub and y hold
// p x p and p doubles of space.
double quadratic_form(int p, const double *A, const double *x, const int *term, int t,
                      double pivot_tol, double *sub, double *y, double **rows, int *rank) {
    int m = 0;
    for (int i = 0; i < p; i++) {
        if (t != 0 && term[i] != t) continue;
        int l = 0;
        for (int j = 0; j < p; j++) {
            if (t != 0 && term[j] != t) continue;
            sub[static_cast<std::size_t>(m) * p + l] = A[i + static_cast<std::size_t>(j) * p];
            l++;
        }
        y[m] = x[i];
        m++;
    }
    *rank = 0;
    if (m == 0) return 0.0;
    // A block without a positive diagonal element (g constant, say) holds
    // nothing to test; the relative tolerance alone would accept a 0 pivot.
    bool positive = false;
    for (int i = 0; i < m; i++)
        positive = positive || sub[static_cast<std::size_t>(i) * p + i] > 0.0;
    if (!positive) return 0.0;
    // The rows of the m x m submatrix are p doubles apart.
    for (int i = 0; i < m; i++) rows[i] = sub + static_cast<std::size_t>(i) * p;
    const int r = cholesky2(rows, m, pivot_tol);
    *rank = r < 0 ? -r : r;
    double value = 0.0;
    int k = 0;
    // y is overwritten by the solve; keep x_J for the product.
    double *solved = y + m;
    for (int i = 0; i < m; i++) solved[i] = y[i];
    chsolve2(rows, m, solved);
    for (int i = 0; i < p; i++) {
        if (t != 0 && term[i] != t) continue;
        value += x[i] * solved[k];
        k++;
    }
    return value;
}

}  // namespace

void ph_test_statistics(int n_var, const ph_test_sums &sums, const int *term, int n_term,
                        bool exact, double pivot_tol, double *chisq, int *df, double *work,
                        double **row_space) {
    const int p = n_var;
    const std::size_t pp = static_cast<std::size_t>(p) * p;
    double *decomposed = work;    // p x p: I_bb, then its decomposition
    double *other = work + pp;    // p x p: the Schur complement, or V
    double *sub = other + pp;     // p x p: a term's block
    double *vec = sub + pp;       // 2p: a term's vector and its solve
    double *theta = vec + 2 * p;  // p: U, or V U
    double *col = theta + p;      // p
    double **rows = row_space;
    double **sub_rows = row_space + p;

    for (std::size_t k = 0; k < pp; k++) decomposed[k] = sums.i_beta[k];
    point_rows(decomposed, p, rows);
    const int rank_beta = cholesky2(rows, p, pivot_tol);
    (void)rank_beta;

    double scale = 1.0;
    if (exact) {
        // other = I_tt - I_tb I_bb^- I_bt, one column at a time.
        for (int j = 0; j < p; j++) {
            for (int i = 0; i < p; i++) col[i] = sums.i_cross[i + static_cast<std::size_t>(j) * p];
            chsolve2(rows, p, col);
            for (int i = 0; i < p; i++) {
                double s = 0.0;
                for (int k = 0; k < p; k++)
                    s += sums.i_cross[i + static_cast<std::size_t>(k) * p] * col[k];
                other[i + static_cast<std::size_t>(j) * p] =
                    sums.i_theta[i + static_cast<std::size_t>(j) * p] - s;
            }
        }
        for (int i = 0; i < p; i++) theta[i] = sums.u_theta[i];
    } else {
        // other = V = I_bb^-, and theta = V U.
        chinv2(rows, p);
        for (int i = 0; i < p; i++)
            for (int j = i; j < p; j++) {
                const double v = rows[i][j];
                other[i + static_cast<std::size_t>(j) * p] = v;
                other[j + static_cast<std::size_t>(i) * p] = v;
            }
        for (int i = 0; i < p; i++) {
            double s = 0.0;
            for (int k = 0; k < p; k++)
                s += other[i + static_cast<std::size_t>(k) * p] * sums.u_theta[k];
            theta[i] = s;
        }
        // All events at one time: g is constant and nothing can be tested.
        if (!(sums.g2 > 0.0)) {
            for (int t = 0; t <= n_term; t++) {
                chisq[t] = 0.0;
                df[t] = 0;
            }
            return;
        }
        scale = sums.event_weight / sums.g2;
    }
    for (int t = 1; t <= n_term + 1; t++) {
        const int which = t <= n_term ? t : 0;
        int rank = 0;
        const double q =
            quadratic_form(p, other, theta, term, which, pivot_tol, sub, vec, sub_rows, &rank);
        chisq[t - 1] = rank > 0 ? scale * q : 0.0;
        df[t - 1] = rank;
    }
}

}  // namespace quillon
