/*
 * Timing shim for the matrix kernels, loaded beside quillon by kernels.R.
 *
 * kernels_time(a, reps) times reps rounds of: copy the symmetric matrix a
 * into a buffer, cholesky2 on it, chinv2 on it. The buffer and its
 * row-pointer view are made once, before the clock starts, so the timed
 * loop allocates nothing. Returns the elapsed seconds of the whole loop.
 *
 * kernels_inverse(a) returns the symmetric inverse (upper triangle
 * mirrored) of one such round, to check the timed work against R's.
 */
#include <string.h>
#include <time.h>

#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>
#include <quillon.h>

typedef __typeof__(dmatrix) dmatrix_fn;
typedef __typeof__(cholesky2) cholesky2_fn;
typedef __typeof__(chinv2) chinv2_fn;

static DL_FUNC kernel(const char *name) {
    DL_FUNC f = R_FindSymbol(name, "quillon", NULL);
    if (f == NULL) Rf_error("quillon's '%s' was not found: is quillon loaded?", name);
    return f;
}

static int order_of(SEXP a) {
    if (!Rf_isReal(a) || !Rf_isMatrix(a) || Rf_nrows(a) != Rf_ncols(a) || Rf_nrows(a) < 1)
        Rf_error("'a' must be a square double matrix");
    return Rf_nrows(a);
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

SEXP kernels_time(SEXP a, SEXP reps_arg) {
    cholesky2_fn *decompose = (cholesky2_fn *)kernel("cholesky2");
    chinv2_fn *invert = (chinv2_fn *)kernel("chinv2");
    dmatrix_fn *make_view = (dmatrix_fn *)kernel("dmatrix");
    const int n = order_of(a);
    const int reps = Rf_asInteger(reps_arg);
    const size_t bytes = (size_t)n * n * sizeof(double);
    double *block = (double *)R_alloc((size_t)n * n, sizeof(double));
    double **m = make_view(block, n, n);
    const double *src = REAL(a);

    int rank_sum = 0;
    const double start = now();
    for (int r = 0; r < reps; r++) {
        memcpy(block, src, bytes);
        rank_sum += decompose(m, n, 1e-9);
        invert(m, n);
    }
    const double elapsed = now() - start;
    if (rank_sum != reps * n) Rf_error("the benchmark matrix is not of full rank");
    return Rf_ScalarReal(elapsed);
}

SEXP kernels_inverse(SEXP a) {
    const int n = order_of(a);
    SEXP out = PROTECT(Rf_duplicate(a));
    double **m = ((dmatrix_fn *)kernel("dmatrix"))(REAL(out), n, n);
    ((cholesky2_fn *)kernel("cholesky2"))(m, n, 1e-9);
    ((chinv2_fn *)kernel("chinv2"))(m, n);
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) m[j][i] = m[i][j];
    UNPROTECT(1);
    return out;
}
