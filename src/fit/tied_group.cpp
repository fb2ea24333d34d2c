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
    const double n = static_cast<double>(g.event_count);
    const double w_avg = g.event_weight / n;
    double hazard = 0.0;
    double event_hazard = 0.0;
    for (int j = 0; j < n_var; j++) {
        out.mean[j] = 0.0;
        out.xhazard[j] = 0.0;
        out.event_xhazard[j] = 0.0;
    }
    for (int k = 0; k < g.event_count; k++) {
        const double f = static_cast<double>(k) / n;
        const double d = g.risk_total - f * g.event_risk;
        const double h = w_avg / d;
        const double he = (1.0 - f) * h;
        hazard += h;
        event_hazard += he;
        for (int j = 0; j < n_var; j++) {
            const double m = (g.risk_xsum[j] - f * g.event_xsum[j]) / d;
            out.mean[j] += m;
            out.xhazard[j] += h * m;
            out.event_xhazard[j] += he * m;
        }
    }
    for (int j = 0; j < n_var; j++) out.mean[j] /= n;
    out.hazard = hazard;
    out.event_hazard = event_hazard;
}

}  // namespace quillon
