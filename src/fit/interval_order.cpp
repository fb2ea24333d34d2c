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
#include "key_sort.h"
#include "stop_poll.h"

namespace quillon {
namespace {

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
    const std::size_t n = data.n_obs > 0 ? static_cast<std::size_t>(data.n_obs) : 0;
    work_counter work(data.stop);
    const key_sort_scratch<double, double> space = {scratch, scratch + 2 * n};
    const bool done = stable_key_sort_strata(data.n_obs, entry, data.strata, space, order,
                                             [&work](int m) { return work.add(key_sort_work(m)); });
    if (!done) return false;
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
