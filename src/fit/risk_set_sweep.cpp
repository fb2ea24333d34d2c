// The backward risk-set sweep: log partial likelihood, score and information
// of the stratified proportional-hazards model at one coefficient vector.
//
// The sweep is the whole cost of a fit, so it is organised for speed while
// every result keeps the bits of the plain one-observation-at-a-time loop:
//
// - The observations go a chunk at a time (sweep_scratch.h). A planner
//   (sweep_plan.h) turns the chunk's times, status, strata and weights into
//   the list of operations that every running sum goes through: rows join,
//   strata start, tied groups are updated. It holds back the rows of groups
//   without events, so the passes add long runs of rows between updates.
// - The rows' pass computes each row's linear predictor and risk and lays
//   its covariates out in strips of four.
// - The strip passes carry the vector sums (the risk set's, Efron's event
//   sums, the score) through the plan, four covariates a vector, and write
//   at each update what the cross products need into a record.
// - The tile passes carry the cross products through the plan, a tile of
//   rows by four columns at a time, their sums in registers from the chunk's
//   start to its end, and add each update's terms into the information.
// - The log-likelihood pass carries the risk total and the log-likelihood.
// - A lone thread on a small model (sweep_small_layout.h) has so little to
//   do per row in each of those passes that walking the plan again costs
//   more than their sums: one fused pass (sweep_small_body.h) carries them
//   all, each sum through the same operations in the same order.
//
// Each running sum belongs to exactly one pass and sees the same operations
// in the same order as in the plain loop, with no reassociation and no
// fused multiply-add, and exp and log come from the C library once per
// observation and once per logarithm term. The score and the information
// accumulate in the sweep's own space, starting from zero like u and imat,
// and are added into u and the upper triangle of imat at the end: 0 + s is
// s, so the bits are those of accumulating in place.
//
// That ownership is what lets a team of threads (sweep_team.h) share a
// sweep with the same bits as one thread: the rows' pass splits the rows,
// the strip passes and the tile passes are dealt out whole. On
// right-censored data the team works on three chunks at once (the rows'
// pass of one, the strips of the one before, the tiles of the one before
// that) and meets once per chunk; on counting-process data, whose next
// chunk may depend on the sums so far, it takes one chunk at a time and
// meets after each kind of pass. Member 0 plans the chunks and asks the
// stop poll, between chunks, while the others wait.
//
// The kernels come in a plain C++ set for any CPU, an AVX2 set on x86-64
// (chosen at run time) and a NEON set on arm64, all from one body
// (sweep_kernel_body.h).
#include "risk_set_sweep.h"

#include <cmath>
#include <cstdint>

#include "interval_exits.h"
#include "interval_sweep.h"
#include "sweep_chunk.h"
#include "sweep_isa.h"
#include "sweep_kernels_avx2.h"
#include "sweep_kernels_baseline.h"
#include "sweep_kernels_neon.h"
#include "sweep_plan.h"
#include "sweep_scratch.h"
#include "sweep_team.h"

#if defined(QUILLON_SWEEP_AVX2) && defined(_MSC_VER)
#include <intrin.h>
#endif

