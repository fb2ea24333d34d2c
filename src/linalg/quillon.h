/*
 * quillon.h -- the dense symmetric-matrix kernels that the quillon package
 * exports to other native code.
 *
 * Every matrix is a row-pointer matrix: an array of n pointers, pointer i
 * addressing row i, so that m[i][j] is row i, column j.  For a square matrix
 * the upper triangle is j > i and the lower triangle j < i.  dmatrix() builds
 * such a view over an existing block of doubles.
 *
 * Packages reach this header with `LinkingTo: quillon`; the functions are
 * plain C symbols in quillon's shared library (see ?quillon_native).
 * None of the kernels allocates memory or keeps state between calls.
 */
#ifndef QUILLON_H
#define QUILLON_H

/*
 * QUILLON_API marks the functions that quillon's shared library exports; the
 * build hides everything else. A Windows DLL exports the names its .def file
 * lists instead (configure.win writes that file from these marks), so the
 * mark is empty there.
 */
#if defined(_WIN32)
#define QUILLON_API
#elif defined(__GNUC__) || defined(__clang__)
#define QUILLON_API __attribute__((visibility("default")))
#else
#define QUILLON_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * dmatrix: a row-pointer view of row_count rows of row_length doubles each.
 *   data        on entry: the first of row_count * row_length doubles.
 *               Nothing in the block is read or written.
 *   row_length  the number of doubles in each row.
 *   row_count   the number of rows (0 gives an empty view).
 * Returns an array of row_count pointers, pointer i being data + i*row_length.
 * The array comes from R_alloc: it is transient memory that R reclaims when
 * the current .Call returns, so the view must not outlive that call.
 */
QUILLON_API double **dmatrix(double *data, int row_length, int row_count);

/*
 * cholesky2: in-place L D L' decomposition of a symmetric matrix, columns
 * eliminated in their natural order without exchanges.
 *   matrix  on entry: A on the diagonal and in the upper triangle; the lower
 *           triangle is not read.
 *           on return: D on the diagonal (0.0 for a rejected pivot), L below
 *           it (the undivided leftovers in a rejected pivot's column); the
 *           upper triangle is untouched.
 *   n       the order; n <= 0 does nothing.
 *   toler   a pivot below toler * (largest positive diagonal element) is
 *           rejected, and so is every pivot <= 0 whatever toler is (a NaN
 *           pivot is accepted, so that a NaN in A reaches the results).
 * Returns the number of accepted pivots, negated when a rejected pivot was
 * negative and below -8 * that threshold (A is not non-negative definite).
 * The zero matrix has rank 0.
 */
QUILLON_API int cholesky2(double **matrix, int n, double toler);

/*
 * chsolve2: solves A x = b from the decomposition that cholesky2 left.
 *   matrix  the decomposition; only the diagonal and the lower triangle are
 *           read, nothing is written.
 *   n       the order; n <= 0 does nothing.
 *   y       on entry: b (n doubles).  on return: x, with 0 in the
 *           components of rejected pivots.  Must not overlap matrix.
 */
QUILLON_API void chsolve2(double **matrix, int n, double *y);

/*
 * chinv2: turns the decomposition that cholesky2 left into the inverse of A
 * (a generalized inverse when pivots were rejected), in place.
 *   matrix  on entry: the decomposition; the upper triangle is not read.
 *           on return: the inverse on the diagonal and in the upper
 *           triangle, with the rows and columns of rejected pivots zero;
 *           the lower triangle holds working values.  Mirror the upper
 *           triangle into the lower one for the full symmetric matrix.
 *   n       the order; n <= 0 does nothing.
 */
QUILLON_API void chinv2(double **matrix, int n);

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_H */
