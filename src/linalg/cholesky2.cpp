// Tolerant L D L' decomposition of a symmetric matrix (see quillon.h).
#include "quillon.h"

int cholesky2(double **matrix, int n, double toler) {
    if (n <= 0) return 0;

    // Copy the upper triangle into the lower one, which the elimination
    // works in, and find the largest diagonal element. A NaN never compares
    // greater, and largest starts at +0.0 so a negative diagonal is ignored.
    double largest = 0.0;
    for (int i = 0; i < n; i++) {
        if (matrix[i][i] > largest) largest = matrix[i][i];
        for (int j = i + 1; j < n; j++) matrix[j][i] = matrix[i][j];
    }
    const double threshold = toler * largest;

    int rank = 0;
    int sign = 1;
    for (int i = 0; i < n; i++) {
        const double pivot = matrix[i][i];
        // A pivot of 0 or less is rejected whatever the threshold: when the
        // threshold is not positive (toler <= 0, or no positive diagonal
        // element) a zero pivot would otherwise be divided by and spread
        // NaN through the rest of the matrix. A NaN pivot compares false
        // both ways and is still accepted, so a NaN in A shows in the
        // results rather than being set to 0 as a singular column.
        if (pivot < threshold || pivot <= 0.0) {
            // Rejected: the column takes no part in the elimination and
            // keeps its undivided leftover values below the diagonal.
            matrix[i][i] = 0.0;
            // A clearly negative pivot shows that A is not non-negative
            // definite. The test pivot < 0 matters only for a negative
            // threshold, where -8 * threshold is positive: there it keeps
            // an exact zero pivot from being taken as negative.
            if (pivot < -8.0 * threshold && pivot < 0.0) sign = -1;
            continue;
        }
        rank++;
        for (int j = i + 1; j < n; j++) {
            const double t = matrix[j][i] / pivot;
            matrix[j][i] = t;
            matrix[j][j] = matrix[j][j] - (t * t) * pivot;
            // matrix[k][i] for k > j is still undivided here: it is divided
            // only when j reaches k.
            for (int k = j + 1; k < n; k++) matrix[k][j] = matrix[k][j] - t * matrix[k][i];
        }
    }
    return rank * sign;
}