namespace quillon {
namespace {

// The rows of one tile and where it starts; rows2 > 0: the tile spans its
// unit's two strips, its last rows2 rows in the second (see joined_tile).
struct tile_place {
    int i0, j0, rows, rows2;
};

// The tiles of the triangle in a fixed order, unit by unit. A unit is a
// block of eight rows by eight columns, a whole cache line of each of the
// triangles' rows (sweep_scratch.h), so that a team can give each line to
// one member: units go by column block, and within one by row block from
// the diagonal down; within a unit, the tiles of its two strips of four
// columns, each strip's rows in tiles of the widest height that fits and
// then one of each smaller power of two. Breslow's tiles are eight rows
// high; Efron's carry a second set of sums in registers, so they are four.
// Breslow's units of a diagonal block of eight rows, and of a last block of
// four rows below the diagonal, are one tile over both strips: the same
// sums with fewer passes through the plan, where the strip-by-strip tiles
// would be half as high. f(tile, unit) is called with the unit's ordinal.
template <class F>
void for_each_tile(int n_var, bool efron, F f) {
    const int widest = efron ? 4 : 8;
    int unit = 0;
    for (int b = 0; b < n_var; b += 8) {
        for (int a = b; a < n_var; a += 8, unit++) {
            const int end = a + 8 < n_var ? a + 8 : n_var;
            if (!efron && b + 4 < n_var && (end - a == 8 ? a == b : end - a == 4 && a > b)) {
                f(tile_place{a, b, end - a, 4}, unit);
                continue;
            }
            for (int j0 = b; j0 < b + 8 && j0 < n_var; j0 += 4) {
                int i0 = a > j0 ? a : j0;
                for (; i0 + widest <= end; i0 += widest) f(tile_place{i0, j0, widest, 0}, unit);
                for (int rows = widest / 2; rows >= 1; rows /= 2)
                    if (i0 + rows <= end) {
                        f(tile_place{i0, j0, rows, 0}, unit);
                        i0 += rows;
                    }
            }
        }
    }
}

// The log-likelihood pass: the risk total, Efron's event risk and the log
// partial likelihood through the chunk's plan. state: the risk total, the
// event risk and the log-likelihood so far.
void loglik_pass(const sweep_chunk &c, bool efron, double *state) {
    double risk_total = state[0], event_risk = state[1], loglik = state[2];
    for (int o = 0; o < c.n_ops; o++) {
        const sweep_op &op = c.ops[o];
        switch (op.kind) {
            case op_reset_risk:
                risk_total = 0.0;
                break;
            case op_add:
                for (int r = op.hi - 1; r >= op.lo; r--) risk_total += c.risk[r];
                for (int e = op.first; e < op.last; e++) {
                    const int r = c.events[e];
                    loglik += c.weights[c.base + r] * c.eta[r];
                    if (efron) event_risk += c.risk[r];
                }
                break;
            case op_breslow:
                loglik -= c.record[static_cast<std::size_t>(op.lo) * record_scalars] *
                          std::log(risk_total);
                break;
            case op_efron:
                for (int t = op.lo; t < op.hi; t++) {
                    const double *rec = c.record + static_cast<std::size_t>(t) * record_scalars;
                    const double d = risk_total - rec[0] * event_risk;
                    loglik -= rec[2] * std::log(d);
                }
                break;
            case op_reset_event:
                event_risk = 0.0;
                break;
        }
    }
    state[0] = risk_total;
    state[1] = event_risk;
    state[2] = loglik;
}

template <class Kernels>
class chunked_sweep {
   public:
    // rows: the order by entry of counting-process data, or null.
    chunked_sweep(const fit_data &data, const interval_rows *rows, const double *b, double *loglik,
                  const work_block &w)
        : data_(data),
          intervals_(rows),
          s_(carve_sweep_scratch(w.sweep_scratch, data.n_var, w.sweep_chunk, w.sweep_members)),
          team_(w.team),
          members_(w.team ? w.team->size() : 1),
          efron_(data.ties == 1),
          fused_(members_ == 1 && data.n_var >= 1 && data.n_var <= small_sweep_max),
          strips_(static_cast<int>(s_.stride / 4)),
          blocks_((data.n_var + 7) / 8),
          planner_(data.n_obs, rows ? rows->by_entry_entry : nullptr),
          work_(data.stop),
          term_work_(16 + static_cast<std::uint64_t>(data.n_var) * (data.n_var + 1) / 2) {
        share_tiles();
        rows_ = {data.n_var,
                 data.covariates,
                 data.offsets,
                 data.weights,
                 b,
                 0,
                 static_cast<std::size_t>(s_.chunk),
                 s_.stride,
                 s_.eta[0],
                 s_.risk[0],
                 s_.x,
                 s_.x_risk};
        s_.loglik_state[0] = s_.loglik_state[1] = 0.0;
        s_.loglik_state[2] = *loglik;
    }

    // False when the stop poll asked to stop.
    bool run() {
        plan_[0] = plan_chunk(data_, plan_space(0), planner_);
        hand(plan_[0], rows_);
        if (team_ && !intervals_) {
            more_ = planner_.next >= 0 || planner_.next_term >= 0;
            team_->run(&chunked_sweep::pipeline_job, this);
        } else if (team_) {
            team_->run(&chunked_sweep::member_job, this);
        } else {
            member(0);
        }
        work_.save();
        return !stopped_;
    }

    const sweep_scratch &scratch() const { return s_; }

   private:
    static void member_job(void *self, int m) { static_cast<chunked_sweep *>(self)->member(m); }
    static void between_chunks(void *self) { static_cast<chunked_sweep *>(self)->next_chunk(); }
    static void pipeline_job(void *self, int m) {
        static_cast<chunked_sweep *>(self)->pipeline_member(m);
    }
    static void between_steps(void *self) { static_cast<chunked_sweep *>(self)->next_step(); }

    void sync() {
        if (team_) team_->sync();
    }

    sweep_plan_space plan_space(int k) const {
        return {s_.chunk, s_.ops[k], s_.events[k], s_.record[k]};
    }

