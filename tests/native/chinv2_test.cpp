// chinv2 on the decompositions of small matrices with known inverses.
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
using quillon_test::ulp_distance;

struct inverse_case {
    std::string name;
    int n;
    std::vector<double> a;      // A, row by row; decomposed with toler 1e-9
    std::vector<double> upper;  // the diagonal and upper triangle on return, row by row
    int max_ulps;
};

const std::vector<inverse_case> kCases = {
    // (1/5) ((3, -1), (-1, 2))
    {"full_rank", 2, {2, 1, 1, 3}, {0.6, -0.2, 0.4}, 1},
    // The inverse of ((2, 1), (1, 3)) on indices 0 and 2; row and column 1 zero.
    {"zero_pivot_in_the_middle", 3, {2, 0, 1, 0, 0, 0, 1, 0, 3}, {0.6, 0, -0.2, 0, 0, 0.4}, 1},
    {"indefinite_2x2", 2, {1, 2, 2, 1}, {1, 0, 0}, 0},
    // The inverse of ((1, 0), (0, 5)) on indices 0 and 2: the leftover
    // value under the rejected pivot has no effect.
    {"leftover_under_rejected_pivot", 3, {1, 2, 0, 2, 1, 1, 0, 1, 5}, {1, 0, 0, 0, 0, 0.2}, 0},
};

// Failures name the case rather than dump its bytes.
void PrintTo(const inverse_case &c, std::ostream *os) {
    *os << c.name;
}

class Chinv2Case : public ::testing::TestWithParam<inverse_case> {};

// The upper triangle is written before it is read: NaN placed there after
// the decomposition gives the same result.
TEST_P(Chinv2Case, InvertsTheDecompositionIgnoringTheUpperTriangle) {
    const inverse_case &c = GetParam();
    row_matrix m(c.n, c.n);
    for (int i = 0; i < c.n; i++)
        for (int j = 0; j < c.n; j++) m(i, j) = c.a[i * c.n + j];
    cholesky2(m.view(), c.n, 1e-9);

    row_matrix poisoned = m;
    for (int i = 0; i < c.n; i++)
        for (int j = i + 1; j < c.n; j++) poisoned(i, j) = kNaN;

    chinv2(m.view(), c.n);
    chinv2(poisoned.view(), c.n);
    EXPECT_TRUE(same_bits(m.data(), poisoned.data()));

    std::size_t k = 0;
    for (int i = 0; i < c.n; i++)
        for (int j = i; j < c.n; j++, k++) {
            const double want = c.upper[k];
            // Zeros are exact: the rejected rows and columns are cleared.
            const int ulps = want == 0.0 ? 0 : c.max_ulps;
            EXPECT_LE(ulp_distance(m(i, j), want), ulps)
                << "element (" << i << ", " << j << ") is " << m(i, j) << ", expected " << want;
        }
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, Chinv2Case, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return info.param.name; });

// The lower triangle keeps what the inversion of L left there.
TEST(Chinv2, LeavesTheInverseOfLBelowTheDiagonal) {
    row_matrix full(2, {2, 1, 1, 3});
    cholesky2(full.view(), 2, 1e-9);
    chinv2(full.view(), 2);
    EXPECT_TRUE(same_bits(full(1, 0), -0.5));

    row_matrix indefinite(2, {1, 2, 2, 1});
    cholesky2(indefinite.view(), 2, 1e-9);
    chinv2(indefinite.view(), 2);
    EXPECT_TRUE(same_bits(indefinite(1, 0), -2.0));
}

TEST(Chinv2, OrderOne) {
    struct {
        double diagonal, result;
    } const cases[] = {
        {4, 0.25},    // inverted
        {0.0, 0.0},   // a rejected pivot becomes +0
        {-0.0, 0.0},  // of either sign
        {-2, -2},     // neither inverted nor cleared
    };
    for (const auto &c : cases) {
        row_matrix m(1, {c.diagonal});
        chinv2(m.view(), 1);
        EXPECT_TRUE(same_bits(m(0, 0), c.result)) << "diagonal " << c.diagonal;
    }
    row_matrix nan(1, {kNaN});
    chinv2(nan.view(), 1);
    EXPECT_TRUE(std::isnan(nan(0, 0)));
}

TEST(Chinv2, NonPositiveOrderReadsAndWritesNothing) {
    for (int n : {0, -3}) {
        row_matrix m(2, {kNaN, 1, 2, 3});
        const std::vector<double> before = m.data();
        chinv2(m.view(), n);
        EXPECT_TRUE(same_bits(m.data(), before));
    }
    chinv2(nullptr, 0);
}

}  // namespace
