// Reading and checking the sorted data of the computations after a fit.
#include "sorted_data.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "../linalg/quillon.h"

namespace quillon_r {
namespace {

// Rf_error does not return, so once this call comes back the caller may read n elements through
// REAL(v). An integer vector is refused, not coerced. The length goes into the message as a double
// with %.0f, which prints long-vector lengths in full.
void check_doubles(const char *entry, const char *name, SEXP v, R_xlen_t n) {
    if (TYPEOF(v) != REALSXP || Rf_xlength(v) != n)
        Rf_error("%s: '%s' must be a double vector of length %.0f", entry, name,
                 static_cast<double>(n));
}

void check_integers(const char *entry, const char *name, SEXP v, R_xlen_t n) {
    if (TYPEOF(v) != INTSXP || Rf_xlength(v) != n)
        Rf_error("%s: '%s' must be an integer vector of length %.0f", entry, name,
                 static_cast<double>(n));
}

}  // namespace

void read_sorted_data(const char *entry, SEXP time, SEXP status, SEXP x, SEXP offset, SEXP weights,
                      SEXP stratum_end, SEXP ties, SEXP coef, quillon::fit_data *data,
                      const double **b) {
    // The type of status is settled first because its length becomes the n that the other row
    // vectors and x are held to.
    if (TYPEOF(status) != INTSXP) Rf_error("%s: 'status' must be an integer vector", entry);
    const R_xlen_t n = Rf_xlength(status);
    // Rows are counted in int from here on; this bound makes the later casts of n to int exact.
    if (n > INT_MAX) Rf_error("%s: 'status' has more than %d elements", entry, INT_MAX);
    check_doubles(entry, "time", time, n);
    check_doubles(entry, "offset", offset, n);
    check_doubles(entry, "weights", weights, n);
    check_integers(entry, "stratum_end", stratum_end, n);
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x) || static_cast<R_xlen_t>(Rf_nrows(x)) != n)
        Rf_error("%s: 'x' must be a double matrix with %.0f rows", entry, static_cast<double>(n));
    const int p = Rf_ncols(x);
    // The dim attribute is only a claim (an object edited in its serialized
    // bytes can promise more elements than it holds).
    if (Rf_xlength(x) != n * static_cast<R_xlen_t>(p))
        Rf_error("%s: 'x' holds %.0f elements, not the %.0f x %d that its dim says", entry,
                 static_cast<double>(Rf_xlength(x)), static_cast<double>(n), p);
    check_doubles(entry, "coef", coef, p);
    if ((TYPEOF(ties) != INTSXP && TYPEOF(ties) != REALSXP) || Rf_xlength(ties) != 1)
        Rf_error("%s: 'ties' must be 0 (Breslow) or 1 (Efron)", entry);
    // A missing value becomes NA_INTEGER here, which is neither 0 nor 1, so the next test refuses
    // it too.
    const int t = Rf_asInteger(ties);
    if (t != 0 && t != 1) Rf_error("%s: 'ties' must be 0 (Breslow) or 1 (Efron)", entry);

    // Nothing is stored in *data until every check has passed. The vectors are not copied: the
    // pointers lead into the R objects, which must stay protected for as long as *data is used.
    data->n_obs = static_cast<int>(n);
    data->n_var = p;
    data->times = REAL(time);
    data->status = INTEGER(status);
    // R stores x by column, so each row pointer covers one covariate: with n = 100, covariates[2]
    // starts at element 200 of x, and the value for observation q is covariates[2][q].
    data->covariates = dmatrix(REAL(x), static_cast<int>(n), p);
    data->offsets = REAL(offset);
    data->weights = REAL(weights);
    data->strata = INTEGER(stratum_end);
    data->ties = t;
    *b = REAL(coef);
}