    // The chunk whose plan is plan, of rows read from source, is the next.
    void hand(const sweep_plan &plan, const sweep_rows &source) {
        top_ = plan.top;
        lowest_ = plan.lowest;
        source_ = source;
    }

    // Member m's view of a chunk whose plan is k, whose strips and record
    // vectors are set strips, and whose linear predictors and risks are set
    // rows, of rows at base on.
    sweep_chunk chunk_view(int m, int k, int strips, int rows, int base,
                           const double *weights) const {
        const std::size_t own = static_cast<std::size_t>(m) * s_.member_strips +
                                static_cast<std::size_t>(strips) * s_.strip_set;
        return {s_.ops[k],
                plan_[k].n_ops,
                s_.events[k],
                s_.x + own,
                s_.x_risk + own,
                s_.eta[rows],
                s_.risk[rows],
                weights,
                base,
                static_cast<std::size_t>(s_.chunk),
                s_.stride,
                s_.triangle_stride,
                s_.record[k],
                s_.record_vectors[strips]};
    }

    // The strip passes: alone, up to four strips at a time (their sums are
    // chains of additions, so several keep the adder busy); in a team, the
    // two strips of a column block, by the member that owns the block's
    // diagonal unit (which reads those strips anyway), four strips at a time
    // when it owns two diagonals side by side. When some members
    // have no tiles (few covariates, many members), they take the strip
    // passes instead, in turn: each a strip of its own when there are enough
    // of them, for a strip pass is a chain of additions through the whole
    // chunk, and takes about as long for one strip as for two.
    template <class F>
    void for_my_strip_passes(int m, F f) const {
        if (members_ == 1) {
            for (int s0 = 0; s0 < strips_; s0 += 4) f(s0, strips_ - s0 < 4 ? strips_ - s0 : 4);
            return;
        }
        if (idle_count_ > 0) {
            const int width = idle_count_ >= strips_ ? 1 : 2;
            for (int s0 = 0, job = 0; s0 < strips_; s0 += width, job++)
                if (idle_lo_ + job % idle_count_ == m)
                    f(s0, strips_ - s0 < width ? strips_ - s0 : width);
            return;
        }
        // Two blocks side by side with one owner go in one pass of four.
        int diagonal = 0;  // the unit of block b's diagonal
        for (int b = 0; b < blocks_; diagonal += blocks_ - b, b++) {
            if (unit_owner(diagonal) != m) continue;
            const int s0 = 2 * b;
            const bool pair = b + 1 < blocks_ && unit_owner(diagonal + blocks_ - b) == m;
            const int width = pair ? 4 : 2;
            f(s0, strips_ - s0 < width ? strips_ - s0 : width);
            if (pair) diagonal += blocks_ - b++;
        }
    }

    int unit_owner(int unit) const {
        int m = 0;
        while (m + 1 < members_ && unit >= first_unit_[m + 1]) m++;
        return m;
    }

    // What member m does: its share of every pass of every chunk. The chunk
    // in hand has plan k; member 0 makes the next one's, plan 1 - k, while
    // the tiles of this one are taken.
    void member(int m) {
        start(m);
        for (int chunk = 0;; chunk++) {
            const int k = parity_;
            const int top = top_;
            const int base = top - s_.chunk + 1;
            // The rows of the chunk's plan (the rows below it are planned
            // with the next chunk).
            const int bottom = lowest_;
            sweep_rows rows = source_;
            rows.base = base;
            if (members_ == 1) {
                Kernels::predict_rows(rows, bottom, top + 1);
            } else {
                // The linear predictors and risks; then this member's
                // strips, all rows.
                predict_my_rows(m, rows, bottom, top);
                sync();
                lay_out_my_strips(m, chunk, 0, rows, bottom, top + 1);
            }

            const sweep_chunk c = chunk_view(m, k, 0, 0, base, source_.weights);
            run_my_strip_passes(m, c);
            sync();

            // The next chunk's plan, while the tiles of this one are taken;
            // for counting-process data it may depend on this chunk's sums,
            // and is made between the chunks.
            if (m == 0 && !intervals_) {
                more_ = planner_.next >= 0 || planner_.next_term >= 0;
                if (more_) plan_[1 - k] = plan_chunk(data_, plan_space(1 - k), planner_);
            }
            run_my_tiles(m, c);
            if (team_) {
                team_->sync_serial(m, &chunked_sweep::between_chunks, this);
            } else {
                next_chunk();
            }
            if (done_) return;
        }
    }

