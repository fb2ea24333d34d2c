// quillon_survival_curves: the .Call entry point of the predicted cumulative
// hazards and survival probabilities (src/fit/survival_curves.cpp). It
// checks the baseline table (as quillon_baseline_hazard returned it) and the
// rows, allocates the results and hands plain pointers to the engine.
//
// Nothing with a non-trivial destructor lives in this function: an R error
// leaves it by longjmp.
#include "../fit/survival_curves.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "../linalg/quillon.h"
#include "arg_checks.h"
#include "named_list.h"
#include "r_api.h"

namespace {

// Scans the names in order and returns the first match, so a repeated name resolves to its
// earliest element. A list without names fails the STRSXP test, since its names attribute is NULL.
// The result still belongs to the table, which .Call keeps alive, so callers do not protect it.
SEXP table_element(SEXP table, const char *name) {
    SEXP names = Rf_getAttrib(table, R_NamesSymbol);
    if (TYPEOF(names) != STRSXP || Rf_xlength(names) != Rf_xlength(table))
        Rf_error("quillon_survival_curves: 'baseline' must be a named list");
    for (R_xlen_t k = 0; k < Rf_xlength(table); k++)
        if (std::strcmp(CHAR(STRING_ELT(names, k)), name) == 0) return VECTOR_ELT(table, k);
    Rf_error("quillon_survival_curves: 'baseline' has no element '%s'", name);
    // Not reached: Rf_error leaves by longjmp.
    return R_NilValue;
}

// Looks the column up by name, then ties its type and length to K, so that later loops over K
// entries stay inside it. The length is printed through a double because R_xlen_t has no portable
// Rf_error format.
SEXP table_vector(SEXP table, const char *name, int type, R_xlen_t K) {
    SEXP v = table_element(table, name);
    if (!quillon::is_vector_of(v, type, K))
        Rf_error("quillon_survival_curves: 'baseline$%s' must be a %s vector of length %.0f", name,
                 type == INTSXP ? "integer" : "double", static_cast<double>(K));
    return v;
}

// The table's strata must lie in 1 .. n_strata, sorted, with the times
// sorted inside each stratum: the engine looks times up by bisection.
void check_table_order(const int *stratum, const double *time, int K, int n_strata) {
    for (int k = 0; k < K; k++) {
        // NA_INTEGER is the smallest int, so an NA stratum fails the lower bound too.
        if (stratum[k] < 1 || stratum[k] > n_strata)
            Rf_error("quillon_survival_curves: 'baseline$stratum' must lie in 1..%d", n_strata);
        // Equal times pass. The negated >= also rejects a NaN on either side of a comparison,
        // which a plain < would let through. Times restart with each stratum: strata 1, 1, 2 with
        // times 3, 5, 1 are accepted, because the drop from 5 to 1 crosses a boundary.
        if (k > 0 && (stratum[k] < stratum[k - 1] ||
                      (stratum[k] == stratum[k - 1] && !(time[k] >= time[k - 1]))))
            Rf_error("quillon_survival_curves: 'baseline' must be sorted by stratum and time");
    }
}

// Gives NULL for a result not asked for, m values when each row has its own time, and otherwise an
// m x T matrix with one column per time. The caller must protect the result and must have checked
// that m and T fit an int.
SEXP result_vector(bool wanted, bool per_row, R_xlen_t m, R_xlen_t T) {
    if (!wanted) return R_NilValue;
    if (per_row) return Rf_allocVector(REALSXP, m);
    return Rf_allocMatrix(REALSXP, static_cast<int>(m), static_cast<int>(T));
}

// Turns a result that was not asked for into a null pointer, since REAL may not be applied to
// R_NilValue.
double *data_or_null(SEXP v) {
    return v == R_NilValue ? nullptr : REAL(v);
}

}  // namespace

