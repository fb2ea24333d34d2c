// The baseline hazard: the increments of the cumulative hazard at eta = 0,
// their variance terms and their derivatives with respect to the
// coefficients, in one backward pass over the sorted data.
//
// The pass keeps the fit's conventions: it runs from the last observation
// down, a tied group is a run of equal adjacent times inside a stratum, an
// observation is an event exactly when its status is 1, and each
// observation's eta is its offset plus b[j] * x[j] in increasing j, so the
// risk of every row is the one the fit's sweep used.
//
// The risk set at a group's time is kept as running sums that grow as the
// pass moves down. With start times (counting-process data) rows also leave
// the sums when the pass moves below their start (entry_times.h), and the
// sums are then carried with their rounding errors (two_sum.h), since a
// sum that rows leave can fall far below the mass that went through it.
#include "baseline_hazard.h"

#include <cmath>
#include <cstddef>

#include "two_sum.h"

namespace quillon {
namespace {

// The running sums of one stratum's risk set.
struct risk_sums {
    double total;  // sum of weight * exp(eta)
    double *x;     // n_var: the same sum times each covariate
};

// With start times: the sums as hi + lo (see two_sum.h), and the values
// hi + lo that a group's entry is written from.
struct carried_sums {
    double total_lo;
    double *x_lo;   // n_var
    double *x_sum;  // n_var: x + x_lo, when a group is written
};

// The sums of one tied group's events.
struct group_sums {
    int count;
    double weight;
    double risk;
    double *x;  // n_var: risk times each covariate (Efron only)
};

bool ends_stratum(const fit_data &data, int q) {
    return q == data.n_obs - 1 || data.strata[q] == 1;
}

// The lowest index of the tied group that ends at index hi.
int group_start(const fit_data &data, int hi) {
    int lo = hi;
    while (lo > 0 && !ends_stratum(data, lo - 1) && data.times[lo - 1] == data.times[hi]) lo--;
    return lo;
}

// The risks weight * exp(eta) of a block of rows, filled as the pass moves
// down. eta is summed row by row in the fit's order (offset, then b[j] *
// x[j] in increasing j), but a block's rows are summed side by side, one
// covariate at a time, so that the additions of different rows overlap
// instead of waiting on each other.
struct risk_block {
    static constexpr int size = 32;
    int lo = 0;  // rows lo .. lo + size - 1 (those that exist) are filled
    bool filled = false;
    double risk[size];

    double of(const fit_data &data, const double *b, int q) {
        if (!filled || q < lo) fill(data, b, q);
        return risk[q - lo];
    }

