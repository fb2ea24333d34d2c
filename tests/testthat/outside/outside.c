/*
 * A small native library of another package's kind: it includes quillon's
 * installed header, finds the four kernels by their plain names in the
 * loaded quillon library and runs them on a matrix.
 *
 * outside_kernels(a, b, toler) decomposes the symmetric matrix a, solves
 * a x = b from the decomposition and inverts it. It returns a list:
 *   rank           what cholesky2 returned
 *   decomposition  the matrix as cholesky2 left it
 *   solution       x from chsolve2
 *   inverse        the matrix as chinv2 left it
 *   row_stride     the distance between consecutive rows of dmatrix's view
 * Element [i, j] (1-based) of a returned matrix is view element [i-1][j-1].
 * The caller's a and b are not changed.
 */
#include <string.h>

#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>
#include <quillon.h>

/* Pointer types taken from the header's own declarations. */
typedef __typeof__(dmatrix) dmatrix_fn;
typedef __typeof__(cholesky2) cholesky2_fn;
typedef __typeof__(chsolve2) chsolve2_fn;
typedef __typeof__(chinv2) chinv2_fn;

static DL_FUNC find_kernel(const char *name) {
    DL_FUNC f = R_FindSymbol(name, "quillon", NULL);
    if (f == NULL) Rf_error("quillon's '%s' was not found: is quillon loaded?", name);
    return f;
}

static SEXP view_as_matrix(double **m, int n) {
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, n, n));
    double *o = REAL(out);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) o[i + (R_xlen_t)j * n] = m[i][j];
    UNPROTECT(1);
    return out;
}

SEXP outside_kernels(SEXP a, SEXP b, SEXP toler) {
    dmatrix_fn *make_view = (dmatrix_fn *)find_kernel("dmatrix");
    cholesky2_fn *decompose = (cholesky2_fn *)find_kernel("cholesky2");
    chsolve2_fn *solve = (chsolve2_fn *)find_kernel("chsolve2");
    chinv2_fn *invert = (chinv2_fn *)find_kernel("chinv2");

    if (!Rf_isReal(a) || !Rf_isMatrix(a) || Rf_nrows(a) != Rf_ncols(a))
        Rf_error("'a' must be a square double matrix");
    const int n = Rf_nrows(a);
    if (!Rf_isReal(b) || XLENGTH(b) != n) Rf_error("'b' must be a double vector of length %d", n);

    /* Work on copies: the kernels write in place. */
    double *block = (double *)R_alloc((size_t)n * n + 1, sizeof(double));
    if (n > 0) memcpy(block, REAL(a), (size_t)n * n * sizeof(double));
    double **m = make_view(block, n, n);

    SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
    SEXP x = PROTECT(Rf_allocVector(REALSXP, n));
    if (n > 0) memcpy(REAL(x), REAL(b), (size_t)n * sizeof(double));

    SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(decompose(m, n, Rf_asReal(toler))));
    SET_VECTOR_ELT(result, 1, view_as_matrix(m, n));
    solve(m, n, REAL(x));
    SET_VECTOR_ELT(result, 2, x);
    invert(m, n);
    SET_VECTOR_ELT(result, 3, view_as_matrix(m, n));
    SET_VECTOR_ELT(result, 4, Rf_ScalarInteger(n > 1 ? (int)(m[1] - m[0]) : NA_INTEGER));

    SEXP names = PROTECT(Rf_allocVector(STRSXP, 5));
    const char *labels[] = {"rank", "decomposition", "solution", "inverse", "row_stride"};
    for (int k = 0; k < 5; k++) SET_STRING_ELT(names, k, Rf_mkChar(labels[k]));
    Rf_setAttrib(result, R_NamesSymbol, names);
    UNPROTECT(3);
    return result;
}
