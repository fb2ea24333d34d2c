// The plan of a chunk of the risk-set sweep: what happens to the running
// sums, in order, while the chunk's rows are added.
//
// Everything in a plan follows from the times, the status, the stratum
// markers and the weights alone: where the strata start, which rows form a
// tied group, which rows are events, and each group's event count, event
// weight and Efron fractions k / n. What depends on the coefficients (the
// risks and every sum of them) is left to the passes that carry the plan
// out. So one plan serves every running sum: each pass over it (a strip of
// the vector sums, a tile of the cross products, the log-likelihood) goes
// through the same operations in the same order, which is the order of the
// one-observation-at-a-time sweep.
//
// A chunk's plan ends where its rows end. A group may run on into the next
// chunk (its rows are added in both, its update comes in the second); its
// update may also need more records than a chunk holds, in which case the
// chunk ends after as many terms as fit, and the next chunk starts with the
// rest before it adds any row.
#ifndef QUILLON_SWEEP_PLAN_H
#define QUILLON_SWEEP_PLAN_H

#include "engine.h"
#include "sweep_scratch.h"

namespace quillon {

// Counting-process data: before the update of a tied group with an event
// at time, the rows that left the risk set (entry >= time) are taken off
// the sums, and the sums may have to be rebuilt (interval_exits.h). Both
// need the sums as they stand, so the planner ends the chunk there and
// leaves what is due to the sweep.
struct exit_check {
    double time;
    int group_lo;                // the group's first row
    int stratum_lo, stratum_hi;  // the stratum's rows
    int exit_lo, exit_hi;        // entry-order positions that leave now (none when lo > hi)
    int stratum;                 // the stratum's ordinal in this sweep
};

// Where the planner stands between two chunks.
struct sweep_planner {
    int next;  // the highest row not yet planned; -1 when every row is
    // A group whose rows are partly planned, or whose update is.
    bool open = false;
    double time = 0.0;
    int events = 0;             // its rows of status 1 so far
    double event_weight = 0.0;  // their weights, summed as they join
    bool weighted = false;      // one of them has a weight other than 0
    int next_term = -1;         // its update, not yet planned from term next_term on
    // Counting-process data: the entry times in the order by entry within
    // each stratum (interval_rows.h), or null for right-censored data.
    const double *entry_order = nullptr;
    int stratum = -1;  // the stratum in hand, counted from 0
    int stratum_lo = 0, stratum_hi = -1;
    int exit_next = -1;            // positions stratum_lo .. exit_next have not left
    bool negative_weight = false;  // a row of the stratum has a weight below 0
    bool check_due = false;        // the chunk ended for check
    exit_check check = {};
    explicit sweep_planner(int n_obs, const double *entry_order = nullptr)
        : next(n_obs - 1), entry_order(entry_order) {}
};

// A chunk's plan.
struct sweep_plan {
    int top;       // the highest row of the chunk
    int base;      // position r stands for row base + r
    int lowest;    // the lowest row that the plan adds or passes over
    int n_ops;     // operations in ops
    int n_events;  // positions in events
    int n_records;
    long long rows;  // rows the plan went over (added or dropped)
};

// Where a plan goes.
struct sweep_plan_space {
    int chunk;       // positions of a chunk
    sweep_op *ops;   // sweep_plan_ops(chunk)
    int *events;     // chunk
    double *record;  // record_scalars per record, chunk records
};

// Plans the chunk whose highest row is planner.next, with positions for
// rows down to planner.next - chunk + 1: its operations, its events and the
// scalars of its records that do not depend on the coefficients (Breslow's
// W, Efron's f and w_avg) into out. Updates planner for the next chunk.
sweep_plan plan_chunk(const fit_data &data, const sweep_plan_space &out, sweep_planner &planner);

}  // namespace quillon

#endif
