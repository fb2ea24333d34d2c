// Carving of the per-call scratch block into its named pieces.
#include <cstddef>
#include <cstdint>

#include "engine.h"

namespace quillon {

work_block carve_work_block(double *block, int n_var, double **risk_rows, double **event_rows) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    work_block w;
    w.risk_xsum = block;
    w.new_coef = block + p;
    w.event_xsum = block + 2 * p;
    w.step_limit = block + 3 * p;
    w.scale = block + 4 * p;
    double *risk_square = block + 5 * p;
    double *event_square = risk_square + p * p;
    for (std::size_t i = 0; i < p; i++) {
        risk_rows[i] = risk_square + i * p;
        event_rows[i] = event_square + i * p;
    }
    w.risk_xxsum = risk_rows;
    w.event_xxsum = event_rows;

    // The sweep's space follows, moved up to a 32-byte boundary (the block
    // holds 4 doubles of slack for this) so that its padded rows never
    // straddle a cache line more than they must.
    double *after = event_square + p * p;
    const std::uintptr_t misalign = reinterpret_cast<std::uintptr_t>(after) % 32;
    w.sweep_scratch = misalign == 0 ? after : after + (32 - misalign) / sizeof(double);
    return w;
}

}  // namespace quillon
