// Row-pointer view over an existing block of doubles (see quillon.h).
// The one kernel that touches R, so it lives at the R boundary: its pointer
// array is R's transient memory.
#include <cstddef>

#include "../linalg/quillon.h"
#include "r_api.h"

double **dmatrix(double *data, int row_length, int row_count) {
    // A negative count is treated as an empty view.
    const std::size_t rows = row_count > 0 ? static_cast<std::size_t>(row_count) : 0;
    double **view = reinterpret_cast<double **>(R_alloc(rows, sizeof(double *)));
    // The offset is formed in size_t: row_count * row_length can exceed the
    // range of int for a large covariate matrix.
    const std::size_t stride = row_length > 0 ? static_cast<std::size_t>(row_length) : 0;
    for (std::size_t i = 0; i < rows; i++) view[i] = data + i * stride;
    return view;
}
