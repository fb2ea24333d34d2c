// The risk-set sweep's own space in the work block.
//
// The sweep takes the observations a chunk at a time, from the highest
// index down. A chunk's positions 0 .. chunk - 1 stand for the rows
// base .. base + chunk - 1, where base = (the chunk's highest row) -
// chunk + 1 may be negative for the last chunk, whose low positions are
// then unused. For its rows the chunk holds
//
// - the linear predictor and the risk of each row;
// - the covariates and the covariates times the risk, in strips of four
//   covariates: strip s holds, for each position r, covariates 4s .. 4s + 3
//   at (s * chunk + r) * 4, zero past n_var. A team's members each have
//   their own space for strips, and lay out there the strips they read;
// - the chunk's plan (sweep_plan.h): the operations that each running sum
//   goes through, in order, and the positions of the events;
// - one record per tied-group update (Breslow) or per term of an Efron
//   update: four scalars, and two padded vectors that the strips write and
//   the cross-product tiles read, laid out in strips as the covariates are.
//
// The running sums are kept in rows padded to whole 4-double vectors, so
// that every vector load and store stays inside its row: the triangle
// j <= i of a cross-product matrix is stored as row i at offset i *
// triangle_stride. The lanes past column i are padding: they collect
// harmless values and are never read back. The triangles' rows are padded
// further, to whole cache lines of 8 doubles, and start on a line: a team
// then gives each line of a triangle to one member alone.
//
// A team works on three chunks at once (risk_set_sweep.cpp): the rows of
// one, the strips of the one before and the tiles of the one before that,
// while member 0 plans the next. So it has three sets of linear predictors
// and risks, two of strips and of record vectors, and four plans; a lone
// thread has one set of each and two plans.
#ifndef QUILLON_SWEEP_SCRATCH_H
#define QUILLON_SWEEP_SCRATCH_H

#include <cstddef>

#include "block_layout.h"

namespace quillon {

// What a step of a chunk's plan does to the running sums (see sweep_plan.h).
enum sweep_op_kind : int {
    op_reset_risk,   // a stratum starts: the risk-set sums restart from zero
    op_add,          // rows [lo, hi) join the risk set, hi - 1 first; events [first, last)
    op_breslow,      // Breslow's update of a tied group, record lo
    op_efron,        // Efron's terms k = first, first + 1, ... of a group of last events,
                     // records lo .. hi - 1
    op_reset_event,  // a group's events are done: the event sums restart from zero
};

struct sweep_op {
    int kind;
    int lo, hi;
    int first, last;
};

// Scalars of a record: Breslow's W and D; Efron's f = k / n, w_avg / d and
// w_avg.
constexpr int record_scalars = 4;

inline std::size_t sweep_row_stride(int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    return (p + 3) / 4 * 4;
}

inline std::size_t sweep_triangle_stride(int n_var) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    return (p + 7) / 8 * 8;
}

// Lanes in use in row i of a padded triangle: i + 1 rounded up to 4.
inline int row_lanes(int i) {
    return (i + 4) / 4 * 4;
}

// Positions of a chunk: about 16k doubles of covariates per chunk for one
// thread, four times that for a team (whose members each read a few strips
// only, and meet once per chunk), in whole blocks of sixteen (a team splits
// the rows so, each block on cache lines of its own), never more than the
// observations need.
inline int sweep_chunk_rows(int n_var, int n_obs, int threads) {
    const std::size_t s = sweep_row_stride(n_var) > 0 ? sweep_row_stride(n_var) : 4;
    const std::size_t doubles = threads > 1 ? 65536 : 16384;
    std::size_t rows = doubles / s / 16 * 16;
    if (rows < 16) rows = 16;
    if (rows > 8192) rows = 8192;
    if (n_obs >= 1 && static_cast<std::size_t>(n_obs) < rows)
        rows = static_cast<std::size_t>(n_obs);
    return static_cast<int>(rows);
}

// The most operations a chunk's plan holds: a stratum start, an addition,
// an update and an event reset per row, and the pieces of a group carried
// over from the chunk before.
inline std::size_t sweep_plan_ops(int chunk) {
    return 4 * static_cast<std::size_t>(chunk) + 8;
}

struct sweep_scratch {
    std::size_t stride;           // padded row length: n_var rounded up to 4
    std::size_t triangle_stride;  // the triangles' rows: n_var rounded up to 8
    int chunk;                    // positions of a chunk
    double *risk_cross;           // risk-set sums of covariate i x risk x covariate j
    double *event_cross;          // the same over the events of the current group (Efron)
    double *info;                 // the information, row i holding imat[j][i] for j <= i
    double *risk_sum;             // stride: risk-set sums of covariate i x risk
    double *event_sum;            // stride: the same over the group's events (Efron)
    double *score;                // stride: the score
    double *strip_state;          // 2 per strip: its own risk total and event risk
    double *loglik_state;         // 4: the log-likelihood's risk total, event risk and sum
    // Member m's strips of the chunk's covariates start at x + m *
    // member_strips, and the same times each row's risk at x_risk + m *
    // member_strips; in a team, its second set of both starts strip_set
    // further on. Its marks of the strips it has laid out (the chunk's
    // number, one per strip, kind and set) are at laid_out + m *
    // member_marks.
    double *x;
    double *x_risk;
    std::size_t member_strips;
    std::size_t strip_set;
    int *laid_out;
    std::size_t member_marks;
    double *eta[3];             // chunk: linear predictors
    double *risk[3];            // chunk: risks
    double *record_vectors[2];  // 2 x stride per record, in strips (sweep_chunk.h)
    // Plans, so that the next chunk's can be made while others are carried
    // out: each with its operations, the positions of its events in the
    // order they join, and the scalars of its records.
    sweep_op *ops[4];   // sweep_plan_ops(chunk)
    int *events[4];     // chunk
    double *record[4];  // record_scalars per record, chunk records
};