// See the README's native section for the arguments.
extern "C" QUILLON_API SEXP quillon_survival_curves(SEXP baseline, SEXP n_strata_, SEXP var, SEXP x,
                                                    SEXP eta, SEXP stratum, SEXP times,
                                                    SEXP per_row_, SEXP event, SEXP type_, SEXP se_,
                                                    SEXP band_z_) {
    // Must come before the first table_element call, which reads its argument with VECTOR_ELT and
    // so needs a generic list.
    if (TYPEOF(baseline) != VECSXP)
        Rf_error("quillon_survival_curves: 'baseline' must be the list of quillon_baseline_hazard");
    SEXP b_time = table_element(baseline, "time");
    // The length of time sets K, against which the other columns are measured; the INT_MAX bound
    // keeps the cast below exact.
    if (TYPEOF(b_time) != REALSXP || Rf_xlength(b_time) > INT_MAX)
        Rf_error("quillon_survival_curves: 'baseline$time' must be a double vector");
    const int K = static_cast<int>(Rf_xlength(b_time));
    SEXP b_stratum = table_vector(baseline, "stratum", INTSXP, K);
    SEXP b_hazard = table_vector(baseline, "hazard", REALSXP, K);
    SEXP b_cumhaz = table_vector(baseline, "cumhaz", REALSXP, K);
    SEXP b_variance = table_vector(baseline, "variance", REALSXP, K);
    SEXP b_share = table_vector(baseline, "tied_share", REALSXP, K);
    SEXP b_mean = table_element(baseline, "mean");
    if (TYPEOF(b_mean) != REALSXP || !Rf_isMatrix(b_mean) || Rf_nrows(b_mean) != K)
        Rf_error("quillon_survival_curves: 'baseline$mean' must be a double matrix with %d rows",
                 K);
    // The number of covariates is taken from the table; var and x must then agree with it. It may
    // be 0.
    const int p = Rf_ncols(b_mean);
    if (TYPEOF(n_strata_) != INTSXP || Rf_xlength(n_strata_) != 1 || INTEGER(n_strata_)[0] < 1 ||
        INTEGER(n_strata_)[0] == NA_INTEGER)
        Rf_error("quillon_survival_curves: 'n_strata' must be a positive integer");
    const int n_strata = INTEGER(n_strata_)[0];
    // Runs only once both columns are known to have K entries and n_strata is known to be valid.
    check_table_order(INTEGER(b_stratum), REAL(b_time), K, n_strata);
    if (TYPEOF(var) != REALSXP || !Rf_isMatrix(var) || Rf_nrows(var) != p || Rf_ncols(var) != p)
        Rf_error("quillon_survival_curves: 'var' must be a %d x %d double matrix", p, p);

    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x) || Rf_ncols(x) != p)
        Rf_error("quillon_survival_curves: 'x' must be a double matrix with %d columns", p);
    const R_xlen_t m = Rf_nrows(x);
    if (m > INT_MAX) Rf_error("quillon_survival_curves: 'x' has more than %d rows", INT_MAX);
    if (TYPEOF(eta) != REALSXP || Rf_xlength(eta) != m)
        Rf_error("quillon_survival_curves: 'eta' must be a double vector of length %.0f",
                 static_cast<double>(m));
    if (TYPEOF(stratum) != INTSXP || Rf_xlength(stratum) != m)
        Rf_error("quillon_survival_curves: 'stratum' must be an integer vector of length %.0f",
                 static_cast<double>(m));
    if (TYPEOF(per_row_) != LGLSXP || Rf_xlength(per_row_) != 1 ||
        LOGICAL(per_row_)[0] == NA_LOGICAL)
        Rf_error("quillon_survival_curves: 'per_row' must be TRUE or FALSE");
    const bool per_row = LOGICAL(per_row_)[0] != 0;
    // With per_row, times[i] belongs to row i, so the lengths must match; otherwise every row is
    // evaluated at every time and the length is free.
    if (TYPEOF(times) != REALSXP || (per_row && Rf_xlength(times) != m) ||
        Rf_xlength(times) > INT_MAX)
        Rf_error("quillon_survival_curves: 'times' must be a double vector%s",
                 per_row ? " with one time per row" : "");
    const R_xlen_t T = per_row ? 1 : Rf_xlength(times);
    // The product is formed in double so that the test itself cannot overflow. 100000 rows x
    // 100000 times gives 1e10 elements, beyond an int but allowed where R has long vectors.
    if (!per_row &&
        static_cast<double>(m) * static_cast<double>(T) > static_cast<double>(R_XLEN_T_MAX))
        Rf_error("quillon_survival_curves: %.0f rows x %.0f times is too large a result",
                 static_cast<double>(m), static_cast<double>(T));
    if (TYPEOF(type_) != INTSXP || Rf_xlength(type_) != 1 ||
        (INTEGER(type_)[0] != 0 && INTEGER(type_)[0] != 1))
        Rf_error("quillon_survival_curves: 'type' must be 0L (cumhaz) or 1L (survival)");
    if (TYPEOF(se_) != LGLSXP || Rf_xlength(se_) != 1 || LOGICAL(se_)[0] == NA_LOGICAL)
        Rf_error("quillon_survival_curves: 'se' must be TRUE or FALSE");
    const bool with_se = LOGICAL(se_)[0] != 0;
    if (TYPEOF(band_z_) != REALSXP || Rf_xlength(band_z_) != 1)
        Rf_error("quillon_survival_curves: 'band_z' must be a single double (NA for no bands)");
    const double band_z = REAL(band_z_)[0];
    // ISNAN holds for NA and for NaN, so both mean no bands.
    const bool with_bands = !ISNAN(band_z);
    // Written as a negated range so that zero, negative values and infinity all fail.
    if (with_bands && !(band_z > 0.0 && band_z < 1e300))
        Rf_error("quillon_survival_curves: 'band_z' must be positive and finite, or NA");
    if (event != R_NilValue) {
        if (TYPEOF(event) != INTSXP || Rf_xlength(event) != m)
            Rf_error(
                "quillon_survival_curves: 'event' must be NULL or an integer vector of "
                "length %.0f",
                static_cast<double>(m));
        if (!per_row || with_se || with_bands)
            Rf_error("quillon_survival_curves: 'event' needs per-row times, no se and no bands");
    }

    // The allocations below may run the garbage collector, so all four results are protected
    // first. Protecting R_NilValue is harmless and keeps the count at four whichever results were
    // asked for.
    SEXP value = Rf_protect(result_vector(true, per_row, m, T));
    SEXP se = Rf_protect(result_vector(with_se, per_row, m, T));
    SEXP lower = Rf_protect(result_vector(with_bands, per_row, m, T));
    SEXP upper = Rf_protect(result_vector(with_bands, per_row, m, T));

    // The engine counts strata from 0; NA and out-of-range strata become -1,
    // which it answers with NA.
    int *table_stratum =
        reinterpret_cast<int *>(R_alloc(static_cast<std::size_t>(K) + 1, sizeof(int)));
    // No -1 can arise here, as check_table_order has confined the strata to 1..n_strata. The spare
    // element in these R_alloc requests keeps them above zero bytes, for which R_alloc returns
    // NULL, when K, m or p is 0.
    for (int k = 0; k < K; k++) table_stratum[k] = INTEGER(b_stratum)[k] - 1;
    int *row_stratum =
        reinterpret_cast<int *>(R_alloc(static_cast<std::size_t>(m) + 1, sizeof(int)));
    for (R_xlen_t i = 0; i < m; i++) {
        const int s = INTEGER(stratum)[i];
        // Unlike a bad stratum in the table, one in a row does not stop the call. With n_strata =
        // 3, stratum 3 becomes 2, while 0, 4 and NA become -1.
        row_stratum[i] = s == NA_INTEGER || s < 1 || s > n_strata ? -1 : s - 1;
    }
    int *start =
        reinterpret_cast<int *>(R_alloc(static_cast<std::size_t>(n_strata) + 1, sizeof(int)));
    // Initialised by position, so the order must follow the struct's fields. Apart from the
    // shifted strata, the columns point straight into R's vectors.
    const quillon::baseline_table table = {K,
                                           p,
                                           table_stratum,
                                           REAL(b_time),
                                           REAL(b_hazard),
                                           REAL(b_cumhaz),
                                           REAL(b_variance),
                                           REAL(b_mean),
                                           REAL(b_share)};
    // Fills start, which the view below hands to the engine, so it must run before the curves are
    // computed.
    quillon::baseline_stratum_starts(table, n_strata, start);
    const quillon::baseline_view base{table, n_strata, start};

    // R_alloc memory lasts until the .Call returns and is also released when an R error unwinds
    // it, so no path here needs to free it.
    double *storage = reinterpret_cast<double *>(
        R_alloc(quillon::variance_factor_doubles(p) + 1, sizeof(double)));
    double **rows_ptr = reinterpret_cast<double **>(
        R_alloc(quillon::variance_factor_pointers(p) + 1, sizeof(double *)));
    const quillon::variance_factor f = quillon::factor_variance(p, REAL(var), storage, rows_ptr);

    const quillon::curve_rows rows{
        static_cast<int>(m), p,           REAL(x),
        REAL(eta),           row_stratum, event == R_NilValue ? nullptr : INTEGER(event)};
    // The count is m with per_row, not T, which was set to 1 only to describe the shape of the
    // result.
    const quillon::curve_times when{static_cast<int>(per_row ? m : T), REAL(times), per_row};
    // The scratch sizes depend on the views built above, so they can be asked for only now.
    double *scratch = reinterpret_cast<double *>(
        R_alloc(quillon::curve_scratch_doubles(base, when) + 1, sizeof(double)));
    int *int_scratch = reinterpret_cast<int *>(
        R_alloc(quillon::curve_scratch_ints(base, rows, when) + 1, sizeof(int)));
    const quillon::curve_output out{REAL(value), data_or_null(se), data_or_null(lower),
                                    data_or_null(upper)};
    // NA_REAL is passed in because the engine does not include R's headers. Without bands, band_z
    // is NA or NaN, so 0.0 goes in its place and lower and upper are null.
    quillon::survival_curves(
        base, f, rows, when,
        INTEGER(type_)[0] == 0 ? quillon::curve_type::cumhaz : quillon::curve_type::survival,
        with_bands ? band_z : 0.0, NA_REAL, out, scratch, int_scratch);

    // Names and parts pair by position. Results not asked for stay in the list as NULL.
    const char *const names[4] = {"fit", "se.fit", "lower", "upper"};
    const SEXP parts[4] = {value, se, lower, upper};
    SEXP list = named_list(4, names, parts);
    // Releases the four results only after named_list has taken them; nothing allocates between
    // here and the return, so the list itself needs no protection.
    Rf_unprotect(4);
    return list;
}
