// The backward pass shared by the residuals and the robust variance.
//
// Row i's exposure is the hazard it accumulated over its time at risk,
// Lambda_i = (sum of H over the groups before t_i) + (its own group's H, or
// He for one of the group's events), and the matching vector sum of
// h * xbar; see tied_group.h. Those sums run forward in time, while the
// risk-set sums that give each group's terms run backward. So each stratum
// is passed twice, backwards both times:
//
// 1. the totals: Lambda_tot = sum of every group's H, and the same for A;
// 2. the rows: the sums over the groups at and after t are added up again in
//    the same order, and a row's exposure is taken as Lambda_tot minus what
//    lies after its group (plus its own group's share).
//
// Both passes add the groups in the same order, so at the stratum's first
// group the two sums are equal to the bit and the rows before any event get
// an exposure of exactly 0. The subtraction costs the later rows nothing and
// leaves an error of the order of the rounding of Lambda_tot elsewhere.
//
// With start times (counting-process data, entry_times.h) a row leaves the
// risk set when the pass moves below its start, and its exposure is the
// hazard of the groups in (start, stop]: the later-group sums when it leaves
// minus those at its own group. Then one pass suffices: a sink gets each
// row's part from its own group as for right-censored data, but with the
// totals taken as 0, and the sums when the row leaves through leave(); rows
// that never leave (their start lies below the stratum's first time) leave
// when the stratum is finished, with the stratum's totals, so that the sum
// of the two parts is the right-censored exposure. The risk sums that rows
// leave carry their rounding errors (two_sum.h).
#ifndef QUILLON_RESIDUAL_PASS_H
#define QUILLON_RESIDUAL_PASS_H

#include <cmath>
#include <cstddef>

#include "engine.h"
#include "entry_times.h"
#include "postfit.h"
#include "sorted_runs.h"
#include "tied_group.h"
#include "two_sum.h"

