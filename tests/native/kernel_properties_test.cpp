// Properties of cholesky2, chsolve2 and chinv2 on random matrices: positive
// definite ones of order 1 to 60, and singular ones of known rank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "quillon.h"
#include "test_matrix.h"

namespace {

using quillon_test::kNaN;
using quillon_test::row_matrix;
using quillon_test::same_bits;

constexpr double kEps = DBL_EPSILON;
constexpr double kToler = 1e-9;

double inf_norm(const row_matrix &m) {
    double norm = 0.0;
    for (int i = 0; i < m.rows(); i++) {
        double s = 0.0;
        for (int j = 0; j < m.cols(); j++) s += std::fabs(m(i, j));
        norm = std::max(norm, s);
    }
    return norm;
}

double inf_norm(const std::vector<double> &v) {
    double norm = 0.0;
    for (double x : v) norm = std::max(norm, std::fabs(x));
    return norm;
}

// The full symmetric matrix from the diagonal and upper triangle.
row_matrix mirrored(const row_matrix &m) {
    row_matrix full = m;
    for (int i = 0; i < m.rows(); i++)
        for (int j = i + 1; j < m.cols(); j++) full(j, i) = m(i, j);
    return full;
}

// Products in long double so that the check's own rounding is negligible.
row_matrix product(const row_matrix &a, const row_matrix &b) {
    row_matrix c(a.rows(), b.cols());
    for (int i = 0; i < a.rows(); i++)
        for (int j = 0; j < b.cols(); j++) {
            long double s = 0.0L;
            for (int k = 0; k < a.cols(); k++) s += static_cast<long double>(a(i, k)) * b(k, j);
            c(i, j) = static_cast<double>(s);
        }
    return c;
}

// A = B B' + I with B uniform on [-1, 1]: symmetric positive definite and
// reasonably conditioned.
row_matrix random_spd(int n, std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> unif(-1.0, 1.0);
    row_matrix b(n, n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) b(i, j) = unif(rng);
    row_matrix a(n, n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double s = i == j ? 1.0 : 0.0;
            for (int k = 0; k < n; k++) s += b(i, k) * b(j, k);
            a(i, j) = s;
        }
    // Exactly symmetric whatever the summation did.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++) a(i, j) = a(j, i);
    return a;
}

TEST(KernelProperties, PositiveDefiniteMatricesOfOrder1To60) {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> unif(-1.0, 1.0);
    for (int n = 1; n <= 60; n++) {
        SCOPED_TRACE(::testing::Message() << "order " << n);
        const row_matrix a = random_spd(n, rng);
        const double a_norm = inf_norm(a);

        // The lower triangle is never read: NaN there changes nothing.
        row_matrix dec = a;
        row_matrix dec_poisoned = a;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < i; j++) dec_poisoned(i, j) = kNaN;
        ASSERT_EQ(cholesky2(dec.view(), n, kToler), n);
        ASSERT_EQ(cholesky2(dec_poisoned.view(), n, kToler), n);
        EXPECT_TRUE(same_bits(dec.data(), dec_poisoned.data()));

        // The upper triangle is left as it was.
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) ASSERT_TRUE(same_bits(dec(i, j), a(i, j)));

        // L D L' reproduces A.
        double worst = 0.0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j <= i; j++) {
                long double s = 0.0L;
                for (int k = 0; k <= j; k++) {
                    const long double lik = k == i ? 1.0L : dec(i, k);
                    const long double ljk = k == j ? 1.0L : dec(j, k);
                    s += lik * dec(k, k) * ljk;
                }
                worst = std::max(worst, std::fabs(static_cast<double>(s) - a(i, j)));
            }
        EXPECT_LE(worst, 8.0 * n * kEps * a_norm);

        // chsolve2: a backward-stable residual, and the upper triangle is
        // neither read nor written.
        row_matrix dec_upper_nan = dec;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) dec_upper_nan(i, j) = kNaN;
        const row_matrix dec_upper_nan_before = dec_upper_nan;
        std::vector<double> b(n);
        for (double &v : b) v = unif(rng);
        std::vector<double> x = b, x_poisoned = b;
        chsolve2(dec.view(), n, x.data());
        chsolve2(dec_upper_nan.view(), n, x_poisoned.data());
        EXPECT_TRUE(same_bits(x, x_poisoned));
        EXPECT_TRUE(same_bits(dec_upper_nan.data(), dec_upper_nan_before.data()));
        double residual = 0.0;
        for (int i = 0; i < n; i++) {
            long double s = -static_cast<long double>(b[i]);
            for (int j = 0; j < n; j++) s += static_cast<long double>(a(i, j)) * x[j];
            residual = std::max(residual, std::fabs(static_cast<double>(s)));
        }
        EXPECT_LE(residual, 8.0 * n * kEps * (a_norm * inf_norm(x) + inf_norm(b)));

        // chinv2: the same result with NaN in the upper triangle, and after
        // mirroring, G A = I.
        chinv2(dec.view(), n);
        chinv2(dec_upper_nan.view(), n);
        EXPECT_TRUE(same_bits(dec.data(), dec_upper_nan.data()));
        const row_matrix g = mirrored(dec);
        const row_matrix ga = product(g, a);
        double off_identity = 0.0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                off_identity = std::max(off_identity, std::fabs(ga(i, j) - (i == j ? 1.0 : 0.0)));
        EXPECT_LE(off_identity, 8.0 * n * kEps * a_norm * inf_norm(g));
    }
}

