// The hazard terms of one tied group (see tied_group.h).
#include "tied_group.h"

namespace quillon {

void tied_group_terms(int n_var, int ties, const tied_group &g, group_hazard &out) {
    if (ties != 1) {
        const double h = g.event_weight / g.risk_total;
        out.hazard = h;
        out.event_hazard = h;
        for (int j = 0; j < n_var; j++) {
            const double m = g.risk_xsum[j] / g.risk_total;
            out.mean[j] = m;
            out.xhazard[j] = h * m;
            out.event_xhazard[j] = h * m;
        }
        return;
    }
    // Term k's mean is (S1 - f_k E1) / d_k, linear in S1 and E1: the sums
    // over k of the mean and of h_k (or (1 - f_k) h_k) times it reduce to
    // scalar sums over k and one O(n_var) step per group.
    const double n = static_cast<double>(g.event_count);
    const double w_avg = g.event_weight / n;
    double hazard = 0.0, event_hazard = 0.0;
    double inv = 0.0, f_inv = 0.0;     // sum 1/d_k, sum f_k/d_k
    double h_inv = 0.0, hf_inv = 0.0;  // sum h_k/d_k, sum f_k h_k/d_k
    double e_inv = 0.0, ef_inv = 0.0;  // the same with (1 - f_k) h_k
    for (int k = 0; k < g.event_count; k++) {
        const double f = static_cast<double>(k) / n;
        const double d = g.risk_total - f * g.event_risk;
        const double h = w_avg / d;
        const double he = (1.0 - f) * h;
        hazard += h;
        event_hazard += he;
        inv += 1.0 / d;
        f_inv += f / d;
        h_inv += h / d;
        hf_inv += (f * h) / d;
        e_inv += he / d;
        ef_inv += (f * he) / d;
    }
    for (int j = 0; j < n_var; j++) {
        const double s1 = g.risk_xsum[j];
        const double e1 = g.event_xsum[j];
        out.mean[j] = (s1 * inv - e1 * f_inv) / n;
        out.xhazard[j] = s1 * h_inv - e1 * hf_inv;
        out.event_xhazard[j] = s1 * e_inv - e1 * ef_inv;
    }
    out.hazard = hazard;
    out.event_hazard = event_hazard;
}

}  // namespace quillon
