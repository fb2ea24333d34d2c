// The second order of counting-process rows, by entry within each stratum,
// and the copy of the data in that order that the interval sweep reads.
//
// The rows that leave the risk set of a stratum as the backward sweep moves
// down in time are those whose entry is at or after the time it reaches: a
// run of the entry order read backwards. With the data copied in that order
// the sweep reads them as it reads the rows it adds, one contiguous run at
// a time.
#include <cstdint>
#include <cstring>

#include "block_layout.h"
#include "interval_rows.h"
#include "stop_poll.h"

namespace quillon {
namespace {

// The sort key of an entry time: its bits, mapped so that unsigned order is
// the order of the doubles. -0.0 is taken as +0.0, as == and < take it. A
// NaN (outside the contract) gets a place of its own above +Inf or below
// -Inf; the sort stays deterministic.
std::uint64_t entry_key(double v) {
    if (v == 0.0) v = 0.0;
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return (u >> 63) ? ~u : (u | (std::uint64_t{1} << 63));
}

// Keys live in double slots of the scratch, copied bit for bit.
void put_key(double *slot, std::uint64_t key) {
    std::memcpy(slot, &key, sizeof key);
}
std::uint64_t get_key(const double *slot) {
    std::uint64_t key;
    std::memcpy(&key, slot, sizeof key);
    return key;
}

constexpr int small_stratum = 32;
constexpr int digit_bits = 8;
constexpr int digit_count = 64 / digit_bits;
constexpr int buckets = 1 << digit_bits;

// Rows lo..hi into order[lo..hi], stably by key: an insertion sort.
void insertion_sort(const double *entry, int lo, int hi, double *order) {
    for (int q = lo; q <= hi; q++) {
        const std::uint64_t key = entry_key(entry[q]);
        int at = q;
        while (at > lo && entry_key(entry[static_cast<int>(order[at - 1])]) > key) {
            order[at] = order[at - 1];
            at--;
        }
        order[at] = q;
    }
}

// Rows lo..hi into order[lo..hi], stably by key: a least-significant-digit
// radix sort of (key, row) pairs, one pass per digit in which the keys
// differ. scratch holds 3 (hi - lo + 1) doubles; order[lo..hi] is the
// fourth buffer.
void radix_sort(const double *entry, int lo, int hi, double *scratch, double *order) {
    const std::size_t m = static_cast<std::size_t>(hi - lo + 1);
    double *key_a = scratch, *row_a = order + lo;
    double *key_b = scratch + m, *row_b = scratch + 2 * m;
    std::uint32_t counts[digit_count][buckets] = {};
    bool sorted = true;
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < m; i++) {
        const std::uint64_t key = entry_key(entry[lo + i]);
        put_key(key_a + i, key);
        row_a[i] = static_cast<double>(lo + static_cast<int>(i));
        if (i > 0 && key < previous) sorted = false;
        previous = key;
        for (int d = 0; d < digit_count; d++)
            counts[d][(key >> (d * digit_bits)) & (buckets - 1)]++;
    }
    if (!sorted) {
        for (int d = 0; d < digit_count; d++) {
            std::uint32_t *count = counts[d];
            // A digit that all keys share moves nothing.
            bool shared = false;
            for (int v = 0; v < buckets; v++) shared |= count[v] == m;
            if (shared) continue;
            std::uint32_t next = 0;
            for (int v = 0; v < buckets; v++) {
                const std::uint32_t c = count[v];
                count[v] = next;
                next += c;
            }
            for (std::size_t i = 0; i < m; i++) {
                const std::uint64_t key = get_key(key_a + i);
                const std::uint32_t to = count[(key >> (d * digit_bits)) & (buckets - 1)]++;
                put_key(key_b + to, key);
                row_b[to] = row_a[i];
            }
            double *t = key_a;
            key_a = key_b;
            key_b = t;
            t = row_a;
            row_a = row_b;
            row_b = t;
        }
    }
    if (row_a != order + lo) std::memcpy(order + lo, row_a, m * sizeof(double));
}

// dst[k] = src[order[k]] for the n_obs rows. The reads jump about the
// source; asking for them some way ahead lets the memory system fetch
// several at once.
void gather(int n_obs, const double *order, const double *src, double *dst) {
    constexpr int ahead = 32;
    int k = 0;
#if defined(__GNUC__) || defined(__clang__)
    for (; k + ahead < n_obs; k++) {
        __builtin_prefetch(src + static_cast<int>(order[k + ahead]));
        dst[k] = src[static_cast<int>(order[k])];
    }
#endif
    for (; k < n_obs; k++) dst[k] = src[static_cast<int>(order[k])];
}

// Whether every one of the n_obs values has the bits of the first: such a
// column reads the same in any order.
bool constant_column(int n_obs, const double *v) {
    for (int k = 1; k < n_obs; k++)
        if (std::memcmp(v + k, v, sizeof(double)) != 0) return false;
    return true;
}

// The column src in the entry order: the copy in dst, or src itself when
// all its values are the same (no offsets, unit weights), which saves the
// copy's reads and its memory.
const double *reordered(int n_obs, const double *order, const double *src, double *dst) {
    if (constant_column(n_obs, src)) return src;
    gather(n_obs, order, src, dst);
    return dst;
}

}  // namespace

