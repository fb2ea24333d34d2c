// Running weights by rank for the passes of the concordance index: a
// Fenwick tree, whose sum of the weight ranked below r takes about log2(size)
// reads and whose addition as many writes, and each rank's own weight.
//
// Each node is the sum of its additions in the order they were made, and a
// sum below r adds the nodes from the highest position down, so the results
// are deterministic. A weight at rank r is never found by subtracting two
// sums: a rank that holds no weight reads exactly 0.
#ifndef QUILLON_RANK_SUMS_H
#define QUILLON_RANK_SUMS_H

#include <cstddef>

namespace quillon {

// cell[p] is the tree's node at position p (1..size), cell[size + 1 + r]
// the weight at rank r.
struct rank_sums {
    double *cell;
    int size;
};

// Doubles of storage for size ranks.
inline std::size_t rank_sums_storage(int size) {
    return 2 * static_cast<std::size_t>(size > 0 ? size : 0) + 1;
}

// An empty set of weights for ranks 0..size-1, over storage.
inline rank_sums make_rank_sums(double *storage, int size) {
    const std::size_t cells = rank_sums_storage(size);
    for (std::size_t k = 0; k < cells; k++) storage[k] = 0.0;
    return {storage, size};
}

// Adds weight w at rank r.
inline void rank_sums_add(const rank_sums &t, int r, double w) {
    t.cell[static_cast<std::size_t>(t.size) + 1 + r] += w;
    // Unsigned: the step past the last position may pass INT_MAX.
    const unsigned size = static_cast<unsigned>(t.size);
    for (unsigned p = static_cast<unsigned>(r) + 1; p <= size; p += p & (0u - p)) t.cell[p] += w;
}

// The weight at ranks 0..r-1.
inline double rank_sums_below(const rank_sums &t, int r) {
    double sum = 0.0;
    for (int p = r; p > 0; p -= p & -p) sum += t.cell[p];
    return sum;
}

// The weight at rank r.
inline double rank_sums_at(const rank_sums &t, int r) {
    return t.cell[static_cast<std::size_t>(t.size) + 1 + r];
}

}  // namespace quillon

#endif
