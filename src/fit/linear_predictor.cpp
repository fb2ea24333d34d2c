// The linear predictor of rows of covariates and its standard error (see
// linear_predictor.h).
#include "linear_predictor.h"

#include <cmath>

namespace quillon {

void linear_predictor_rows(std::size_t m, int n_var, const double *x, const double *offset,
                           const double *b, double *eta, const variance_factor *f, double *se,
                           double *scratch) {
    for (std::size_t q = 0; q < m; q++) {
        double e = offset[q];
        for (int j = 0; j < n_var; j++) e += b[j] * x[q + m * j];
        eta[q] = e;
        if (!se) continue;
        // (With no covariates there is nothing to read: the form is 0.)
        if (n_var > 0) variance_coordinates(*f, x + q, m, scratch);
        se[q] = std::sqrt(variance_form(*f, scratch, nullptr));
    }
}

}  // namespace quillon
