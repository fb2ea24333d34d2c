// cf6 and quillon_fit: the .Call entry points of the fitter. They check the
// structure of their arguments (quillon_fit takes cf6's twelve and a count
// of threads), allocate the result vectors and the work block, hand plain
// pointers to the engine and return the named result list.
//
// Nothing with a non-trivial destructor lives in this function: an R error
// or interrupt leaves it by longjmp.
#include <climits>
#include <cmath>
#include <cstddef>

#include "../fit/engine.h"
#include "../linalg/quillon.h"
#include "fit_result_list.h"
#include "interrupt_poll.h"
#include "r_api.h"

namespace {

// type is an int, as TYPEOF gives it (SEXPTYPE is unsigned).
bool is_vector_of(SEXP x, int type, R_xlen_t min_length) {
    return TYPEOF(x) == type && Rf_xlength(x) >= min_length;
}

// Structural checks, made before anything is allocated, so that no vector is
// ever read past its end. Values inside the data are not checked.
// Messages start with name, the entry point called.
void check_arguments(const char *name, SEXP times, SEXP status, SEXP covariates, SEXP offsets,
                     SEXP weights, SEXP strata, SEXP init_coef, int ties) {
    if (TYPEOF(status) != INTSXP) Rf_error("%s: 'status' must be an integer vector", name);
    const R_xlen_t n_obs = Rf_xlength(status);
    if (n_obs > INT_MAX) Rf_error("%s: 'status' has more than %d elements", name, INT_MAX);
    const double n = static_cast<double>(n_obs);
    if (!is_vector_of(times, REALSXP, n_obs))
        Rf_error("%s: 'times' must be a double vector with at least %.0f elements", name, n);
    if (!is_vector_of(offsets, REALSXP, n_obs))
        Rf_error("%s: 'offsets' must be a double vector with at least %.0f elements", name, n);
    if (!is_vector_of(weights, REALSXP, n_obs))
        Rf_error("%s: 'weights' must be a double vector with at least %.0f elements", name, n);
    if (!is_vector_of(strata, INTSXP, n_obs))
        Rf_error("%s: 'strata' must be an integer vector with at least %.0f elements", name, n);
    if (TYPEOF(covariates) != REALSXP || !Rf_isMatrix(covariates) ||
        static_cast<R_xlen_t>(Rf_nrows(covariates)) != n_obs)
        Rf_error("%s: 'covariates' must be a double matrix with exactly %.0f rows", name, n);
    const R_xlen_t n_var = Rf_ncols(covariates);
    // The dim attribute is only a claim: an object edited outside R (in its
    // serialized bytes, say) can promise more elements than it holds.
    if (Rf_xlength(covariates) != n_obs * n_var)
        Rf_error("%s: 'covariates' holds %.0f elements, not the %.0f x %.0f that its dim says",
                 name, static_cast<double>(Rf_xlength(covariates)), n, static_cast<double>(n_var));
    if (!is_vector_of(init_coef, REALSXP, n_var))
        Rf_error("%s: 'init_coef' must be a double vector with at least %.0f elements", name,
                 static_cast<double>(n_var));
    if (ties != 0 && ties != 1) Rf_error("%s: 'ties' must be 0 (Breslow) or 1 (Efron)", name);
}

// The first n elements of a double or integer vector, read in place when the
// vector has a data pointer. An ALTREP vector without one (a compact
// sequence, say), which may be far longer than n, is not materialised: only
// its first n elements are copied, into transient memory.
const double *first_reals(SEXP x, R_xlen_t n) {
    if (const void *data = DATAPTR_OR_NULL(x)) return static_cast<const double *>(data);
    double *copy = reinterpret_cast<double *>(R_alloc(n, sizeof(double)));
    REAL_GET_REGION(x, 0, n, copy);
    return copy;
}

const int *first_ints(SEXP x, R_xlen_t n) {
    if (const void *data = DATAPTR_OR_NULL(x)) return static_cast<const int *>(data);
    int *copy = reinterpret_cast<int *>(R_alloc(n, sizeof(int)));
    INTEGER_GET_REGION(x, 0, n, copy);
    return copy;
}

// The fit of both entry points, name being the one called; threads is at
// least 1.
SEXP fit_call(const char *name, SEXP max_iter_, SEXP times, SEXP status, SEXP covariates,
              SEXP offsets, SEXP weights, SEXP strata, SEXP ties_, SEXP conv_tol_, SEXP pivot_tol_,
              SEXP init_coef, SEXP rescale, int threads) {
    const int ties = Rf_asInteger(ties_);
    const int max_iter = Rf_asInteger(max_iter_);
    const double conv_tol = Rf_asReal(conv_tol_);
    const double pivot_tol = Rf_asReal(pivot_tol_);
    (void)Rf_asInteger(rescale);  // accepted for compatibility; not used
    check_arguments(name, times, status, covariates, offsets, weights, strata, init_coef, ties);

    const int n_obs = static_cast<int>(Rf_xlength(status));
    const int n_var = Rf_ncols(covariates);
    const std::size_t p = static_cast<std::size_t>(n_var);

    // The engine only reads the covariates (they reach it as const
    // pointers), so the caller's matrix is read in place, shared or not: a
    // copy would cost a second design's worth of memory for nothing.
    const int protect_count = 6;
    double **x = dmatrix(REAL(covariates), n_obs, n_var);

    SEXP imat = Rf_protect(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(p * p)));
    double **imat_view = dmatrix(REAL(imat), n_var, n_var);