    // A team member's share of the linear predictors and risks of rows
    // bottom .. top of a chunk: the rows split evenly in blocks of sixteen
    // positions (each block on cache lines of its own).
    void predict_my_rows(int m, const sweep_rows &rows, int bottom, int top) const {
        const int aligned = rows.base + (bottom - rows.base) / 16 * 16;
        const long long blocks = (top - aligned + 16) / 16;
        int q0 = aligned + 16 * static_cast<int>(blocks * m / members_);
        const int q1 = aligned + 16 * static_cast<int>(blocks * (m + 1) / members_);
        if (q0 < bottom) q0 = bottom;
        Kernels::predict_risks(rows, q0, q1 < top + 1 ? q1 : top + 1);
    }

    void run_my_strip_passes(int m, const sweep_chunk &c) {
        if (fused_) {
            if (efron_) {
                Kernels::template small_sweep<true>(data_.n_var, c, s_);
            } else {
                Kernels::template small_sweep<false>(data_.n_var, c, s_);
            }
            return;
        }
        for_my_strip_passes(m, [&](int s0, int count) {
            if (efron_) {
                Kernels::template strips<true>(count, c, s0, s_.risk_sum, s_.event_sum, s_.score,
                                               s_.strip_state + 2 * s0, s0 == 0);
            } else {
                Kernels::template strips<false>(count, c, s0, s_.risk_sum, s_.event_sum, s_.score,
                                                s_.strip_state + 2 * s0, s0 == 0);
            }
        });
    }

    // Member m's tile passes of chunk c, and the log-likelihood's when it
    // carries it.
    void run_my_tiles(int m, const sweep_chunk &c) {
        if (fused_) return;  // the strips' pass did it all
        if (m == loglik_member_) loglik_pass(c, efron_, s_.loglik_state);
        for_my_tiles(m, [&](tile_place t) {
            if (t.rows2 > 0) {
                Kernels::joined_tile(t.rows, c, t.i0, t.j0, s_.risk_cross, s_.info);
            } else if (efron_) {
                Kernels::template tile<true>(t.rows, c, t.i0, t.j0, s_.risk_cross, s_.event_cross,
                                             s_.info);
            } else {
                Kernels::template tile<false>(t.rows, c, t.i0, t.j0, s_.risk_cross, s_.event_cross,
                                              s_.info);
            }
        });
    }

    // A team on right-censored data works on three chunks at once: in step
    // i, the rows' pass of chunk i, the strips of chunk i - 1 and the tiles
    // and log-likelihood of chunk i - 2, while member 0 plans chunk i + 1.
    // Each reads only what the steps before wrote, and each running sum
    // still goes through the chunks in order, so the members meet once a
    // step and the bits are those of one thread. Chunk k's plan is k % 4,
    // its linear predictors and risks set k % 3, its strips and record
    // vectors set k % 2.
    void pipeline_member(int m) {
        start(m);
        for (;;) {
            const int i = step_, planned = planned_;
            if (i < planned) {
                const sweep_plan &plan = plan_[i % 4];
                predict_my_rows(m, pipeline_rows(i), plan.lowest, plan.top);
            }
            if (i >= 1 && i - 1 < planned) {
                const int k = i - 1;
                const sweep_plan &plan = plan_[k % 4];
                lay_out_my_strips(m, k, k % 2, pipeline_rows(k), plan.lowest, plan.top + 1);
                run_my_strip_passes(
                    m, chunk_view(m, k % 4, k % 2, k % 3, plan.top - s_.chunk + 1, rows_.weights));
            }
            if (m == 0 && more_) {
                plan_[planned % 4] = plan_chunk(data_, plan_space(planned % 4), planner_);
                more_ = planner_.next >= 0 || planner_.next_term >= 0;
                next_planned_ = planned + 1;
            }
            if (i >= 2 && i - 2 < planned) {
                const int k = i - 2;
                run_my_tiles(m, chunk_view(m, k % 4, k % 2, k % 3, plan_[k % 4].top - s_.chunk + 1,
                                           rows_.weights));
            }
            team_->sync_serial(m, &chunked_sweep::between_steps, this);
            if (done_) return;
        }
    }

    // Chunk k's rows in the pipeline, into its set of linear predictors and
    // risks.
    sweep_rows pipeline_rows(int k) const {
        sweep_rows rows = rows_;
        rows.base = plan_[k % 4].top - s_.chunk + 1;
        rows.eta = s_.eta[k % 3];
        rows.risk = s_.risk[k % 3];
        return rows;
    }

    // Member 0, with every other member waiting, after a step of the
    // pipeline: counts the work of the chunk whose tiles it finished for the
    // stop poll, and moves on.
    void next_step() {
        const int i = step_;
        if (i >= 2 && i - 2 < planned_) {
            const sweep_plan &finished = plan_[(i - 2) % 4];
            const std::uint64_t units =
                static_cast<std::uint64_t>(finished.rows) * (1 + term_work_) +
                static_cast<std::uint64_t>(finished.n_records) * term_work_;
            if (work_.add(units)) stopped_ = true;
        }
        planned_ = next_planned_;
        step_ = i + 1;
        done_ = stopped_ || (!more_ && i >= planned_ + 1);
    }

