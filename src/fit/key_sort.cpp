// The stable sort of row numbers by a double key (see key_sort.h).
#include "key_sort.h"

namespace quillon {
namespace {

// Strata of at most this many rows are sorted by insertion.
constexpr int small_stratum = 32;
constexpr int digit_values = 1 << key_sort_digit_bits;

// Keys in their slots, copied bit for bit (a slot may be a double).
template <class Key>
void put_key(Key *slot, std::uint64_t key) {
    static_assert(sizeof(Key) == sizeof key, "a key fills its slot");
    std::memcpy(slot, &key, sizeof key);
}
template <class Key>
std::uint64_t get_key(const Key *slot) {
    std::uint64_t key;
    std::memcpy(&key, slot, sizeof key);
    return key;
}

int digit_of(std::uint64_t key, int d) {
    return static_cast<int>((key >> (d * key_sort_digit_bits)) & (digit_values - 1));
}

// Stable insertion sort of the m (key, row) pairs.
template <class Key, class Row>
void insertion_sort(int m, Key *key, Row *rows) {
    for (int i = 1; i < m; i++) {
        const std::uint64_t k = get_key(key + i);
        const Row row = rows[i];
        int j = i;
        while (j > 0 && get_key(key + j - 1) > k) {
            put_key(key + j, get_key(key + j - 1));
            rows[j] = rows[j - 1];
            j--;
        }
        put_key(key + j, k);
        rows[j] = row;
    }
}

// Stable LSD radix sort of the m (key, row) pairs by key, one counting pass
// per digit, from key and rows into key2 and rows2 and back; rows holds the
// sorted rows on return.
template <class Key, class Row>
void radix_sort(int m, Key *key, Row *rows, Key *key2, Row *rows2) {
    std::uint32_t count[key_sort_digits][digit_values] = {};
    for (int i = 0; i < m; i++) {
        const std::uint64_t k = get_key(key + i);
        for (int d = 0; d < key_sort_digits; d++) count[d][digit_of(k, d)]++;
    }
    Row *const sorted = rows;
    const std::uint64_t first = get_key(key);
    for (int d = 0; d < key_sort_digits; d++) {
        // A digit that every key shares moves nothing.
        if (count[d][digit_of(first, d)] == static_cast<std::uint32_t>(m)) continue;
        std::uint32_t at = 0;
        for (int v = 0; v < digit_values; v++) {
            const std::uint32_t c = count[d][v];
            count[d][v] = at;
            at += c;
        }
        for (int i = 0; i < m; i++) {
            const std::uint64_t k = get_key(key + i);
            const std::uint32_t to = count[d][digit_of(k, d)]++;
            put_key(key2 + to, k);
            rows2[to] = rows[i];
        }
        Key *const kt = key;
        key = key2;
        key2 = kt;
        Row *const rt = rows;
        rows = rows2;
        rows2 = rt;
    }
    // After an odd number of moves the rows lie in the scratch.
    if (rows != sorted) std::memcpy(sorted, rows, static_cast<std::size_t>(m) * sizeof(Row));
}

}  // namespace

template <class Key, class Row>
void stable_key_sort(const double *key, int lo, int hi, key_sort_scratch<Key, Row> scratch,
                     Row *order) {
    const int m = hi - lo + 1;
    if (m <= 0) return;
    Key *keys = scratch.keys;
    Row *out = order + lo;
    bool sorted = true;
    std::uint64_t previous = 0;
    for (int i = 0; i < m; i++) {
        const std::uint64_t k = order_key(key[lo + i]);
        put_key(keys + i, k);
        out[i] = static_cast<Row>(lo + i);
        if (i > 0 && k < previous) sorted = false;
        previous = k;
    }
    if (sorted) return;
    if (m <= small_stratum) {
        insertion_sort(m, keys, out);
    } else {
        radix_sort(m, keys, out, keys + m, scratch.rows);
    }
}

// The two kinds of storage the callers have: the fitter's block of doubles,
// and plain keys and int rows.
template void stable_key_sort<double, double>(const double *, int, int,
                                              key_sort_scratch<double, double>, double *);
template void stable_key_sort<std::uint64_t, int>(const double *, int, int,
                                                  key_sort_scratch<std::uint64_t, int>, int *);

}  // namespace quillon
