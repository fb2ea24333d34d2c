// The layout of the per-call scratch block.
#include "work_block.h"

#include <cassert>
#include <cstddef>

#include "block_layout.h"
#include "sweep_scratch.h"
#include "sweep_team.h"

namespace quillon {

std::size_t lay_out_work_block(int n_var, int chunk, int members, double *block,
                               work_block *pieces) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    block_layout layout(block);
    work_block w;
    w.risk_xsum = layout.take(p);
    w.new_coef = layout.take(p);
    w.step_limit = layout.take(p);
    // The sweep's space starts on a cache line: its padded rows then
    // straddle no more lines than they must, whatever the block's address.
    layout.align64();
    w.sweep_scratch = layout.take(sweep_scratch_size(n_var, chunk, members));
    w.sweep_chunk = chunk;
    w.sweep_members = members;
    if (pieces) *pieces = w;
    return layout.used();
}

namespace {

int team_members(int threads) {
    if (threads < 1) return 1;
    return threads < sweep_team::max_size ? threads : sweep_team::max_size;
}

}  // namespace

std::size_t work_block_size(int n_var, int n_obs, int threads) {
    const int members = team_members(threads);
    return lay_out_work_block(n_var, sweep_chunk_rows(n_var, n_obs, members), members, nullptr,
                              nullptr);
}

std::size_t work_block_size(int n_var) {
    return work_block_size(n_var, 0, 1);
}

work_block carve_work_block(double *block, int n_var, int n_obs, int threads) {
    work_block w;
    const int members = team_members(threads);
    const int chunk = sweep_chunk_rows(n_var, n_obs, members);
    const std::size_t used = lay_out_work_block(n_var, chunk, members, block, &w);
    // The carving takes exactly the doubles that sizing counted.
    assert(used == work_block_size(n_var, n_obs, threads));
    (void)used;
    return w;
}

work_block carve_work_block(double *block, int n_var) {
    return carve_work_block(block, n_var, 0, 1);
}

}  // namespace quillon
