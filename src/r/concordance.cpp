// quillon_concordance: the .Call entry point of the concordance index. It
// checks the types and lengths of its eight arguments before anything is
// allocated, takes the scratch from R_alloc, runs the engine and returns a
// named double vector. The last two arguments are NULL or, for each row, its
// start time (entry, counting-process data) and its cluster (codes 1..G,
// G at most the number of rows: the standard error then sums each
// cluster's terms).
//
// Nothing with a non-trivial destructor lives in this function: an R error
// leaves it by longjmp.
#include "../fit/concordance.h"

#include <climits>
#include <cstddef>

#include "../linalg/quillon.h"
#include "arg_checks.h"
#include "r_api.h"
#include "sorted_data.h"

namespace {

using quillon::is_vector_of;

// Takes the row count from 'status' and holds the other per-row vectors to it, while 'coef' is
// held to the column count of 'covariates'. Only types and shapes are tested, not values. A normal
// return is what allows the REAL() and INTEGER() reads in the entry point.
void check_arguments(SEXP times, SEXP status, SEXP covariates, SEXP coef, SEXP offsets,
                     SEXP weights, SEXP strata) {
    if (TYPEOF(status) != INTSXP)
        Rf_error("quillon_concordance: 'status' must be an integer vector");
    const R_xlen_t n_obs = Rf_xlength(status);
    // This bound makes the later cast of the length to int lossless.
    if (n_obs > INT_MAX)
        Rf_error("quillon_concordance: 'status' has more than %d elements", INT_MAX);
    // As a double, the count can be printed with %.0f whatever integer type R_xlen_t is on the
    // platform.
    const double n = static_cast<double>(n_obs);
    if (!is_vector_of(times, REALSXP, n_obs))
        Rf_error("quillon_concordance: 'times' must be a double vector of length %.0f", n);
    // The matrix test matters for a plain vector: Rf_nrows gives its length, so n_obs doubles
    // without dimensions would otherwise pass as one column.
    if (TYPEOF(covariates) != REALSXP || !Rf_isMatrix(covariates) ||
        static_cast<R_xlen_t>(Rf_nrows(covariates)) != n_obs)
        Rf_error("quillon_concordance: 'covariates' must be a double matrix with %.0f rows", n);
    const R_xlen_t n_var = Rf_ncols(covariates);
    if (!is_vector_of(coef, REALSXP, n_var))
        Rf_error("quillon_concordance: 'coef' must be a double vector of length %.0f",
                 static_cast<double>(n_var));
    if (!is_vector_of(offsets, REALSXP, n_obs))
        Rf_error("quillon_concordance: 'offsets' must be a double vector of length %.0f", n);
    if (!is_vector_of(weights, REALSXP, n_obs))
        Rf_error("quillon_concordance: 'weights' must be a double vector of length %.0f", n);
    if (!is_vector_of(strata, INTSXP, n_obs))
        Rf_error("quillon_concordance: 'strata' must be an integer vector of length %.0f", n);
}

}  // namespace

extern "C" QUILLON_API SEXP quillon_concordance(SEXP times, SEXP status, SEXP covariates, SEXP coef,
                                                SEXP offsets, SEXP weights, SEXP strata, SEXP entry,
                                                SEXP cluster) {
    check_arguments(times, status, covariates, coef, offsets, weights, strata);
    const int n_obs = static_cast<int>(Rf_xlength(status));
    const int n_var = Rf_ncols(covariates);
    const int *codes = nullptr;
    int n_cluster = 0;
    if (!Rf_isNull(cluster)) {
        if (!is_vector_of(cluster, INTSXP, n_obs))
            Rf_error(
                "quillon_concordance: 'cluster' must be NULL or an integer vector of "
                "length %d",
                n_obs);
        codes = INTEGER(cluster);
        for (int q = 0; q < n_obs; q++) {
            if (codes[q] == NA_INTEGER || codes[q] < 1 || codes[q] > n_obs)
                Rf_error(
                    "quillon_concordance: 'cluster' must hold codes between 1 and the "
                    "number of rows, and no NA");
            if (codes[q] > n_cluster) n_cluster = codes[q];
        }
    }
    quillon::entry_times start;
    quillon_r::read_entry("quillon_concordance", entry, n_obs, REAL(times), INTEGER(strata),
                          &start);

    // The engine only reads the covariates: a view over R's own storage.
    double **x = dmatrix(REAL(covariates), n_obs, n_var);
    double *values = reinterpret_cast<double *>(
        R_alloc(quillon::concordance_double_scratch(n_obs), sizeof(double)));
    int *ints =
        reinterpret_cast<int *>(R_alloc(quillon::concordance_int_scratch(n_obs), sizeof(int)));

    const quillon::concordance_data data = {
        n_obs,          n_var,         REAL(times),   INTEGER(status), x,
        REAL(coef),     REAL(offsets), REAL(weights), INTEGER(strata), start.start,
        start.by_start, codes,         n_cluster};
    quillon::concordance_result r;
    const int nan_rows = quillon::concordance_index(data, values, ints, &r);
    if (nan_rows > 0)
        Rf_error("quillon_concordance: the linear predictor is NaN in %d row%s", nan_rows,
                 nan_rows == 1 ? "" : "s");

    const double parts[6] = {r.estimate, r.se, r.concordant, r.discordant, r.tied, r.comparable};
    const char *const names[6] = {"estimate",   "se",   "concordant",
                                  "discordant", "tied", "comparable"};
    SEXP result = Rf_protect(Rf_allocVector(REALSXP, 6));
    SEXP result_names = Rf_protect(Rf_allocVector(STRSXP, 6));
    for (int k = 0; k < 6; k++) {
        REAL(result)[k] = parts[k];
        SET_STRING_ELT(result_names, k, Rf_mkChar(names[k]));
    }
    Rf_setAttrib(result, R_NamesSymbol, result_names);
    Rf_unprotect(2);
    return result;
}
