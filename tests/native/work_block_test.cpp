// The work block's layout: one function sizes the block and carves it, so
// the pieces must tile exactly the doubles that work_block_size counts, at
// any 8-byte alignment of the block, without overlapping, with the sweep's
// space on a cache line (a 64-byte boundary).
#include "work_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "sweep_scratch.h"

namespace {

TEST(WorkBlock, PiecesTileTheBlockAtEveryAlignment) {
    for (int n_var : {0, 1, 2, 3, 4, 5, 7, 8, 13, 31, 32, 33, 70}) {
        const std::size_t size = quillon::work_block_size(n_var);
        const std::size_t p = static_cast<std::size_t>(n_var);
        const std::size_t s = quillon::sweep_row_stride(n_var);
        const std::size_t b = quillon::sweep_batch;
        std::vector<double> storage(size + 16);
        for (std::size_t shift = 0; shift < 8; shift++) {
            SCOPED_TRACE(::testing::Message() << "n_var " << n_var << ", shift " << shift);
            // An 8-byte aligned block at each of the 8 offsets from 64 bytes.
            double *block = storage.data();
            while (reinterpret_cast<std::uintptr_t>(block) % 64 != 0) block++;
            block += shift;
            quillon::work_block w;
            EXPECT_EQ(quillon::lay_out_work_block(n_var, block, &w), size);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w.sweep_scratch) % 64, 0u);
            const quillon::sweep_scratch sc = quillon::carve_sweep_scratch(w.sweep_scratch, n_var);
            EXPECT_EQ(sc.stride, s);
            std::vector<std::pair<double *, std::size_t>> pieces = {
                {w.risk_xsum, p},       {w.new_coef, p},         {w.step_limit, p},
                {sc.risk_cross, p * s}, {sc.event_cross, p * s}, {sc.info, p * s},
                {sc.risk_sum, s},       {sc.event_sum, s},       {sc.score, s},
                {sc.rows, b * s},       {sc.row_risk, b * s},    {sc.eta, b},
                {sc.risk, b},           {sc.event_mask, b},      {sc.efron_f, b},
                {sc.efron_d, b},        {sc.efron_wd, b}};
            std::sort(pieces.begin(), pieces.end());
            std::size_t total = 0;
            for (std::size_t k = 0; k < pieces.size(); k++) {
                total += pieces[k].second;
                EXPECT_GE(pieces[k].first, block);
                if (k + 1 < pieces.size()) {
                    EXPECT_LE(pieces[k].first + pieces[k].second, pieces[k + 1].first);
                }
            }
            EXPECT_LE(pieces.back().first + pieces.back().second, block + size);
            // Nothing is lost but the up to 7 doubles of alignment.
            EXPECT_EQ(total + 7, size);
        }
    }
}

}  // namespace