// A = B B' with B of n rows and r < n columns, built from integers so that A
// is exact. The independent rows of B are e_k plus integers in the columns
// before k, so each is at distance at least 1 from the span of the earlier
// ones and its pivot is at least 1. Every other row is an integer
// combination of earlier independent rows, so its pivot is zero up to
// rounding and must be rejected.
struct singular_matrix {
    row_matrix a;
    std::vector<bool> independent;
    int rank;
};

singular_matrix random_singular(int n, int r, std::mt19937_64 &rng) {
    std::vector<int> others(n - 1);
    std::iota(others.begin(), others.end(), 1);
    std::shuffle(others.begin(), others.end(), rng);
    std::vector<bool> independent(n, false);
    independent[0] = true;
    for (int k = 0; k < r - 1; k++) independent[others[k]] = true;

    std::uniform_int_distribution<int> small(-2, 2);
    std::uniform_int_distribution<int> coefficient(1, 2);
    row_matrix b(n, r);
    std::vector<int> earlier;  // rows of b that are independent so far
    for (int i = 0; i < n; i++) {
        if (independent[i]) {
            const int k = static_cast<int>(earlier.size());
            for (int c = 0; c < k; c++) b(i, c) = small(rng);
            b(i, k) = 1.0;
            earlier.push_back(i);
        } else {
            std::uniform_int_distribution<std::size_t> pick(0, earlier.size() - 1);
            const int p = earlier[pick(rng)], q = earlier[pick(rng)];
            const double cp = coefficient(rng), cq = p == q ? 0.0 : -coefficient(rng);
            for (int c = 0; c < r; c++) b(i, c) = cp * b(p, c) + cq * b(q, c);
        }
    }
    row_matrix a(n, n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double s = 0.0;
            for (int c = 0; c < r; c++) s += b(i, c) * b(j, c);
            a(i, j) = s;
        }
    return {a, independent, r};
}

TEST(KernelProperties, SingularMatricesOfKnownRank) {
    std::mt19937_64 rng(7771);
    for (int n = 2; n <= 60; n++) {
        std::uniform_int_distribution<int> pick_rank(1, n - 1);
        const singular_matrix s = random_singular(n, pick_rank(rng), rng);
        SCOPED_TRACE(::testing::Message() << "order " << n << ", rank " << s.rank);
        const row_matrix &a = s.a;
        const double a_norm = inf_norm(a);

        row_matrix dec = a;
        ASSERT_EQ(cholesky2(dec.view(), n, kToler), s.rank);
        for (int i = 0; i < n; i++) {
            if (s.independent[i]) {
                EXPECT_GE(dec(i, i), 0.5) << "pivot " << i;
            } else {
                EXPECT_TRUE(same_bits(dec(i, i), 0.0)) << "pivot " << i;
            }
        }

        // chsolve2 on a right-hand side in the range of A: the rejected
        // components are 0 and the rest solve the system.
        std::vector<double> x0(n);
        for (int i = 0; i < n; i++) x0[i] = (i % 5) - 2.0;
        std::vector<double> y(n, 0.0);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) y[i] += a(i, j) * x0[j];  // exact: small integers
        const std::vector<double> rhs = y;
        chsolve2(dec.view(), n, y.data());
        double residual = 0.0;
        for (int i = 0; i < n; i++) {
            if (!s.independent[i]) {
                EXPECT_TRUE(same_bits(y[i], 0.0)) << "component " << i;
            }
            long double r = -static_cast<long double>(rhs[i]);
            for (int j = 0; j < n; j++) r += static_cast<long double>(a(i, j)) * y[j];
            residual = std::max(residual, std::fabs(static_cast<double>(r)));
        }

        chinv2(dec.view(), n);
        const row_matrix g = mirrored(dec);
        const double g_norm = inf_norm(g);
        EXPECT_LE(residual, 64.0 * n * kEps * a_norm * (a_norm * g_norm * inf_norm(rhs)));

        // Rejected rows and columns are exactly zero.
        for (int i = 0; i < n; i++) {
            if (s.independent[i]) continue;
            for (int j = 0; j < n; j++) {
                EXPECT_TRUE(same_bits(g(i, j), 0.0)) << "element (" << i << ", " << j << ")";
                EXPECT_TRUE(same_bits(g(j, i), 0.0)) << "element (" << j << ", " << i << ")";
            }
        }

        // A generalized inverse: A G A = A.
        const row_matrix aga = product(product(a, g), a);
        double worst = 0.0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) worst = std::max(worst, std::fabs(aga(i, j) - a(i, j)));
        EXPECT_LE(worst, 64.0 * n * kEps * a_norm * a_norm * g_norm);

        // On the accepted pivots G is the inverse of A's submatrix.
        double sub_worst = 0.0;
        for (int i = 0; i < n; i++) {
            if (!s.independent[i]) continue;
            for (int j = 0; j < n; j++) {
                if (!s.independent[j]) continue;
                long double t = 0.0L;
                for (int k = 0; k < n; k++)
                    if (s.independent[k]) t += static_cast<long double>(g(i, k)) * a(k, j);
                sub_worst = std::max(sub_worst, std::fabs(static_cast<double>(t) - (i == j)));
            }
        }
        EXPECT_LE(sub_worst, 64.0 * n * kEps * a_norm * g_norm);
    }
}

}  // namespace
