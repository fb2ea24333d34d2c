// The backward risk-set sweep: log partial likelihood, score and information
// of the stratified proportional-hazards model at one coefficient vector.
//
// The sweep is the whole cost of a fit, so it is blocked for speed while
// every result keeps the bits of the plain one-observation-at-a-time loop:
//
// - The running sums are read only by a tied-group update, and an update
//   follows only a group that holds an event. Observations between two
//   updates are therefore added as a batch: their covariates are gathered
//   into row-by-row buffers (the covariate matrix holds one row per
//   covariate) and each cross-product accumulator is loaded once, given the
//   batch's terms in descending observation order, and stored once.
// - Efron's k terms of a group are taken the same way, a run of k at a time.
// - The score and the information accumulate in the sweep's own space,
//   starting from zero like u and imat, and are added into u and the upper
//   triangle of imat at the end: 0 + s is s, so the bits are those of
//   accumulating in place. The information's row i is kept contiguous,
//   which a column of imat's upper triangle is not.
//
// A tied group whose events all have weight 0 has no update: it would add
// 0 x log(0) when nothing else is at risk. Its events add weight x eta and
// weight x covariate, exact zeros for finite values, as every zero-weight row
// adds exp(eta) x 0 to the risk-set sums; so such rows change nothing. A
// zero-weight event in a group with other events still counts in Efron's
// fractions.
//
// The stop poll (stop_poll.h) is asked between groups and batches, after a
// fixed amount of work, and a stopped sweep returns at once.
//
// The same loop sweeps (start, stop] intervals: its Exits hooks take the
// rows that have left the risk set off the sums before each update
// (interval_exits.h); for right-censored data they do nothing.
//
// Each accumulator thus sees the same operations in the same order, with no
// reassociation and no fused multiply-add, and exp and log come from the C
// library once per observation and once per logarithm term. The kernels come
// in a plain C++ set for any CPU, an AVX2 set on x86-64 (chosen at run time)
// and a NEON set on arm64.
#include "risk_set_sweep.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "interval_exits.h"
#include "interval_sweep.h"
#include "sweep_isa.h"
#include "sweep_kernels_avx2.h"
#include "sweep_kernels_baseline.h"
#include "sweep_kernels_neon.h"
#include "sweep_scratch.h"

#if defined(QUILLON_SWEEP_AVX2) && defined(_MSC_VER)
#include <intrin.h>
#endif

