// Carving of the per-call scratch block into its named pieces.
#include <cstddef>
#include <cstdint>

#include "engine.h"

namespace quillon {

work_block carve_work_block(double *block, int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    work_block w;
    w.risk_xsum = block;
    w.new_coef = block + p;
    w.step_limit = block + 2 * p;
    w.scale = block + 3 * p;

    // The sweep's space follows, moved up to a 32-byte boundary (the block
    // holds 4 doubles of slack for this) so that its padded rows never
    // straddle a cache line more than they must.
    double *after = block + 4 * p;
    const std::uintptr_t misalign = reinterpret_cast<std::uintptr_t>(after) % 32;
    w.sweep_scratch = misalign == 0 ? after : after + (32 - misalign) / sizeof(double);
    return w;
}

}  // namespace quillon
