// quillon_event_neighbours: the .Call entry point of the first test of the
// rule for coefficients that go to infinity (src/fit/event_neighbours.h).
//
// The arguments are checked before anything is allocated. Nothing with a
// non-trivial destructor lives in this function: an R error leaves it by
// longjmp.
#include "../fit/event_neighbours.h"

#include <climits>

#include "../linalg/quillon.h"
#include "r_api.h"
#include "sorted_data.h"

// quillon_event_neighbours(x, columns, time, status, weights, stratum_end,
//                          entry)
//   x        an n-row double matrix, rows in fit order
//   columns  integer: the 1-based columns of x to test
//   time, weights  double, n; status, stratum_end  integer, n (as the fit
//            read them); entry NULL or double, n (start times)
// Returns a 2 x length(columns) logical matrix: row 1 whether some event of
// positive weight that does not end its stratum is followed by a row of
// positive weight (at risk at the event's time) with a larger value, row 2
// with a smaller one.
extern "C" QUILLON_API SEXP quillon_event_neighbours(SEXP x, SEXP columns, SEXP time, SEXP status,
                                                     SEXP weights, SEXP stratum_end, SEXP entry) {
    const char *name = "quillon_event_neighbours";
    if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x)) Rf_error("%s: 'x' must be a double matrix", name);
    const R_xlen_t n = Rf_nrows(x);
    const int p = Rf_ncols(x);
    const quillon::neighbour_rows rows =
        quillon_r::read_neighbour_rows(name, n, time, status, weights, stratum_end, entry);
    if (TYPEOF(columns) != INTSXP || Rf_xlength(columns) > INT_MAX)
        Rf_error("%s: 'columns' must be an integer vector", name);
    const int k = static_cast<int>(Rf_xlength(columns));
    const double **at = reinterpret_cast<const double **>(R_alloc(k > 0 ? k : 1, sizeof(double *)));
    for (int c = 0; c < k; c++) {
        const int j = INTEGER(columns)[c];
        if (j == NA_INTEGER || j < 1 || j > p)
            Rf_error("%s: 'columns' must hold columns of 'x' (1 to %d)", name, p);
        at[c] = REAL(x) + static_cast<std::size_t>(n) * (j - 1);
    }
    SEXP out = Rf_protect(Rf_allocMatrix(LGLSXP, 2, k));
    int *larger = reinterpret_cast<int *>(R_alloc(k > 0 ? k : 1, sizeof(int)));
    int *smaller = reinterpret_cast<int *>(R_alloc(k > 0 ? k : 1, sizeof(int)));
    quillon::event_neighbours(rows, k, at, larger, smaller);
    for (int c = 0; c < k; c++) {
        LOGICAL(out)[2 * c] = larger[c];
        LOGICAL(out)[2 * c + 1] = smaller[c];
    }
    Rf_unprotect(1);
    return out;
}
