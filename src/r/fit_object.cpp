// quillon_fit_object: the "ph_fit" object of the common fit, made in one
// call from cf6's result and the prepared data: the summary of the fit on
// the caller's scale (src/fit/fit_summary.h), the tests with their p-values,
// the names and the prepared data, in the order and with the types of the
// object that R/ph_fit.R assembles on its general path. A fit with anything
// to say (an aliased or vanished column, a coefficient on its way to
// infinity, a non-finite value, no convergence, a matrix not non-negative
// definite) gives NULL, and the R code makes that object.
//
// Every argument is checked before anything is allocated. Nothing with a
// non-trivial destructor lives in this function: an R error leaves it by
// longjmp.
#include <cstring>

#include "../fit/fit_summary.h"
#include "../linalg/quillon.h"
#include "arg_checks.h"
#include "r_api.h"
#include "summary_input.h"

namespace {

const char *const entry_point = "quillon_fit_object";

// The element of a named list, or R_NilValue.
SEXP element(SEXP list, const char *name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    if (TYPEOF(names) != STRSXP) return R_NilValue;
    const R_xlen_t n = Rf_xlength(list);
    for (R_xlen_t k = 0; k < n && k < Rf_xlength(names); k++)
        if (std::strcmp(CHAR(STRING_ELT(names, k)), name) == 0) return VECTOR_ELT(list, k);
    return R_NilValue;
}

SEXP list_argument(SEXP v, const char *name) {
    if (TYPEOF(v) != VECSXP) Rf_error("%s: '%s' must be a list", entry_point, name);
    return v;
}

// The element of the list argument 'list' that must be a double or integer
// vector (type REALSXP or INTSXP) of the length given (below 0: any length).
SEXP vector_element(SEXP list, const char *list_name, const char *name, int type, R_xlen_t length) {
    SEXP v = element(list, name);
    if (TYPEOF(v) != type || (length >= 0 && Rf_xlength(v) != length))
        Rf_error("%s: '%s$%s' must be %s vector%s", entry_point, list_name, name,
                 type == INTSXP ? "an integer" : "a double",
                 length >= 0 ? " of the fit's length" : "");
    return v;
}

bool plain(SEXP v) {
    return ATTRIB(v) == R_NilValue;
}

// A copy of the double vector v (n elements) named by names.
SEXP named_copy(SEXP v, R_xlen_t n, SEXP names) {
    SEXP out = Rf_protect(Rf_allocVector(REALSXP, n));
    if (n) std::memcpy(REAL(out), REAL(v), static_cast<std::size_t>(n) * sizeof(double));
    Rf_setAttrib(out, R_NamesSymbol, names);
    Rf_unprotect(1);
    return out;
}

// What stats::pchisq(q, df, lower.tail = FALSE) gives for one q, and
// whether R would warn of a NaN made from numbers.
double upper_chisq(double q, double df, bool *nan_made) {
    if (ISNA(q)) return NA_REAL;
    if (ISNAN(q)) return R_NaN;
    const double p = Rf_pchisq(q, df, 0, 0);
    if (ISNAN(p)) *nan_made = true;
    return p;
}

// The list of the n elements parts[k], named by names (n strings).
SEXP list_of(int n, const SEXP *parts, SEXP names) {
    SEXP list = Rf_protect(Rf_allocVector(VECSXP, n));
    for (int k = 0; k < n; k++) SET_VECTOR_ELT(list, k, parts[k]);
    Rf_setAttrib(list, R_NamesSymbol, names);
    Rf_unprotect(1);
    return list;
}

// The elements of the object (with 'dropped') and of its prepared data.
constexpr int object_length = 33;
constexpr int prepared_length = 16;

}  // namespace