std::size_t lay_out_interval_block(int n_obs, int n_var, double *block, interval_layout *pieces) {
    const std::size_t n = n_obs > 0 ? static_cast<std::size_t>(n_obs) : 0;
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    block_layout layout(block);
    interval_layout l;
    l.entry = layout.take(n);
    l.offsets = layout.take(n);
    l.weights = layout.take(n);
    l.covariates = layout.take(p * n);
    l.order = layout.take(n);
    if (pieces) *pieces = l;
    return layout.used();
}

std::size_t interval_block_size(int n_obs, int n_var) {
    return lay_out_interval_block(n_obs, n_var, nullptr, nullptr);
}

bool order_by_entry(const fit_data &data, const double *entry, double *scratch, double *order) {
    work_counter work(data.stop);
    int lo = 0;
    for (int q = 0; q < data.n_obs; q++) {
        if (q + 1 < data.n_obs && data.strata[q] != 1) continue;
        // Rows lo..q form a stratum (the last row always ends one).
        const int m = q - lo + 1;
        if (m <= small_stratum) {
            insertion_sort(entry, lo, q, order);
        } else {
            radix_sort(entry, lo, q, scratch, order);
        }
        if (work.add(static_cast<std::uint64_t>(m) * (2 * digit_count + 2))) return false;
        lo = q + 1;
    }
    work.save();
    return true;
}

bool prepare_intervals(const fit_data &data, const double *entry, const interval_space &space,
                       interval_rows *rows) {
    const int n = data.n_obs;
    const int p = data.n_var;
    interval_layout l;
    lay_out_interval_block(n, p, space.block, &l);
    // The sort's scratch is the copy's space, filled only afterwards.
    if (!order_by_entry(data, entry, l.entry, l.order)) return false;

    work_counter work(data.stop);
    const std::uint64_t column_work = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    gather(n, l.order, entry, l.entry);
    rows->by_entry_offsets = reordered(n, l.order, data.offsets, l.offsets);
    rows->by_entry_weights = reordered(n, l.order, data.weights, l.weights);
    if (work.add(3 * column_work)) return false;
    for (int j = 0; j < p; j++) {
        double *column = l.covariates + static_cast<std::size_t>(j) * static_cast<std::size_t>(n);
        space.columns[j] = reordered(n, l.order, data.covariates[j], column);
        if (work.add(column_work)) return false;
    }
    work.save();
    rows->entry = entry;
    rows->by_entry_entry = l.entry;
    rows->by_entry_row = l.order;
    rows->by_entry_covariates = space.columns;
    return true;
}

}  // namespace quillon
