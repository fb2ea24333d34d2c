// Newton-Raphson iteration with step halving and bounded steps, and the
// finishing pass shared by its three exits.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "../linalg/quillon.h"
#include "fit_stages.h"

namespace quillon {
namespace {

// x as x * 1.0 leaves it: unchanged, except that a signalling NaN comes back
// quiet (its quiet bit set, its payload kept), as from any arithmetic. A
// start returned as it came (max_iter = 0) may hold one: R's NA_real_ is a
// signalling NaN, and the fit returns it quiet as NA_real_ * 1.0 would be.
double quieted(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const std::uint64_t exponent = 0x7ff0000000000000u;
    const std::uint64_t fraction = 0x000fffffffffffffu;
    if ((bits & exponent) == exponent && (bits & fraction) != 0) bits |= 0x0008000000000000u;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Inverts the decomposition in imat, returns coef from src and mirrors imat
// into a symmetric matrix. The engine works in the units of the data, so
// nothing is rescaled.
void finish(int n_var, const double *src, const fit_result &out) {
    double **imat = out.imat;
    chinv2(imat, n_var);
    for (int i = 0; i < n_var; i++) {
        out.coef[i] = quieted(src[i]);
        for (int j = 0; j < i; j++) imat[i][j] = imat[j][i];
    }
}

}  // namespace

fit_status newton_raphson(const fit_data &data, const fit_control &control, const work_block &w,
                          const fit_result &out, int start_rank, const sweep_call &sweep) {
    const int n_var = data.n_var;
    const int max_iter = control.max_iter;
    double *coef = out.coef;
    double *new_coef = w.new_coef;
    double *u = out.u;
    double **imat = out.imat;
    double *loglik = out.loglik;

    if (max_iter == 0) {
        // No iteration: the starting decomposition is inverted as it is.
        finish(n_var, coef, out);
        return {fit_end::no_iteration, start_rank, 0};
    }
    if (max_iter < 0) {
        loglik[1] = 0.0;  // no sweep has run, so new_loglik is 0.0
        finish(n_var, new_coef, out);
        return {fit_end::iteration_limit, start_rank, 1};
    }

    // The work of one iteration besides its sweep, in the units of the stop
    // poll: the decomposition and solve, and a fixed cost per iteration.
    const std::uint64_t p = static_cast<std::uint64_t>(n_var);
    const std::uint64_t iteration_work = 1024 + p * p * (p + 6) / 6;

    int halving = 0;
    int rank = start_rank;
    for (int iter = 1;; iter++) {
        work_counter work(data.stop);
        if (work.add(iteration_work)) return {fit_end::interrupted, rank, iter - 1};
        work.save();
        for (int i = 0; i < n_var; i++) {
            u[i] = 0.0;
            for (int j = 0; j < n_var; j++) imat[i][j] = 0.0;
        }
        double new_loglik = 0.0;
        sweep.run(sweep.context, data, new_coef, u, imat, &new_loglik, w);
        if (stopped(data.stop)) return {fit_end::interrupted, rank, iter - 1};
        rank = cholesky2(imat, n_var, control.pivot_tol);

        // Ordered comparisons: a NaN relative change never converges.
        const double change = std::fabs(1.0 - loglik[1] / new_loglik);
        if (control.conv_tol >= change && halving == 0) {
            loglik[1] = new_loglik;
            finish(n_var, new_coef, out);
            return {fit_end::converged, rank, iter};
        }
        // The limit test sees iter == max_iter, so iter never passes it.
        if (iter == max_iter) {
            loglik[1] = new_loglik;
            finish(n_var, new_coef, out);
            return {fit_end::iteration_limit, rank, iter};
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
    }
}

}  // namespace quillon