// quillon_fit_object(raw, inputs, init, init_std, names, settings, ties,
//                    strata_values, covariates, call, robust, dropped,
//                    test_dimnames)
//   raw       cf6's result on every column of the standardized design
//   inputs    list(sorted, std, nevent, y) of prepare_inputs() (R/ph_fit.R)
//   init, init_std  double, p: the start on the caller's and on the
//             standardized scale
//   names     character, p: the column names
//   settings  list(max_iter, conv_tol, pivot_tol, ties) as cf6 read them
//   ties      the tie method's name; strata_values, call, robust: kept as
//             they are
//   covariates  the design as the caller gave it: its attributes "assign"
//             and "term_labels" are the terms (each column its own without)
//   dropped   NULL, or the element 'dropped' to end the object with
//   layout    list(fields, prepared_fields, test_dimnames): the names of the
//             object's elements (with 'dropped' last), of the prepared
//             data's, and the dimnames of the tests matrix, which every
//             object shares (object_layout in R/ph_fit_result.R)
// Returns the "ph_fit" object, or NULL when the fit needs R's general path.
extern "C" QUILLON_API SEXP quillon_fit_object(SEXP raw, SEXP inputs, SEXP init, SEXP init_std,
                                               SEXP names, SEXP settings, SEXP ties,
                                               SEXP strata_values, SEXP covariates, SEXP call,
                                               SEXP robust, SEXP dropped, SEXP layout) {
    list_argument(raw, "raw");
    list_argument(inputs, "inputs");
    list_argument(settings, "settings");
    SEXP sorted = list_argument(element(inputs, "sorted"), "inputs$sorted");
    SEXP std = list_argument(element(inputs, "std"), "inputs$std");
    SEXP x = element(std, "x");
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
        Rf_error("%s: 'std$x' must be a double matrix", entry_point);
    const int p = Rf_ncols(x);
    const R_xlen_t n = Rf_nrows(x);
    SEXP time = vector_element(sorted, "sorted", "time", REALSXP, n);
    SEXP status = vector_element(sorted, "sorted", "status", INTSXP, n);
    SEXP weights = vector_element(sorted, "sorted", "weights", REALSXP, n);
    SEXP stratum_end = vector_element(sorted, "sorted", "stratum_end", INTSXP, n);
    SEXP entry = element(sorted, "entry");
    if (entry != R_NilValue) Rf_error("%s: 'sorted$entry' must be NULL", entry_point);
    SEXP center = vector_element(std, "std", "center", REALSXP, p);
    SEXP scale = vector_element(std, "std", "scale", REALSXP, p);
    SEXP max_abs = vector_element(std, "std", "max_abs", REALSXP, p);
    SEXP coef = vector_element(raw, "raw", "coef", REALSXP, p);
    SEXP imat = vector_element(raw, "raw", "imat", REALSXP, static_cast<R_xlen_t>(p) * p);
    SEXP u = vector_element(raw, "raw", "u", REALSXP, p);
    SEXP loglik = vector_element(raw, "raw", "loglik", REALSXP, 2);
    SEXP sctest = vector_element(raw, "raw", "sctest", REALSXP, 1);
    SEXP iter = vector_element(raw, "raw", "iter", INTSXP, 1);
    SEXP flag = vector_element(raw, "raw", "flag", INTSXP, 1);
    SEXP max_iter = vector_element(settings, "settings", "max_iter", INTSXP, 1);
    SEXP conv_tol = vector_element(settings, "settings", "conv_tol", REALSXP, 1);
    SEXP pivot_tol = vector_element(settings, "settings", "pivot_tol", REALSXP, 1);
    SEXP tie_code = vector_element(settings, "settings", "ties", INTSXP, 1);
    if (!quillon::is_vector_of(init, REALSXP, p))
        Rf_error("%s: 'init' must be a double vector of the fit's length", entry_point);
    if (!quillon::is_vector_of(init_std, REALSXP, p))
        Rf_error("%s: 'init_std' must be a double vector of the fit's length", entry_point);
    if (!quillon::is_vector_of(names, STRSXP, p))
        Rf_error("%s: 'names' must be a character vector of the fit's length", entry_point);
    list_argument(layout, "layout");
    SEXP fields = element(layout, "fields");
    SEXP prepared_fields = element(layout, "prepared_fields");
    SEXP test_dimnames = element(layout, "test_dimnames");
    if (!quillon::is_vector_of(fields, STRSXP, object_length) ||
        !quillon::is_vector_of(prepared_fields, STRSXP, prepared_length) ||
        !quillon::is_vector_of(test_dimnames, VECSXP, 2))
        Rf_error("%s: 'layout' must hold the names of %d and %d fields and two dimnames",
                 entry_point, object_length, prepared_length);
    quillon::fitted_design fit;
    quillon_r::read_fitted_design(entry_point, coef, imat, u, scale, init_std, max_abs, x, nullptr,
                                  p, time, status, weights, stratum_end, entry, &fit);

    // The general path's own cases, known before anything is made: no
    // column, names that R would coerce, terms that R would coerce, a start
    // with no finite likelihood, a rejected pivot, a fit that warns.
    SEXP assign = Rf_getAttrib(covariates, Rf_install("assign"));
    SEXP term_labels = Rf_getAttrib(covariates, Rf_install("term_labels"));
    const bool own_terms = assign == R_NilValue || term_labels == R_NilValue;
    if (!own_terms && !(TYPEOF(assign) == INTSXP && plain(assign) &&
                        TYPEOF(term_labels) == STRSXP && plain(term_labels)))
        return R_NilValue;
    const int max_iterations = INTEGER(max_iter)[0];
    const int end_flag = INTEGER(flag)[0];
    const int iterations = INTEGER(iter)[0];
    // as fit_converged() in R/ph_fit_result.R
    const bool converged =
        max_iterations != 0 && (end_flag != 1000 || (p >= 1000 && iterations < max_iterations));
    if (p < 1 || !plain(names) || !R_FINITE(REAL(loglik)[0]) || end_flag < 0 ||
        !(converged || max_iterations == 0))
        return R_NilValue;
    for (int j = 0; j < p; j++) {
        const double d = REAL(imat)[static_cast<R_xlen_t>(j) * (p + 1)];
        if (!ISNAN(d) && d == 0) return R_NilValue;
    }

    SEXP b = Rf_protect(Rf_allocVector(REALSXP, p));
    SEXP v = Rf_protect(Rf_allocMatrix(REALSXP, p, p));
    SEXP score = Rf_protect(Rf_allocVector(REALSXP, p));
    SEXP step = Rf_protect(Rf_allocVector(REALSXP, p));
    int *vanished = reinterpret_cast<int *>(R_alloc(p, sizeof(int)));
    int *larger = reinterpret_cast<int *>(R_alloc(p, sizeof(int)));
    int *smaller = reinterpret_cast<int *>(R_alloc(p, sizeof(int)));
    quillon::fit_summary out;
    out.coef = REAL(b);
    out.var = REAL(v);
    out.score = REAL(score);
    out.next_step = REAL(step);
    out.vanished = vanished;
    out.larger = larger;
    out.smaller = smaller;
    quillon_r::summarize_read(fit, out);
    // A column along which the likelihood may rise for ever, or a ridge,
    // is looked for only on the general path; so is a non-finite estimate.
    bool clear = max_iterations == 0 || out.small_step;
    for (int j = 0; j < p; j++) {
        if (max_iterations != 0 && !(larger[j] && smaller[j])) clear = false;
        if (!R_FINITE(REAL(b)[j])) clear = false;
    }
    // The tests: likelihood ratio, Wald and score, each on p degrees of
    // freedom, as fit_tests() forms them.
    const double stat[3] = {2 * (REAL(loglik)[1] - REAL(loglik)[0]),
                            ISNAN(out.wald) ? NA_REAL : out.wald, REAL(sctest)[0]};
    double upper[3];
    bool nan_made = false;
    for (int t = 0; t < 3; t++) upper[t] = upper_chisq(stat[t], p, &nan_made);
    if (!clear || nan_made) {
        Rf_unprotect(4);
        return R_NilValue;
    }

    Rf_setAttrib(b, R_NamesSymbol, names);
    Rf_setAttrib(score, R_NamesSymbol, names);
    Rf_setAttrib(step, R_NamesSymbol, names);
    SEXP var_names = Rf_protect(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(var_names, 0, names);
    SET_VECTOR_ELT(var_names, 1, names);
    Rf_setAttrib(v, R_DimNamesSymbol, var_names);
    SEXP tests = Rf_protect(Rf_allocMatrix(REALSXP, 3, 3));
    for (int t = 0; t < 3; t++) {
        REAL(tests)[t] = stat[t];
        REAL(tests)[3 + t] = p;
        REAL(tests)[6 + t] = upper[t];
    }
    Rf_setAttrib(tests, R_DimNamesSymbol, test_dimnames);
    SEXP aliased = Rf_protect(Rf_allocVector(LGLSXP, p));
    for (int j = 0; j < p; j++) LOGICAL(aliased)[j] = 0;
    Rf_setAttrib(aliased, R_NamesSymbol, names);
    SEXP named_init = Rf_protect(named_copy(init, p, names));
    SEXP none = Rf_protect(Rf_allocVector(STRSXP, 0));
    SEXP rank = Rf_protect(Rf_ScalarInteger(p));
    SEXP converged_value = Rf_protect(Rf_ScalarLogical(converged));
    SEXP n_used = Rf_protect(Rf_ScalarInteger(static_cast<int>(n)));
    SEXP named_center = Rf_protect(named_copy(center, p, names));
    SEXP named_scale = Rf_protect(named_copy(scale, p, names));
    SEXP kept = Rf_protect(Rf_allocVector(INTSXP, p));
    for (int j = 0; j < p; j++) INTEGER(kept)[j] = j + 1;
    SEXP prepared_var = Rf_protect(Rf_allocMatrix(REALSXP, p, p));
    std::memcpy(REAL(prepared_var), REAL(imat),
                static_cast<std::size_t>(p) * static_cast<std::size_t>(p) * sizeof(double));
    if (own_terms) {
        assign = Rf_protect(Rf_allocVector(INTSXP, p));
        for (int j = 0; j < p; j++) INTEGER(assign)[j] = j + 1;
        term_labels = names;
    } else {
        Rf_protect(assign);
    }

    // the prepared data, as prepared_data() in R/ph_fit.R lays them out
    const SEXP prepared_parts[prepared_length] = {time,
                                                  status,
                                                  x,
                                                  weights,
                                                  element(std, "offset"),
                                                  stratum_end,
                                                  element(sorted, "stratum"),
                                                  element(sorted, "order"),
                                                  kept,
                                                  center,
                                                  scale,
                                                  element(std, "offset_shift"),
                                                  coef,
                                                  prepared_var,
                                                  tie_code,
                                                  entry};
    SEXP prepared = Rf_protect(list_of(prepared_length, prepared_parts, prepared_fields));

    // the object, in the order of layout$fields
    const SEXP parts[object_length] = {b,
                                       v,
                                       loglik,
                                       score,
                                       aliased,
                                       rank,
                                       iter,
                                       converged_value,
                                       flag,
                                       max_iter,
                                       named_init,
                                       tests,
                                       step,
                                       none,
                                       none,
                                       none,
                                       n_used,
                                       element(inputs, "nevent"),
                                       element(sorted, "n_strata"),
                                       element(sorted, "strata_levels"),
                                       strata_values,
                                       named_center,
                                       named_scale,
                                       prepared,
                                       element(inputs, "y"),
                                       assign,
                                       term_labels,
                                       ties,
                                       conv_tol,
                                       pivot_tol,
                                       call,
                                       robust,
                                       dropped};
    SEXP object_names = fields;
    const int length = dropped == R_NilValue ? object_length - 1 : object_length;
    if (length < object_length) {
        object_names = Rf_protect(Rf_allocVector(STRSXP, length));
        for (int k = 0; k < length; k++) SET_STRING_ELT(object_names, k, STRING_ELT(fields, k));
    } else {
        Rf_protect(object_names);
    }
    SEXP object = Rf_protect(list_of(length, parts, object_names));
    Rf_setAttrib(object, R_ClassSymbol, Rf_protect(Rf_mkString("ph_fit")));
    Rf_unprotect(21);
    return object;
}
