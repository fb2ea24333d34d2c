// The .Call entry points that prepare a fit's inputs (src/fit/fit_inputs.h):
//
//   quillon_prepare_fit         the checks of the rows, whether they are in
//                               fit order, the rows in that order with their
//                               stratum markers and the response, and the
//                               standardized design: what cf6 reads
//   quillon_standardize_design  the centred, scaled design alone
//
// Each checks the types and lengths of its arguments before it allocates
// anything, and reads the caller's vectors without changing them. Nothing
// with a non-trivial destructor lives in these functions: an R error leaves
// them by longjmp.
#include "../fit/fit_inputs.h"

#include <climits>
#include <cmath>

#include "../linalg/quillon.h"
#include "fresh_vector.h"
#include "named_list.h"
#include "r_api.h"
#include "sorted_data.h"

namespace {

// A vector of n doubles (or NULL when optional): its data.
const double *doubles_of(const char *entry, const char *name, SEXP v, R_xlen_t n, bool optional) {
    if (optional && Rf_isNull(v)) return nullptr;
    if (TYPEOF(v) != REALSXP || Rf_xlength(v) != n)
        Rf_error("%s: '%s' must be %sa double vector of length %.0f", entry, name,
                 optional ? "NULL or " : "", static_cast<double>(n));
    return REAL(v);
}

// A vector of n integers, logicals or doubles (or NULL when optional).
quillon::int_or_double numbers_of(const char *entry, const char *name, SEXP v, R_xlen_t n,
                                  bool optional) {
    quillon::int_or_double out;
    if (optional && Rf_isNull(v)) return out;
    const int type = TYPEOF(v);
    if ((type != INTSXP && type != LGLSXP && type != REALSXP) || Rf_xlength(v) != n)
        Rf_error("%s: '%s' must be %san integer, logical or double vector of length %.0f", entry,
                 name, optional ? "NULL or " : "", static_cast<double>(n));
    if (type == REALSXP)
        out.doubles = REAL(v);
    else
        out.ints = type == INTSXP ? INTEGER(v) : LOGICAL(v);
    return out;
}

// The rows' vectors: time decides n.
quillon::fit_rows read_rows(const char *entry, SEXP time, SEXP status, SEXP weights, SEXP offset,
                            SEXP strata, SEXP start) {
    if (TYPEOF(time) != REALSXP) Rf_error("%s: 'time' must be a double vector", entry);
    const R_xlen_t n = Rf_xlength(time);
    if (n > INT_MAX) Rf_error("%s: 'time' has more than %d elements", entry, INT_MAX);
    quillon::fit_rows rows;
    rows.n = static_cast<std::size_t>(n);
    rows.time = REAL(time);
    rows.status = numbers_of(entry, "status", status, n, false);
    rows.weights = doubles_of(entry, "weights", weights, n, true);
    rows.offset = doubles_of(entry, "offset", offset, n, true);
    rows.strata = numbers_of(entry, "strata", strata, n, true);
    rows.entry = doubles_of(entry, "entry", start, n, true);
    return rows;
}

// NULL, or R's order of n rows: each of 1..n once.
const int *order_of(const char *entry, SEXP order, R_xlen_t n) {
    if (Rf_isNull(order)) return nullptr;
    quillon_r::check_permutation(entry, "order", order, static_cast<int>(n));
    return INTEGER(order);
}

// A vector that can stand for itself in the fit: no attributes to carry.
bool plain(SEXP v) {
    return ATTRIB(v) == R_NilValue;
}

// The n x p standardized design and its column statistics (see
// quillon_standardize_design), allocated and protected (6 protections).
struct design_parts {
    SEXP x, center, scale, constant, max_abs, problem;
};

design_parts standardize(const double *x, R_xlen_t n, int p, const int *order) {
    design_parts d;
    d.x = Rf_protect(quillon_r::fresh_matrix(REALSXP, static_cast<int>(n), p));
    d.center = Rf_protect(Rf_allocVector(REALSXP, p));
    d.scale = Rf_protect(Rf_allocVector(REALSXP, p));
    d.constant = Rf_protect(Rf_allocVector(LGLSXP, p));
    d.max_abs = Rf_protect(Rf_allocVector(REALSXP, p));
    d.problem = Rf_protect(Rf_allocVector(INTSXP, 1));
    quillon::column_standard *columns = reinterpret_cast<quillon::column_standard *>(
        R_alloc(p > 0 ? p : 1, sizeof(quillon::column_standard)));
    const int done =
        quillon::standardize_design(static_cast<std::size_t>(n), p, x, order, REAL(d.x), columns);
    int problem = 0;
    for (int j = 0; j < p; j++) {
        const bool described = j < done;
        const quillon::column_standard c =
            described ? columns[j]
                      : quillon::column_standard{NA_REAL, NA_REAL, NA_REAL,
                                                 quillon::column_kind::not_finite};
        REAL(d.center)[j] = c.center;
        REAL(d.scale)[j] = c.scale;
        REAL(d.max_abs)[j] = c.max_abs;
        LOGICAL(d.constant)[j] = c.kind == quillon::column_kind::constant;
        if (described && problem == 0) {
            if (c.kind == quillon::column_kind::not_finite) problem = j + 1;
            if (c.kind == quillon::column_kind::too_large) problem = -(j + 1);
        }
    }
    INTEGER(d.problem)[0] = problem;
    // A design that stopped part way is no design: its later columns were
    // never written.
    if (problem != 0) d.x = R_NilValue;
    return d;
}

// The design's size and data: x a double vector of n_obs * n_var elements.
const double *design_of(const char *entry, SEXP x, R_xlen_t n, SEXP n_var, int *p) {
    *p = TYPEOF(n_var) == INTSXP && Rf_xlength(n_var) == 1 ? INTEGER(n_var)[0] : -1;
    if (*p < 0 || *p == NA_INTEGER) Rf_error("%s: 'n_var' must be a count", entry);
    if (TYPEOF(x) != REALSXP || static_cast<double>(Rf_xlength(x)) != static_cast<double>(n) * *p)
        Rf_error("%s: 'x' must be a double vector of %.0f x %d elements", entry,
                 static_cast<double>(n), *p);
    return REAL(x);
}

}  // namespace