namespace quillon {
namespace {

// The hooks of right-censored data: no row ever leaves a risk set.
struct no_exits {
    void stratum_start(int) {}
    template <class Kernels>
    bool before_update(double, int, const double *, const sweep_scratch &, double &, bool &,
                       work_counter &) {
        return true;
    }
};

template <class Kernels, class Exits>
void blocked_sweep(const fit_data &data, const double *b, double *u, double **imat, double *loglik,
                   const work_block &w, Exits &exits) {
    const int n_obs = data.n_obs;
    const int n_var = data.n_var;
    if (n_obs <= 0) return;
    const bool efron = data.ties == 1;
    const double *const *x = data.covariates;
    const sweep_scratch s = carve_sweep_scratch(w.sweep_scratch, n_var);
    const std::size_t stride = s.stride;
    const std::size_t triangle = static_cast<std::size_t>(n_var) * stride;
    for (std::size_t k = 0; k < triangle; k++) s.info[k] = 0.0;
    for (std::size_t i = 0; i < stride; i++) {
        s.score[i] = 0.0;
        s.event_sum[i] = 0.0;
    }

    double risk_total = 0.0;
    int event_count = 0;
    double event_weight = 0.0;
    double event_risk = 0.0;
    // Whether an event of the group has a weight other than 0 (NaN is not 0).
    bool event_weighted = false;
    // A fresh cross-product sum restarts from zero at its next batch.
    bool risk_fresh = true;
    bool event_fresh = true;
    // A double whose bits are all set: an event's mask in s.event_mask.
    double all_bits;
    const std::uint64_t ones = ~std::uint64_t{0};
    std::memcpy(&all_bits, &ones, sizeof all_bits);

    // The stop poll's units: an observation added, or one of Efron's k
    // terms, costs a multiply-add per element of the triangle and some.
    work_counter work(data.stop);
    const std::uint64_t term_work = 16 + static_cast<std::uint64_t>(n_var) * (n_var + 1) / 2;

    // Adds observations lo..hi (at most sweep_batch of them), hi first.
    auto add_batch = [&](int lo, int hi) {
        const int m = hi - lo + 1;
        Kernels::linear_predictor(m, n_var, x, lo, data.offsets, b, s.eta);
        for (int r = m - 1; r >= 0; r--) {
            const int q = lo + r;
            const double weight = data.weights[q];
            const double risk = std::exp(s.eta[r]) * weight;
            s.risk[r] = risk;
            risk_total += risk;
            s.event_mask[r] = data.status[q] == 1 ? all_bits : 0.0;
            if (data.status[q] == 1) {
                event_count++;
                event_weight += weight;
                event_weighted |= weight != 0.0;
                event_risk += risk;
                *loglik += weight * s.eta[r];
            }
        }
        Kernels::gather_rows(m, n_var, stride, x, lo, s.risk, s.rows, s.row_risk);
        Kernels::add_vector_sums(m, n_var, stride, s.rows, s.row_risk, data.status + lo,
                                 s.event_mask, data.weights + lo, efron, s.risk_sum, s.score,
                                 s.event_sum);
        Kernels::add_cross(m, n_var, stride, s.rows, s.row_risk, data.status + lo, s.event_mask,
                           efron, risk_fresh, event_fresh, s.risk_cross, s.event_cross);
        risk_fresh = false;
        if (efron) event_fresh = false;
    };

    // The observations added since the last update: pending_lo..pending_hi,
    // empty when pending_hi < pending_lo.
    int pending_hi = -1;
    int pending_lo = 0;
    // False when the poll asked to stop.
    auto add_pending = [&]() {
        while (pending_hi >= pending_lo) {
            const int lo = pending_hi - sweep_batch + 1 > pending_lo ? pending_hi - sweep_batch + 1
                                                                     : pending_lo;
            add_batch(lo, pending_hi);
            if (work.add((pending_hi - lo + 1) * term_work)) return false;
            pending_hi = lo - 1;
        }
        return true;
    };

    int q = n_obs - 1;
    while (q >= 0) {
        // Stratum start (the last observation always starts one). Pending
        // observations of the stratum above come after its last event:
        // nothing they would add could ever be read, so they are dropped.
        if (q == n_obs - 1 || data.strata[q] == 1) {
            pending_hi = -1;
            risk_total = 0.0;
            for (std::size_t i = 0; i < stride; i++) s.risk_sum[i] = 0.0;
            risk_fresh = true;
            exits.stratum_start(q);
        }

        // The tied group q down to lo: same stratum, exactly the same time
        // (a NaN time equals nothing, so it forms a group of its own).
        event_count = 0;
        event_weight = 0.0;
        event_risk = 0.0;
        event_weighted = false;
        const double t = data.times[q];
        int lo = q;
        bool has_event = data.status[q] == 1;
        while (lo > 0 && data.strata[lo - 1] != 1 && data.times[lo - 1] == t) {
            lo--;
            if (data.status[lo] == 1) has_event = true;
        }
        // The group's rows scanned, and its update if it has one (Efron's
        // further terms are counted as they are taken).
        if (work.add(q - lo + 1 + term_work)) return;
        if (pending_hi < pending_lo) pending_hi = q;
        pending_lo = lo;
        // Whole batches go as soon as they are full.
        while (pending_hi - pending_lo + 1 > sweep_batch) {
            add_batch(pending_hi - sweep_batch + 1, pending_hi);
            pending_hi -= sweep_batch;
            if (work.add(sweep_batch * term_work)) return;
        }

        if (has_event) {
            if (!add_pending()) return;
            if (!exits.template before_update<Kernels>(t, lo, b, s, risk_total, risk_fresh, work))
                return;
            if (!event_weighted) {
                // Events of weight 0 only: no update, and for Efron the event
                // sums, which they added zeros to, start afresh.
                if (efron) {
                    for (std::size_t i = 0; i < stride; i++) s.event_sum[i] = 0.0;
                    event_fresh = true;
                }
            } else if (efron) {
                const double n = static_cast<double>(event_count);
                const double w_avg = event_weight / n;
                for (int k0 = 0; k0 < event_count; k0 += sweep_batch) {
                    const int kc = event_count - k0 < sweep_batch ? event_count - k0 : sweep_batch;
                    for (int k = 0; k < kc; k++) {
                        const double f = static_cast<double>(k0 + k) / n;
                        const double d = risk_total - f * event_risk;
                        *loglik -= w_avg * std::log(d);
                        s.efron_f[k] = f;
                        s.efron_d[k] = d;
                        s.efron_wd[k] = w_avg / d;
                    }
                    // The batch buffers are free until the next batch.
                    Kernels::efron_vectors(kc, n_var, stride, s.efron_f, s.efron_d, w_avg,
                                           s.risk_sum, s.event_sum, s.rows, s.row_risk, s.score);
                    Kernels::efron_info(kc, n_var, stride, s.efron_f, s.efron_wd, s.row_risk,
                                        s.rows, s.risk_cross, s.event_cross, s.info);
                    if (work.add(kc * term_work)) return;
                }
                for (std::size_t i = 0; i < stride; i++) s.event_sum[i] = 0.0;
                event_fresh = true;
            } else {
                const double D = risk_total;
                const double W = event_weight;
                *loglik -= W * std::log(D);
                Kernels::breslow_info(n_var, stride, D, W, s.risk_sum, s.risk_cross, s.score,
                                      s.info);
            }
        }
        q = lo - 1;
    }

    work.save();
    for (int i = 0; i < n_var; i++) {
        u[i] += s.score[i];
        const double *irow = s.info + static_cast<std::size_t>(i) * stride;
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

template <class Exits>
void blocked_sweep_isa(sweep_isa isa, const fit_data &data, const double *b, double *u,
                       double **imat, double *loglik, const work_block &w, Exits &exits) {
    switch (isa) {
#if defined(QUILLON_SWEEP_AVX2)
        case sweep_isa::avx2:
            blocked_sweep<avx2_kernels>(data, b, u, imat, loglik, w, exits);
            return;
#endif
#if defined(QUILLON_SWEEP_NEON)
        case sweep_isa::neon:
            blocked_sweep<neon_kernels>(data, b, u, imat, loglik, w, exits);
            return;
#endif
        default:
            // The baseline, and the sets this build does not hold.
            blocked_sweep<baseline_kernels>(data, b, u, imat, loglik, w, exits);
            return;
    }
}

}  // namespace

void risk_set_sweep_isa(sweep_isa isa, const fit_data &data, const double *b, double *u,
                        double **imat, double *loglik, const work_block &w) {
    no_exits exits;
    blocked_sweep_isa(isa, data, b, u, imat, loglik, w, exits);
}

void interval_sweep_isa(sweep_isa isa, const fit_data &data, const interval_rows &rows,
                        const double *b, double *u, double **imat, double *loglik,
                        const work_block &w) {
    interval_exits exits(data, rows);
    blocked_sweep_isa(isa, data, b, u, imat, loglik, w, exits);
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
