// What ph_fit() reports of the fitter's result (see fit_summary.h).
//
// The standardized column j is the caller's divided by scale[j] after
// centring, so its coefficient is scale[j] times the caller's, its score
// 1 / scale[j] times, and the covariance of coefficients i and j
// scale[i] * scale[j] times. The scales are powers of two: these maps are
// exact.
#include "fit_summary.h"

#include <cmath>

namespace quillon {

void summarize_fit(const fitted_design &fit, fit_summary &out, double *scratch, double **rows,
                   int *index) {
    const int k = fit.k;
    const std::size_t p = k > 0 ? static_cast<std::size_t>(k) : 0;
    double bound = 0.0;
    for (std::size_t i = 0; i < p; i++) {
        const double s = fit.scale[i];
        out.coef[i] = fit.coef[i] / s;
        out.score[i] = fit.u[i] * s;
        double step = 0.0;
        for (std::size_t j = 0; j < p; j++) {
            out.var[i + p * j] = fit.imat[i + p * j] / s / fit.scale[j];
            step += fit.imat[i + p * j] * fit.u[j];
        }
        out.next_step[i] = step / s;
        out.vanished[i] = fit.imat[i + p * i] == 0.0;
        if (!out.vanished[i]) bound += std::fabs(step) * fit.max_abs[i];
    }
    // (with room for the rounding of the bound itself)
    out.small_step = bound * (1 + 1e-9) <= 0.1;

    // The Wald statistic over the usable columns, on the standardized scale
    // where their covariance is well conditioned whatever the units.
    double *v = scratch + variance_factor_doubles(k);
    double *delta = v + p * p;
    double *work = delta + p;
    std::size_t m = 0;
    for (std::size_t i = 0; i < p; i++) {
        if (out.vanished[i] || !std::isfinite(out.coef[i])) continue;
        index[m] = static_cast<int>(i);
        delta[m] = fit.coef[i] - fit.init[i];
        m++;
    }
    for (std::size_t a = 0; a < m; a++)
        for (std::size_t b = 0; b < m; b++)
            v[a + m * b] = fit.imat[static_cast<std::size_t>(index[a]) +
                                    p * static_cast<std::size_t>(index[b])];
    out.wald = 0.0;
    if (m > 0) {
        const variance_factor f = factor_variance(static_cast<int>(m), v, scratch, rows);
        out.wald = inverse_form(f, delta, work);
    }

    event_neighbours(fit.rows, k, fit.columns, out.larger, out.smaller);
}

}  // namespace quillon