// How many of each set a sweep on a team of members has.
struct sweep_sets {
    int rows, strips, plans;
};

inline sweep_sets sweep_sets_for(int members) {
    return members > 1 ? sweep_sets{3, 2, 4} : sweep_sets{1, 1, 2};
}

// Doubles that hold n values of type T.
template <class T>
std::size_t doubles_for(std::size_t n) {
    return (n * sizeof(T) + sizeof(double) - 1) / sizeof(double);
}

// The one place that knows the layout of the sweep's space for n_var
// covariates, chunks of chunk positions and a team of members, in 64-bit
// arithmetic. Lays the pieces out from space and returns the doubles they
// take; with space null it only counts. The plan's integers live in doubles
// of their own, which are never read as doubles. A member's strips take
// their space only once the member writes them: the rest of a member's
// space is never touched.
inline std::size_t lay_out_sweep_scratch(int n_var, int chunk, int members, double *space,
                                         sweep_scratch *pieces) {
    const std::size_t p = n_var > 0 ? static_cast<std::size_t>(n_var) : 0;
    const std::size_t s = sweep_row_stride(n_var);
    const std::size_t c = chunk > 0 ? static_cast<std::size_t>(chunk) : 1;
    const std::size_t t = sweep_triangle_stride(n_var);
    block_layout layout(space);
    sweep_scratch sc;
    sc.stride = s;
    sc.triangle_stride = t;
    sc.chunk = static_cast<int>(c);
    // The space itself starts on a cache line (work_block.h); the pieces
    // that members of a team write apart start on lines of their own.
    sc.risk_cross = layout.take(p * t);
    sc.event_cross = layout.take(p * t);
    sc.info = layout.take(p * t);
    sc.risk_sum = layout.take(s);
    sc.event_sum = layout.take(s);
    sc.score = layout.take(s);
    sc.strip_state = layout.take(s / 4 * 2);
    sc.loglik_state = layout.take(4);
    const std::size_t team = members > 1 ? static_cast<std::size_t>(members) : 1;
    const sweep_sets sets = sweep_sets_for(members);
    const std::size_t strip_sets = static_cast<std::size_t>(sets.strips);
    // Whole cache lines per member and set.
    sc.strip_set = (2 * s * c + 7) / 8 * 8;
    sc.member_strips = strip_sets * sc.strip_set;
    layout.align64();
    sc.x = layout.take(team * sc.member_strips);
    sc.x_risk = sc.x ? sc.x + s * c : nullptr;
    sc.member_marks = (2 * strip_sets * (s / 4) + 15) / 16 * 16;
    sc.laid_out = reinterpret_cast<int *>(layout.take(doubles_for<int>(team * sc.member_marks)));
    for (int k = 0; k < 3; k++) {
        sc.eta[k] = sc.risk[k] = nullptr;
        if (k >= sets.rows) continue;
        layout.align64();
        sc.eta[k] = layout.take(c);
        layout.align64();
        sc.risk[k] = layout.take(c);
    }
    for (int k = 0; k < 2; k++) {
        sc.record_vectors[k] = nullptr;
        if (k >= sets.strips) continue;
        layout.align64();
        sc.record_vectors[k] = layout.take(2 * s * c);
    }
    static_assert(alignof(sweep_op) <= alignof(double), "a plan fits doubles' alignment");
    for (int k = 0; k < 4; k++) {
        sc.record[k] = nullptr;
        sc.ops[k] = nullptr;
        sc.events[k] = nullptr;
        if (k >= sets.plans) continue;
        layout.align64();
        sc.record[k] = layout.take(record_scalars * c);
        sc.ops[k] = reinterpret_cast<sweep_op *>(
            layout.take(doubles_for<sweep_op>(sweep_plan_ops(static_cast<int>(c)))));
        sc.events[k] = reinterpret_cast<int *>(layout.take(doubles_for<int>(c)));
    }
    if (pieces) *pieces = sc;
    return layout.used();
}

inline std::size_t sweep_scratch_size(int n_var, int chunk, int members) {
    return lay_out_sweep_scratch(n_var, chunk, members, nullptr, nullptr);
}

inline sweep_scratch carve_sweep_scratch(double *space, int n_var, int chunk, int members) {
    sweep_scratch sc;
    lay_out_sweep_scratch(n_var, chunk, members, space, &sc);
    return sc;
}

}  // namespace quillon

#endif
