// chsolve2 on the decompositions of small matrices with known solutions.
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

struct solve_case {
    std::string name;
    int n;
    std::vector<double> a;  // A, row by row; decomposed with toler 1e-9
    std::vector<double> b;
    std::vector<double> x;
    int max_ulps;  // 0 where the solution is computed exactly
};

const std::vector<solve_case> kCases = {
    {"full_rank",
     3,
     {4, 2, 0.6, 2, 3, 0.5, 0.6, 0.5, 2},
     {1, 2, 3},
     {-15.0 / 56.0, 17.0 / 28.0, 10.0 / 7.0},
     8},
    // Component 1 is 0; components 0 and 2 solve ((2, 1), (1, 3)) x = (1, 1).
    {"zero_pivot_in_the_middle", 3, {2, 0, 1, 0, 0, 0, 1, 0, 3}, {1, 1, 1}, {0.4, 0, 0.2}, 1},
    // The forward step uses the leftover 1 under the rejected pivot:
    // z = (1, -1, 2), then x = (1, 0, 0.4).
    {"leftover_under_rejected_pivot", 3, {1, 2, 0, 2, 1, 1, 0, 1, 5}, {1, 1, 1}, {1, 0, 0.4}, 0},
    {"indefinite_2x2", 2, {1, 2, 2, 1}, {1, 1}, {1, 0}, 0},
};

// Failures name the case rather than dump its bytes.
void PrintTo(const solve_case &c, std::ostream *os) {
    *os << c.name;
}

class Chsolve2Case : public ::testing::TestWithParam<solve_case> {};

// The upper triangle is never read and nothing in the matrix is written:
// NaN placed there after the decomposition changes nothing.
TEST_P(Chsolve2Case, SolvesFromTheDecompositionIgnoringTheUpperTriangle) {
    const solve_case &c = GetParam();
    row_matrix m(c.n, c.n);
    for (int i = 0; i < c.n; i++)
        for (int j = 0; j < c.n; j++) m(i, j) = c.a[i * c.n + j];
    cholesky2(m.view(), c.n, 1e-9);

    std::vector<double> clean = c.b;
    chsolve2(m.view(), c.n, clean.data());

    for (int i = 0; i < c.n; i++)
        for (int j = i + 1; j < c.n; j++) m(i, j) = kNaN;
    const std::vector<double> before = m.data();
    std::vector<double> poisoned = c.b;
    chsolve2(m.view(), c.n, poisoned.data());

    EXPECT_TRUE(same_bits(m.data(), before));
    EXPECT_TRUE(same_bits(clean, poisoned));
    for (int i = 0; i < c.n; i++)
        EXPECT_LE(ulp_distance(clean[i], c.x[i]), c.max_ulps)
            << "x[" << i << "] = " << clean[i] << ", expected " << c.x[i];
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, Chsolve2Case, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return info.param.name; });

TEST(Chsolve2, OrderOneDividesOrGivesZero) {
    struct {
        double diagonal, b, x;
    } const cases[] = {
        {4, 1, 0.25}, {-2, 3, -1.5}, {0.0, 5, 0.0}, {-0.0, 5, 0.0}, {0.0, kNaN, 0.0},
    };
    for (const auto &c : cases) {
        row_matrix m(1, {c.diagonal});
        double y = c.b;
        chsolve2(m.view(), 1, &y);
        EXPECT_TRUE(same_bits(y, c.x)) << "diagonal " << c.diagonal << ", b " << c.b;
    }
}

TEST(Chsolve2, NonPositiveOrderLeavesYUntouched) {
    for (int n : {0, -1}) {
        row_matrix m(1, {2});
        double y[2] = {3, kNaN};
        chsolve2(m.view(), n, y);
        EXPECT_EQ(y[0], 3);
        EXPECT_TRUE(std::isnan(y[1]));
    }
    chsolve2(nullptr, 0, nullptr);
}

}  // namespace
