// The kernels promise bit-for-bit reproducible results: every update is
// made in a fixed order with fixed grouping. These step-by-step
// transcriptions of the documented loops, on a flat row-major array, pin
// that order down on random matrices (positive definite, singular and
// indefinite), where any regrouping or reordering changes some bits.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "quillon.h"
#include "test_matrix.h"

namespace {

using quillon_test::row_matrix;
using quillon_test::same_bits;

// Factors A as L D L' in place, taking only the diagonal and upper triangle as input. D ends on
// the diagonal and L, with its unit diagonal implied, below it. The return value is the number of
// accepted pivots, negated if a pivot was clearly negative.
int transcribed_cholesky(std::vector<double> &a, int n, double toler) {
    auto at = [&](int i, int j) -> double & { return a[i * n + j]; };
    double largest = 0.0;
    for (int i = 0; i < n; i++) {
        if (at(i, i) > largest) largest = at(i, i);
        for (int j = i + 1; j < n; j++) at(j, i) = at(i, j);
    }
    const double threshold = toler * largest;
    int rank = 0, sign = 1;
    for (int i = 0; i < n; i++) {
        const double pivot = at(i, i);
        // With toler 1e-9 and a largest diagonal of 4 the threshold is 4e-9: a pivot of -1e-9 is
        // just zeroed, while one below -3.2e-8 also turns the sign.
        if (pivot < threshold) {
            at(i, i) = 0.0;
            if (pivot < -8.0 * threshold) sign = -1;
            continue;
        }
        rank = rank + 1;
        for (int j = i + 1; j < n; j++) {
            const double t = at(j, i) / pivot;
            at(j, i) = t;
            at(j, j) = at(j, j) - (t * t) * pivot;
            // Row k of column i is still undivided here, because k > j, so t times it already
            // includes the pivot. Dividing the whole column first would break this.
            for (int k = j + 1; k < n; k++) at(k, j) = at(k, j) - t * at(k, i);
        }
    }
    return rank * sign;
}

// Solves L D L' y = b in place: forward through L, then backward through D and L'. Only the
// diagonal and lower triangle are read.
void transcribed_solve(const std::vector<double> &a, int n, std::vector<double> &y) {
    auto at = [&](int i, int j) { return a[i * n + j]; };
    for (int i = 0; i < n; i++) {
        double s = y[i];
        for (int j = 0; j < i; j++) s = s - y[j] * at(i, j);
        y[i] = s;
    }
    for (int i = n - 1; i >= 0; i--) {
        // A rejected pivot fixes its component at 0, which also avoids dividing by zero.
        if (at(i, i) == 0.0) {
            y[i] = 0.0;
            continue;
        }
        double s = y[i] / at(i, i);
        for (int j = i + 1; j < n; j++) s = s - y[j] * at(j, i);
        y[i] = s;
    }
}

// Works on the factor left by transcribed_cholesky. The first pass puts the inverse of L below the
// diagonal and 1 / D on it; the second multiplies them into the upper triangle and diagonal. For A
// = [4 2; 2 5], L has 0.5 and D is (4, 4), giving 0.3125, -0.125 and 0.25.
void transcribed_inverse(std::vector<double> &a, int n) {
    auto at = [&](int i, int j) -> double & { return a[i * n + j]; };
    for (int i = 0; i < n; i++) {
        if (!(at(i, i) > 0.0)) continue;
        at(i, i) = 1.0 / at(i, i);
        for (int j = i + 1; j < n; j++) {
            at(j, i) = -at(j, i);
            for (int k = 0; k < i; k++) at(j, k) = at(j, k) + at(j, i) * at(i, k);
        }
    }
    for (int i = 0; i < n; i++) {
        if (at(i, i) == 0.0) {
            for (int j = 0; j < i; j++) at(j, i) = 0.0;
            for (int j = i; j < n; j++) at(i, j) = 0.0;
            continue;
        }
        for (int j = i + 1; j < n; j++) {
            // Row j > i has not been processed yet, so its diagonal still holds 1 / D; running i
            // downwards would lose that.
            const double t = at(j, i) * at(j, j);
            at(i, j) = t;
            for (int k = i; k < j; k++) at(i, k) = at(i, k) + t * at(j, k);
        }
    }
}

// Symmetric: G G' (+ shift I) with G of n rows and `columns` columns.
row_matrix random_symmetric(int n, int columns, double shift, std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> unif(-1.0, 1.0);
    std::vector<double> g(static_cast<std::size_t>(n) * columns);
    for (double &v : g) v = unif(rng);
    row_matrix a(n, n);
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) {
            double s = i == j ? shift : 0.0;
            for (int c = 0; c < columns; c++) s += g[i * columns + c] * g[j * columns + c];
            // One sum fills both halves, so the matrix is exactly symmetric.
            a(i, j) = a(j, i) = s;
        }
    return a;
}

TEST(KernelOrder, DecompositionSolveAndInverseAreReproducibleToTheBit) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> unif(-1.0, 1.0);
    int kind = 0;
    for (int n = 1; n <= 40; n++) {
        // Positive definite, rank deficient, and indefinite (negative shift).
        const row_matrix kinds[] = {random_symmetric(n, n, 0.5, rng),
                                    random_symmetric(n, (n + 1) / 2, 0.0, rng),
                                    random_symmetric(n, n, -0.5, rng)};
        // The middle matrix has (n + 1) / 2 columns, so its rank is at most 3 at n = 5; at n = 1
        // nothing forces a deficiency.
        for (const row_matrix &a : kinds) {
            SCOPED_TRACE(::testing::Message() << "order " << n << ", case " << kind % 3);
            row_matrix m = a;
            std::vector<double> ref = a.data();
            ASSERT_EQ(cholesky2(m.view(), n, 1e-9), transcribed_cholesky(ref, n, 1e-9));
            ASSERT_TRUE(same_bits(m.data(), ref));

            std::vector<double> y(n);
            for (double &v : y) v = unif(rng);
            std::vector<double> y_ref = y;
            chsolve2(m.view(), n, y.data());
            transcribed_solve(ref, n, y_ref);
            ASSERT_TRUE(same_bits(y, y_ref));

            // Comes after the solve because it overwrites the factor the solve reads.
            chinv2(m.view(), n);
            transcribed_inverse(ref, n);
            ASSERT_TRUE(same_bits(m.data(), ref));
            kind++;
        }
    }
}

}  // namespace
