// Starting statistics after the first sweep: the starting log partial
// likelihood, the step bounds, the score test and the first Newton candidate.
#include <cmath>

#include "../linalg/quillon.h"
#include "fit_stages.h"

namespace quillon {

int start_statistics(int n_var, double total_event_weight, double pivot_tol, const work_block &w,
                     const fit_result &out) {
    out.loglik[0] = out.loglik[1];

    // The bounds come from the undecomposed diagonal, so before cholesky2.
    // I_ii is about W times the variance of covariate i within the risk
    // sets, so 20 sqrt(W / I_ii) is about 20 / (its standard deviation): a
    // bound in the units of the coefficient, whatever the units of the
    // covariate. A zero diagonal gives an infinite bound, and a negative or
    // NaN quotient a NaN one: neither ever clamps.
    for (int i = 0; i < n_var; i++)
        w.step_limit[i] = 20.0 * std::sqrt(total_event_weight / out.imat[i][i]);

    // risk_xsum is free until the next sweep clears it: it holds I^-1 u.
    for (int i = 0; i < n_var; i++) w.risk_xsum[i] = out.u[i];
    const int rank = cholesky2(out.imat, n_var, pivot_tol);
    chsolve2(out.imat, n_var, w.risk_xsum);

    double sctest = 0.0;
    for (int i = 0; i < n_var; i++) sctest += out.u[i] * w.risk_xsum[i];
    *out.sctest = sctest;

    // The first candidate is a full Newton step, not bounded.
    for (int i = 0; i < n_var; i++) w.new_coef[i] = out.coef[i] + w.risk_xsum[i];
    return rank;
}

}  // namespace quillon
