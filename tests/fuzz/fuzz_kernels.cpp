// libFuzzer harness for the matrix kernels: cholesky2, then chsolve2, then
// chinv2 on a symmetric matrix of order 0 to 12 whose elements, tolerance and
// right-hand side come from the input (NaN and infinities included).
//
// Every row is its own exact allocation, so AddressSanitizer sees any access
// past the order. Beside memory safety the harness checks what must hold for
// every input, finite or not: the kernels read only their documented
// triangle, write nothing else, and report a rank within [-n, n].
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "quillon.h"

namespace {

void fill(double **m, int n, const double *upper, const double *lower) {
    int u = 0, l = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) m[i][j] = j >= i ? upper[u++] : lower[l++];
}

bool same_matrix(double **a, double **b, int n) {
    for (int i = 0; i < n; i++)
        if (!fuzz::same_bits(a[i], b[i], static_cast<size_t>(n))) return false;
    return true;
}

bool same_upper(double **a, double **b, int n) {
    for (int i = 0; i < n; i++)
        if (!fuzz::same_bits(a[i] + i + 1, b[i] + i + 1, static_cast<size_t>(n - i - 1)))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::byte_reader in(data, size);

    // A non-positive order must do nothing at all: the kernels get a matrix
    // and vector with no elements, which any access would overrun.
    const int order_byte = in.byte();
    if (order_byte >= 250) {
        const int n = -(order_byte - 249);  // -1 .. -6
        auto rows = fuzz::exact_array<double *>(0);
        auto y = fuzz::exact_array<double>(0);
        require(cholesky2(rows.get(), n, in.real()) == 0);
        chsolve2(rows.get(), n, y.get());
        chinv2(rows.get(), n);
        return 0;
    }
    const int n = order_byte % 13;
    const size_t tri = static_cast<size_t>(n) * (n + 1) / 2;
    const size_t below = static_cast<size_t>(n) * (n - 1) / 2;

    const double toler = in.real();
    std::vector<double> upper(tri), lower_a(below), lower_b(below), rhs(n), other_upper(tri);
    for (auto &v : upper) v = in.real();
    for (auto &v : lower_a) v = in.real();
    for (auto &v : lower_b) v = in.real();
    for (auto &v : rhs) v = in.real();
    for (auto &v : other_upper) v = in.real();

    // Two copies that differ only below the diagonal.
    fuzz::row_matrix a(n, n), b(n, n), original(n, n);
    fill(a.view(), n, upper.data(), lower_a.data());
    fill(b.view(), n, upper.data(), lower_b.data());
    fill(original.view(), n, upper.data(), lower_a.data());

    const int rank_a = cholesky2(a.view(), n, toler);
    const int rank_b = cholesky2(b.view(), n, toler);
    require(rank_a >= -n && rank_a <= n);
    require(rank_a == rank_b && same_matrix(a.view(), b.view(), n));
    require(same_upper(a.view(), original.view(), n));

    // Remember which pivots were rejected: their rows and columns of the
    // inverse must come out zero.
    std::vector<bool> rejected(n);
    for (int i = 0; i < n; i++) rejected[i] = a.view()[i][i] == 0.0;
    // An accepted pivot is positive or NaN (a pivot <= 0 is always
    // rejected, and left as 0.0), so the rank counts the non-zero diagonal.
    int accepted = 0;
    for (int i = 0; i < n; i++) {
        require(!(a.view()[i][i] < 0.0));
        if (!rejected[i]) accepted++;
    }
    require(accepted == (rank_a < 0 ? -rank_a : rank_a));

    // chsolve2 reads only the diagonal and below, and writes only y.
    auto y_a = fuzz::exact_array<double>(n);
    auto y_b = fuzz::exact_array<double>(n);
    for (int i = 0; i < n; i++) y_a[i] = y_b[i] = rhs[i];
    fuzz::row_matrix snapshot(n, n);
    for (int i = 0; i < n; i++) std::memcpy(snapshot.view()[i], a.view()[i], n * sizeof(double));
    {
        int u = 0;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) b.view()[i][j] = other_upper[u++];
    }
    chsolve2(a.view(), n, y_a.get());
    chsolve2(b.view(), n, y_b.get());
    require(same_matrix(a.view(), snapshot.view(), n));
    require(fuzz::same_bits(y_a.get(), y_b.get(), n));
    for (int i = 0; i < n; i++)
        if (rejected[i]) require(y_a[i] == 0.0);

    // chinv2 does not read the upper triangle either.
    chinv2(a.view(), n);
    chinv2(b.view(), n);
    require(same_matrix(a.view(), b.view(), n));
    for (int i = 0; i < n; i++) {
        if (!rejected[i]) continue;
        for (int j = i; j < n; j++) require(a.view()[i][j] == 0.0);
        for (int j = 0; j < i; j++) require(a.view()[j][i] == 0.0);
    }
    return 0;
}
