// The planner of the risk-set sweep's chunks (see sweep_plan.h).
//
// Rows join the risk set one group at a time. The rows of groups without an
// event are held back and added with the next group that has one, so that
// the passes add long runs of rows between two updates; when a stratum
// starts first, they are dropped, since no update would ever read what they
// added.
//
// A tied group whose events all have weight 0 has no update: it would add
// 0 x log(0) when nothing else is at risk. Its events still add weight x eta
// and weight x covariate, exact zeros for finite values, as every
// zero-weight row adds exp(eta) x 0 to the risk-set sums; so such rows
// change nothing. For Efron the event sums then start afresh. A zero-weight
// event in a group with other events still counts in Efron's fractions.
#include "sweep_plan.h"

#include <cstdint>
#include <cstring>

namespace quillon {
namespace {

class plan_writer {
   public:
    plan_writer(const sweep_plan_space &s, sweep_plan &plan) : s_(s), plan_(plan) {}

    void op(int kind, int lo = 0, int hi = 0, int first = 0, int last = 0) {
        s_.ops[plan_.n_ops++] = {kind, lo, hi, first, last};
    }

    int records_left() const { return s_.chunk - plan_.n_records; }

    // Breslow's update of a group with event weight W.
    void breslow(double W) {
        const int slot = plan_.n_records++;
        s_.record[slot * record_scalars] = W;
        op(op_breslow, slot);
    }

    // Efron's terms k0 .. k1 - 1 of a group of n events of weight
    // event_weight.
    void efron(int k0, int k1, int n, double event_weight) {
        const double count = static_cast<double>(n);
        const double w_avg = event_weight / count;
        const int first_slot = plan_.n_records;
        for (int k = k0; k < k1; k++) {
            double *r = s_.record + static_cast<std::size_t>(plan_.n_records++) * record_scalars;
            r[0] = static_cast<double>(k) / count;
            r[2] = w_avg;
        }
        op(op_efron, first_slot, plan_.n_records, k0, n);
    }