    // Member m's strips of rows q0 .. q1 - 1 of the chunk, in its set of
    // strips set: the covariates of its tiles' columns and its strip passes,
    // and the covariates x risk of its tiles' rows and its strip passes,
    // each laid out once.
    void lay_out_my_strips(int m, int chunk, int set, const sweep_rows &all, int q0, int q1) {
        sweep_rows rows = all;
        const std::size_t own = static_cast<std::size_t>(m) * s_.member_strips +
                                static_cast<std::size_t>(set) * s_.strip_set;
        rows.x_strips += own;
        rows.x_risk_strips += own;
        int *marks = s_.laid_out + static_cast<std::size_t>(m) * s_.member_marks +
                     static_cast<std::size_t>(set) * 2 * strips_;
        auto need = [&](int strip, bool risk) {
            int &mark = marks[risk ? strips_ + strip : strip];
            if (mark == chunk) return;
            mark = chunk;
            Kernels::build_strip(rows, static_cast<std::size_t>(strip), q0, q1, !risk, risk);
        };
        for_my_strip_passes(m, [&](int s0, int count) {
            for (int s = s0; s < s0 + count; s++) {
                need(s, false);
                need(s, true);
            }
        });
        for_my_tiles(m, [&](tile_place t) {
            need(t.j0 / 4, false);
            if (t.rows2 > 0) need(t.j0 / 4 + 1, false);
            for (int i = t.i0 / 4; i <= (t.i0 + t.rows - 1) / 4; i++) need(i, true);
        });
    }

    // The sums that a sweep starts from zero, each cleared by the member
    // that owns it. The risk-set sums need not be: the first operation of
    // every sweep is a stratum start.
    void start(int m) {
        for_my_strip_passes(m, [&](int s0, int count) {
            for (std::size_t i = 4 * s0; i < 4 * static_cast<std::size_t>(s0 + count); i++)
                s_.score[i] = s_.event_sum[i] = 0.0;
            for (int s = s0; s < s0 + count; s++)
                s_.strip_state[2 * s] = s_.strip_state[2 * s + 1] = 0.0;
        });
        for_my_tiles(m, [&](tile_place t) {
            for (int v = 0; v < t.rows; v++) {
                const std::size_t at =
                    static_cast<std::size_t>(t.i0 + v) * s_.triangle_stride + t.j0;
                const int width = v >= t.rows - t.rows2 ? 8 : 4;
                for (int l = 0; l < width; l++) s_.info[at + l] = s_.event_cross[at + l] = 0.0;
            }
        });
        if (members_ > 1) {
            int *marks = s_.laid_out + static_cast<std::size_t>(m) * s_.member_marks;
            for (std::size_t s = 0; s < s_.member_marks; s++) marks[s] = -1;
        }
    }

    // Deals out the tiles: each member a run of whole units of the fixed
    // order, about an equal share of the work of the tile phase counted in
    // tile rows (a multiply and an add per row and column, and the updates),
    // where member 0 also plans the next chunk and the last member carries
    // the log-likelihood. Those two jobs count as so many tile rows: the
    // planner and the log-likelihood take some tens of cycles a row, more
    // under Efron, whose log terms come per event; a tile row takes one or
    // two.
    void share_tiles() {
        deal_units(0);
        // With no member idle, the owners of the diagonal units carry the
        // strip passes as well: dealt again, each diagonal unit counts so
        // many tile rows more (a strip pass is a chain of additions through
        // the chunk, Efron's with a division per term).
        if (members_ > 1 && idle_count_ == 0) deal_units(efron_ ? 20 : 8);
    }

