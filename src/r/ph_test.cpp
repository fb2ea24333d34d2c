// quillon_ph_test: the score test of proportional hazards of a fit.
//
//   time ... coef  the sorted data and the coefficients (see sorted_data.h)
//   g            double vector, one value of the transform of time per event
//                in sorted order
//   term         integer vector, one term code (1..n_term) per column of x;
//                n_term is its largest value
//   exact        TRUE: the exact score test; FALSE: the approximation (g
//                must then be centred at its weighted mean)
//   pivot_tol    the relative pivot tolerance of the decompositions
// Returns a list: chisq and df (one per term, then the global test), and the
// sums they come from: u_theta, u_beta, i_theta, i_cross, i_beta (p x p),
// event_weight and g2 (see ph_test_sums in postfit.h).
#include <cmath>

#include "../fit/postfit.h"
#include "../linalg/quillon.h"
#include "r_api.h"
#include "sorted_data.h"

namespace {
const char *const entry = "quillon_ph_test";
}

extern "C" QUILLON_API SEXP quillon_ph_test(SEXP time, SEXP status, SEXP x, SEXP offset,
                                            SEXP weights, SEXP stratum_end, SEXP ties, SEXP coef,
                                            SEXP g, SEXP term, SEXP exact, SEXP pivot_tol) {
    quillon::fit_data data;
    const double *b = nullptr;
    quillon_r::read_sorted_data(entry, time, status, x, offset, weights, stratum_end, ties, coef,
                                &data, &b);
    const int p = data.n_var;
    const int events = quillon_r::count_events(data);
    if (TYPEOF(g) != REALSXP || Rf_xlength(g) != events)
        Rf_error("%s: 'g' must be a double vector with one value per event (%d)", entry, events);
    if (TYPEOF(term) != INTSXP || Rf_xlength(term) != p)
        Rf_error("%s: 'term' must be an integer vector with one code per column of 'x'", entry);
    const int *terms = INTEGER(term);
    int n_term = 0;
    for (int j = 0; j < p; j++) {
        if (terms[j] == NA_INTEGER || terms[j] < 1 || terms[j] > p)
            Rf_error("%s: 'term' must hold codes between 1 and the number of columns", entry);
        if (terms[j] > n_term) n_term = terms[j];
    }
    const bool is_exact = quillon_r::read_flag(entry, "exact", exact);
    if (TYPEOF(pivot_tol) != REALSXP || Rf_xlength(pivot_tol) != 1 ||
        !std::isfinite(REAL(pivot_tol)[0]) || REAL(pivot_tol)[0] < 0)
        Rf_error("%s: 'pivot_tol' must be a single finite number of at least 0", entry);

    double *work = reinterpret_cast<double *>(
        R_alloc(quillon::ph_test_work_size(p) + quillon::ph_test_statistics_work_size(p) + 1,
                sizeof(double)));
    double **row_space =
        reinterpret_cast<double **>(R_alloc(2 * static_cast<std::size_t>(p) + 1, sizeof(double *)));

    const char *const names[9] = {"chisq",   "df",     "u_theta",      "u_beta", "i_theta",
                                  "i_cross", "i_beta", "event_weight", "g2"};
    SEXP list = Rf_protect(Rf_allocVector(VECSXP, 9));
    SEXP chisq = Rf_allocVector(REALSXP, n_term + 1);
    SET_VECTOR_ELT(list, 0, chisq);
    SEXP df = Rf_allocVector(INTSXP, n_term + 1);
    SET_VECTOR_ELT(list, 1, df);
    SEXP u_theta = Rf_allocVector(REALSXP, p);
    SET_VECTOR_ELT(list, 2, u_theta);
    SEXP u_beta = Rf_allocVector(REALSXP, p);
    SET_VECTOR_ELT(list, 3, u_beta);
    SEXP i_theta = Rf_allocMatrix(REALSXP, p, p);
    SET_VECTOR_ELT(list, 4, i_theta);
    SEXP i_cross = Rf_allocMatrix(REALSXP, p, p);
    SET_VECTOR_ELT(list, 5, i_cross);
    SEXP i_beta = Rf_allocMatrix(REALSXP, p, p);
    SET_VECTOR_ELT(list, 6, i_beta);
    SEXP event_weight = Rf_allocVector(REALSXP, 1);
    SET_VECTOR_ELT(list, 7, event_weight);
    SEXP g2 = Rf_allocVector(REALSXP, 1);
    SET_VECTOR_ELT(list, 8, g2);
    SEXP list_names = Rf_allocVector(STRSXP, 9);
    Rf_setAttrib(list, R_NamesSymbol, list_names);
    for (int k = 0; k < 9; k++) SET_STRING_ELT(list_names, k, Rf_mkChar(names[k]));

    quillon::ph_test_sums sums{
        REAL(u_theta), REAL(u_beta), REAL(i_theta), REAL(i_cross), REAL(i_beta), 0.0, 0.0};
    quillon::ph_test_accumulate(data, b, REAL(g), sums, work);
    REAL(event_weight)[0] = sums.event_weight;
    REAL(g2)[0] = sums.g2;
    quillon::ph_test_statistics(p, sums, terms, n_term, is_exact, REAL(pivot_tol)[0], REAL(chisq),
                                INTEGER(df), work + quillon::ph_test_work_size(p), row_space);
    Rf_unprotect(1);
    return list;
}
