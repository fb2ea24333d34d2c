// A lower bound on the time of one bit-exact risk-set sweep, from the work
// the data demand and rates measured on the running machine.
//
// The work of a sweep that keeps every accumulator's order of operations:
//   libm   one exp per observation added to the risk sets and one log per
//          logarithm term (one per tied group with events under Breslow,
//          one per event under Efron), each a scalar C library call;
//   read   one read of the data the sweep takes in: covariates, times,
//          status, offsets, weights and stratum ends;
//   chain  the longest fixed-order chain of dependent adds: the stratum's
//          running sums take one add per observation, the log-likelihood
//          and each score element one per event and one per logarithm
//          term, each information element one per logarithm term;
//   arith  the multiplies, adds and divides of the formulas as written
//          (the linear predictor, the risks, the running sums and cross
//          products, the events' sums, the tied-group updates), with no
//          reassociation, reciprocal or fused multiply-add, spread over
//          vectors of four doubles at the measured port rates.
//
// bound = max(read, chain, libm + arith). The data stream and the add
// chain's latency can hide under the computing, but the library calls and
// the arithmetic issue on the same execution units of the one core: the
// calls are measured at their own throughput (independent arguments, so
// they already overlap one another as far as the core allows), the
// arithmetic at the best rate of each unit (the largest of the multiplies,
// the adds, the divides, and the multiplies and adds together, each alone
// at its measured rate), so that their sum is what a sweep with perfectly
// fed units would still take. (Checked on an AMD EPYC of the Zen 5 family:
// exp calls each followed by 10, 30 or 100 independent vector multiplies
// and adds took 1.00, 0.89 and 0.95 of the two loops' separate times, so
// the sum overstates what the calls cost beside the arithmetic by at most
// about a quarter of the calls' own time.) The parts table shows each part,
// and the strict bound, their largest, beside the bound.
#ifndef QUILLON_BENCH_SWEEP_BOUND_H
#define QUILLON_BENCH_SWEEP_BOUND_H

#include <string>

#include "synthetic.h"

namespace bench {

// Seconds per operation on this machine.
struct machine_rates {
    double exp_call, log_call;  // one scalar call, independent arguments
    double add_latency;         // one add in a dependent chain
    double mul, add, div;       // one double in a stream of independent vector ops
    double mul_add;             // one double of a stream of multiplies and adds, half each
    double read_byte;           // one byte of a stream far larger than the caches
};

// Measures the rates (about a second).
machine_rates measure_machine_rates();

// The text that explains the bound and gives the rates.
void print_bound_header(const machine_rates &m);

// The work of one sweep of s, in operations (and bytes).
struct sweep_work {
    double exp_calls, log_calls;
    double bytes;
    double chain;  // adds in the longest fixed-order chain
    double muls, adds, divs;
};

sweep_work count_sweep_work(const synthetic &s, int ties);

// The parts of the bound, in seconds; limit names the largest of
// read, chain and libm + arith. strict is the largest part alone.
struct sweep_bound {
    double libm, read, chain, arith, total, strict;
    const char *limit;
};

// The bound for one sweep of s. The read is timed on s's own arrays (the
// best of several reads, as the sweep's time is the best of several
// sweeps: data that fit in the caches are read from them).
sweep_bound bound_sweep(const synthetic &s, int ties, const machine_rates &m);

// The table of the bound's parts beside the sweep's time: its heading, and
// one line (with its newline).
void print_bound_parts_head();
std::string bound_parts_row(int n_obs, int n_var, int ties, double sweep_s, const sweep_bound &b);

}  // namespace bench

#endif
