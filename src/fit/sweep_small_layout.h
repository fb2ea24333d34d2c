// Where the fused pass of a small model (sweep_small_body.h) keeps its cross
// products: the triangle of n_var <= small_sweep_max rows in column blocks
// of four, block b holding rows 4b .. n_var - 1, one vector of four columns
// each. The pass runs through them by a flat index whose row and block come
// from this table, so that every accumulator's place is a constant of the
// compiled kernel and the compiler can keep it in a register.
#ifndef QUILLON_SWEEP_SMALL_LAYOUT_H
#define QUILLON_SWEEP_SMALL_LAYOUT_H

namespace quillon {

// The widest model that the fused pass takes: three strips of covariates.
constexpr int small_sweep_max = 12;

template <int P>
struct small_cross {
    static constexpr int strips = (P + 3) / 4;
    // Accumulators of the cross products, and those of column block 0.
    static constexpr int count = P + (P > 4 ? P - 4 : 0) + (P > 8 ? P - 8 : 0);
    static constexpr int first_block = P;
    int row[count], block[count];
    constexpr small_cross() : row(), block() {
        int k = 0;
        for (int b = 0; b < strips; b++)
            for (int i = 4 * b; i < P; i++, k++) {
                row[k] = i;
                block[k] = b;
            }
    }
};

template <int P>
constexpr small_cross<P> small_cross_table{};

}  // namespace quillon

#endif
