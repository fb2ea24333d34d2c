// cholesky2 on small matrices whose decomposition is known exactly.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "quillon.h"
#include "test_matrix.h"

namespace {

using quillon_test::kNaN;
using quillon_test::row_matrix;
using quillon_test::same_bits;

struct decomposition_case {
    std::string name;
    int n;
    std::vector<double> a;  // A, row by row (symmetric)
    double toler;
    int result;                    // rank x sign
    std::vector<double> expected;  // the whole matrix on return, row by row
};

// On return: D on the diagonal (0 for a rejected pivot), L or the leftover
// values below it, and the upper triangle of A untouched.
const std::vector<decomposition_case> kCases = {
    {"one_positive", 1, {5}, 1e-9, 1, {5}},
    // A pivot of 0 or less is rejected whatever the threshold.
    {"one_zero_is_rejected", 1, {0}, 1e-9, 0, {0}},
    {"one_negative_is_rejected_without_sign", 1, {-5}, 1e-9, 0, {0}},
    {"zero_matrix_has_rank_zero",
     3,
     {0, 0, 0, 0, 0, 0, 0, 0, 0},
     1e-9,
     0,
     {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"indefinite_2x2", 2, {1, 2, 2, 1}, 1e-9, -1, {1, 2, 2, 0}},
    {"zero_pivot_in_the_middle",
     3,
     {2, 0, 1, 0, 0, 0, 1, 0, 3},
     1e-9,
     2,
     {2, 0, 1, 0, 0, 0, 0.5, 0, 2.5}},
    {"leftover_under_rejected_pivot",
     3,
     {1, 2, 0, 2, 1, 1, 0, 1, 5},
     1e-9,
     -2,
     {1, 2, 0, 2, 0, 1, 0, 1, 5}},
    {"nearly_singular", 2, {1, 1, 1, 1 + 1e-12}, 1e-9, 1, {1, 1, 1, 0}},
    {"pivot_equal_to_threshold_is_accepted", 2, {2, 1, 1, 1}, 0.25, 2, {2, 1, 0.5, 0.5}},
    {"pivot_below_threshold_is_rejected", 2, {2, 1, 1, 0.9}, 0.25, 1, {2, 1, 0.5, 0}},
    {"toler_zero_rejects_exact_zero_pivot", 2, {4, 2, 2, 1}, 0.0, 1, {4, 2, 0.5, 0}},
    {"toler_zero_rejects_negative_pivot", 2, {4, 0, 0, -1}, 0.0, -1, {4, 0, 0, 0}},
    {"no_positive_diagonal", 2, {-1, 0.5, 0.5, -1}, 1e-9, 0, {0, 0.5, 0.5, 0}},
    // The largest diagonal element starts at 0, so a negative one never
    // lowers the threshold below 0 (it would be -5 here and accept the pivot).
    {"negative_diagonal_leaves_threshold_at_zero", 1, {-5}, 1.0, 0, {0}},
    // A NaN threshold rejects no positive pivot, and no rejected pivot lies
    // below -8 x NaN, so the result is never negated.
    {"toler_nan_accepts_positive_pivots", 2, {1, 2, 2, 1}, kNaN, 1, {1, 2, 2, 0}},
    {"toler_nan_rejects_negative_pivot_without_sign", 1, {-5}, kNaN, 0, {0}},
    // A negative toler gives a negative threshold: a negative pivot is
    // rejected and negates the result, an exact zero pivot does not.
    {"toler_negative_rejects_zero_pivot_without_sign", 2, {1, 0, 0, 0}, -1.0, 1, {1, 0, 0, 0}},
    {"toler_negative_rejects_negative_pivot", 2, {4, 0, 0, -1}, -1.0, -1, {4, 0, 0, 0}},
    // A NaN pivot is accepted and spreads, so that a NaN in A reaches the
    // results instead of passing for a singular column.
    {"nan_pivot_is_accepted", 2, {kNaN, 1, 1, 2}, 1e-9, 2, {kNaN, 1, kNaN, kNaN}},
};

// Failures name the case rather than dump its bytes.
void PrintTo(const decomposition_case &c, std::ostream *os) {
    *os << c.name;
}

class Cholesky2Case : public ::testing::TestWithParam<decomposition_case> {};

// The lower triangle is never read: the same result and the same matrix
// whether it holds A's own values or NaN.
TEST_P(Cholesky2Case, GivesTheKnownDecompositionWhateverTheLowerTriangleHolds) {
    const decomposition_case &c = GetParam();
    for (bool poison_lower : {false, true}) {
        row_matrix m(c.n, c.n);
        for (int i = 0; i < c.n; i++)
            for (int j = 0; j < c.n; j++)
                m(i, j) = (poison_lower && j < i) ? kNaN : c.a[i * c.n + j];

        EXPECT_EQ(cholesky2(m.view(), c.n, c.toler), c.result)
            << "poisoned lower: " << poison_lower;
        for (int i = 0; i < c.n; i++)
            for (int j = 0; j < c.n; j++)
                EXPECT_TRUE(same_bits(m(i, j), c.expected[i * c.n + j]))
                    << "element (" << i << ", " << j << ") is " << m(i, j) << ", expected "
                    << c.expected[i * c.n + j] << "; poisoned lower: " << poison_lower;
    }
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, Cholesky2Case, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return info.param.name; });

// The zero matrix has rank 0 under any tolerance, and is left all zeros:
// no pivot is divided by, so no NaN appears.
TEST(Cholesky2, ZeroMatrixHasRankZeroUnderEveryTolerance) {
    for (int n = 1; n <= 4; n++) {
        for (double toler : {1e-9, 0.0, -1.0, kNaN}) {
            row_matrix m(n, n, 0.0);
            EXPECT_EQ(cholesky2(m.view(), n, toler), 0) << "n " << n << ", toler " << toler;
            for (double v : m.data())
                EXPECT_TRUE(same_bits(v, 0.0)) << "n " << n << ", toler " << toler << ": " << v;
        }
    }
}

TEST(Cholesky2, NonPositiveOrderReadsAndWritesNothing) {
    for (int n : {0, -1, -100}) {
        row_matrix m(2, {kNaN, 7, 7, -3});
        const std::vector<double> before = m.data();
        EXPECT_EQ(cholesky2(m.view(), n, 1e-9), 0) << "n = " << n;
        EXPECT_TRUE(same_bits(m.data(), before)) << "n = " << n;
    }
    // A null view is never touched either.
    EXPECT_EQ(cholesky2(nullptr, 0, 1e-9), 0);
}

// Only the n x n elements addressed through the row pointers are written:
// rows that are longer than n keep their tails.
TEST(Cholesky2, WritesNothingOutsideTheOrderNSubmatrix) {
    row_matrix m(3, 5, -42.0);
    const double a[3][3] = {{4, 2, 0.6}, {2, 3, 0.5}, {0.6, 0.5, 2}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m(i, j) = a[i][j];
    EXPECT_EQ(cholesky2(m.view(), 3, 1e-9), 3);
    for (int i = 0; i < 3; i++)
        for (int j = 3; j < 5; j++) EXPECT_EQ(m(i, j), -42.0);
}

}  // namespace
