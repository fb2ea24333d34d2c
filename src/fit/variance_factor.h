// A factorisation of a coefficient covariance matrix V for the quadratic
// forms u' V u of the standard errors after the fit. R-free.
//
// V = S C S with S = diag(sqrt(V_jj)) and C = L D L' (cholesky2 of the
// correlation matrix C). With y(u) = L' S u, u' V u = sum_j D_j y_j(u)^2,
// and the form of a difference u - v is sum_j D_j (y_j(u) - y_j(v))^2: the
// coordinates of u and v are subtracted before squaring, so the form keeps
// its relative accuracy when u and v nearly cancel (a row close to the
// risk-set means), which expanding u'Vu - 2 u'Vv + v'Vv would lose.
#ifndef QUILLON_VARIANCE_FACTOR_H
#define QUILLON_VARIANCE_FACTOR_H

#include <cstddef>

namespace quillon {

struct variance_factor {
    int n;
    const double *scale;  // n: sqrt(V_jj)
    double *const *ldl;   // n rows: D on the diagonal, L below it
    bool usable;          // false when V holds a non-finite value or a negative
                          // variance: every form is then NaN
};

// Doubles and pointers of storage that factor_variance() needs.
inline std::size_t variance_factor_doubles(int n) {
    const std::size_t p = n > 0 ? static_cast<std::size_t>(n) : 0;
    return p + p * p;
}
inline std::size_t variance_factor_pointers(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Factors the n x n matrix V (column-major, symmetric; only the upper
// triangle is read) into storage (variance_factor_doubles(n) doubles) and
// rows (variance_factor_pointers(n) pointers). Directions of V whose pivot
// on the correlation scale falls below 1e-12 (exact or near collinearity,
// or a V that is not non-negative definite) are left out of every form, and
// so are the coefficients whose variance is exactly 0.
variance_factor factor_variance(int n, const double *V, double *storage, double **rows);

// y = L' S u for u with elements u[j * stride], j = 0 .. n - 1.
void variance_coordinates(const variance_factor &f, const double *u, std::size_t stride, double *y);

// sum_j D_j (y_j - z_j)^2; z may be null for sum_j D_j y_j^2. NaN when the
// factor is not usable.
double variance_form(const variance_factor &f, const double *y, const double *z);

// u' V^-1 u (the Wald statistic of u), from the correlation scale: with
// z = S^-1 u, z' C^-1 z. y: n doubles of scratch. NaN when the factor is not
// usable or V is singular (a pivot was left out).
double inverse_form(const variance_factor &f, const double *u, double *y);

}  // namespace quillon

#endif
