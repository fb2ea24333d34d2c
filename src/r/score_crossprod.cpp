// quillon_score_crossprod: the middle of the robust variance of a fit.
//
//   time ... coef  the sorted data and the coefficients (see sorted_data.h)
//   cluster      NULL (every row its own cluster) or an integer vector, one
//                1-based cluster code per sorted row (codes 1..max; codes
//                that no row uses add nothing)
//   entry        NULL, or the start time of each sorted row (counting-process
//                data); every row is then its own cluster with cluster NULL
//                at the cost of n x p doubles for the sums
// Returns the p x p matrix sum_g L_g L_g', L_g the sum over cluster g of
// weight * score residual, on the scale of x.
#include <climits>

#include "../fit/postfit.h"
#include "../linalg/quillon.h"
#include "r_api.h"
#include "sorted_data.h"

namespace {
const char *const entry = "quillon_score_crossprod";
}

extern "C" QUILLON_API SEXP quillon_score_crossprod(SEXP time, SEXP status, SEXP x, SEXP offset,
                                                    SEXP weights, SEXP stratum_end, SEXP ties,
                                                    SEXP coef, SEXP cluster, SEXP entry_times) {
    quillon::fit_data data;
    const double *b = nullptr;
    quillon_r::read_sorted_data(entry, time, status, x, offset, weights, stratum_end, ties, coef,
                                &data, &b);
    const int n = data.n_obs;
    const int p = data.n_var;
    const int *codes = nullptr;
    int n_cluster = 0;
    if (!Rf_isNull(cluster)) {
        if (TYPEOF(cluster) != INTSXP || Rf_xlength(cluster) != n)
            Rf_error("%s: 'cluster' must be NULL or an integer vector of length %d", entry, n);
        codes = INTEGER(cluster);
        for (int q = 0; q < n; q++) {
            if (codes[q] == NA_INTEGER || codes[q] < 1)
                Rf_error("%s: 'cluster' must hold codes of at least 1, and no NA", entry);
            if (codes[q] > n_cluster) n_cluster = codes[q];
        }
        if (static_cast<double>(n_cluster) * p > static_cast<double>(R_XLEN_T_MAX) / 8)
            Rf_error("%s: 'cluster' has too many clusters", entry);
    }
    quillon::entry_times start;
    quillon_r::read_entry(entry, entry_times, n, data.times, data.strata, &start);
    if (start.start && !codes) {
        // A row's residual comes in two parts with start times, so the
        // rows' own outer products go through sums by row.
        int *own = reinterpret_cast<int *>(R_alloc(static_cast<std::size_t>(n) + 1, sizeof(int)));
        for (int q = 0; q < n; q++) own[q] = q + 1;
        codes = own;
        n_cluster = n;
    }
    double *work =
        reinterpret_cast<double *>(R_alloc(quillon::residual_work_size(p) + 1, sizeof(double)));
    double *sums = nullptr;
    if (codes) {
        const std::size_t size = static_cast<std::size_t>(n_cluster) * p;
        sums = reinterpret_cast<double *>(R_alloc(size > 0 ? size : 1, sizeof(double)));
    }
    SEXP meat = Rf_protect(Rf_allocMatrix(REALSXP, p, p));
    quillon::score_crossprod(data, b, codes, n_cluster, sums, REAL(meat), work, start);
    Rf_unprotect(1);
    return meat;
}
