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
// With counting-process data a row leaves the risk set when the pass moves
// below its start rather than at the stratum's start, and its exposure is
// the difference of the later-group sums at the two moments; the pass keeps
// "add a row" and "the sums after a group" apart for that reason.
#ifndef QUILLON_RESIDUAL_PASS_H
#define QUILLON_RESIDUAL_PASS_H

#include <cmath>
#include <cstddef>

#include "engine.h"
#include "postfit.h"
#include "tied_group.h"

namespace quillon {

// What a sink learns about one row of a tied group.
struct row_exposure {
    int row;                // sorted index q
    double exp_eta;         // exp(eta_q), without the weight
    bool event;             // status[q] == 1
    double hazard;          // Lambda_q, the hazard the row was exposed to
    const double *xhazard;  // the matching sum of h * xbar (n_var; vector passes)
    const double *mean;     // the group's event mean, for an event (vector passes)
};

// Rows of a tied group whose exp(eta) is kept from the moment the group is
// added to the moment it is emitted; larger groups compute it again.
constexpr int exposure_buffer = 64;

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
    double *u;  // n_var of scratch for the sinks
    double *v;  // n_var of scratch for the sinks
    double *exp_eta;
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
    s.u = s.event_row_xhazard + p;
    s.v = s.u + p;
    s.exp_eta = s.v + p;
    return s;
}

// The linear predictor as the fitter's sweep forms it.
inline double linear_predictor(const fit_data &data, const double *b, int q) {
    double eta = data.offsets[q];
    for (int j = 0; j < data.n_var; j++) eta += b[j] * data.covariates[j][q];
    return eta;
}

// Writes u (sorted row or event index `index`, weight w) as row_output says.
inline void write_row(const row_output &to, int n_var, int index, double w, const double *u,
                      double *v) {
    for (int j = 0; j < n_var; j++) v[j] = to.weighted ? w * u[j] : u[j];
    const std::size_t row = static_cast<std::size_t>(to.position[index] - 1);
    const std::size_t n_out = static_cast<std::size_t>(to.n_out);
    for (int k = 0; k < n_var; k++) {
        double y = v[k];
        if (to.transform) {
            const double *col = to.transform + static_cast<std::size_t>(k) * n_var;
            y = 0.0;
            for (int j = 0; j < n_var; j++) y += v[j] * col[j];
        }
        if (to.mult) y = y * to.mult[k];
        if (to.add) y = y + to.add[k];
        to.out[row + static_cast<std::size_t>(k) * n_out] = y;
    }
}

// Row x.row's score residual on the scale of the data:
//   (x - mean) - exp(eta) (x * Lambda - sum h xbar)   for an event,
//              - exp(eta) (x * Lambda - sum h xbar)   otherwise.
inline void score_residual_row(const fit_data &data, const row_exposure &x, double *u) {
    for (int j = 0; j < data.n_var; j++) {
        const double xj = data.covariates[j][x.row];
        const double risk_part = x.exp_eta * (xj * x.hazard - x.xhazard[j]);
        u[j] = x.event ? (xj - x.mean[j]) - risk_part : -risk_part;
    }
}