    // Deals the units out with each diagonal unit's work strip_cost tile
    // rows more than its tiles', and finds the members left idle.
    void deal_units(long long strip_cost) {
        long long heights = 0;
        int units = 0;
        for_each_tile(data_.n_var, efron_, [&](tile_place t, int unit) {
            heights += t.rows + t.rows2;
            if (t.i0 == t.j0 && t.j0 % 8 == 0) heights += strip_cost;
            units = unit + 1;
        });
        loglik_member_ = members_ - 1;
        const long long plan_cost = members_ > 1 ? (efron_ ? 8 : 16) : 0;
        const long long loglik_cost = members_ > 1 ? (efron_ ? 10 : 4) : 0;
        const long long total = heights + plan_cost + loglik_cost;
        // Member m's budget of tile rows ends at limit[m].
        long long limit[sweep_team::max_size];
        long long at = 0;
        for (int m = 0; m < members_; m++) {
            long long budget = total * (m + 1) / members_ - total * m / members_;
            if (m == 0) budget -= plan_cost;
            if (m == loglik_member_) budget -= loglik_cost;
            at += budget > 0 ? budget : 0;
            limit[m] = at;
        }
        // A unit goes to the member whose budget holds the unit's middle.
        // Its first tile is at its first row and column: its tiles cover
        // its rows from the diagonal down in each of its two strips.
        for (int m = 0; m <= members_; m++) first_unit_[m] = units;
        long long before = 0;
        int last_unit = -1, m = 0;
        first_unit_[0] = 0;
        const int p = data_.n_var;
        for_each_tile(p, efron_, [&](tile_place t, int unit) {
            if (unit == last_unit) return;
            last_unit = unit;
            const int a = t.i0, b = t.j0, end = a + 8 < p ? a + 8 : p;
            long long weight = a == b ? strip_cost : 0;
            for (int j0 = b; j0 < b + 8 && j0 < p; j0 += 4) weight += end - (a > j0 ? a : j0);
            while (m + 1 < members_ && 2 * before + weight >= 2 * limit[m]) first_unit_[++m] = unit;
            before += weight;
        });
        // The members past the last that has tiles, but for the one that
        // carries the log-likelihood, have nothing else to do.
        int idle_hi = loglik_member_;
        idle_lo_ = idle_hi;
        while (idle_lo_ > 1 && first_unit_[idle_lo_ - 1] == units) idle_lo_--;
        idle_count_ = idle_hi - idle_lo_;
    }

    template <class F>
    void for_my_tiles(int m, F f) const {
        const int lo = first_unit_[m], hi = first_unit_[m + 1];
        for_each_tile(data_.n_var, efron_, [&](tile_place t, int unit) {
            if (unit >= lo && unit < hi) f(t);
        });
    }

    // Member 0, with every other member waiting: counts the chunk's work for
    // the stop poll and moves on to the next chunk.
    void next_chunk() {
        const sweep_plan &finished = plan_[parity_];
        const std::uint64_t units = static_cast<std::uint64_t>(finished.rows) * (1 + term_work_) +
                                    static_cast<std::uint64_t>(finished.n_records) * term_work_;
        if (work_.add(units)) stopped_ = true;
        if (stopped_) {
            done_ = true;
            return;
        }
        if (intervals_) {
            if (phase_ == phase::exits) count_removed();
            done_ = !plan_interval_chunk(plan_[1 - parity_], plan_space(1 - parity_));
            parity_ = 1 - parity_;
            return;
        }
        parity_ = 1 - parity_;
        hand(plan_[parity_], rows_);
        done_ = !more_;
    }

    // Counting-process data, between two chunks: what the sweep does next
    // (interval_exits.h). After the chunk that ends before a group's update
    // comes the rows that leave, a chunk at a time, highest entry first;
    // then, if the rule says so, the sums again from the rows at risk, a
    // chunk at a time, highest first; then the next chunk of rows, which
    // starts with the update. Plans the next chunk into plan (the space
    // is where its operations go) and hands it; false when nothing is left.
    bool plan_interval_chunk(sweep_plan &plan, const sweep_plan_space &space) {
        if (phase_ == phase::normal && planner_.check_due) {
            planner_.check_due = false;
            check_ = planner_.check;
            if (check_.stratum != removed_stratum_) {
                removed_ = 0.0;  // a stratum starts with nothing removed
                removed_stratum_ = check_.stratum;
            }
            phase_ = phase::exits;
            next_row_ = check_.exit_hi;
        }
        if (phase_ == phase::exits) {
            if (next_row_ >= check_.exit_lo) {
                sweep_rows leaving = by_entry_rows();
                leaving.leaving = true;
                plan_rows(plan, space, leaving, check_.exit_lo, false, [](int) { return true; });
                return true;
            }
            phase_ = phase::normal;
            if (removed_ > interval_rebuild_ratio * s_.loglik_state[0]) {
                // The rows with stop >= t are group_lo .. stratum_hi of the
                // fit's order, at risk when entry < t; those with entry < t
                // are the positions stratum_lo .. exit_lo - 1 of the entry
                // order, at risk when stop >= t. The shorter run is read.
                removed_ = 0.0;
                phase_ = phase::rebuild;
                by_stop_ =
                    check_.stratum_hi - check_.group_lo <= check_.exit_lo - 1 - check_.stratum_lo;
                next_row_ = by_stop_ ? check_.stratum_hi : check_.exit_lo - 1;
                rebuild_lo_ = by_stop_ ? check_.group_lo : check_.stratum_lo;
                first_rebuild_ = true;
            }
        }
        if (phase_ == phase::rebuild) {
            if (next_row_ >= rebuild_lo_ || first_rebuild_) {
                const bool reset = first_rebuild_;
                first_rebuild_ = false;
                const double t = check_.time;
                if (by_stop_) {
                    const double *entry = intervals_->entry;
                    plan_rows(plan, space, rows_, rebuild_lo_, reset,
                              [&](int q) { return entry[q] < t; });
                } else {
                    const double *order = intervals_->by_entry_row;
                    const double *times = data_.times;
                    plan_rows(plan, space, by_entry_rows(), rebuild_lo_, reset,
                              [&](int k) { return times[static_cast<int>(order[k])] >= t; });
                }
                return true;
            }
            phase_ = phase::normal;
        }
        if (planner_.next < 0 && planner_.next_term < 0) return false;
        plan = plan_chunk(data_, space, planner_);
        hand(plan, rows_);
        return true;
    }

