// Newton-Raphson iteration with step halving and bounded steps, and the
// finishing pass shared by its three exits.
#include <cmath>
#include <cstdint>

#include "../linalg/quillon.h"
#include "engine.h"

namespace quillon {
namespace {

// Inverts the decomposition in imat, converts coef (from src), u and imat
// out of the internal scale, and mirrors imat into a symmetric matrix.
void finish(int n_var, const double *src, const work_block &w, const fit_result &out) {
    double **imat = out.imat;
    const double *scale = w.scale;
    chinv2(imat, n_var);
    for (int i = 0; i < n_var; i++) {
        out.coef[i] = src[i] * scale[i];
        out.u[i] = out.u[i] / scale[i];
        imat[i][i] = (scale[i] * scale[i]) * imat[i][i];
        for (int j = 0; j < i; j++) {
            const double v = (scale[i] * scale[j]) * imat[j][i];
            imat[j][i] = v;
            imat[i][j] = v;
        }
    }
}

}  // namespace

fit_end newton_raphson(const fit_data &data, const fit_control &control, const work_block &w,
                       const fit_result &out) {
    const int n_var = data.n_var;
    const int max_iter = control.max_iter;
    double *coef = out.coef;
    double *new_coef = w.new_coef;
    double *u = out.u;
    double **imat = out.imat;
    double *loglik = out.loglik;

    if (max_iter == 0) {
        // No iteration: the starting decomposition is inverted as it is.
        *out.iter = 0;
        finish(n_var, coef, w, out);
        return fit_end::no_iteration;
    }
    *out.iter = 1;
    if (max_iter < 0) {
        loglik[1] = 0.0;  // no sweep has run, so new_loglik is 0.0
        finish(n_var, new_coef, w, out);
        *out.flag = 1000;
        return fit_end::iteration_limit;
    }

    // The work of one iteration besides its sweep, in the units of the stop
    // poll: the decomposition and solve, and a fixed cost per iteration.
    const std::uint64_t p = static_cast<std::uint64_t>(n_var);
    const std::uint64_t iteration_work = 1024 + p * p * (p + 6) / 6;

    int halving = 0;
    for (;;) {
        work_counter work(data.stop);
        if (work.add(iteration_work)) return fit_end::interrupted;
        work.save();
        for (int i = 0; i < n_var; i++) {
            u[i] = 0.0;
            for (int j = 0; j < n_var; j++) imat[i][j] = 0.0;
        }
        double new_loglik = 0.0;
        risk_set_sweep(data, new_coef, u, imat, &new_loglik, w);
        if (stopped(data.stop)) return fit_end::interrupted;
        *out.flag = cholesky2(imat, n_var, control.pivot_tol);

        // Ordered comparisons: a NaN relative change never converges.
        const double change = std::fabs(1.0 - loglik[1] / new_loglik);
        if (control.conv_tol >= change && halving == 0) {
            loglik[1] = new_loglik;
            finish(n_var, new_coef, w, out);
            return fit_end::converged;
        }
        if (*out.iter == max_iter) {
            loglik[1] = new_loglik;
            finish(n_var, new_coef, w, out);
            *out.flag = 1000;
            return fit_end::iteration_limit;
        }

        if (!(new_loglik >= loglik[1])) {
            // The likelihood fell, or is NaN (a candidate where it cannot
            // be evaluated is no improvement): go halfway back towards the
            // last accepted coefficients.
            halving = 1;
            for (int i = 0; i < n_var; i++) new_coef[i] = (new_coef[i] + coef[i]) * 0.5;
        } else {
            halving = 0;
            loglik[1] = new_loglik;
            chsolve2(imat, n_var, u);
            for (int i = 0; i < n_var; i++) {
                coef[i] = new_coef[i];
                new_coef[i] = new_coef[i] + u[i];
                if (new_coef[i] > w.step_limit[i]) {
                    new_coef[i] = w.step_limit[i];
                } else if (new_coef[i] < -w.step_limit[i]) {
                    new_coef[i] = -w.step_limit[i];
                }
            }
        }
        (*out.iter)++;
    }
}

}  // namespace quillon
