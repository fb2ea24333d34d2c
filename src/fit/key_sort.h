// Row numbers in order of a double key within each stratum: the one sort
// behind the orders by start time, the fitter's and that of the passes
// after it.
//
// The sort is stable (rows with equal keys keep their row order), so there
// is only one right answer and any platform gives it. A stratum of a few
// rows is sorted by insertion, a larger one by a least-significant-digit
// radix sort of the keys' bits, one sequential O(m) pass per byte in which
// its keys differ, in place of the n log n scattered comparisons of a
// merge sort.
#ifndef QUILLON_KEY_SORT_H
#define QUILLON_KEY_SORT_H

#include <cstdint>
#include <cstring>

namespace quillon {

// An unsigned key that orders as the double does: negative values have all
// bits flipped, the others their sign bit set. -0.0 is taken as 0.0 first,
// so that equal doubles have equal keys. A NaN (which no caller should
// pass) gets a place of its own above +Inf or below -Inf, so that the order
// stays deterministic.
inline std::uint64_t order_key(double v) {
    if (v == 0.0) v = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

// The sort's scratch for strata of up to n rows: keys holds 2 n keys, rows
// n row numbers. Key is std::uint64_t or double (a key then lives in the
// double's bits, so that a block of doubles can hold it); Row is int or
// double (row numbers as doubles are exact below 2^53).
template <class Key, class Row>
struct key_sort_scratch {
    Key *keys;
    Row *rows;
};

// Rows lo..hi into order[lo..hi] (lo > hi: none), stably by key[lo..hi].
template <class Key, class Row>
void stable_key_sort(const double *key, int lo, int hi, key_sort_scratch<Key, Row> scratch,
                     Row *order);

// The radix sort's digits: bytes, eight to a key.
constexpr int key_sort_digit_bits = 8;
constexpr int key_sort_digits = 64 / key_sort_digit_bits;

// The work of sorting m rows, in the stop poll's units: a move of each key
// and row per digit, their fill and the count.
inline std::uint64_t key_sort_work(int m) {
    return static_cast<std::uint64_t>(m) * (2 * key_sort_digits + 2);
}

// Sorts each stratum that strata[] marks (as in fit_data: 1 on a
// stratum's last row; the last row always ends one) into order[0..n), and
// then calls after(m) with its number of rows. True from after() stops the
// sort (a caller's poll), which then returns false.
template <class Key, class Row, class After>
bool stable_key_sort_strata(int n, const double *key, const int *strata,
                            key_sort_scratch<Key, Row> scratch, Row *order, After after) {
    int lo = 0;
    for (int q = 0; q < n; q++) {
        if (q + 1 < n && strata[q] != 1) continue;
        stable_key_sort(key, lo, q, scratch, order);
        if (after(q - lo + 1)) return false;
        lo = q + 1;
    }
    return true;
}

}  // namespace quillon

#endif
