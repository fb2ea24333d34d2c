// The backward risk-set sweep: log partial likelihood, score and information
// of the stratified proportional-hazards model at one coefficient vector.
#include <cmath>

#include "engine.h"

namespace quillon {
namespace {

// Breslow: every event of the tied group sees the whole risk set.
void breslow_update(int n_var, double risk_total, double event_weight, const double *risk_xsum,
                    double *const *risk_xxsum, double *u, double **imat, double *loglik) {
    const double D = risk_total;
    const double W = event_weight;
    *loglik -= W * std::log(D);
    for (int i = 0; i < n_var; i++) {
        const double m = risk_xsum[i] / D;
        u[i] -= W * m;
        const double *rxx = risk_xxsum[i];
        for (int j = 0; j <= i; j++) imat[j][i] += W * (rxx[j] - m * risk_xsum[j]) / D;
    }
}

// Efron: the k-th of n tied events sees the risk set less k/n of the
// group's own risk. Leaves the event sums at zero.
void efron_update(int n_var, int event_count, double risk_total, double event_weight,
                  double event_risk, const double *risk_xsum, double *const *risk_xxsum,
                  double *event_xsum, double *const *event_xxsum, double *u, double **imat,
                  double *loglik) {
    const double n = static_cast<double>(event_count);
    const double w_avg = event_weight / n;
    for (int k = 0; k < event_count; k++) {
        const double f = static_cast<double>(k) / n;
        const double d = risk_total - f * event_risk;
        *loglik -= w_avg * std::log(d);
        const double wd = w_avg / d;
        for (int i = 0; i < n_var; i++) {
            const double a = (risk_xsum[i] - f * event_xsum[i]) / d;
            u[i] -= w_avg * a;
            const double *rxx = risk_xxsum[i];
            const double *exx = event_xxsum[i];
            for (int j = 0; j <= i; j++)
                imat[j][i] += wd * ((rxx[j] - f * exx[j]) - a * (risk_xsum[j] - f * event_xsum[j]));
        }
    }
    for (int i = 0; i < n_var; i++) {
        event_xsum[i] = 0.0;
        for (int j = 0; j < n_var; j++) event_xxsum[i][j] = 0.0;
    }
}

}  // namespace

void risk_set_sweep(const fit_data &data, const double *b, double *u, double **imat, double *loglik,
                    const work_block &w) {
    const int n_obs = data.n_obs;
    const int n_var = data.n_var;
    const bool efron = data.ties == 1;
    double *const *x = data.covariates;
    double *risk_xsum = w.risk_xsum;
    double *event_xsum = w.event_xsum;
    double *const *risk_xxsum = w.risk_xxsum;
    double *const *event_xxsum = w.event_xxsum;

    double risk_total = 0.0;
    int q = n_obs - 1;
    while (q >= 0) {
        // The last observation ends a stratum whatever its marker holds.
        if (q == n_obs - 1 || data.strata[q] == 1) {
            risk_total = 0.0;
            for (int i = 0; i < n_var; i++) {
                risk_xsum[i] = 0.0;
                for (int j = 0; j < n_var; j++) risk_xxsum[i][j] = 0.0;
            }
        }

        int event_count = 0;
        double event_weight = 0.0;
        double event_risk = 0.0;
        const double t = data.times[q];
        for (;;) {
            double eta = data.offsets[q];
            for (int j = 0; j < n_var; j++) eta += b[j] * x[j][q];
            const double weight = data.weights[q];
            const double risk = std::exp(eta) * weight;

            risk_total += risk;
            for (int i = 0; i < n_var; i++) {
                const double xr = x[i][q] * risk;
                risk_xsum[i] += xr;
                double *rxx = risk_xxsum[i];
                for (int j = 0; j <= i; j++) rxx[j] += xr * x[j][q];
            }

            if (data.status[q] == 1) {
                event_count++;
                event_weight += weight;
                event_risk += risk;
                *loglik += weight * eta;
                for (int i = 0; i < n_var; i++) u[i] += weight * x[i][q];
                if (efron) {
                    for (int i = 0; i < n_var; i++) {
                        const double xr = x[i][q] * risk;
                        event_xsum[i] += xr;
                        double *exx = event_xxsum[i];
                        for (int j = 0; j <= i; j++) exx[j] += xr * x[j][q];
                    }
                }
            }

            // The group runs on while the next lower observation is in the
            // same stratum and has exactly the same time. A NaN time equals
            // nothing, so it forms a group of its own.
            if (q > 0 && data.strata[q - 1] != 1 && data.times[q - 1] == t) {
                q--;
            } else {
                break;
            }
        }

        if (event_count > 0) {
            if (efron) {
                efron_update(n_var, event_count, risk_total, event_weight, event_risk, risk_xsum,
                             risk_xxsum, event_xsum, event_xxsum, u, imat, loglik);
            } else {
                breslow_update(n_var, risk_total, event_weight, risk_xsum, risk_xxsum, u, imat,
                               loglik);
            }
        }
        q--;
    }
}

}  // namespace quillon