    // Fills the block that ends at row hi.
    void fill(const fit_data &data, const double *b, int hi) {
        lo = hi - size + 1 > 0 ? hi - size + 1 : 0;
        filled = true;
        const int count = hi - lo + 1;
        double eta[size];
        if (count == size) {
            // A whole block: loops of a known length, which the compiler
            // turns into vector operations (the same operations per row).
            for (int r = size - 1; r >= 0; r--) eta[r] = data.offsets[lo + r];
            for (int j = 0; j < data.n_var; j++) {
                const double bj = b[j];
                const double *x = data.covariates[j] + lo;
                for (int r = size - 1; r >= 0; r--) eta[r] += bj * x[r];
            }
        } else {
            for (int r = count - 1; r >= 0; r--) eta[r] = data.offsets[lo + r];
            for (int j = 0; j < data.n_var; j++) {
                const double bj = b[j];
                const double *x = data.covariates[j] + lo;
                for (int r = count - 1; r >= 0; r--) eta[r] += bj * x[r];
            }
        }
        for (int r = count - 1; r >= 0; r--) risk[r] = std::exp(eta[r]) * data.weights[lo + r];
    }
};

// Adds the rows lo..hi (one tied group), hi first, to the risk set, and
// gathers the group's events; sums each row's covariates into xsum.
// Carried: the risk sums carry their rounding errors in carry.
template <bool Carried>
void bring_risk_set_to(const fit_data &data, const double *b, int lo, int hi, bool efron,
                       risk_block &block, risk_sums &risk, carried_sums &carry, group_sums &group,
                       double *xsum) {
    const int p = data.n_var;
    for (int q = hi; q >= lo; q--) {
        const double r = block.of(data, b, q);
        if (Carried) {
            two_sum_add(risk.total, carry.total_lo, r);
        } else {
            risk.total += r;
        }
        for (int j = 0; j < p; j++) {
            const double x = data.covariates[j][q];
            if (Carried) {
                two_sum_add(risk.x[j], carry.x_lo[j], x * r);
            } else {
                risk.x[j] += x * r;
            }
            xsum[j] += x;
        }
        if (data.status[q] == 1) {
            group.count++;
            group.weight += data.weights[q];
            group.risk += r;
            if (efron)
                for (int j = 0; j < p; j++) group.x[j] += data.covariates[j][q] * r;
        }
    }
}

// Takes out of the risk set the rows of the stratum whose start is at least
// t, a block at a time; their risks have the bits they had when they joined.
void leave_risk_set(const fit_data &data, const double *b, double t, leaving_rows &leaving,
                    risk_sums &risk, carried_sums &carry) {
    constexpr int block = 32;
    int rows[block];
    double eta[block];
    for (int m = leaving.take(t, block, rows); m > 0; m = leaving.take(t, block, rows)) {
        gathered_linear_predictor(data, b, rows, m, eta);
        for (int r = 0; r < m; r++) {
            const int q = rows[r];
            const double risk_q = std::exp(eta[r]) * data.weights[q];
            two_sum_add(risk.total, carry.total_lo, -risk_q);
            for (int j = 0; j < data.n_var; j++)
                two_sum_add(risk.x[j], carry.x_lo[j], -(data.covariates[j][q] * risk_q));
        }
    }
}

// A group enters the table when its events carry weight: a group whose
// events all weigh 0 adds nothing. (A NaN weight fails the test, in the
// count and in the pass alike.)
bool is_event_time(const group_sums &group) {
    return group.count > 0 && group.weight > 0.0;
}

// Writes entry k from the sums: the increment, its variance term, the tied
// share and the gradient (into column j of mean, as mean[k + K * j]).
void write_entry(const baseline_table &out, int k, const risk_sums &risk, const group_sums &group,
                 bool efron) {
    const int p = out.n_var;
    const int K = out.n_times;
    double *gradient = out.mean + k;
    if (!efron) {
        const double R = risk.total;
        const double h = group.weight / R;
        out.hazard[k] = h;
        out.variance[k] = h / R;
        out.tied_share[k] = h;
        for (int j = 0; j < p; j++) gradient[static_cast<std::size_t>(K) * j] = h * (risk.x[j] / R);
        return;
    }
    // The gradient sum_r h_r (S - f_r F) / D_r is taken as
    // S sum_r h_r / D_r - F sum_r f_r h_r / D_r: O(d + p) per group rather
    // than O(d p).
    const double d = static_cast<double>(group.count);
    const double w_avg = group.weight / d;
    double h_sum = 0.0, v_sum = 0.0, fv_sum = 0.0, share = 0.0;
    for (int r = 0; r < group.count; r++) {
        const double f = r / d;
        const double D = risk.total - f * group.risk;
        const double h = w_avg / D;
        const double v = h / D;
        h_sum += h;
        v_sum += v;
        fv_sum += f * v;
        share += h * (1.0 - f);
    }
    for (int j = 0; j < p; j++)
        gradient[static_cast<std::size_t>(K) * j] = risk.x[j] * v_sum - group.x[j] * fv_sum;
    out.hazard[k] = h_sum;
    out.variance[k] = v_sum;
    out.tied_share[k] = share;
}

// Turns the per-entry increments, variance terms and gradients into running
// sums within each stratum, and the summed gradients into means.
void accumulate(const baseline_table &out, double *running) {
    const int p = out.n_var;
    const std::size_t K = static_cast<std::size_t>(out.n_times);
    for (std::size_t k = 0; k < K; k++) {
        const bool first = k == 0 || out.stratum[k] != out.stratum[k - 1];
        if (first) {
            for (int j = 0; j < p; j++) running[j] = 0.0;
            out.cumhaz[k] = out.hazard[k];
        } else {
            out.cumhaz[k] = out.cumhaz[k - 1] + out.hazard[k];
            out.variance[k] = out.variance[k - 1] + out.variance[k];
        }
        const double H = out.cumhaz[k];
        for (int j = 0; j < p; j++) {
            running[j] += out.mean[k + K * j];
            out.mean[k + K * j] = H > 0.0 ? running[j] / H : 0.0;
        }
    }
}

}  // namespace

int baseline_event_times(const fit_data &data) {
    int count = 0;
    for (int hi = data.n_obs - 1; hi >= 0;) {
        const int lo = group_start(data, hi);
        double weight = 0.0;
        int events = 0;
        for (int q = lo; q <= hi; q++) {
            if (data.status[q] == 1) {
                events++;
                weight += data.weights[q];
            }
        }
        const group_sums group{events, weight, 0.0, nullptr};
        if (is_event_time(group)) count++;
        hi = lo - 1;
    }
    return count;
}

void baseline_hazard(const fit_data &data, const double *b, const baseline_table &out,
                     double *means, double *scratch, const entry_times &entry) {
    const int p = data.n_var;
    const bool efron = data.ties == 1;
    const bool carried = entry.start != nullptr;
    const std::size_t np = p > 0 ? static_cast<std::size_t>(p) : 0;
    risk_sums risk{0.0, scratch};
    group_sums group{0, 0.0, 0.0, scratch + np};
    carried_sums carry{0.0, scratch + 2 * np, scratch + 3 * np};
    risk_block block;
    for (int j = 0; j < p; j++) means[j] = 0.0;

    int n_strata = 0;
    for (int q = 0; q < data.n_obs; q++)
        if (ends_stratum(data, q)) n_strata++;

    // Entries are found from the last down, so they are written from the
    // end of the table.
    int k = out.n_times;
    int stratum = n_strata;
    leaving_rows leaving(entry, 0, -1);
    for (int hi = data.n_obs - 1; hi >= 0;) {
        if (ends_stratum(data, hi)) {
            stratum--;
            risk.total = 0.0;
            carry.total_lo = 0.0;
            for (int j = 0; j < p; j++) {
                risk.x[j] = 0.0;
                carry.x_lo[j] = 0.0;
            }
            if (carried) {
                int first = hi;
                while (first > 0 && !ends_stratum(data, first - 1)) first--;
                leaving = leaving_rows(entry, first, hi);
            }
        }
        const int lo = group_start(data, hi);
        group.count = 0;
        group.weight = 0.0;
        group.risk = 0.0;
        for (int j = 0; j < p; j++) group.x[j] = 0.0;
        if (carried) {
            leave_risk_set(data, b, data.times[hi], leaving, risk, carry);
            bring_risk_set_to<true>(data, b, lo, hi, efron, block, risk, carry, group, means);
        } else {
            bring_risk_set_to<false>(data, b, lo, hi, efron, block, risk, carry, group, means);
        }
        if (is_event_time(group) && k > 0) {
            k--;
            out.stratum[k] = stratum;
            out.time[k] = data.times[hi];
            if (carried) {
                for (int j = 0; j < p; j++) carry.x_sum[j] = risk.x[j] + carry.x_lo[j];
                const risk_sums value{risk.total + carry.total_lo, carry.x_sum};
                write_entry(out, k, value, group, efron);
            } else {
                write_entry(out, k, risk, group, efron);
            }
        }
        hi = lo - 1;
    }
    accumulate(out, scratch);
    for (int j = 0; j < p; j++) means[j] = data.n_obs > 0 ? means[j] / data.n_obs : 0.0;
}

}  // namespace quillon