// quillon_prepare_fit(time, status, x, n_var, weights, offset, strata, entry,
//                     order)
//   time     double, n: the follow-up times
//   status   integer, logical or double, n: 1 event, 0 censored
//   x        double, n * n_var: the design (a matrix, column by column)
//   n_var    integer: the columns of x
//   weights, offset  NULL or double, n
//   strata   NULL, or integer, logical or double, n: keys whose order is the
//            order of the strata
//   entry    NULL, or double, n: the start times of counting-process data
//   order    NULL, or R's order of the rows (by strata key, then time)
// Returns list(scan, ...). scan is a double vector of 6: missing (1 when
// any of time, status, weights, offset, strata or entry holds a missing
// value), problem (the first check that fails, 0 for none: 1 time not
// finite, 2 status not 0/1, 3 weights not finite or negative, 4 no events, 5
// no event of positive weight, 6 offset not finite, 7 a stratum key
// missing; a missing value fails its vector's check), events (the rows of
// status 1), zero_weight_event (1 when some event has weight 0), sorted (1
// when the rows are in fit order) and shift (the offsets' midrange, taken
// off them; 0 without an offset).
//
// When something is missing or a check fails, or order is NULL and the rows
// are not in fit order, the list holds scan alone: nothing else is made.
// Otherwise it also holds the rows in fit order (time, status, weights,
// offset and entry: the caller's vectors themselves where they serve as
// they are, status as integers with events of weight 0 censored, weights 1
// and offset 0 where not given, entry NULL without start times),
// stratum_end (the stratum-end markers), stratum (1..S per row),
// stratum_last (the sorted row of each stratum's end), y (the response
// cbind(time, status), or cbind(start, stop, status) with start times, in
// the caller's order, status as doubles), and the design as
// quillon_standardize_design makes it (x, center, scale, constant, max_abs,
// problem). When problem is not 0 the list holds scan and the design's
// parts only, x NULL.
extern "C" QUILLON_API SEXP quillon_prepare_fit(SEXP time, SEXP status, SEXP x, SEXP n_var,
                                                SEXP weights, SEXP offset, SEXP strata, SEXP start,
                                                SEXP order) {
    const char *entry = "quillon_prepare_fit";
    const quillon::fit_rows rows = read_rows(entry, time, status, weights, offset, strata, start);
    const R_xlen_t n = static_cast<R_xlen_t>(rows.n);
    int p = 0;
    const double *design = design_of(entry, x, n, n_var, &p);
    const int *o = order_of(entry, order, n);

    const quillon::row_scan scan = quillon::scan_rows(rows);
    const double shift = quillon::offset_shift(scan);
    SEXP scan_out = Rf_protect(Rf_allocVector(REALSXP, 6));
    double *v = REAL(scan_out);
    v[0] = scan.missing;
    v[1] = static_cast<int>(scan.problem);
    v[2] = static_cast<double>(scan.events);
    v[3] = scan.zero_weight_event;
    v[4] = scan.sorted;
    v[5] = shift;
    if (scan.missing || scan.problem != quillon::row_problem::none || (!o && !scan.sorted)) {
        const char *const names[1] = {"scan"};
        SEXP list = named_list(1, names, &scan_out);
        Rf_unprotect(1);
        return list;
    }

    const design_parts d = standardize(design, n, p, o);
    if (INTEGER(d.problem)[0] != 0) {
        const char *const names[7] = {"scan",     "x",       "center", "scale",
                                      "constant", "max_abs", "problem"};
        const SEXP parts[7] = {scan_out, d.x, d.center, d.scale, d.constant, d.max_abs, d.problem};
        SEXP list = named_list(7, names, parts);
        Rf_unprotect(7);
        return list;
    }
    const bool sorted = o == nullptr;
    const bool keep_time = sorted && plain(time);
    const bool keep_status =
        sorted && TYPEOF(status) == INTSXP && plain(status) && !scan.zero_weight_event;
    const bool keep_weights = sorted && !Rf_isNull(weights) && plain(weights);
    const bool keep_offset = sorted && !Rf_isNull(offset) && plain(offset) && shift == 0.0;
    const bool with_entry = !Rf_isNull(start);
    const bool keep_entry = !with_entry || (sorted && plain(start));
    using quillon_r::fresh_matrix;
    using quillon_r::fresh_vector;
    SEXP time_out = Rf_protect(keep_time ? time : fresh_vector(REALSXP, n));
    SEXP status_out = Rf_protect(keep_status ? status : fresh_vector(INTSXP, n));
    SEXP weights_out = Rf_protect(keep_weights ? weights : fresh_vector(REALSXP, n));
    SEXP offset_out = Rf_protect(keep_offset ? offset : fresh_vector(REALSXP, n));
    SEXP stratum_end = Rf_protect(fresh_vector(INTSXP, n));
    SEXP stratum = Rf_protect(fresh_vector(INTSXP, n));
    SEXP last = Rf_protect(Rf_allocVector(INTSXP, n));
    SEXP entry_out = Rf_protect(keep_entry ? start : fresh_vector(REALSXP, n));
    SEXP y = Rf_protect(fresh_matrix(REALSXP, static_cast<int>(n), with_entry ? 3 : 2));
    const quillon::arranged_rows out = {keep_time ? nullptr : REAL(time_out),
                                        keep_status ? nullptr : INTEGER(status_out),
                                        keep_weights ? nullptr : REAL(weights_out),
                                        keep_offset ? nullptr : REAL(offset_out),
                                        INTEGER(stratum_end),
                                        INTEGER(stratum),
                                        INTEGER(last),
                                        keep_entry ? nullptr : REAL(entry_out)};
    const int n_strata = quillon::arrange_rows(rows, o, scan.zero_weight_event, shift, out);
    quillon::write_response(rows, REAL(y));
    SEXP last_out = Rf_protect(Rf_xlengthgets(last, n_strata));
    SEXP y_names = Rf_protect(Rf_allocVector(VECSXP, 2));
    const char *const y_columns[3] = {"start", "stop", "status"};
    const int n_columns = with_entry ? 3 : 2;
    SEXP columns = Rf_allocVector(STRSXP, n_columns);
    SET_VECTOR_ELT(y_names, 1, columns);
    for (int c = 0; c < n_columns; c++)
        SET_STRING_ELT(columns, c, Rf_mkChar(with_entry ? y_columns[c] : c ? "status" : "time"));
    Rf_setAttrib(y, R_DimNamesSymbol, y_names);

    const char *const names[16] = {"scan",         "time",     "status",      "weights",
                                   "offset",       "entry",    "stratum_end", "stratum",
                                   "stratum_last", "y",        "x",           "center",
                                   "scale",        "constant", "max_abs",     "problem"};
    const SEXP parts[16] = {scan_out,    time_out,   status_out, weights_out, offset_out, entry_out,
                            stratum_end, stratum,    last_out,   y,           d.x,        d.center,
                            d.scale,     d.constant, d.max_abs,  d.problem};
    SEXP list = named_list(16, names, parts);
    Rf_unprotect(18);
    return list;
}

