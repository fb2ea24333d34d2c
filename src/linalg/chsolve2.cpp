// Solve A x = b from the decomposition that cholesky2 left (see quillon.h).
#include "quillon.h"

void chsolve2(double **matrix, int n, double *y) {
    // Forward: L z = b. Leftover values under rejected pivots are used too.
    for (int i = 0; i < n; i++) {
        double s = y[i];
        for (int j = 0; j < i; j++) s = s - y[j] * matrix[i][j];
        y[i] = s;
    }
    // Back: D L' x = z. Only an exact zero pivot marks a singular column.
    for (int i = n - 1; i >= 0; i--) {
        if (matrix[i][i] == 0.0) {
            y[i] = 0.0;
        } else {
            double s = y[i] / matrix[i][i];
            for (int j = i + 1; j < n; j++) s = s - y[j] * matrix[j][i];
            y[i] = s;
        }
    }
}
