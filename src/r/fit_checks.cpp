// The .Call entry points of two checks of a fit's result:
//
//   quillon_event_neighbours  the first test of the rule for coefficients
//                             that go to infinity (src/fit/event_neighbours.h)
//   quillon_wald_statistic    the Wald statistic of a difference in
//                             coefficients (src/fit/variance_factor.h)
//
// Each checks its arguments before it allocates anything. Nothing with a
// non-trivial destructor lives in these functions: an R error leaves them by
// longjmp.
#include <climits>

#include "../fit/event_neighbours.h"
#include "../fit/variance_factor.h"
#include "../linalg/quillon.h"
#include "r_api.h"

// quillon_event_neighbours(x, columns, status, weights, stratum_end)
//   x        an n-row double matrix, rows in fit order
//   columns  integer: the 1-based columns of x to test
//   status, stratum_end  integer, n; weights double, n (as the fit read them)
// Returns a 2 x length(columns) logical matrix: row 1 whether some event of
// positive weight that does not end its stratum is followed by a row of
// positive weight with a larger value, row 2 with a smaller one.
extern "C" QUILLON_API SEXP quillon_event_neighbours(SEXP x, SEXP columns, SEXP status,
                                                     SEXP weights, SEXP stratum_end) {
    const char *entry = "quillon_event_neighbours";
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x)) Rf_error("%s: 'x' must be a double matrix", entry);
    const R_xlen_t n = Rf_nrows(x);
    const int p = Rf_ncols(x);
    if (TYPEOF(status) != INTSXP || Rf_xlength(status) != n)
        Rf_error("%s: 'status' must be an integer vector of length %.0f", entry,
                 static_cast<double>(n));
    if (TYPEOF(weights) != REALSXP || Rf_xlength(weights) != n)
        Rf_error("%s: 'weights' must be a double vector of length %.0f", entry,
                 static_cast<double>(n));
    if (TYPEOF(stratum_end) != INTSXP || Rf_xlength(stratum_end) != n)
        Rf_error("%s: 'stratum_end' must be an integer vector of length %.0f", entry,
                 static_cast<double>(n));
    if (TYPEOF(columns) != INTSXP || Rf_xlength(columns) > INT_MAX)
        Rf_error("%s: 'columns' must be an integer vector", entry);
    const int k = static_cast<int>(Rf_xlength(columns));
    int *at = reinterpret_cast<int *>(R_alloc(k > 0 ? k : 1, sizeof(int)));
    for (int c = 0; c < k; c++) {
        const int j = INTEGER(columns)[c];
        if (j == NA_INTEGER || j < 1 || j > p)
            Rf_error("%s: 'columns' must hold columns of 'x' (1 to %d)", entry, p);
        at[c] = j - 1;
    }
    SEXP out = Rf_protect(Rf_allocMatrix(LGLSXP, 2, k));
    int *larger = reinterpret_cast<int *>(R_alloc(k > 0 ? k : 1, sizeof(int)));
    int *smaller = reinterpret_cast<int *>(R_alloc(k > 0 ? k : 1, sizeof(int)));
    quillon::event_neighbours(static_cast<std::size_t>(n), REAL(x), k, at, INTEGER(status),
                              REAL(weights), INTEGER(stratum_end), larger, smaller);
    for (int c = 0; c < k; c++) {
        LOGICAL(out)[2 * c] = larger[c];
        LOGICAL(out)[2 * c + 1] = smaller[c];
    }
    Rf_unprotect(1);
    return out;
}

// quillon_wald_statistic(var, delta)
//   var    a k x k double matrix: the covariance of the coefficients
//   delta  double, k: the coefficients less their values under the null
// Returns delta' var^-1 delta, computed on the correlation scale; NA when
// var holds a non-finite value or is singular (see variance_factor.h).
extern "C" QUILLON_API SEXP quillon_wald_statistic(SEXP var, SEXP delta) {
    const char *entry = "quillon_wald_statistic";
    if (TYPEOF(var) != REALSXP || !Rf_isMatrix(var) || Rf_nrows(var) != Rf_ncols(var))
        Rf_error("%s: 'var' must be a square double matrix", entry);
    const int k = Rf_nrows(var);
    if (TYPEOF(delta) != REALSXP || Rf_xlength(delta) != k)
        Rf_error("%s: 'delta' must be a double vector of length %d", entry, k);
    double *storage = reinterpret_cast<double *>(
        R_alloc(quillon::variance_factor_doubles(k) + k + 1, sizeof(double)));
    double **rows = reinterpret_cast<double **>(
        R_alloc(quillon::variance_factor_pointers(k) + 1, sizeof(double *)));
    const quillon::variance_factor f = quillon::factor_variance(k, REAL(var), storage, rows);
    const double wald =
        quillon::inverse_form(f, REAL(delta), storage + quillon::variance_factor_doubles(k));
    return Rf_ScalarReal(ISNAN(wald) ? NA_REAL : wald);
}