    // The rows of the order by entry.
    sweep_rows by_entry_rows() const {
        sweep_rows rows = rows_;
        rows.x = intervals_->by_entry_covariates;
        rows.offsets = intervals_->by_entry_offsets;
        rows.weights = intervals_->by_entry_weights;
        return rows;
    }

    // A chunk of rows next_row_ down to lo at most, of source, that joins
    // the risk set where joins(row) (as rows that are no events; after a
    // restart of the risk-set sums when reset). Moves next_row_ on.
    template <class F>
    void plan_rows(sweep_plan &plan, const sweep_plan_space &space, const sweep_rows &source,
                   int lo, bool reset, F joins) {
        const int top = next_row_;
        const int base = top - s_.chunk + 1;
        const int bottom = base > lo ? base : lo;
        plan = {top, base, bottom, 0, 0, 0, top - bottom + 1};
        if (reset) space.ops[plan.n_ops++] = {op_reset_risk, 0, 0, 0, 0};
        int q = top;
        while (q >= bottom) {
            if (!joins(q)) {
                q--;
                continue;
            }
            int run = q;
            while (run > bottom && joins(run - 1)) run--;
            space.ops[plan.n_ops++] = {op_add, run - base, q - base + 1, 0, 0};
            q = run - 1;
        }
        if (plan.rows < 0) plan.rows = 0;
        next_row_ = bottom - 1;
        hand(plan, source);
    }

    // The risks of the rows that left in the chunk just done, added up in
    // the order they left.
    void count_removed() {
        const int base = top_ - s_.chunk + 1;
        for (int q = top_; q >= lowest_; q--) removed_ += std::fabs(s_.risk[0][q - base]);
    }