namespace quillon {

// What a sink learns about the rows of one tied group: the hazard each row
// was exposed to up to and including the group's time (Lambda, with Efron's
// weights for the group's own events) and the matching sums of h * xbar.
struct group_exposure {
    bool has_events;
    double hazard;                // rows that are not events of the group
    double event_hazard;          // the group's events
    const double *xhazard;        // n_var (vector passes)
    const double *event_xhazard;  // n_var (vector passes)
    const double *mean;           // n_var: the events' mean, when has_events
};

// The pass's space, carved from residual_work_size(n_var) doubles.
struct residual_space {
    double *risk_xsum;
    double *event_xsum;
    double *xhazard;
    double *event_xhazard;
    double *mean;
    double *total_xhazard;
    double *later_xhazard;
    double *row_xhazard;
    double *event_row_xhazard;
    double *v;          // n_var of scratch for the sinks
    double *risk_xlo;   // n_var: the rounding errors of risk_xsum (start times)
    double *risk_xval;  // n_var: risk_xsum + risk_xlo, for a group's terms
    double *eta;        // pass_chunk
    double *risk;       // pass_chunk
    double *chunk_exp;  // pass_chunk: exp(eta) of the chunk handed to a sink
    double *u;          // pass_chunk x n_var of scratch for the sinks (column-major)
    double *y;          // the same
    double *exp_eta;    // exposure_buffer
};

inline residual_space carve_residual_space(double *work, int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    residual_space s;
    s.risk_xsum = work;
    s.event_xsum = s.risk_xsum + p;
    s.xhazard = s.event_xsum + p;
    s.event_xhazard = s.xhazard + p;
    s.mean = s.event_xhazard + p;
    s.total_xhazard = s.mean + p;
    s.later_xhazard = s.total_xhazard + p;
    s.row_xhazard = s.later_xhazard + p;
    s.event_row_xhazard = s.row_xhazard + p;
    s.v = s.event_row_xhazard + p;
    s.risk_xlo = s.v + p;
    s.risk_xval = s.risk_xlo + p;
    s.eta = s.risk_xval + p;
    s.risk = s.eta + pass_chunk;
    s.chunk_exp = s.risk + pass_chunk;
    s.u = s.chunk_exp + pass_chunk;
    s.y = s.u + pass_chunk * p;
    s.exp_eta = s.y + pass_chunk * p;
    return s;
}

// The linear predictors of rows lo .. lo + m - 1 into eta, each summed as the
// fitter's sweep sums it: from the offset, in increasing j.
inline void chunk_linear_predictor(const fit_data &data, const double *b, int lo, int m,
                                   double *__restrict eta) {
    const double *__restrict offsets = data.offsets + lo;
    for (int r = 0; r < m; r++) eta[r] = offsets[r];
    for (int j = 0; j < data.n_var; j++) {
        const double bj = b[j];
        const double *__restrict xj = data.covariates[j] + lo;
        for (int r = 0; r < m; r++) eta[r] += bj * xj[r];
    }
}

// Writes the vectors of m rows (or events) as row_output says: vector r
// takes column j from u[r + j * pass_chunk] (u is overwritten), its weight
// from w[r] (read only when the output is weighted) and goes to output row
// position[r] (1-based). With accumulate the mapped vector, without the
// shift `add`, is added to what the output row holds: the second part of a
// row whose map is linear.
// The mapped values go through y, a chunk of the same shape, and out column
// by column: each column of out then receives a run of values rather than
// one value per row in every column.
inline void write_chunk(const row_output &to, int n_var, const int *position, int m,
                        const double *w, double *__restrict u, double *__restrict y,
                        bool accumulate = false) {
    const std::size_t c = pass_chunk;
    // The weights first, in place: u is the sink's scratch.
    if (to.weighted)
        for (int j = 0; j < n_var; j++) {
            double *__restrict uj = u + j * c;
            for (int r = 0; r < m; r++) uj[r] = w[r] * uj[r];
        }
    for (int k = 0; k < n_var; k++) {
        double *__restrict yk = y + k * c;
        if (to.transform) {
            const double *col = to.transform + static_cast<std::size_t>(k) * n_var;
            for (int r = 0; r < m; r++) yk[r] = 0.0;
            for (int j = 0; j < n_var; j++) {
                const double *__restrict uj = u + j * c;
                const double tj = col[j];
                for (int r = 0; r < m; r++) yk[r] += uj[r] * tj;
            }
        } else {
            const double *__restrict uk = u + k * c;
            for (int r = 0; r < m; r++) yk[r] = uk[r];
        }
        if (to.mult) {
            const double mk = to.mult[k];
            for (int r = 0; r < m; r++) yk[r] = yk[r] * mk;
        }
        if (to.add && !accumulate) {
            const double ak = to.add[k];
            for (int r = 0; r < m; r++) yk[r] = yk[r] + ak;
        }
    }
    const std::size_t n_out = static_cast<std::size_t>(to.n_out);
    for (int k = 0; k < n_var; k++) {
        double *out = to.out + k * n_out - 1;
        const double *yk = y + k * c;
        if (accumulate) {
            for (int r = 0; r < m; r++) out[position[r]] += yk[r];
        } else {
            for (int r = 0; r < m; r++) out[position[r]] = yk[r];
        }
    }
}

// The score residuals of rows lo .. lo + m - 1 of one group, on the scale of
// the data, into u (column j at u + j * pass_chunk):
//   (x - mean) - exp(eta) (x * Lambda - sum h xbar)   for an event,
//              - exp(eta) (x * Lambda - sum h xbar)   otherwise.
inline void score_residual_chunk(const fit_data &data, int lo, int m, const double *e,
                                 const group_exposure &g, double *u) {
    for (int j = 0; j < data.n_var; j++) {
        const double *xj = data.covariates[j] + lo;
        const int *status = data.status + lo;
        double *uj = u + static_cast<std::size_t>(j) * pass_chunk;
        for (int r = 0; r < m; r++) {
            const bool event = status[r] == 1;
            const double hazard = event ? g.event_hazard : g.hazard;
            const double xhazard = event ? g.event_xhazard[j] : g.xhazard[j];
            const double risk_part = e[r] * (xj[r] * hazard - xhazard);
            uj[r] = event ? (xj[r] - g.mean[j]) - risk_part : -risk_part;
        }
    }
}

// The part of the score residuals of the m rows rows[0..m-1] that comes
// when they leave the risk set, with hazard and xhazard the sums of H and
// of h * xbar over the groups above their start: -exp(eta) (x * hazard -
// xhazard), into u as score_residual_chunk writes it.
inline void leaving_score_chunk(const fit_data &data, const int *rows, int m, const double *e,
                                double hazard, const double *xhazard, double *u) {
    for (int j = 0; j < data.n_var; j++) {
        const double *xj = data.covariates[j];
        double *uj = u + static_cast<std::size_t>(j) * pass_chunk;
        for (int r = 0; r < m; r++) uj[r] = -(e[r] * (xj[rows[r]] * hazard - xhazard[j]));
    }
}

// Adds covariate j times risk[r] of rows lo .. lo + m - 1 (only the events'
// with events_only) into sum[j] for j < n_var, rows in descending order.
// Four covariates go at a time, each into its own accumulator, so that the
// additions of one sum do not wait on those of another.
inline void add_chunk_sums(const fit_data &data, int lo, int m, int n_var, const double *risk,
                           double *sum, bool events_only = false) {
    const int *status = data.status + lo;
    int j = 0;
    for (; j + 4 <= n_var; j += 4) {
        const double *x0 = data.covariates[j] + lo;
        const double *x1 = data.covariates[j + 1] + lo;
        const double *x2 = data.covariates[j + 2] + lo;
        const double *x3 = data.covariates[j + 3] + lo;
        double s0 = sum[j], s1 = sum[j + 1], s2 = sum[j + 2], s3 = sum[j + 3];
        for (int r = m - 1; r >= 0; r--) {
            if (events_only && status[r] != 1) continue;
            s0 += x0[r] * risk[r];
            s1 += x1[r] * risk[r];
            s2 += x2[r] * risk[r];
            s3 += x3[r] * risk[r];
        }
        sum[j] = s0;
        sum[j + 1] = s1;
        sum[j + 2] = s2;
        sum[j + 3] = s3;
    }
    for (; j < n_var; j++) {
        const double *xj = data.covariates[j] + lo;
        double sj = sum[j];
        for (int r = m - 1; r >= 0; r--)
            if (!events_only || status[r] == 1) sj += xj[r] * risk[r];
        sum[j] = sj;
    }
}

namespace detail {

// add_chunk_risks and add_chunk_sums for sums that rows leave too: each
// carries its rounding errors in *risk_lo and sum_lo (two_sum.h).
inline void add_carried_chunk(const fit_data &data, int lo, int m, int n_var, const double *e,
                              double *risk, double *risk_total, double *risk_lo, double *sum,
                              double *sum_lo, group_events *ev) {
    const int *status = data.status + lo;
    const double *weights = data.weights + lo;
    for (int r = m - 1; r >= 0; r--) {
        risk[r] = e[r] * weights[r];
        two_sum_add(*risk_total, *risk_lo, risk[r]);
        if (status[r] == 1) {
            ev->count++;
            ev->weight += weights[r];
            ev->risk += risk[r];
        }
    }
    for (int j = 0; j < n_var; j++) {
        const double *xj = data.covariates[j] + lo;
        double hi = sum[j], err = sum_lo[j];
        for (int r = m - 1; r >= 0; r--) two_sum_add(hi, err, xj[r] * risk[r]);
        sum[j] = hi;
        sum_lo[j] = err;
    }
}

// Takes the m rows rows[0..m-1] out of the risk sums, each with the risk it
// joined with, and leaves exp(eta) of each in e. kept: null, or each row's
// exp(eta) as it joined (else it is formed again, to the same bits).
inline void remove_carried_rows(const fit_data &data, const double *b, const int *rows, int m,
                                int n_var, const double *kept, double *eta, double *e,
                                double *risk_total, double *risk_lo, double *sum, double *sum_lo) {
    if (kept) {
        for (int r = 0; r < m; r++) e[r] = kept[rows[r]];
    } else {
        gathered_linear_predictor(data, b, rows, m, eta);
        for (int r = 0; r < m; r++) e[r] = std::exp(eta[r]);
    }
    for (int r = 0; r < m; r++) {
        eta[r] = e[r] * data.weights[rows[r]];  // now the risk
        two_sum_add(*risk_total, *risk_lo, -eta[r]);
    }
    for (int j = 0; j < n_var; j++) {
        const double *xj = data.covariates[j];
        double hi = sum[j], err = sum_lo[j];
        for (int r = 0; r < m; r++) two_sum_add(hi, err, -(xj[rows[r]] * eta[r]));
        sum[j] = hi;
        sum_lo[j] = err;
    }
}

// One backward pass over the stratum lo..hi. Without Emit it adds every
// group's H and A into total_hazard and s.total_xhazard; with Emit it hands
// the rows of each group, a chunk at a time and from the highest index
// down, to sink.rows(first row, count, exp(eta) of each, exposure). A sink
// whose keeps_exp() is true keeps each row's exp(eta) from the first pass
// (keep_exp(row, e)) and hands it back in the second (kept_exp(row)), which
// then reads no linear predictor again. Vectors:
// whether the vector sums are wanted at all (the martingale residuals need
// the scalars only). Entry: rows leave at their start times (see the top of
// this file; the pass then runs with Emit, total_hazard and s.total_xhazard
// at 0, and hands the leaving rows to sink.leave(rows, count, exp(eta) of
// each, hazard, xhazard) with the later-group sums of that moment).
template <bool Vectors, bool Emit, bool Entry, class Sink>
void stratum_pass(const fit_data &data, const double *b, int lo, int hi, double &total_hazard,
                  const residual_space &s, Sink &sink, const entry_times &entry) {
    const int n_var = Vectors ? data.n_var : 0;
    const bool efron = data.ties == 1;
    const bool kept = !Entry && sink.keeps_exp();
    double risk_total = 0.0;
    double risk_lo = 0.0;
    double later_hazard = 0.0;
    for (int j = 0; j < n_var; j++) {
        s.risk_xsum[j] = 0.0;
        s.risk_xlo[j] = 0.0;
        s.later_xhazard[j] = 0.0;
    }
    leaving_rows leaving(entry, lo, hi);
    int leaving_row[pass_chunk];
    // The rows that leave before the group at time t (all that are left
    // when t is NaN and rest is true), a chunk at a time.
    auto leave = [&](double t, bool rest) {
        for (;;) {
            const int m = rest ? leaving.take_rest(pass_chunk, leaving_row)
                               : leaving.take(t, pass_chunk, leaving_row);
            if (m == 0) return;
            remove_carried_rows(data, b, leaving_row, m, n_var, entry.exp_eta, s.eta, s.chunk_exp,
                                &risk_total, &risk_lo, s.risk_xsum, s.risk_xlo);
            sink.leave(leaving_row, m, s.chunk_exp, later_hazard, s.later_xhazard);
        }
    };
    group_hazard terms{0.0, 0.0, s.xhazard, s.event_xhazard, s.mean};
    int q = hi;
    while (q >= lo) {
        const int g_lo = group_first(data, lo, q);
        if (Entry) leave(data.times[q], false);

        // Add the group's rows, from q down, a chunk at a time. Each sum
        // takes its terms in descending row order.
        group_events ev;
        for (int j = 0; j < n_var; j++) s.event_xsum[j] = 0.0;
        for (int c_hi = q; c_hi >= g_lo; c_hi -= pass_chunk) {
            const int c_lo = chunk_first(c_hi, g_lo);
            const int m = c_hi - c_lo + 1;
            double *e = s.chunk_exp;
            if (Emit && kept) {
                for (int r = 0; r < m; r++) e[r] = sink.kept_exp(c_lo + r);
            } else {
                chunk_linear_predictor(data, b, c_lo, m, s.eta);
                for (int r = 0; r < m; r++) e[r] = std::exp(s.eta[r]);
                if (!Emit && kept)
                    for (int r = 0; r < m; r++) sink.keep_exp(c_lo + r, e[r]);
            }
            if (Emit)
                for (int r = 0; r < m && q - (c_lo + r) < exposure_buffer; r++)
                    s.exp_eta[q - (c_lo + r)] = e[r];
            if (Entry && entry.exp_eta)
                for (int r = 0; r < m; r++) entry.exp_eta[c_lo + r] = e[r];
            if (Entry) {
                add_carried_chunk(data, c_lo, m, n_var, e, s.risk, &risk_total, &risk_lo,
                                  s.risk_xsum, s.risk_xlo, &ev);
            } else {
                add_chunk_risks(data, c_lo, m, e, s.risk, &risk_total, &ev);
                add_chunk_sums(data, c_lo, m, n_var, s.risk, s.risk_xsum);
            }
            if (efron) add_chunk_sums(data, c_lo, m, n_var, s.risk, s.event_xsum, true);
        }

        const bool has_events = ev.count > 0;
        if (has_events) {
            if (Entry) {
                for (int j = 0; j < n_var; j++) s.risk_xval[j] = s.risk_xsum[j] + s.risk_xlo[j];
                const tied_group g{ev.count, ev.weight,   risk_total + risk_lo,
                                   ev.risk,  s.risk_xval, s.event_xsum};
                tied_group_terms(n_var, data.ties, g, terms);
            } else {
                const tied_group g{ev.count, ev.weight,   risk_total,
                                   ev.risk,  s.risk_xsum, s.event_xsum};
                tied_group_terms(n_var, data.ties, g, terms);
            }
        }

        if (!Emit) {
            if (has_events) {
                total_hazard += terms.hazard;
                for (int j = 0; j < n_var; j++) s.total_xhazard[j] += terms.xhazard[j];
            }
        } else {
            // Exposure up to and including this group's time for the rows
            // that are not its events, and for its events.
            group_exposure g{has_events,    total_hazard - later_hazard, 0.0,
                             s.row_xhazard, s.event_row_xhazard,         s.mean};
            for (int j = 0; j < n_var; j++)
                s.row_xhazard[j] = s.total_xhazard[j] - s.later_xhazard[j];
            g.event_hazard = g.hazard;
            if (has_events) {
                later_hazard += terms.hazard;
                g.event_hazard = (total_hazard - later_hazard) + terms.event_hazard;
                for (int j = 0; j < n_var; j++) {
                    s.later_xhazard[j] += terms.xhazard[j];
                    s.event_row_xhazard[j] =
                        (s.total_xhazard[j] - s.later_xhazard[j]) + terms.event_xhazard[j];
                }
            }
            for (int c_hi = q; c_hi >= g_lo; c_hi -= pass_chunk) {
                const int c_lo = chunk_first(c_hi, g_lo);
                const int m = c_hi - c_lo + 1;
                if (q - c_lo < exposure_buffer) {
                    for (int r = 0; r < m; r++) s.chunk_exp[r] = s.exp_eta[q - (c_lo + r)];
                } else if (kept) {
                    for (int r = 0; r < m; r++) s.chunk_exp[r] = sink.kept_exp(c_lo + r);
                } else {
                    chunk_linear_predictor(data, b, c_lo, m, s.eta);
                    for (int r = 0; r < m; r++) s.chunk_exp[r] = std::exp(s.eta[r]);
                }
                sink.rows(c_lo, m, s.chunk_exp, g);
            }
        }
        q = g_lo - 1;
    }
    if (Entry) leave(NAN, true);
}

}  // namespace detail

// Runs the pass over every stratum, from the last one down, telling the
// sink where each begins (sink.begin_stratum()). Totals: whether
// the rows need their exposures (the Schoenfeld residuals need only the
// groups' means and skip the first pass). With start times in entry the
// rows leave the risk set at their starts, in one pass per stratum.
template <bool Vectors, bool Totals, class Sink>
void residual_pass(const fit_data &data, const double *b, double *work, Sink &sink,
                   const entry_times &entry = entry_times{}) {
    const residual_space s = carve_residual_space(work, data.n_var);
    const int n_var = Vectors ? data.n_var : 0;
    int hi = data.n_obs - 1;
    while (hi >= 0) {
        const int lo = stratum_first(data, hi);
        double total_hazard = 0.0;
        for (int j = 0; j < n_var; j++) s.total_xhazard[j] = 0.0;
        sink.begin_stratum();
        if (entry.start) {
            detail::stratum_pass<Vectors, true, true>(data, b, lo, hi, total_hazard, s, sink,
                                                      entry);
        } else {
            if (Totals)
                detail::stratum_pass<Vectors, false, false>(data, b, lo, hi, total_hazard, s, sink,
                                                            entry);
            detail::stratum_pass<Vectors, true, false>(data, b, lo, hi, total_hazard, s, sink,
                                                       entry);
        }
        hi = lo - 1;
    }
}

}  // namespace quillon

#endif
