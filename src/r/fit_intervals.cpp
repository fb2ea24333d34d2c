// quillon_fit_intervals: the .Call entry point of the fitter for
// counting-process data, the rows at risk on (entry, time].
//
//   entry        the start of each row's interval (double, n)
//   time ... stratum_end  the rows sorted by stratum and, within a stratum,
//                by non-decreasing time (the stop), as cf6 takes them (see
//                sorted_data.h): status 1 = event at time; stratum_end 1 at
//                the last row of each stratum (the last row always ends one)
//   ties         0 Breslow, 1 Efron
//   coef         the starting coefficients (double, one per column of x)
//   max_iter, conv_tol, pivot_tol  as for cf6
// Every row must have entry < time (NaN fails); the rows' order is not
// checked, as cf6 does not check it. Returns cf6's list ("coef", "means",
// "u", "imat", "loglik", "sctest", "iter", "flag") with the same meanings.
// The arguments are read in place and never written.
//
// Nothing with a non-trivial destructor lives here: an R error or interrupt
// leaves by longjmp.
#include <cstddef>

#include "../fit/engine.h"
#include "../linalg/quillon.h"
#include "fit_result_list.h"
#include "interrupt_poll.h"
#include "r_api.h"
#include "sorted_data.h"

namespace {

const char *const entry_point = "quillon_fit_intervals";

// The rows whose entry is not below their time.
double count_bad_intervals(const double *entry, const double *time, int n) {
    double bad = 0;
    for (int q = 0; q < n; q++)
        if (!(entry[q] < time[q])) bad += 1;
    return bad;
}

}  // namespace

extern "C" QUILLON_API SEXP quillon_fit_intervals(SEXP entry, SEXP time, SEXP status, SEXP x,
                                                  SEXP offset, SEXP weights, SEXP stratum_end,
                                                  SEXP ties, SEXP coef, SEXP max_iter_,
                                                  SEXP conv_tol_, SEXP pivot_tol_) {
    if (TYPEOF(status) != INTSXP) Rf_error("%s: 'status' must be an integer vector", entry_point);
    const R_xlen_t n_obs = Rf_xlength(status);
    if (TYPEOF(entry) != REALSXP || Rf_xlength(entry) != n_obs)
        Rf_error("%s: 'entry' must be a double vector of length %.0f", entry_point,
                 static_cast<double>(n_obs));
    quillon::fit_data data;
    const double *init = nullptr;
    quillon_r::read_sorted_data(entry_point, time, status, x, offset, weights, stratum_end, ties,
                                coef, &data, &init);
    const int n = data.n_obs;
    const int p = data.n_var;
    const double *entry_data = REAL(entry);
    const double bad = count_bad_intervals(entry_data, data.times, n);
    if (bad > 0)
        Rf_error("%s: 'entry' must be less than 'time' in every row; %.0f row%s not", entry_point,
                 bad, bad == 1 ? " is" : "s are");
    const int max_iter = Rf_asInteger(max_iter_);
    const double conv_tol = Rf_asReal(conv_tol_);
    const double pivot_tol = Rf_asReal(pivot_tol_);

    const std::size_t pp = static_cast<std::size_t>(p) * static_cast<std::size_t>(p);
    SEXP coef_out = Rf_protect(Rf_allocVector(REALSXP, p));
    SEXP means = Rf_protect(Rf_allocVector(REALSXP, p));
    SEXP u = Rf_protect(Rf_allocVector(REALSXP, p));
    SEXP imat = Rf_protect(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(pp)));
    SEXP loglik = Rf_protect(Rf_allocVector(REALSXP, 2));
    SEXP sctest = Rf_protect(Rf_allocVector(REALSXP, 1));
    double *b = REAL(coef_out);
    for (int j = 0; j < p; j++) {
        b[j] = init[j];
        REAL(means)[j] = 0.0;  // nothing is centred
    }
    double *work = reinterpret_cast<double *>(R_alloc(quillon::work_block_size(p), sizeof(double)));
    const quillon::interval_space space = {
        reinterpret_cast<double *>(R_alloc(quillon::interval_block_size(n, p), sizeof(double))),
        reinterpret_cast<const double **>(R_alloc(p > 0 ? p : 1, sizeof(const double *)))};

    quillon::stop_poll stop = quillon_r::interrupt_poll();
    data.stop = &stop;
    const quillon::fit_control control = {max_iter, conv_tol, pivot_tol};
    const quillon::fit_result out = {b, REAL(u), dmatrix(REAL(imat), p, p), REAL(loglik),
                                     REAL(sctest)};
    const quillon::fit_status outcome =
        quillon::fit_intervals(data, entry_data, control, work, space, out);
    if (outcome.end == quillon::fit_end::interrupted) quillon_r::raise_interrupt(entry_point);
    SEXP list = fit_result_list(outcome, coef_out, means, u, imat, loglik, sctest);
    Rf_unprotect(6);
    return list;
}