void read_entry(const char *entry, SEXP start, int n, const double *times, const int *strata,
                quillon::entry_times *out) {
    *out = quillon::entry_times{};
    if (Rf_isNull(start)) return;
    check_doubles(entry, "entry", start, n);
    const double *s = REAL(start);
    int bad = 0;
    // Written as a negated condition so that a NaN on either side counts as bad. Equality is bad
    // as well: a start of 2 with a time of 2 is counted. The loop runs to the end so that the
    // message can give the total.
    for (int q = 0; q < n; q++)
        if (!(std::isfinite(s[q]) && s[q] < times[q])) bad++;
    if (bad > 0)
        Rf_error("%s: 'entry' must be finite and below 'time' in every row; %d row%s %s not", entry,
                 bad, bad == 1 ? "" : "s", bad == 1 ? "is" : "are");
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    // The extra element keeps each request non-empty when n is 0.
    int *by_start = reinterpret_cast<int *>(R_alloc(size + 1, sizeof(int)));
    std::uint64_t *keys =
        reinterpret_cast<std::uint64_t *>(R_alloc(2 * size + 1, sizeof(std::uint64_t)));
    int *rows = reinterpret_cast<int *>(R_alloc(size + 1, sizeof(int)));
    // Only by_start holds a result to keep; keys and rows are working space for the sort. The
    // reuse of keys below relies on this call having finished, and on its 2n + 1 eight-byte slots
    // having room for n doubles.
    quillon::order_by_start(n, s, strata, by_start, keys, rows);
    out->start = s;
    out->by_start = by_start;
    // The sort's keys are done with: their space keeps each row's exp(eta)
    // for the passes that take rows out of the risk set.
    out->exp_eta = reinterpret_cast<double *>(keys);
}

// Counting does the proof: n values, all within 1..n and none repeated, must include each one. For
// n = 3, the vector 1, 3, 3 fails at its third element because seen[2] is already set.
void check_permutation(const char *entry, const char *name, SEXP v, int n) {
    check_integers(entry, name, v, n);
    const int *idx = INTEGER(v);
    char *seen = R_alloc(n > 0 ? static_cast<std::size_t>(n) : 1, 1);
    // R_alloc does not clear its memory, so the marks are zeroed by hand.
    for (int i = 0; i < n; i++) seen[i] = 0;
    for (int i = 0; i < n; i++) {
        const int k = idx[i];
        // The range tests must come before the lookup, since they keep k - 1 inside seen.
        // NA_INTEGER is the smallest int and is caught by k < 1.
        if (k < 1 || k > n || seen[k - 1])
            Rf_error("%s: '%s' must hold each of 1..%d exactly once", entry, name, n);
        seen[k - 1] = 1;
    }
}

const double *optional_doubles(const char *entry, const char *name, SEXP v, R_xlen_t length) {
    if (Rf_isNull(v)) return nullptr;
    check_doubles(entry, name, v, length);
    return REAL(v);
}

bool read_flag(const char *entry, const char *name, SEXP v) {
    // The length is tested before element 0 is read. The numbers 0 and 1 are refused, as only a
    // logical vector passes.
    if (TYPEOF(v) != LGLSXP || Rf_xlength(v) != 1 || LOGICAL(v)[0] == NA_LOGICAL)
        Rf_error("%s: '%s' must be TRUE or FALSE", entry, name);
    return LOGICAL(v)[0] != 0;
}

// Here n comes from the caller, and status is checked against it like the rest. For entry only
// type and length are checked, not whether its values lie below time as in read_entry().
quillon::neighbour_rows read_neighbour_rows(const char *entry_point, R_xlen_t n, SEXP time,
                                            SEXP status, SEXP weights, SEXP stratum_end,
                                            SEXP entry) {
    check_doubles(entry_point, "time", time, n);
    check_integers(entry_point, "status", status, n);
    check_doubles(entry_point, "weights", weights, n);
    check_integers(entry_point, "stratum_end", stratum_end, n);
    return {static_cast<std::size_t>(n),
            REAL(time),
            INTEGER(status),
            REAL(weights),
            INTEGER(stratum_end),
            optional_doubles(entry_point, "entry", entry, n)};
}

int count_events(const quillon::fit_data &data) {
    int events = 0;
    // The comparison adds 1 or 0, so codes other than 1, NA included, are not counted: 1, 0, 2, 1
    // gives 2.
    for (int q = 0; q < data.n_obs; q++) events += data.status[q] == 1;
    return events;
}

}  // namespace quillon_r
