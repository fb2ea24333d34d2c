// The linear predictor of each row and its dense rank within the row's
// stratum, for the concordance index's tree.
//
// Only the ranks leave this file, and the dense rank of a value does not
// depend on how a sort orders equal values, so any correct sort gives the
// same ranks: a stratum of fewer than small_segment rows is sorted with
// std::sort on the stack, a larger one with a least-significant-digit radix
// sort of the doubles' bits, a few sequential passes in place of the
// n log n cache misses of a comparison sort at millions of rows.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "concordance.h"
#include "key_sort.h"

namespace quillon {
namespace {

constexpr int small_segment = 256;

// A sort item: the order key of a row's eta and the row's index. Items
// live in the call's block of doubles, two doubles each; memcpy moves the
// bits in and out without breaking the aliasing rules.
struct item {
    std::uint64_t key;
    std::uint64_t row;
};
static_assert(sizeof(item) == 2 * sizeof(double), "an item fills two doubles");

item load_item(const double *slot) {
    item it;
    std::memcpy(&it, slot, sizeof it);
    return it;
}
void store_item(double *slot, const item &it) {
    std::memcpy(slot, &it, sizeof it);
}

int digit_of(std::uint64_t key, int pass) {
    return static_cast<int>((key >> (pass * radix_bits)) & (radix_buckets - 1));
}

// Dense ranks from items in key order.
template <class Load>
void assign_ranks(int m, Load load, int *rank) {
    int r = -1;
    std::uint64_t previous = 0;
    for (int k = 0; k < m; k++) {
        const item it = load(k);
        if (k == 0 || it.key != previous) r++;
        previous = it.key;
        rank[it.row] = r;
    }
}

void rank_small(const double *items, int m, int *rank) {
    item local[small_segment];
    for (int k = 0; k < m; k++) local[k] = load_item(items + 2 * k);
    std::sort(local, local + m, [](const item &a, const item &b) { return a.key < b.key; });
    assign_ranks(
        m, [&local](int k) { return local[k]; }, rank);
}

// One stable counting pass per digit from first_pass to last_pass - 1, from
// *items into *other and back; a pass whose digit is the same for every
// item moves nothing and is skipped. On return *items holds the result.
void radix_passes_over(double **items, double **other, int m, int first_pass, int last_pass,
                       int *histogram) {
    const std::size_t buckets = radix_buckets;
    const int passes = last_pass - first_pass;
    std::fill(histogram, histogram + passes * buckets, 0);
    for (int k = 0; k < m; k++) {
        const std::uint64_t key = load_item(*items + 2 * static_cast<std::size_t>(k)).key;
        for (int pass = 0; pass < passes; pass++)
            histogram[pass * buckets + digit_of(key, first_pass + pass)]++;
    }
    const std::uint64_t first_key = load_item(*items).key;
    for (int pass = 0; pass < passes; pass++) {
        int *count = histogram + pass * buckets;
        if (count[digit_of(first_key, first_pass + pass)] == m) continue;
        int start = 0;
        for (std::size_t d = 0; d < buckets; d++) {
            const int c = count[d];
            count[d] = start;
            start += c;
        }
        for (int k = 0; k < m; k++) {
            const item it = load_item(*items + 2 * static_cast<std::size_t>(k));
            const int to = count[digit_of(it.key, first_pass + pass)]++;
            store_item(*other + 2 * static_cast<std::size_t>(to), it);
        }
        std::swap(*items, *other);
    }
}

// Sorts by the top digits only (most keys of a large stratum differ there)
// and then each run of items that share those digits by the rest of the
// key: by insertion when the run is short, by the low digits otherwise.
void rank_radix(double *items, double *other, int m, int *histogram, int *rank) {
    constexpr int top_passes = 3;
    constexpr int low_bits = (radix_passes - top_passes) * radix_bits;
    radix_passes_over(&items, &other, m, radix_passes - top_passes, radix_passes, histogram);
    int run = 0;
    while (run < m) {
        const std::uint64_t top =
            load_item(items + 2 * static_cast<std::size_t>(run)).key >> low_bits;
        int end = run + 1;
        while (end < m &&
               load_item(items + 2 * static_cast<std::size_t>(end)).key >> low_bits == top)
            end++;
        double *at = items + 2 * static_cast<std::size_t>(run);
        const int length = end - run;
        if (length <= 32) {
            for (int k = 1; k < length; k++) {
                const item it = load_item(at + 2 * k);
                int to = k;
                while (to > 0 && load_item(at + 2 * (to - 1)).key > it.key) {
                    store_item(at + 2 * to, load_item(at + 2 * (to - 1)));
                    to--;
                }
                store_item(at + 2 * to, it);
            }
        } else {
            double *run_items = at;
            double *run_other = other + 2 * static_cast<std::size_t>(run);
            radix_passes_over(&run_items, &run_other, length, 0, radix_passes - top_passes,
                              histogram);
            if (run_items != at)
                std::memcpy(at, run_items, 2 * static_cast<std::size_t>(length) * sizeof(double));
        }
        run = end;
    }
    assign_ranks(
        m, [items](int k) { return load_item(items + 2 * static_cast<std::size_t>(k)); }, rank);
}

}  // namespace

int linear_predictor_ranks(const concordance_data &data, double *scratch, int *histogram,
                           int *rank) {
    const int n = data.n_obs;
    if (n <= 0) return 0;
    const std::size_t un = static_cast<std::size_t>(n);
    double *items = scratch;           // 2 n doubles
    double *other = scratch + 2 * un;  // 2 n doubles; eta first
    double *eta = other;

    // Column by column: each row's sum still runs from the offset through
    // the covariates in increasing j, and the inner loop reads memory in
    // order.
    for (int q = 0; q < n; q++) eta[q] = data.offsets[q];
    for (int j = 0; j < data.n_var; j++) {
        const double b = data.coef[j];
        const double *x = data.covariates[j];
        for (int q = 0; q < n; q++) eta[q] += b * x[q];
    }
    int nan_rows = 0;
    for (int q = 0; q < n; q++) nan_rows += eta[q] != eta[q];
    if (nan_rows > 0) return nan_rows;

    // Every item is made before any is sorted: the sort's second buffer
    // overwrites eta. Rows are numbered within their stratum.
    int begin = 0;
    for (int q = 0; q < n; q++) {
        store_item(items + 2 * static_cast<std::size_t>(q),
                   item{order_key(eta[q]), static_cast<std::uint64_t>(q - begin)});
        if (data.strata[q] == 1) begin = q + 1;
    }
    begin = 0;
    for (int q = 0; q < n; q++) {
        if (data.strata[q] != 1 && q != n - 1) continue;
        const int m = q + 1 - begin;
        const std::size_t at = 2 * static_cast<std::size_t>(begin);
        if (m < small_segment)
            rank_small(items + at, m, rank + begin);
        else
            rank_radix(items + at, other + at, m, histogram, rank + begin);
        begin = q + 1;
    }
    return 0;
}

}  // namespace quillon
