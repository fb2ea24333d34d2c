// The linear predictor of rows of covariates, and its standard error, after
// the fit. R-free.
#ifndef QUILLON_LINEAR_PREDICTOR_H
#define QUILLON_LINEAR_PREDICTOR_H

#include <cstddef>

#include "variance_factor.h"

namespace quillon {

// For the m rows of x (m x n_var, x[q + m * j]): eta[q] = offset[q] plus
// b[j] * x[q + m * j] in increasing j (the order of the fit's sweep, so the
// fitted rows get the bits the fit used) and, when se is not null,
// se[q] = sqrt(x_q' V x_q) with f the factor of V. scratch: n_var doubles.
void linear_predictor_rows(std::size_t m, int n_var, const double *x, const double *offset,
                           const double *b, double *eta, const variance_factor *f, double *se,
                           double *scratch);

}  // namespace quillon

#endif