namespace detail {

// One backward pass over the stratum lo..hi. Without Emit it adds every
// group's H and A into total_hazard and s.total_xhazard; with Emit it hands
// each row's exposure to the sink. Vectors: whether the vector sums are
// wanted at all (the martingale residuals need the scalars only).
template <bool Vectors, bool Emit, class Sink>
void stratum_pass(const fit_data &data, const double *b, int lo, int hi, double &total_hazard,
                  const residual_space &s, Sink &sink) {
    const int n_var = Vectors ? data.n_var : 0;
    const bool efron = data.ties == 1;
    double risk_total = 0.0;
    double later_hazard = 0.0;
    for (int j = 0; j < n_var; j++) {
        s.risk_xsum[j] = 0.0;
        s.later_xhazard[j] = 0.0;
    }
    group_hazard terms{0.0, 0.0, s.xhazard, s.event_xhazard, s.mean};
    int q = hi;
    while (q >= lo) {
        // The tied group q down to g_lo: exactly equal times (a NaN time
        // equals nothing and forms a group of its own).
        const double t = data.times[q];
        int g_lo = q;
        while (g_lo > lo && data.times[g_lo - 1] == t) g_lo--;

        int event_count = 0;
        double event_weight = 0.0;
        double event_risk = 0.0;
        for (int j = 0; j < n_var; j++) s.event_xsum[j] = 0.0;
        for (int r = q; r >= g_lo; r--) {
            const double e = std::exp(linear_predictor(data, b, r));
            if (Emit && q - r < exposure_buffer) s.exp_eta[q - r] = e;
            const double risk = e * data.weights[r];
            risk_total += risk;
            for (int j = 0; j < n_var; j++) s.risk_xsum[j] += data.covariates[j][r] * risk;
            if (data.status[r] == 1) {
                event_count++;
                event_weight += data.weights[r];
                event_risk += risk;
                if (efron)
                    for (int j = 0; j < n_var; j++) s.event_xsum[j] += data.covariates[j][r] * risk;
            }
        }

        const bool has_events = event_count > 0;
        if (has_events) {
            const tied_group g{event_count, event_weight, risk_total,
                               event_risk,  s.risk_xsum,  s.event_xsum};
            tied_group_terms(n_var, data.ties, g, terms);
        }

        if (!Emit) {
            if (has_events) {
                total_hazard += terms.hazard;
                for (int j = 0; j < n_var; j++) s.total_xhazard[j] += terms.xhazard[j];
            }
        } else {
            // Exposure up to and including this group's time for the rows
            // that are not its events, and for its events.
            const double row_hazard = total_hazard - later_hazard;
            for (int j = 0; j < n_var; j++)
                s.row_xhazard[j] = s.total_xhazard[j] - s.later_xhazard[j];
            double event_row_hazard = row_hazard;
            if (has_events) {
                later_hazard += terms.hazard;
                event_row_hazard = (total_hazard - later_hazard) + terms.event_hazard;
                for (int j = 0; j < n_var; j++) {
                    s.later_xhazard[j] += terms.xhazard[j];
                    s.event_row_xhazard[j] =
                        (s.total_xhazard[j] - s.later_xhazard[j]) + terms.event_xhazard[j];
                }
            }
            for (int r = q; r >= g_lo; r--) {
                const double e = q - r < exposure_buffer ? s.exp_eta[q - r]
                                                         : std::exp(linear_predictor(data, b, r));
                const bool event = data.status[r] == 1;
                const row_exposure x{r,
                                     e,
                                     event,
                                     event ? event_row_hazard : row_hazard,
                                     event ? s.event_row_xhazard : s.row_xhazard,
                                     event ? s.mean : nullptr};
                sink.row(x);
            }
        }
        q = g_lo - 1;
    }
}

}  // namespace detail

// Runs the pass over every stratum, from the last one down. Totals: whether
// the rows need their exposures (the Schoenfeld residuals need only the
// groups' means and skip the first pass).
template <bool Vectors, bool Totals, class Sink>
void residual_pass(const fit_data &data, const double *b, double *work, Sink &sink) {
    const residual_space s = carve_residual_space(work, data.n_var);
    const int n_var = Vectors ? data.n_var : 0;
    int hi = data.n_obs - 1;
    while (hi >= 0) {
        int lo = hi;
        while (lo > 0 && data.strata[lo - 1] != 1) lo--;
        double total_hazard = 0.0;
        for (int j = 0; j < n_var; j++) s.total_xhazard[j] = 0.0;
        if (Totals) detail::stratum_pass<Vectors, false>(data, b, lo, hi, total_hazard, s, sink);
        detail::stratum_pass<Vectors, true>(data, b, lo, hi, total_hazard, s, sink);
        hi = lo - 1;
    }
}

}  // namespace quillon

#endif