    const fit_data &data_;
    const interval_rows *intervals_;
    const sweep_scratch s_;
    sweep_team *team_;
    const int members_;
    const bool efron_;
    // A lone thread on a small model: one pass carries every sum
    // (sweep_small_body.h) in place of the strip, tile and log-likelihood
    // passes.
    const bool fused_;
    const int strips_;
    const int blocks_;  // column blocks of eight
    int loglik_member_ = 0;
    // Members idle_lo_ .. idle_lo_ + idle_count_ - 1 have no tiles.
    int idle_lo_ = 0, idle_count_ = 0;
    // Member m's tiles are those of units first_unit_[m] .. first_unit_[m + 1] - 1.
    int first_unit_[sweep_team::max_size + 1] = {};
    sweep_rows rows_;
    // Written by member 0 alone, between two meetings of the team.
    sweep_planner planner_;
    sweep_plan plan_[4] = {};
    int parity_ = 0;  // which plan the chunk in hand has
    // The pipeline (pipeline_member()): its step, the chunks planned before
    // it and those planned during it.
    int step_ = 0, planned_ = 1, next_planned_ = 1;
    bool more_ = false;
    // The chunk in hand: its highest and lowest rows, and where they are
    // read from.
    int top_ = -1, lowest_ = 0;
    sweep_rows source_;
    // Counting-process data: what the sweep is doing between the chunks of
    // rows, the check it is carrying out, the next row of the run it reads,
    // and the risk removed since the sums were last built.
    enum class phase { normal, exits, rebuild };
    phase phase_ = phase::normal;
    exit_check check_ = {};
    int next_row_ = -1, rebuild_lo_ = 0;
    bool by_stop_ = false, first_rebuild_ = false;
    double removed_ = 0.0;
    int removed_stratum_ = -1;
    work_counter work_;
    const std::uint64_t term_work_;
    bool done_ = false, stopped_ = false;
};

template <class Kernels>
void chunk_sweep(const fit_data &data, const interval_rows *rows, const double *b, double *u,
                 double **imat, double *loglik, const work_block &w) {
    if (data.n_obs <= 0) return;
    chunked_sweep<Kernels> sweep(data, rows, b, loglik, w);
    if (!sweep.run()) return;
    const sweep_scratch &s = sweep.scratch();
    *loglik = s.loglik_state[2];
    for (int i = 0; i < data.n_var; i++) {
        u[i] += s.score[i];
        const double *irow = s.info + static_cast<std::size_t>(i) * s.triangle_stride;
        for (int j = 0; j <= i; j++) imat[j][i] += irow[j];
    }
}

#if defined(QUILLON_SWEEP_AVX2)
// Whether the CPU (and the operating system, which must save the wide
// registers) can run the AVX2 kernels.
bool cpu_has_avx2() {
#if defined(_MSC_VER)
    // No GCC builtins here: CPUID leaf 1 for AVX and the OS's XSAVE support,
    // XCR0 for the saved SSE and AVX state, leaf 7 for AVX2.
    int r[4];
    __cpuid(r, 0);
    if (r[0] < 7) return false;
    __cpuid(r, 1);
    const bool osxsave = (r[2] >> 27) & 1, avx = (r[2] >> 28) & 1;
    if (!osxsave || !avx || (_xgetbv(0) & 6) != 6) return false;
    __cpuidex(r, 7, 0);
    return (r[1] >> 5) & 1;
#else
    // libgcc's and compiler-rt's check covers the OS's support as well.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#endif
}
#endif

sweep_isa probe_fastest_isa() {
#if defined(QUILLON_SWEEP_NEON)
    return sweep_isa::neon;
#elif defined(QUILLON_SWEEP_AVX2)
    return cpu_has_avx2() ? sweep_isa::avx2 : sweep_isa::baseline;
#else
    return sweep_isa::baseline;
#endif
}

}  // namespace

const char *sweep_isa_name(sweep_isa isa) {
    switch (isa) {
        case sweep_isa::avx2:
            return "avx2";
        case sweep_isa::neon:
            return "neon";
        case sweep_isa::baseline:
            break;
    }
    return "baseline";
}

sweep_isa fastest_sweep_isa() {
    // A constant set on the first call (C++ makes that initialisation
    // thread-safe) and never written again: the CPU cannot change under a
    // running process, and a sweep need not ask it again.
    static const sweep_isa fastest = probe_fastest_isa();
    return fastest;
}

bool sweep_isa_available(sweep_isa isa) {
    switch (isa) {
        case sweep_isa::baseline:
            return true;
        case sweep_isa::avx2:
            return fastest_sweep_isa() == sweep_isa::avx2;
        case sweep_isa::neon:
            return fastest_sweep_isa() == sweep_isa::neon;
    }
    return false;
}

namespace {

void sweep_on(sweep_isa isa, const fit_data &data, const interval_rows *rows, const double *b,
              double *u, double **imat, double *loglik, const work_block &w) {
    switch (isa) {
#if defined(QUILLON_SWEEP_AVX2)
        case sweep_isa::avx2:
            chunk_sweep<avx2_kernels>(data, rows, b, u, imat, loglik, w);
            return;
#endif
#if defined(QUILLON_SWEEP_NEON)
        case sweep_isa::neon:
            chunk_sweep<neon_kernels>(data, rows, b, u, imat, loglik, w);
            return;
#endif
        default:
            // The baseline, and the sets this build does not hold.
            chunk_sweep<baseline_kernels>(data, rows, b, u, imat, loglik, w);
            return;
    }
}

}  // namespace

void risk_set_sweep_isa(sweep_isa isa, const fit_data &data, const double *b, double *u,
                        double **imat, double *loglik, const work_block &w) {
    sweep_on(isa, data, nullptr, b, u, imat, loglik, w);
}

void interval_sweep_isa(sweep_isa isa, const fit_data &data, const interval_rows &rows,
                        const double *b, double *u, double **imat, double *loglik,
                        const work_block &w) {
    sweep_on(isa, data, &rows, b, u, imat, loglik, w);
}

void interval_sweep(const fit_data &data, const interval_rows &rows, const double *b, double *u,
                    double **imat, double *loglik, const work_block &w) {
    interval_sweep_isa(fastest_sweep_isa(), data, rows, b, u, imat, loglik, w);
}

void risk_set_sweep(const fit_data &data, const double *b, double *u, double **imat, double *loglik,
                    const work_block &w) {
    risk_set_sweep_isa(fastest_sweep_isa(), data, b, u, imat, loglik, w);
}

}  // namespace quillon
