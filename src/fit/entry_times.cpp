// The order of each stratum's rows by start time (see entry_times.h).
#include "entry_times.h"

#include <cstring>

namespace quillon {
namespace {

// Strata of at most this many rows are sorted by insertion.
constexpr int small_stratum = 32;
constexpr int digit_bits = 8;
constexpr int digit_values = 1 << digit_bits;
constexpr int digits = 64 / digit_bits;

// An unsigned key that orders as the double does: negative values have all
// bits flipped, the others their sign bit set. -0.0 is taken as 0.0 first,
// so that equal doubles have equal keys.
std::uint64_t order_key(double v) {
    if (v == 0.0) v = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

int digit_of(std::uint64_t key, int d) {
    return static_cast<int>((key >> (d * digit_bits)) & (digit_values - 1));
}

// Stable insertion sort of rows[0..m-1] with their keys.
void insertion_sort(int m, std::uint64_t *key, int *rows) {
    for (int i = 1; i < m; i++) {
        const std::uint64_t k = key[i];
        const int row = rows[i];
        int j = i;
        while (j > 0 && key[j - 1] > k) {
            key[j] = key[j - 1];
            rows[j] = rows[j - 1];
            j--;
        }
        key[j] = k;
        rows[j] = row;
    }
}

// Stable LSD radix sort of m (key, row) pairs by key; key and rows hold them
// on entry, rows the sorted rows on return. key2 and rows2 hold m elements
// of scratch.
void radix_sort(int m, std::uint64_t *key, int *rows, std::uint64_t *key2, int *rows2) {
    int count[digits][digit_values];
    for (int d = 0; d < digits; d++)
        for (int v = 0; v < digit_values; v++) count[d][v] = 0;
    for (int i = 0; i < m; i++)
        for (int d = 0; d < digits; d++) count[d][digit_of(key[i], d)]++;
    int *const sorted = rows;
    for (int d = 0; d < digits; d++) {
        // A digit that every key shares moves nothing.
        if (count[d][digit_of(key[0], d)] == m) continue;
        int at = 0;
        for (int v = 0; v < digit_values; v++) {
            const int c = count[d][v];
            count[d][v] = at;
            at += c;
        }
        for (int i = 0; i < m; i++) {
            const int to = count[d][digit_of(key[i], d)]++;
            key2[to] = key[i];
            rows2[to] = rows[i];
        }
        std::uint64_t *const kt = key;
        key = key2;
        key2 = kt;
        int *const rt = rows;
        rows = rows2;
        rows2 = rt;
    }
    // After an odd number of moves the rows lie in the scratch.
    if (rows != sorted) std::memcpy(sorted, rows, static_cast<std::size_t>(m) * sizeof(int));
}

}  // namespace

void order_by_start(int n_obs, const double *start, const int *strata, int *by_start,
                    std::uint64_t *keys, int *rows) {
    std::uint64_t *key2 = keys + (n_obs > 0 ? n_obs : 0);
    int lo = 0;
    for (int q = 0; q < n_obs; q++) {
        if (strata[q] != 1 && q != n_obs - 1) continue;
        const int m = q - lo + 1;
        std::uint64_t *key = keys + lo;
        int *out = by_start + lo;
        for (int i = 0; i < m; i++) {
            key[i] = order_key(start[lo + i]);
            out[i] = lo + i;
        }
        if (m <= small_stratum) {
            insertion_sort(m, key, out);
        } else {
            radix_sort(m, key, out, key2 + lo, rows + lo);
        }
        lo = q + 1;
    }
}

}  // namespace quillon
