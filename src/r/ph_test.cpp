// quillon_ph_test: the score test of proportional hazards of a fit.
//
//   time ... coef  the sorted data and the coefficients (see sorted_data.h)
//   transform    integer: g(t) is 0 = 1 - KM(t-), 1 = the rank of t,
//                2 = t, 3 = log(t) (see time_transform in postfit.h)
//   term         integer vector, one term code (1..n_term) per column of x;
//                n_term is its largest value
//   exact        TRUE: the exact score test; FALSE: the approximation
//   pivot_tol    the relative pivot tolerance of the decompositions
//   entry        NULL, or the start time of each sorted row (counting-process
//                data): risk sets, and the Kaplan-Meier estimate of "km",
//                hold the rows with entry < t <= time
// Returns a list: chisq and df (one per term, then the global test); the
// sums they come from (u_theta, u_beta, i_theta, i_cross, i_beta (p x p),
// event_weight and g2, with g centred; see ph_test_sums in postfit.h); and
// times and g, the distinct event times and g at each (not centred).
#include <cmath>
#include <cstddef>

#include "../fit/postfit.h"
#include "../linalg/quillon.h"
#include "r_api.h"
#include "sorted_data.h"

namespace {
const char *const entry = "quillon_ph_test";

double *doubles(std::size_t n) {
    return reinterpret_cast<double *>(R_alloc(n > 0 ? n : 1, sizeof(double)));
}
}  // namespace

extern "C" QUILLON_API SEXP quillon_ph_test(SEXP time, SEXP status, SEXP x, SEXP offset,
                                            SEXP weights, SEXP stratum_end, SEXP ties, SEXP coef,
                                            SEXP transform, SEXP term, SEXP exact, SEXP pivot_tol,
                                            SEXP entry_times) {
    quillon::fit_data data;
    const double *b = nullptr;
    quillon_r::read_sorted_data(entry, time, status, x, offset, weights, stratum_end, ties, coef,
                                &data, &b);
    const int p = data.n_var;
    for (int q = 0; q < data.n_obs; q++)
        if (std::isnan(data.times[q])) Rf_error("%s: 'time' must not be NaN", entry);
    if (TYPEOF(transform) != INTSXP || Rf_xlength(transform) != 1 || INTEGER(transform)[0] < 0 ||
        INTEGER(transform)[0] > 3)
        Rf_error("%s: 'transform' must be 0 (km), 1 (rank), 2 (identity) or 3 (log)", entry);
    const quillon::time_transform kind =
        static_cast<quillon::time_transform>(INTEGER(transform)[0]);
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
    quillon::entry_times start;
    quillon_r::read_entry(entry, entry_times, data.n_obs, data.times, data.strata, &start);

    const int events = quillon_r::count_events(data);
    double *times = doubles(static_cast<std::size_t>(events));
    const int m = quillon::distinct_event_times(data, times);
    if (kind == quillon::time_transform::log && m > 0 && !(times[0] > 0))
        Rf_error("%s: transform \"log\" needs event times above 0", entry);
    double *centred = doubles(static_cast<std::size_t>(m));
    double *deaths = doubles(static_cast<std::size_t>(m));
    double *at_risk = doubles(static_cast<std::size_t>(m) + 1);
    double *work =
        doubles(quillon::ph_test_work_size(p) + quillon::ph_test_statistics_work_size(p));
    double **row_space =
        reinterpret_cast<double **>(R_alloc(2 * static_cast<std::size_t>(p) + 1, sizeof(double *)));

    const char *const names[11] = {"chisq",   "df",      "u_theta", "u_beta",
                                   "i_theta", "i_cross", "i_beta",  "event_weight",
                                   "g2",      "times",   "g"};
    SEXP list = Rf_protect(Rf_allocVector(VECSXP, 11));
    SEXP list_names = Rf_allocVector(STRSXP, 11);
    Rf_setAttrib(list, R_NamesSymbol, list_names);
    for (int k = 0; k < 11; k++) SET_STRING_ELT(list_names, k, Rf_mkChar(names[k]));
    const int n_stat = n_term + 1;
    SET_VECTOR_ELT(list, 0, Rf_allocVector(REALSXP, n_stat));
    SET_VECTOR_ELT(list, 1, Rf_allocVector(INTSXP, n_stat));
    SET_VECTOR_ELT(list, 2, Rf_allocVector(REALSXP, p));
    SET_VECTOR_ELT(list, 3, Rf_allocVector(REALSXP, p));
    for (int k = 4; k < 7; k++) SET_VECTOR_ELT(list, k, Rf_allocMatrix(REALSXP, p, p));
    SET_VECTOR_ELT(list, 7, Rf_allocVector(REALSXP, 1));
    SET_VECTOR_ELT(list, 8, Rf_allocVector(REALSXP, 1));
    SET_VECTOR_ELT(list, 9, Rf_allocVector(REALSXP, m));
    SET_VECTOR_ELT(list, 10, Rf_allocVector(REALSXP, m));
    double *times_out = REAL(VECTOR_ELT(list, 9));
    double *g = REAL(VECTOR_ELT(list, 10));
    for (int j = 0; j < m; j++) times_out[j] = times[j];

    quillon::transform_event_times(data, kind, times, m, g, deaths, at_risk, start.start);
    quillon::centre_transform(m, g, deaths, centred);
    quillon::ph_test_sums sums{REAL(VECTOR_ELT(list, 2)),
                               REAL(VECTOR_ELT(list, 3)),
                               REAL(VECTOR_ELT(list, 4)),
                               REAL(VECTOR_ELT(list, 5)),
                               REAL(VECTOR_ELT(list, 6)),
                               0.0,
                               0.0};
    quillon::ph_test_accumulate(data, b, times, centred, m, sums, work, start);
    REAL(VECTOR_ELT(list, 7))[0] = sums.event_weight;
    REAL(VECTOR_ELT(list, 8))[0] = sums.g2;
    quillon::ph_test_statistics(p, sums, terms, n_term, is_exact, REAL(pivot_tol)[0],
                                REAL(VECTOR_ELT(list, 0)), INTEGER(VECTOR_ELT(list, 1)),
                                work + quillon::ph_test_work_size(p), row_space);
    Rf_unprotect(1);
    return list;
}