    SEXP coef = Rf_protect(Rf_duplicate(init_coef));
    SEXP means = Rf_protect(Rf_allocVector(REALSXP, n_var));
    SEXP u = Rf_protect(Rf_allocVector(REALSXP, n_var));
    SEXP loglik = Rf_protect(Rf_allocVector(REALSXP, 2));
    SEXP sctest = Rf_protect(Rf_allocVector(REALSXP, 1));

    // Nothing is centred: means holds zeros.
    double *means_data = REAL(means);
    for (int i = 0; i < n_var; i++) means_data[i] = 0.0;

    quillon::stop_poll stop = quillon_r::interrupt_poll();
    const quillon::fit_data data = {n_obs,
                                    n_var,
                                    first_reals(times, n_obs),
                                    first_ints(status, n_obs),
                                    x,
                                    first_reals(offsets, n_obs),
                                    first_reals(weights, n_obs),
                                    first_ints(strata, n_obs),
                                    ties,
                                    &stop,
                                    threads};
    // The block serves the team that the fit will start: one thread's block
    // where the data are too small for more to pay.
    double *work = reinterpret_cast<double *>(R_alloc(
        quillon::work_block_size(n_var, n_obs, quillon::fit_team_size(data)), sizeof(double)));
    const quillon::fit_control control = {max_iter, conv_tol, pivot_tol};
    const quillon::fit_result out = {REAL(coef), REAL(u), imat_view, REAL(loglik), REAL(sctest)};
    const quillon::fit_status outcome = quillon::fit_model(data, control, work, out);
    if (outcome.end == quillon::fit_end::interrupted) quillon_r::raise_interrupt(name);
    SEXP list = fit_result_list(outcome, coef, means, u, imat, loglik, sctest);
    Rf_unprotect(protect_count);
    return list;
}

}  // namespace

extern "C" QUILLON_API SEXP cf6(SEXP max_iter, SEXP times, SEXP status, SEXP covariates,
                                SEXP offsets, SEXP weights, SEXP strata, SEXP ties, SEXP conv_tol,
                                SEXP pivot_tol, SEXP init_coef, SEXP rescale) {
    return fit_call("cf6", max_iter, times, status, covariates, offsets, weights, strata, ties,
                    conv_tol, pivot_tol, init_coef, rescale, 1);
}

// cf6's fit on up to threads threads, with the same bits for every count.
extern "C" QUILLON_API SEXP quillon_fit(SEXP max_iter, SEXP times, SEXP status, SEXP covariates,
                                        SEXP offsets, SEXP weights, SEXP strata, SEXP ties,
                                        SEXP conv_tol, SEXP pivot_tol, SEXP init_coef, SEXP rescale,
                                        SEXP threads) {
    const double count =
        (TYPEOF(threads) == INTSXP || TYPEOF(threads) == REALSXP) && Rf_xlength(threads) == 1
            ? Rf_asReal(threads)
            : NA_REAL;
    // NA and NaN fail the comparisons.
    if (!(count >= 1.0 && count <= INT_MAX) || count != std::floor(count))
        Rf_error("quillon_fit: 'threads' must be one whole number from 1 to %d", INT_MAX);
    return fit_call("quillon_fit", max_iter, times, status, covariates, offsets, weights, strata,
                    ties, conv_tol, pivot_tol, init_coef, rescale, static_cast<int>(count));
}
