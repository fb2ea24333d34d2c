// The literal risk-set sweep (see reference_sweep.h). Each numbered comment
// is one step of the documented algorithm; keep it that way.
#include "reference_sweep.h"

#include <cmath>

namespace quillon_test {

void reference_group_update(int n_var, int ties, const reference_group &g, const double *risk_xsum,
                            const double *const *risk_xxsum, double *event_xsum,
                            double **event_xxsum, double *u, double **imat, double *loglik) {
    const int event_count = g.event_count;
    const double event_weight = g.event_weight;
    const double event_risk = g.event_risk;
    const double risk_total = g.risk_total;
    // A group whose events do not all have weight 0 is updated; after one
    // that has only such events, the event sums (of their zero risks)
    // restart from zero.
    if (event_count > 0 && !g.event_weighted) {
        if (ties == 1) {
            for (int i = 0; i < n_var; i++) {
                event_xsum[i] = 0.0;
                for (int j = 0; j < n_var; j++) event_xxsum[i][j] = 0.0;
            }
        }
    } else if (event_count > 0) {
        if (ties == 1) {
            // Efron.
            const double n = event_count;
            const double w_avg = event_weight / n;
            for (int k = 0; k < event_count; k++) {
                const double f = k / n;
                const double d = risk_total - f * event_risk;
                *loglik -= w_avg * std::log(d);
                for (int i = 0; i < n_var; i++) {
                    const double a = (risk_xsum[i] - f * event_xsum[i]) / d;
                    u[i] -= w_avg * a;
                    for (int j = 0; j <= i; j++)
                        imat[j][i] += (w_avg / d) * ((risk_xxsum[i][j] - f * event_xxsum[i][j]) -
                                                     a * (risk_xsum[j] - f * event_xsum[j]));
                }
            }
            for (int i = 0; i < n_var; i++) {
                event_xsum[i] = 0.0;
                for (int j = 0; j < n_var; j++) event_xxsum[i][j] = 0.0;
            }
        } else {
            // Breslow.
            const double D = risk_total;
            const double W = event_weight;
            *loglik -= W * std::log(D);
            for (int i = 0; i < n_var; i++) {
                const double m = risk_xsum[i] / D;
                u[i] -= W * m;
                for (int j = 0; j <= i; j++)
                    imat[j][i] += W * (risk_xxsum[i][j] - m * risk_xsum[j]) / D;
            }
        }
    }
}

void reference_sweep(int n_obs, int n_var, const double *times, const int *status,
                     const double *const *covariates, const double *offsets, const double *weights,
                     const int *strata, int ties, const double *b, double *u, double **imat,
                     double *loglik, double *risk_xsum, double **risk_xxsum, double *event_xsum,
                     double **event_xxsum) {
    // 1. Nothing to do without observations.
    if (n_obs == 0) return;
    double risk_total = 0.0;
    // 2. Start at the highest index.
    int q = n_obs - 1;
    for (;;) {
        // 3. Stratum start: the risk-set sums restart from zero.
        if (q == n_obs - 1 || strata[q] == 1) {
            risk_total = 0.0;
            for (int i = 0; i < n_var; i++) {
                risk_xsum[i] = 0.0;
                for (int j = 0; j < n_var; j++) risk_xxsum[i][j] = 0.0;
            }
        }
        // 4. Group start.
        int event_count = 0;
        double event_weight = 0.0;
        double event_risk = 0.0;
        bool event_weighted = false;  // an event of weight other than 0
        const double t = times[q];
        for (;;) {
            // 5. Add observation q.
            double eta = offsets[q];
            for (int j = 0; j < n_var; j++) eta += b[j] * covariates[j][q];
            const double risk = std::exp(eta) * weights[q];
            risk_total += risk;
            for (int i = 0; i < n_var; i++) {
                risk_xsum[i] += covariates[i][q] * risk;
                for (int j = 0; j <= i; j++)
                    risk_xxsum[i][j] += covariates[i][q] * risk * covariates[j][q];
            }
            if (status[q] == 1) {
                if (weights[q] != 0.0) event_weighted = true;
                event_count += 1;
                event_weight += weights[q];
                event_risk += risk;
                *loglik += weights[q] * eta;
                for (int i = 0; i < n_var; i++) u[i] += weights[q] * covariates[i][q];
                if (ties == 1) {
                    for (int i = 0; i < n_var; i++) {
                        event_xsum[i] += covariates[i][q] * risk;
                        for (int j = 0; j <= i; j++)
                            event_xxsum[i][j] += covariates[i][q] * risk * covariates[j][q];
                    }
                }
            }
            // 6. Extend the group while the next lower observation is in the
            // same stratum and has exactly the same time.
            if (q > 0 && strata[q - 1] != 1 && times[q - 1] == t) {
                q = q - 1;
            } else {
                break;
            }
        }
        // 7. Tied-group update (see reference_group_update).
        reference_group_update(n_var, ties,
                               {event_count, event_weight, event_risk, event_weighted, risk_total},
                               risk_xsum, risk_xxsum, event_xsum, event_xxsum, u, imat, loglik);
        // 8. Move to the highest index not yet added.
        q = q - 1;
        if (q < 0) break;
    }
}

}  // namespace quillon_test
