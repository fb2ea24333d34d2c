// How rows leave the risk set of counting-process data, in the risk-set
// sweep of risk_set_sweep.cpp (whose planner, sweep_plan.cpp, says when).
//
// A row is at risk at t when entry < t <= stop. The backward sweep adds a
// row when it reaches the row's stop time, as for right-censored data, and
// the row leaves again once the sweep reaches a time at or below its entry:
// before the update of every tied group with an event at time t, the rows
// of the stratum whose entry is >= t and that have not left yet are taken
// off the running sums, in the entry order read backwards (highest entry
// first; equal entries highest stop-order row first). Taking a row off
// subtracts exactly the terms that adding it added: its linear predictor,
// risk and products are computed from the same values in the same order,
// and x * (-risk) is -(x * risk) to the bit.
//
// Subtraction cancels: once much of the risk set's mass has left, the
// rounding errors of the large sums it was part of remain in the small sums
// that are left. So the sums are rebuilt from the rows still at risk (with
// stop >= t and entry < t) when the risk taken off since they were last
// built (the absolute risks added up in the order the rows left) passes
// interval_rebuild_ratio times the risk still in them. Each rounding since
// then was relative to a total at most 1025 times the present one, so the
// sums lose at most about 10 of their 53 bits to the departures, whatever
// the data. A rebuild reads the smaller of two runs that hold the rows at
// risk (the rows with stop >= t in the fit's order, or the rows with
// entry < t in the entry order) and adds the rows at risk in the run, from
// its highest position down.
#ifndef QUILLON_INTERVAL_EXITS_H
#define QUILLON_INTERVAL_EXITS_H

namespace quillon {

constexpr double interval_rebuild_ratio = 1024.0;

}  // namespace quillon

#endif