// quillon_standardize_design(x, n_obs, n_var, order)
//   x       a double vector of n_obs * n_var (a matrix, column by column)
//   n_obs, n_var  integers
//   order   NULL (the rows are in fit order) or R's order of the n_obs rows
// Returns list(x, center, scale, constant, max_abs, problem): x the
// n_obs x n_var standardized design in fit order, x[, j] == (column j in fit
// order - center[j]) / scale[j] (a constant column is 0, its centre its
// value and its scale 1); max_abs the largest |x[, j]|; problem 0, or j for
// the first column with a missing or infinite value, or -j for the first
// with values too large to centre. When problem is not 0, x is NULL, and
// center, scale and max_abs describe only the columns up to that one.
extern "C" QUILLON_API SEXP quillon_standardize_design(SEXP x, SEXP n_obs, SEXP n_var, SEXP order) {
    const char *entry = "quillon_standardize_design";
    const int n_arg = TYPEOF(n_obs) == INTSXP && Rf_xlength(n_obs) == 1 ? INTEGER(n_obs)[0] : -1;
    if (n_arg < 0 || n_arg == NA_INTEGER) Rf_error("%s: 'n_obs' must be a count", entry);
    const R_xlen_t n = n_arg;
    int p = 0;
    const double *design = design_of(entry, x, n, n_var, &p);
    const int *o = order_of(entry, order, n);
    const design_parts d = standardize(design, n, p, o);
    const char *const names[6] = {"x", "center", "scale", "constant", "max_abs", "problem"};
    const SEXP parts[6] = {d.x, d.center, d.scale, d.constant, d.max_abs, d.problem};
    SEXP list = named_list(6, names, parts);
    Rf_unprotect(6);
    return list;
}
