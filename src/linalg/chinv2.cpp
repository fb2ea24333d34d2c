// Inverse (generalized for rejected pivots) from the decomposition that
// cholesky2 left (see quillon.h).
#include "quillon.h"

void chinv2(double **matrix, int n) {
    if (n <= 0) return;

    // Invert D and L in place. Only positive pivots are inverted; a zero,
    // negative or NaN diagonal element leaves its column alone.
    for (int i = 0; i < n; i++) {
        if (matrix[i][i] > 0.0) {
            matrix[i][i] = 1.0 / matrix[i][i];
            for (int j = i + 1; j < n; j++) {
                matrix[j][i] = -matrix[j][i];
                for (int k = 0; k < i; k++)
                    matrix[j][k] = matrix[j][k] + matrix[j][i] * matrix[i][k];
            }
        }
    }

    // Form F' D^-1 F in the upper triangle. Row j > i still holds D^-1(j)
    // on its diagonal when row i is visited. Only an exact zero is singular
    // here: its row and column are cleared.
    for (int i = 0; i < n; i++) {
        if (matrix[i][i] == 0.0) {
            for (int j = 0; j < i; j++) matrix[j][i] = 0.0;
            for (int j = i; j < n; j++) matrix[i][j] = 0.0;
        } else {
            for (int j = i + 1; j < n; j++) {
                const double t = matrix[j][i] * matrix[j][j];
                matrix[i][j] = t;
                for (int k = i; k < j; k++) matrix[i][k] = matrix[i][k] + t * matrix[j][k];
            }
        }
    }
}
