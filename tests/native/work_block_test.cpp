// The work block's layout: one function sizes the block and carves it, so
// the pieces must lie inside the doubles that work_block_size counts, at any
// 8-byte alignment of the block, without overlapping, with the sweep's space
// and the pieces that a team's members write apart on cache lines (64-byte
// boundaries).
#include "work_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "sweep_plan.h"
#include "sweep_scratch.h"

namespace {

TEST(WorkBlock, PiecesTileTheBlockAtEveryAlignment) {
    for (int n_var : {0, 1, 2, 3, 4, 5, 7, 8, 13, 31, 32, 33, 70}) {
        for (int threads : {1, 3}) {
            const int n_obs = 1000;
            const std::size_t size = quillon::work_block_size(n_var, n_obs, threads);
            const int chunk = quillon::sweep_chunk_rows(n_var, n_obs, threads);
            const std::size_t p = static_cast<std::size_t>(n_var);
            const std::size_t s = quillon::sweep_row_stride(n_var);
            const std::size_t t = quillon::sweep_triangle_stride(n_var);
            const std::size_t c = static_cast<std::size_t>(chunk);
            std::vector<double> storage(size + 16);
            for (std::size_t shift = 0; shift < 8; shift++) {
                SCOPED_TRACE(::testing::Message() << "n_var " << n_var << ", threads " << threads
                                                  << ", shift " << shift);
                // An 8-byte aligned block at each of the 8 offsets from 64 bytes.
                double *block = storage.data();
                while (reinterpret_cast<std::uintptr_t>(block) % 64 != 0) block++;
                block += shift;
                quillon::work_block w;
                EXPECT_EQ(quillon::lay_out_work_block(n_var, chunk, threads, block, &w), size);
                EXPECT_EQ(w.sweep_chunk, chunk);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w.sweep_scratch) % 64, 0u);
                const quillon::sweep_scratch sc =
                    quillon::carve_sweep_scratch(w.sweep_scratch, n_var, chunk, threads);
                EXPECT_EQ(sc.stride, s);
                // A team has three sets of rows, two of strips and four plans
                // (the steps of its pipeline); one thread one, one and two.
                const quillon::sweep_sets sets = quillon::sweep_sets_for(threads);
                EXPECT_EQ(sets.rows, threads > 1 ? 3 : 1);
                EXPECT_EQ(sets.strips, threads > 1 ? 2 : 1);
                EXPECT_EQ(sets.plans, threads > 1 ? 4 : 2);
                // The pieces that members of a team write apart start on cache lines.
                std::vector<const double *> lines = {sc.risk_cross, sc.x};
                for (int k = 0; k < sets.rows; k++) {
                    lines.push_back(sc.eta[k]);
                    lines.push_back(sc.risk[k]);
                }
                for (int k = 0; k < sets.strips; k++) lines.push_back(sc.record_vectors[k]);
                for (int k = 0; k < sets.plans; k++) lines.push_back(sc.record[k]);
                for (const double *line : lines)
                    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(line) % 64, 0u);
                EXPECT_EQ(sc.member_strips % 8, 0u);
                EXPECT_EQ(sc.strip_set % 8, 0u);
                EXPECT_EQ(sc.member_strips, sets.strips * sc.strip_set);
                EXPECT_GE(sc.strip_set, 2 * s * c);
                EXPECT_GE(sc.member_marks, static_cast<std::size_t>(2 * sets.strips) * (s / 4));
                const auto doubles = [](std::size_t n, std::size_t bytes) {
                    return (n * bytes + sizeof(double) - 1) / sizeof(double);
                };
                const std::size_t team = static_cast<std::size_t>(threads);
                std::vector<std::pair<const double *, std::size_t>> pieces = {
                    {w.risk_xsum, p},
                    {w.new_coef, p},
                    {w.step_limit, p},
                    {sc.risk_cross, p * t},
                    {sc.event_cross, p * t},
                    {sc.info, p * t},
                    {sc.risk_sum, s},
                    {sc.event_sum, s},
                    {sc.score, s},
                    {sc.strip_state, s / 4 * 2},
                    {sc.loglik_state, 4},
                    {sc.x, team * sc.member_strips},
                    {reinterpret_cast<const double *>(sc.laid_out),
                     doubles(team * sc.member_marks, sizeof(int))},
                };
                for (int k = 0; k < sets.rows; k++) {
                    pieces.push_back({sc.eta[k], c});
                    pieces.push_back({sc.risk[k], c});
                }
                for (int k = 0; k < sets.strips; k++)
                    pieces.push_back({sc.record_vectors[k], 2 * s * c});
                for (int k = 0; k < sets.plans; k++) {
                    pieces.push_back({sc.record[k], quillon::record_scalars * c});
                    pieces.push_back(
                        {reinterpret_cast<const double *>(sc.ops[k]),
                         doubles(quillon::sweep_plan_ops(chunk), sizeof(quillon::sweep_op))});
                    pieces.push_back(
                        {reinterpret_cast<const double *>(sc.events[k]), doubles(c, sizeof(int))});
                }
                std::sort(pieces.begin(), pieces.end());
                for (std::size_t k = 0; k < pieces.size(); k++) {
                    EXPECT_GE(pieces[k].first, block);
                    if (k + 1 < pieces.size()) {
                        EXPECT_LE(pieces[k].first + pieces[k].second, pieces[k + 1].first);
                    }
                }
                EXPECT_LE(pieces.back().first + pieces.back().second, block + size);
            }
        }
    }
}

// A block sized for a team holds the pieces of any smaller team, and the
// one-argument size serves one thread and any number of observations.
TEST(WorkBlock, SmallerTeamsAndFewerObservationsFit) {
    for (int n_var : {0, 1, 9, 40, 100}) {
        for (int n_obs : {1, 17, 1000, 100000}) {
            const std::size_t alone = quillon::work_block_size(n_var, n_obs, 1);
            EXPECT_LE(alone, quillon::work_block_size(n_var));
            for (int threads = 2; threads <= 16; threads++)
                EXPECT_LE(quillon::work_block_size(n_var, n_obs, threads - 1),
                          quillon::work_block_size(n_var, n_obs, threads))
                    << n_var << " " << n_obs << " " << threads;
        }
    }
}

}  // namespace
