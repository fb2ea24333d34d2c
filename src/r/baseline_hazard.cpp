// quillon_baseline_hazard: the .Call entry point of the baseline hazard.
// It checks its arguments, allocates the table and hands plain pointers to
// the engine (src/fit/baseline_hazard.cpp).
//
// Nothing with a non-trivial destructor lives in this function: an R error
// leaves it by longjmp.
#include "../fit/baseline_hazard.h"

#include <climits>
#include <cstddef>

#include "../linalg/quillon.h"
#include "named_list.h"
#include "r_api.h"
#include "sorted_data.h"

namespace {

// The match is strict: an integer vector is refused rather than coerced, and a longer one is
// refused too. The length is printed through a double with %.0f because R_xlen_t can be wider than
// int.
void check_double_vector(SEXP x, const char *name, R_xlen_t n) {
    if (TYPEOF(x) != REALSXP || Rf_xlength(x) != n)
        Rf_error("quillon_baseline_hazard: '%s' must be a double vector of length %.0f", name,
                 static_cast<double>(n));
}

}  // namespace

extern "C" QUILLON_API SEXP quillon_baseline_hazard(SEXP times, SEXP status, SEXP covariates,
                                                    SEXP offsets, SEXP weights, SEXP strata,
                                                    SEXP ties_, SEXP coef, SEXP entry) {
    // The length of status defines n, which the later checks compare against, so its type is
    // settled first.
    if (TYPEOF(status) != INTSXP)
        Rf_error("quillon_baseline_hazard: 'status' must be an integer vector");
    const R_xlen_t n = Rf_xlength(status);
    // This bound makes the narrowing of n to int further down lossless.
    if (n > INT_MAX)
        Rf_error("quillon_baseline_hazard: 'status' has more than %d elements", INT_MAX);
    check_double_vector(times, "times", n);
    check_double_vector(offsets, "offsets", n);
    check_double_vector(weights, "weights", n);
    if (TYPEOF(strata) != INTSXP || Rf_xlength(strata) != n)
        Rf_error("quillon_baseline_hazard: 'strata' must be an integer vector of length %.0f",
                 static_cast<double>(n));
    if (TYPEOF(covariates) != REALSXP || !Rf_isMatrix(covariates) ||
        static_cast<R_xlen_t>(Rf_nrows(covariates)) != n)
        Rf_error("quillon_baseline_hazard: 'covariates' must be a double matrix with %.0f rows",
                 static_cast<double>(n));
    const int n_var = Rf_ncols(covariates);
    check_double_vector(coef, "coef", n_var);
    // Type and length are tested before element 0 is read, so an empty vector never reaches
    // INTEGER(ties_)[0]. NA_INTEGER is neither 0 nor 1 and is refused as well.
    if (TYPEOF(ties_) != INTSXP || Rf_xlength(ties_) != 1 ||
        (INTEGER(ties_)[0] != 0 && INTEGER(ties_)[0] != 1))
        Rf_error("quillon_baseline_hazard: 'ties' must be 0L (Breslow) or 1L (Efron)");

    const int n_obs = static_cast<int>(n);
    // R stores matrices by column, so each "row" of this view is one covariate: x[j][i] is
    // observation i of covariate j. With n_obs = 3, x[1] points at element 3 of the block.
    double **x = dmatrix(REAL(covariates), n_obs, n_var);
    // The members are filled by position. The stop poll and thread count that cf6 supplies at the
    // end are omitted here and take their defaults.
    const quillon::fit_data data = {
        n_obs,         n_var,         REAL(times),     INTEGER(status),  x,
        REAL(offsets), REAL(weights), INTEGER(strata), INTEGER(ties_)[0]};
    quillon::entry_times start;
    quillon_r::read_entry("quillon_baseline_hazard", entry, n_obs, REAL(times), INTEGER(strata),
                          &start);
    // K sets the length of the per-event-time vectors, so it must be known before they are
    // allocated.
    const int K = quillon::baseline_event_times(data);

    // Each allocation may run the garbage collector, so every result is protected as soon as it
    // exists; the eight calls balance Rf_unprotect(8).
    SEXP stratum = Rf_protect(Rf_allocVector(INTSXP, K));
    SEXP time = Rf_protect(Rf_allocVector(REALSXP, K));
    SEXP hazard = Rf_protect(Rf_allocVector(REALSXP, K));
    SEXP cumhaz = Rf_protect(Rf_allocVector(REALSXP, K));
    SEXP variance = Rf_protect(Rf_allocVector(REALSXP, K));
    SEXP mean = Rf_protect(Rf_allocMatrix(REALSXP, K, n_var));
    SEXP tied_share = Rf_protect(Rf_allocVector(REALSXP, K));
    SEXP means = Rf_protect(Rf_allocVector(REALSXP, n_var));
    // The extra element keeps the request above zero bytes even for a scratch size of 0.
    double *scratch = reinterpret_cast<double *>(R_alloc(
        static_cast<std::size_t>(quillon::baseline_scratch_size(n_var)) + 1, sizeof(double)));

    // The table points into the R vectors themselves, so the engine's output needs no copying.
    const quillon::baseline_table table = {K,
                                           n_var,
                                           INTEGER(stratum),
                                           REAL(time),
                                           REAL(hazard),
                                           REAL(cumhaz),
                                           REAL(variance),
                                           REAL(mean),
                                           REAL(tied_share)};
    quillon::baseline_hazard(data, REAL(coef), table, REAL(means), scratch, start);
    // Strata are counted from 1 in R.
    int *s = INTEGER(stratum);
    for (int k = 0; k < K; k++) s[k] += 1;

    const char *const names[8] = {"stratum",  "time", "hazard",     "cumhaz",
                                  "variance", "mean", "tied_share", "means"};
    // Names and parts are paired by index, so both arrays must keep the same order.
    const SEXP parts[8] = {stratum, time, hazard, cumhaz, variance, mean, tied_share, means};
    SEXP list = named_list(8, names, parts);
    Rf_unprotect(8);
    return list;
}
