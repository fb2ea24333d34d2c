// The layout of the per-call scratch block.
#include "work_block.h"

#include <cassert>
#include <cstddef>

#include "block_layout.h"
#include "sweep_scratch.h"

namespace quillon {

std::size_t lay_out_work_block(int n_var, double *block, work_block *pieces) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    block_layout layout(block);
    work_block w;
    w.risk_xsum = layout.take(p);
    w.new_coef = layout.take(p);
    w.step_limit = layout.take(p);
    // The sweep's space starts on a cache line: its padded rows then
    // straddle no more lines than they must, whatever the block's address.
    layout.align64();
    w.sweep_scratch = layout.take(sweep_scratch_size(n_var));
    if (pieces) *pieces = w;
    return layout.used();
}

std::size_t work_block_size(int n_var) {
    return lay_out_work_block(n_var, nullptr, nullptr);
}

work_block carve_work_block(double *block, int n_var) {
    work_block w;
    const std::size_t used = lay_out_work_block(n_var, block, &w);
    // The carving takes exactly the doubles that sizing counted.
    assert(used == work_block_size(n_var));
    (void)used;
    return w;
}

}  // namespace quillon
