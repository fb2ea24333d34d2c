// quillon_fit_summary: the .Call entry point of what ph_fit() reports of a
// cf6 result (src/fit/fit_summary.h), and the reading of its arguments that
// quillon_fit_object shares (summary_input.h).
//
// The arguments are checked before anything is allocated. Nothing with a
// non-trivial destructor lives in this function: an R error leaves it by
// longjmp.
#include "../fit/fit_summary.h"

#include "../linalg/quillon.h"
#include "named_list.h"
#include "r_api.h"
#include "sorted_data.h"
#include "summary_input.h"

namespace {

const char *const summary_entry = "quillon_fit_summary";

const double *doubles_of(const char *entry_point, const char *name, SEXP v, R_xlen_t n) {
    if (TYPEOF(v) != REALSXP || Rf_xlength(v) != n)
        Rf_error("%s: '%s' must be a double vector of length %.0f", entry_point, name,
                 static_cast<double>(n));
    return REAL(v);
}

}  // namespace

namespace quillon_r {

void read_fitted_design(const char *entry_point, SEXP coef, SEXP imat, SEXP u, SEXP scale,
                        SEXP init, SEXP max_abs, SEXP x, const int *kept, int k, SEXP time,
                        SEXP status, SEXP weights, SEXP stratum_end, SEXP entry,
                        quillon::fitted_design *fit) {
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
        Rf_error("%s: 'x' must be a double matrix", entry_point);
    const R_xlen_t n = Rf_nrows(x);
    const int p = Rf_ncols(x);
    if (k > p) Rf_error("%s: 'kept' has more columns than 'x'", entry_point);
    fit->k = k;
    fit->coef = doubles_of(entry_point, "coef", coef, k);
    fit->imat = doubles_of(entry_point, "imat", imat, static_cast<R_xlen_t>(k) * k);
    fit->u = doubles_of(entry_point, "u", u, k);
    fit->scale = doubles_of(entry_point, "scale", scale, k);
    fit->init = doubles_of(entry_point, "init", init, k);
    fit->max_abs = doubles_of(entry_point, "max_abs", max_abs, k);
    fit->rows = read_neighbour_rows(entry_point, n, time, status, weights, stratum_end, entry);
    const double **columns =
        reinterpret_cast<const double **>(R_alloc(k > 0 ? k : 1, sizeof(double *)));
    for (int c = 0; c < k; c++) {
        const int j = kept ? kept[c] : c + 1;
        if (j == NA_INTEGER || j < 1 || j > p)
            Rf_error("%s: 'kept' must hold columns of 'x' (1 to %d)", entry_point, p);
        columns[c] = REAL(x) + static_cast<std::size_t>(n) * (j - 1);
    }
    fit->columns = columns;
}

void summarize_read(const quillon::fitted_design &fit, quillon::fit_summary &out) {
    const int k = fit.k;
    double *scratch =
        reinterpret_cast<double *>(R_alloc(quillon::fit_summary_doubles(k) + 1, sizeof(double)));
    double **rows = reinterpret_cast<double **>(
        R_alloc(quillon::fit_summary_pointers(k) + 1, sizeof(double *)));
    int *index = reinterpret_cast<int *>(R_alloc(quillon::fit_summary_ints(k) + 1, sizeof(int)));
    quillon::summarize_fit(fit, out, scratch, rows, index);
}

}  // namespace quillon_r

// quillon_fit_summary(coef, imat, u, scale, init, max_abs, x, kept, time,
//                     status, weights, stratum_end, entry)
//   coef, u, scale, init, max_abs  double, k: cf6's coefficients and score on
//                    the fitted columns of the standardized design, their
//                    scales, the start and the columns' largest |value|
//   imat             double, k * k: cf6's inverse information
//   x                the standardized design (an n-row double matrix)
//   kept             integer, k: the columns of x that were fitted (1-based)
//   time, weights    double, n; status, stratum_end integer, n; entry NULL
//                    or double, n: the rows as the fit read them
// Returns list(coefficients, var, score, next_step, vanished, larger,
// smaller, wald, small_step): on the caller's scale coef / scale, the k x k
// matrix imat / (scale_i scale_j), u * scale and (imat u) / scale; vanished
// (logical, k) the pivots cf6 rejected; larger and smaller (logical, k)
// whether some event is followed by a larger or a smaller value of the
// column (see event_neighbours.h); wald the Wald statistic of coef = init
// (NA when singular); small_step whether no linear predictor moves by more
// than 0.1 along the next Newton step.
extern "C" QUILLON_API SEXP quillon_fit_summary(SEXP coef, SEXP imat, SEXP u, SEXP scale, SEXP init,
                                                SEXP max_abs, SEXP x, SEXP kept, SEXP time,
                                                SEXP status, SEXP weights, SEXP stratum_end,
                                                SEXP entry) {
    if (TYPEOF(kept) != INTSXP) Rf_error("%s: 'kept' must be an integer vector", summary_entry);
    const R_xlen_t k_long = Rf_xlength(kept);
    if (TYPEOF(x) == REALSXP && Rf_isMatrix(x) && k_long > Rf_ncols(x))
        Rf_error("%s: 'kept' has more columns than 'x'", summary_entry);
    const int k = static_cast<int>(k_long);
    quillon::fitted_design fit;
    quillon_r::read_fitted_design(summary_entry, coef, imat, u, scale, init, max_abs, x,
                                  INTEGER(kept), k, time, status, weights, stratum_end, entry,
                                  &fit);

    SEXP b = Rf_protect(Rf_allocVector(REALSXP, k));
    SEXP v = Rf_protect(Rf_allocMatrix(REALSXP, k, k));
    SEXP score = Rf_protect(Rf_allocVector(REALSXP, k));
    SEXP step = Rf_protect(Rf_allocVector(REALSXP, k));
    SEXP vanished = Rf_protect(Rf_allocVector(LGLSXP, k));
    SEXP larger = Rf_protect(Rf_allocVector(LGLSXP, k));
    SEXP smaller = Rf_protect(Rf_allocVector(LGLSXP, k));
    quillon::fit_summary out;
    out.coef = REAL(b);
    out.var = REAL(v);
    out.score = REAL(score);
    out.next_step = REAL(step);
    out.vanished = LOGICAL(vanished);
    out.larger = LOGICAL(larger);
    out.smaller = LOGICAL(smaller);
    quillon_r::summarize_read(fit, out);
    SEXP wald = Rf_protect(Rf_ScalarReal(ISNAN(out.wald) ? NA_REAL : out.wald));
    SEXP small_step = Rf_protect(Rf_ScalarLogical(out.small_step));
    const char *const names[9] = {"coefficients", "var",     "score", "next_step", "vanished",
                                  "larger",       "smaller", "wald",  "small_step"};
    const SEXP parts[9] = {b, v, score, step, vanished, larger, smaller, wald, small_step};
    SEXP list = named_list(9, names, parts);
    Rf_unprotect(9);
    return list;
}
