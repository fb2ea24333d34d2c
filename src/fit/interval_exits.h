// The rows that leave the risk set of counting-process data, for the blocked
// sweep of risk_set_sweep.cpp, which calls these hooks (the right-censored
// sweep's hooks do nothing).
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
// built passes interval_rebuild_ratio times the risk still in them. Each
// rounding since then was relative to a total at most 1025 times the
// present one, so the sums lose at most about 10 of their 53 bits to the
// departures, whatever the data. A rebuild reads the smaller of two runs
// that hold the rows at risk (the rows with stop >= t in the fit's order, or
// the rows with entry < t in the entry order) and adds the rows at risk in
// the run, from its highest position down, in batches.
#ifndef QUILLON_INTERVAL_EXITS_H
#define QUILLON_INTERVAL_EXITS_H

#include <cmath>
#include <cstdint>

#include "engine.h"
#include "interval_rows.h"
#include "stop_poll.h"
#include "sweep_scratch.h"

namespace quillon {

constexpr double interval_rebuild_ratio = 1024.0;

// The status of rows that are taken off or added back: never an event.
inline constexpr int interval_no_events[sweep_batch] = {};

class interval_exits {
   public:
    interval_exits(const fit_data &data, const interval_rows &rows)
        : data_(data),
          rows_(rows),
          term_work_(16 + static_cast<std::uint64_t>(data.n_var) * (data.n_var + 1) / 2) {}

    // A stratum whose last row is hi starts: nothing has left yet.
    void stratum_start(int hi) {
        int lo = hi;
        while (lo > 0 && data_.strata[lo - 1] != 1) lo--;
        lo_ = lo;
        hi_ = hi;
        next_ = hi;
        removed_ = 0.0;
    }

    // Before the update of the tied group at time t whose first row is
    // group_lo, once every row with stop >= t is in the sums: takes off the
    // rows whose entry is >= t, then rebuilds the sums if the rule says so.
    // False when the stop poll asked to stop.
    template <class Kernels>
    bool before_update(double t, int group_lo, const double *b, const sweep_scratch &s,
                       double &risk_total, bool &risk_fresh, work_counter &work) {
        const double *entry = rows_.by_entry_entry;
        int hi = next_;
        while (next_ >= lo_ && entry[next_] >= t) next_--;
        if (work.add(static_cast<std::uint64_t>(hi - next_))) return false;
        const source by_entry = {rows_.by_entry_covariates, rows_.by_entry_offsets,
                                 rows_.by_entry_weights};
        while (hi > next_) {
            const int lo = hi - sweep_batch + 1 > next_ ? hi - sweep_batch + 1 : next_ + 1;
            accumulate<Kernels>(by_entry, lo, hi, true, b, s, risk_total);
            if (work.add(static_cast<std::uint64_t>(hi - lo + 1) * term_work_)) return false;
            hi = lo - 1;
        }
        if (removed_ > interval_rebuild_ratio * risk_total)
            return rebuild<Kernels>(t, group_lo, b, s, risk_total, risk_fresh, work);
        return true;
    }

   private:
    struct source {
        const double *const *x;
        const double *offsets;
        const double *weights;
    };

    // Adds rows lo..hi of src into the risk-set sums (taken off when
    // leaving), hi first, as rows that are no events.
    template <class Kernels>
    void accumulate(const source &src, int lo, int hi, bool leaving, const double *b,
                    const sweep_scratch &s, double &risk_total) {
        const int n_var = data_.n_var;
        const int m = hi - lo + 1;
        Kernels::linear_predictor(m, n_var, src.x, lo, src.offsets, b, s.eta);
        for (int r = m - 1; r >= 0; r--) {
            const double risk = std::exp(s.eta[r]) * src.weights[lo + r];
            if (leaving) {
                removed_ += std::fabs(risk);
                risk_total -= risk;
                s.risk[r] = -risk;
            } else {
                risk_total += risk;
                s.risk[r] = risk;
            }
            s.event_mask[r] = 0.0;
        }
        Kernels::gather_rows(m, n_var, s.stride, src.x, lo, s.risk, s.rows, s.row_risk);
        Kernels::add_vector_sums(m, n_var, s.stride, s.rows, s.row_risk, interval_no_events,
                                 s.event_mask, src.weights + lo, false, s.risk_sum, s.score,
                                 s.event_sum);
        Kernels::add_cross(m, n_var, s.stride, s.rows, s.row_risk, interval_no_events, s.event_mask,
                           false, false, false, s.risk_cross, s.event_cross);
    }

    // The risk-set sums at t again, from zero, over the rows at risk.
    template <class Kernels>
    bool rebuild(double t, int group_lo, const double *b, const sweep_scratch &s,
                 double &risk_total, bool &risk_fresh, work_counter &work) {
        const std::size_t triangle = static_cast<std::size_t>(data_.n_var) * s.stride;
        for (std::size_t k = 0; k < triangle; k++) s.risk_cross[k] = 0.0;
        for (std::size_t i = 0; i < s.stride; i++) s.risk_sum[i] = 0.0;
        risk_total = 0.0;
        risk_fresh = false;  // the sums are zeros now, to be added onto
        removed_ = 0.0;

        // The rows with stop >= t are group_lo..hi_ of the fit's order, at
        // risk when entry < t; those with entry < t are lo_..next_ of the
        // entry order, at risk when stop >= t.
        const bool by_stop = hi_ - group_lo <= next_ - lo_;
        const int first = by_stop ? group_lo : lo_;
        const int last = by_stop ? hi_ : next_;
        const source src = by_stop ? source{data_.covariates, data_.offsets, data_.weights}
                                   : source{rows_.by_entry_covariates, rows_.by_entry_offsets,
                                            rows_.by_entry_weights};
        auto at_risk = [&](int k) {
            return by_stop ? rows_.entry[k] < t
                           : data_.times[static_cast<int>(rows_.by_entry_row[k])] >= t;
        };
        if (work.add(static_cast<std::uint64_t>(last - first + 1))) return false;
        int hi = last;
        while (hi >= first) {
            if (!at_risk(hi)) {
                hi--;
                continue;
            }
            int lo = hi;
            while (lo > first && hi - lo + 1 < sweep_batch && at_risk(lo - 1)) lo--;
            accumulate<Kernels>(src, lo, hi, false, b, s, risk_total);
            if (work.add(static_cast<std::uint64_t>(hi - lo + 1) * term_work_)) return false;
            hi = lo - 1;
        }
        return true;
    }

    const fit_data &data_;
    const interval_rows &rows_;
    std::uint64_t term_work_;
    int lo_ = 0;     // the stratum's first row
    int hi_ = -1;    // and its last
    int next_ = -1;  // entry-order positions lo_..next_ have not left
    // The risk taken off since the sums were last built from zero.
    double removed_ = 0.0;
};

}  // namespace quillon

#endif
