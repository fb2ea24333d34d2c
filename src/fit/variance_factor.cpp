// The factorisation behind the standard errors after the fit (see
// variance_factor.h).
#include "variance_factor.h"

#include <cmath>

#include "../linalg/quillon.h"

namespace quillon {

namespace {
// A pivot of the correlation matrix below this is taken as a collinear
// direction: its variance is a rounding residue, not information.
constexpr double correlation_pivot_tol = 1e-12;
}  // namespace

variance_factor factor_variance(int n, const double *V, double *storage, double **rows) {
    const std::size_t p = n > 0 ? static_cast<std::size_t>(n) : 0;
    double *scale = storage;
    bool usable = true;
    for (std::size_t i = 0; i < p; i++) {
        for (std::size_t j = i; j < p; j++)
            if (!std::isfinite(V[i + p * j])) usable = false;
        const double v = V[i + p * i];
        if (v < 0.0) usable = false;
        scale[i] = v > 0.0 ? std::sqrt(v) : 0.0;
        rows[i] = storage + p + i * p;
    }
    // The correlation matrix, upper triangle (cholesky2 reads that one); a
    // direction without variance becomes a zero row and column, whose pivot
    // is rejected.
    for (std::size_t i = 0; i < p; i++) {
        for (std::size_t j = i; j < p; j++) {
            const double sij = scale[i] * scale[j];
            rows[i][j] = sij > 0.0 ? V[i + p * j] / sij : 0.0;
        }
    }
    cholesky2(rows, n, correlation_pivot_tol);
    return variance_factor{n, scale, rows, usable};
}

void variance_coordinates(const variance_factor &f, const double *u, std::size_t stride,
                          double *y) {
    const int n = f.n;
    for (int j = 0; j < n; j++) {
        double s = f.scale[j] * u[j * stride];
        for (int i = j + 1; i < n; i++) s += f.ldl[i][j] * (f.scale[i] * u[i * stride]);
        y[j] = s;
    }
}

double variance_form(const variance_factor &f, const double *y, const double *z) {
    if (!f.usable) return std::nan("");
    double sum = 0.0;
    for (int j = 0; j < f.n; j++) {
        const double D = f.ldl[j][j];
        if (!(D > 0.0)) continue;
        const double c = z ? y[j] - z[j] : y[j];
        sum += D * (c * c);
    }
    return sum;
}

double inverse_form(const variance_factor &f, const double *u, double *y) {
    if (!f.usable) return std::nan("");
    for (int j = 0; j < f.n; j++) {
        if (!(f.ldl[j][j] > 0.0)) return std::nan("");
        y[j] = u[j] / f.scale[j];
    }
    chsolve2(const_cast<double **>(f.ldl), f.n, y);
    double sum = 0.0;
    for (int j = 0; j < f.n; j++) sum += (u[j] / f.scale[j]) * y[j];
    return sum;
}

}  // namespace quillon