   private:
    const sweep_plan_space &s_;
    sweep_plan &plan_;
};

// Plans as much of the open group's update as the records hold. True when
// it is all planned.
bool plan_update(const fit_data &data, plan_writer &out, sweep_planner &g) {
    const bool efron = data.ties == 1;
    if (!g.weighted) {
        // Events of weight 0 only: no update, and for Efron the event sums,
        // which they added zeros to, start afresh.
        if (efron) out.op(op_reset_event);
    } else if (efron) {
        const int room = out.records_left();
        const int k1 = g.events - g.next_term <= room ? g.events : g.next_term + room;
        if (k1 > g.next_term) out.efron(g.next_term, k1, g.events, g.event_weight);
        g.next_term = k1;
        if (k1 < g.events) return false;
        out.op(op_reset_event);
    } else {
        if (out.records_left() == 0) return false;
        out.breslow(g.event_weight);
    }
    g.open = false;
    g.next_term = -1;
    return true;
}

// A stratum whose last row is hi starts: nothing has left it yet.
void start_stratum(const fit_data &data, sweep_planner &g, int hi) {
    int lo = hi;
    bool negative = data.weights[hi] < 0.0;
    while (lo > 0 && data.strata[lo - 1] != 1) {
        lo--;
        negative |= data.weights[lo] < 0.0;
    }
    g.stratum++;
    g.stratum_lo = lo;
    g.stratum_hi = hi;
    g.exit_next = hi;
    g.negative_weight = negative;
}

// Before the update of the open group, whose first row is group_lo: true
// when the sweep must take rows off the sums or ask whether to rebuild
// them, which g.check then says. Rows leave once their entry is >= the
// group's time. While rows join with risks of at least 0 the risk total
// only grows, so the rebuild rule (removed risk > ratio x risk total) can
// only come true just after rows left; a negative weight in the stratum
// makes it worth asking at every update.
bool exits_due(sweep_planner &g, int group_lo) {
    const int hi = g.exit_next;
    int next = hi;
    while (next >= g.stratum_lo && g.entry_order[next] >= g.time) next--;
    if (next == hi && !g.negative_weight) return false;
    g.exit_next = next;
    g.check = {g.time, group_lo, g.stratum_lo, g.stratum_hi, next + 1, hi, g.stratum};
    g.check_due = true;
    return true;
}

}  // namespace

sweep_plan plan_chunk(const fit_data &data, const sweep_plan_space &s, sweep_planner &g) {
    const int n_obs = data.n_obs;
    const int hi = g.next;
    sweep_plan plan = {hi, hi - s.chunk + 1, hi + 1, 0, 0, 0, 0};
    plan_writer out(s, plan);
    const int base = plan.base;
    const int bottom = base > 0 ? base : 0;

    // An update carried over from the chunk before comes before any row.
    if (g.next_term >= 0 && !plan_update(data, out, g)) return plan;

    // Rows held back since the last addition: positions [pend_lo, pend_hi),
    // their events from pend_event on.
    int pend_lo = 0, pend_hi = 0, pend_event = 0;
    auto add_pending = [&]() {
        if (pend_hi > pend_lo) out.op(op_add, pend_lo, pend_hi, pend_event, plan.n_events);
        pend_lo = pend_hi = 0;
        pend_event = plan.n_events;
    };

    int q = hi;
    while (q >= bottom) {
        if (!g.open) {
            // Stratum start (the last observation always starts one).
            if (q == n_obs - 1 || data.strata[q] == 1) {
                // Held-back rows belong to groups without events.
                pend_lo = pend_hi = 0;
                out.op(op_reset_risk);
                if (g.entry_order) start_stratum(data, g, q);
            }
            // A new group: same stratum, exactly the same time (a NaN time
            // equals nothing, so it forms a group of its own).
            g.open = true;
            g.time = data.times[q];
            g.events = 0;
            g.event_weight = 0.0;
            g.weighted = false;
        }
        // The group's rows in this chunk: q down to lo.
        int lo = q;
        while (lo > bottom && data.strata[lo - 1] != 1 && data.times[lo - 1] == g.time) lo--;
        const bool ends = !(lo > 0 && data.strata[lo - 1] != 1 && data.times[lo - 1] == g.time);
        if (pend_hi == pend_lo) {
            pend_hi = q - base + 1;
            pend_event = plan.n_events;
        }
        pend_lo = lo - base;
        // Its events, without a branch: every row is written to the list,
        // and only an event moves its end on. A censored row adds +0.0 to
        // the event weight, which leaves a sum that started from +0.0
        // unchanged to the bit. The +0.0 comes from masking the weight's
        // bits (a compiler turns a conditional w : 0.0 into a branch, which
        // the mix of events and censored rows defeats; w x 0 would be NaN
        // for an infinite weight).
        int n_events = plan.n_events, events = g.events;
        double weight = g.event_weight;
        bool weighted = g.weighted;
        for (int k = q; k >= lo; k--) {
            const bool event = data.status[k] == 1;
            const double w = data.weights[k];
            s.events[n_events] = k - base;
            n_events += event;
            events += event;
            std::uint64_t bits;
            std::memcpy(&bits, &w, sizeof bits);
            bits &= 0 - static_cast<std::uint64_t>(event);
            double term;
            std::memcpy(&term, &bits, sizeof term);
            weight += term;
            weighted |= event & (w != 0.0);  // NaN is not 0
        }
        plan.n_events = n_events;
        g.events = events;
        g.event_weight = weight;
        g.weighted = weighted;
        q = lo - 1;
        if (!ends) break;  // the group goes on in the next chunk
        if (g.events == 0) {
            g.open = false;
            continue;
        }
        add_pending();
        g.next_term = 0;
        // The update then starts the next chunk.
        if (g.entry_order && exits_due(g, lo)) break;
        if (!plan_update(data, out, g)) break;
    }
    add_pending();
    plan.lowest = q + 1;
    plan.rows = hi - q;
    g.next = q;
    return plan;
}

}  // namespace quillon
