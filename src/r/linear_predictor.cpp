// quillon_linear_predictor: the .Call entry point of the linear predictor of
// rows of covariates and its standard error (src/fit/linear_predictor.cpp).
//
// Nothing with a non-trivial destructor lives in this function: an R error
// leaves it by longjmp.
#include "../fit/linear_predictor.h"

#include <cstddef>

#include "../linalg/quillon.h"
#include "named_list.h"
#include "r_api.h"

// Whether 'var' is NULL decides the path: with NULL no factor is computed, the engine gets null
// pointers for the standard error, and "se.fit" is NULL in the returned list.
extern "C" QUILLON_API SEXP quillon_linear_predictor(SEXP x, SEXP offset, SEXP coef, SEXP var) {
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
        Rf_error("quillon_linear_predictor: 'x' must be a double matrix");
    const R_xlen_t m = Rf_nrows(x);
    const int p = Rf_ncols(x);
    if (TYPEOF(offset) != REALSXP || Rf_xlength(offset) != m)
        Rf_error("quillon_linear_predictor: 'offset' must be a double vector of length %.0f",
                 static_cast<double>(m));
    if (TYPEOF(coef) != REALSXP || Rf_xlength(coef) != p)
        Rf_error("quillon_linear_predictor: 'coef' must be a double vector of length %d", p);
    const bool with_se = var != R_NilValue;
    // The type and matrix tests come first, so the dimensions are compared only for a double
    // matrix. Both must equal the column count of 'x'.
    if (with_se &&
        (TYPEOF(var) != REALSXP || !Rf_isMatrix(var) || Rf_nrows(var) != p || Rf_ncols(var) != p))
        Rf_error("quillon_linear_predictor: 'var' must be NULL or a %d x %d double matrix", p, p);

    SEXP eta = Rf_protect(Rf_allocVector(REALSXP, m));
    SEXP se = with_se ? Rf_allocVector(REALSXP, m) : R_NilValue;
    // R_NilValue is protected too, which keeps the count at two on both paths for the single
    // Rf_unprotect(2).
    Rf_protect(se);
    // An empty factor, whose address is passed on only when with_se has replaced it with a real
    // one.
    quillon::variance_factor f{0, nullptr, nullptr, true};
    double *scratch = nullptr;
    if (with_se) {
        // The extra element keeps the request above zero even if the computed size is zero. The
        // storage lives until the .Call ends, so it outlasts the use of f below.
        double *storage = reinterpret_cast<double *>(
            R_alloc(quillon::variance_factor_doubles(p) + 1, sizeof(double)));
        double **rows = reinterpret_cast<double **>(
            R_alloc(quillon::variance_factor_pointers(p) + 1, sizeof(double *)));
        f = quillon::factor_variance(p, REAL(var), storage, rows);
        scratch =
            reinterpret_cast<double *>(R_alloc(static_cast<std::size_t>(p) + 1, sizeof(double)));
    }
    quillon::linear_predictor_rows(static_cast<std::size_t>(m), p, REAL(x), REAL(offset),
                                   REAL(coef), REAL(eta), with_se ? &f : nullptr,
                                   with_se ? REAL(se) : nullptr, scratch);

    const char *const names[2] = {"fit", "se.fit"};
    const SEXP parts[2] = {eta, se};
    // named_list allocates, so eta and se must remain protected until it returns; from then on the
    // list itself keeps them reachable.
    SEXP list = named_list(2, names, parts);
    Rf_unprotect(2);
    return list;
}
