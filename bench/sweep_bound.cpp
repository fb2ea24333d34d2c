// The sweep's lower bound (see sweep_bound.h). Compiled for the machine it
// runs on (-O2 -march=native, -ffp-contract=off) so that the rate loops use
// its vector units; the loops keep many independent accumulators so that
// they measure throughput, and one accumulator where they measure latency.
#include "sweep_bound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {
namespace {

// Four doubles: the widest vectors the sweep's kernels use (AVX2 on x86-64;
// elsewhere the compiler splits them into what the machine has).
typedef double v4 __attribute__((vector_size(32)));
typedef std::uint64_t u4 __attribute__((vector_size(32)));
constexpr int kLanes = 4;

using clock_type = std::chrono::steady_clock;

template <class F>
double best_of(int reps, F f) {
    double best = 1e300;
    for (int r = 0; r < reps; r++) {
        const auto t0 = clock_type::now();
        f();
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    return best;
}

// Values the compiler cannot see, so that no loop folds away.
volatile double hidden_one = 1.0;
volatile double hidden_step = 1.0000001;
volatile double sink;

v4 splat(double v) {
    return v4{v, v, v, v};
}

// A start for one accumulator: each reads the hidden value anew, so that
// the compiler cannot merge accumulators that it would see start equal.
v4 fresh() {
    return splat(hidden_one);
}

double lanes_sum(v4 v) {
    return v[0] + v[1] + v[2] + v[3];
}

// kIters rounds of independent vector operations, twelve unless said.
constexpr long kIters = 2000000;

double add_stream() {
    const v4 c = splat(hidden_one);
    v4 a0 = fresh(), a1 = fresh(), a2 = fresh(), a3 = fresh(), a4 = fresh(), a5 = fresh(),
       a6 = fresh(), a7 = fresh(), a8 = fresh(), a9 = fresh(), a10 = fresh(), a11 = fresh();
    for (long i = 0; i < kIters; i++) {
        a0 += c, a1 += c, a2 += c, a3 += c, a4 += c, a5 += c;
        a6 += c, a7 += c, a8 += c, a9 += c, a10 += c, a11 += c;
    }
    return lanes_sum(a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11);
}

double mul_stream() {
    const v4 c = splat(hidden_step);
    v4 a0 = fresh(), a1 = fresh(), a2 = fresh(), a3 = fresh(), a4 = fresh(), a5 = fresh(),
       a6 = fresh(), a7 = fresh(), a8 = fresh(), a9 = fresh(), a10 = fresh(), a11 = fresh();
    for (long i = 0; i < kIters; i++) {
        a0 *= c, a1 *= c, a2 *= c, a3 *= c, a4 *= c, a5 *= c;
        a6 *= c, a7 *= c, a8 *= c, a9 *= c, a10 *= c, a11 *= c;
    }
    return lanes_sum(a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11);
}

// Ten multiplies and ten adds a round: with both kinds of unit busy the
// core needs more operations in flight than with one (on a machine with 16
// vector registers the compiler spills some, and the rate measured is a
// little low, the bound a little high).
double mul_add_stream() {
    const v4 c = splat(hidden_step), d = splat(hidden_one);
    v4 m0 = fresh(), m1 = fresh(), m2 = fresh(), m3 = fresh(), m4 = fresh(), m5 = fresh(),
       m6 = fresh(), m7 = fresh(), m8 = fresh(), m9 = fresh();
    v4 a0 = fresh(), a1 = fresh(), a2 = fresh(), a3 = fresh(), a4 = fresh(), a5 = fresh(),
       a6 = fresh(), a7 = fresh(), a8 = fresh(), a9 = fresh();
    for (long i = 0; i < kIters; i++) {
        m0 *= c, a0 += d, m1 *= c, a1 += d, m2 *= c, a2 += d, m3 *= c, a3 += d, m4 *= c, a4 += d;
        m5 *= c, a5 += d, m6 *= c, a6 += d, m7 *= c, a7 += d, m8 *= c, a8 += d, m9 *= c, a9 += d;
    }
    return lanes_sum(m0 + m1 + m2 + m3 + m4 + m5 + m6 + m7 + m8 + m9 + a0 + a1 + a2 + a3 + a4 + a5 +
                     a6 + a7 + a8 + a9);
}

// Divides are slow: a tenth of the rounds.
constexpr long kDivIters = kIters / 10;

double div_stream() {
    const v4 c = splat(hidden_step);
    v4 a0 = fresh(), a1 = fresh(), a2 = fresh(), a3 = fresh(), a4 = fresh(), a5 = fresh(),
       a6 = fresh(), a7 = fresh(), a8 = fresh(), a9 = fresh(), a10 = fresh(), a11 = fresh();
    for (long i = 0; i < kDivIters; i++) {
        a0 /= c, a1 /= c, a2 /= c, a3 /= c, a4 /= c, a5 /= c;
        a6 /= c, a7 /= c, a8 /= c, a9 /= c, a10 /= c, a11 /= c;
    }
    return lanes_sum(a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11);
}

constexpr long kChain = 20000000;

double add_chain() {
    const double c = hidden_one;
    double a = c;
    for (long i = 0; i < kChain; i++) a += c;
    return a;
}

// Arguments like the sweep's: linear predictors near zero for exp, risk
// totals of a few thousand for log.
constexpr int kCallArgs = 4096;
constexpr int kCallRounds = 500;

double exp_calls(const std::vector<double> &args, std::vector<double> &out) {
    for (int r = 0; r < kCallRounds; r++)
        for (int i = 0; i < kCallArgs; i++) out[i] = std::exp(args[i]);
    return out[0];
}

double log_calls(const std::vector<double> &args, std::vector<double> &out) {
    for (int r = 0; r < kCallRounds; r++)
        for (int i = 0; i < kCallArgs; i++) out[i] = std::log(args[i]);
    return out[0];
}

// Reads n bytes (a multiple of 32 at 32-byte alignment is not needed):
// whole vectors with four independent accumulators, then the tail.
std::uint64_t read_bytes(const void *data, std::size_t n) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    u4 a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0;
    std::size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        u4 v0, v1, v2, v3;
        std::memcpy(&v0, p + i, 32);
        std::memcpy(&v1, p + i + 32, 32);
        std::memcpy(&v2, p + i + 64, 32);
        std::memcpy(&v3, p + i + 96, 32);
        a0 ^= v0, a1 ^= v1, a2 ^= v2, a3 ^= v3;
    }
    std::uint64_t t = 0;
    for (; i < n; i++) t ^= p[i];
    const u4 a = a0 ^ a1 ^ a2 ^ a3;
    return t ^ a[0] ^ a[1] ^ a[2] ^ a[3];
}

}  // namespace

machine_rates measure_machine_rates() {
    machine_rates m{};
    const double vector_ops = static_cast<double>(kIters) * 12 * kLanes;
    m.add = best_of(5, [] { sink = add_stream(); }) / vector_ops;
    m.mul = best_of(5, [] { sink = mul_stream(); }) / vector_ops;
    m.mul_add =
        best_of(5, [] { sink = mul_add_stream(); }) / (static_cast<double>(kIters) * 20 * kLanes);
    m.div =
        best_of(5, [] { sink = div_stream(); }) / (static_cast<double>(kDivIters) * 12 * kLanes);
    m.add_latency = best_of(5, [] { sink = add_chain(); }) / kChain;

    std::vector<double> eta(kCallArgs), totals(kCallArgs), out(kCallArgs);
    for (int i = 0; i < kCallArgs; i++) {
        // A fixed spread over (-2, 2) and over (1e2, 1e5).
        const double u = (i * 0.6180339887498949) - std::floor(i * 0.6180339887498949);
        eta[i] = 4.0 * u - 2.0;
        totals[i] = std::pow(10.0, 2.0 + 3.0 * u);
    }
    const double calls = static_cast<double>(kCallRounds) * kCallArgs;
    m.exp_call = best_of(5, [&] { sink = exp_calls(eta, out); }) / calls;
    m.log_call = best_of(5, [&] { sink = log_calls(totals, out); }) / calls;

    // A stream eight times the last-level caches of current machines.
    const std::size_t big = std::size_t{256} << 20;
    std::vector<unsigned char> buffer(big, 1);
    m.read_byte = best_of(3, [&] { sink = static_cast<double>(read_bytes(buffer.data(), big)); }) /
                  static_cast<double>(big);
    return m;
}

void print_bound_header(const machine_rates &m) {
    std::printf(
        "bound = the sweep's lower bound on this machine: max(read, chain, libm + arith), where\n"
        "  libm  = exp calls (one per observation) x %.2f ns + log calls (one per tied group\n"
        "          with events under Breslow, one per event under Efron) x %.2f ns;\n"
        "  read  = one read of the data (covariates, times, status, offsets, weights, strata),\n"
        "          timed on the data set itself (best of several; a stream far beyond the\n"
        "          caches reads at %.1f GB/s);\n"
        "  chain = the longest fixed-order chain of dependent adds (the stratum's running sums;\n"
        "          the log-likelihood and the score over every event and log term) x %.3f ns;\n"
        "  arith = the multiplies, adds and divides of the formulas as written, per double in\n"
        "          4-wide vectors: max(muls x %.3f, adds x %.3f, divs x %.3f,\n"
        "          (muls + adds) x %.3f) ns.\n"
        "The library calls and the arithmetic share the core's execution units, so they add;\n"
        "the data stream and the chain's latency can hide under them. sw/bnd = sweep / bound;\n"
        "limit (in the parts table): the largest of read, chain and compute = libm + arith.\n",
        1e9 * m.exp_call, 1e9 * m.log_call, 1e-9 / m.read_byte, 1e9 * m.add_latency, 1e9 * m.mul,
        1e9 * m.add, 1e9 * m.div, 1e9 * m.mul_add);
}

sweep_work count_sweep_work(const synthetic &s, int ties) {
    const int n_obs = s.n_obs;
    const double p = s.n_var;
    const double tri = p * (p + 1) / 2;
    const bool efron = ties == 1;
    sweep_work w{};
    w.bytes =
        static_cast<double>(n_obs) *
        (sizeof(double) * (p + 3) + sizeof(int) * 2);  // x, times, offsets, weights; status, strata

    double rows = 0.0, events = 0.0, terms = 0.0;
    double stratum_rows = 0.0, longest_stratum = 0.0;
    double pending = 0.0;
    int q = n_obs - 1;
    while (q >= 0) {
        if (q == n_obs - 1 || s.strata[q] == 1) {
            // Rows after a stratum's last event are never added.
            pending = 0.0;
            longest_stratum = std::max(longest_stratum, stratum_rows);
            stratum_rows = 0.0;
        }
        const double t = s.times[q];
        int lo = q;
        while (lo > 0 && s.strata[lo - 1] != 1 && s.times[lo - 1] == t) lo--;
        double group_events = 0.0;
        bool weighted = false;
        for (int r = lo; r <= q; r++) {
            if (s.status[r] == 1) {
                group_events += 1.0;
                weighted = weighted || s.weights[r] != 0.0;
            }
        }
        pending += q - lo + 1;
        if (group_events > 0.0) {
            rows += pending;
            stratum_rows += pending;
            pending = 0.0;
            events += group_events;
            if (weighted) {
                const double k = efron ? group_events : 1.0;
                terms += k;
                if (efron) {
                    // w_avg; per term f, d, its log, wd, c, a, the score and
                    // the information's (rrow - f erow) - a c times wd, added.
                    w.divs += 1 + k * (2 + p);
                    w.muls += k * (2 + 2 * p + 3 * tri);
                    w.adds += k * (2 + 2 * p + 3 * tri);
                } else {
                    // W log D; the means; the score; W (rrow - m rx) / D, added.
                    w.divs += p + tri;
                    w.muls += 1 + p + 2 * tri;
                    w.adds += 1 + p + 2 * tri;
                }
            }
        }
        q = lo - 1;
    }
    longest_stratum = std::max(longest_stratum, stratum_rows);

    // Each added row: its linear predictor, risk, running sums and cross
    // products (one product serves the risk set's and the events' sums).
    w.muls += rows * (2 * p + 1 + tri);
    w.adds += rows * (2 * p + 1 + tri);
    // Each event: weight x eta into the log-likelihood, weight x covariate
    // into the score, the event weight and risk; Efron's event sums.
    w.muls += events * (1 + p);
    w.adds += events * (3 + p + (efron ? p + tri : 0.0));
    // The score and information added into the caller's.
    w.adds += p + tri;

    w.exp_calls = rows;
    w.log_calls = terms;
    w.chain = std::max(longest_stratum, events + terms);
    return w;
}

sweep_bound bound_sweep(const synthetic &s, int ties, const machine_rates &m) {
    const sweep_work w = count_sweep_work(s, ties);
    sweep_bound b{};
    b.libm = w.exp_calls * m.exp_call + w.log_calls * m.log_call;
    b.chain = w.chain * m.add_latency;
    b.arith =
        std::max({w.muls * m.mul, w.adds * m.add, w.divs * m.div, (w.muls + w.adds) * m.mul_add});
    const std::size_t n = static_cast<std::size_t>(s.n_obs);
    b.read = best_of(5, [&] {
        std::uint64_t t = read_bytes(s.x.data(), s.x.size() * sizeof(double));
        t ^= read_bytes(s.times.data(), n * sizeof(double));
        t ^= read_bytes(s.status.data(), n * sizeof(int));
        t ^= read_bytes(s.offsets.data(), n * sizeof(double));
        t ^= read_bytes(s.weights.data(), n * sizeof(double));
        t ^= read_bytes(s.strata.data(), n * sizeof(int));
        sink = static_cast<double>(t);
    });
    const double compute = b.libm + b.arith;
    b.total = std::max({b.read, b.chain, compute});
    b.strict = std::max({b.read, b.chain, b.libm, b.arith});
    b.limit = b.total == compute ? "compute" : (b.total == b.read ? "read" : "chain");
    return b;
}

}  // namespace bench

namespace bench {

void print_bound_parts_head() {
    std::printf(
        "\nThe bound's parts (ms) and the sweep against it; strict = the largest part alone,\n"
        "sw/str = sweep / strict:\n%8s %4s %-7s %9s %9s %9s %9s %9s %9s %9s %6s %6s  %s\n",
        "n_obs", "n_var", "ties", "libm", "arith", "read", "chain", "bound", "strict", "sweep",
        "sw/bnd", "sw/str", "limit");
}

std::string bound_parts_row(int n_obs, int n_var, int ties, double sweep_s, const sweep_bound &b) {
    char line[192];
    std::snprintf(line, sizeof line,
                  "%8d %4d %-7s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %6.2f %6.2f  %s\n", n_obs,
                  n_var, ties ? "efron" : "breslow", 1e3 * b.libm, 1e3 * b.arith, 1e3 * b.read,
                  1e3 * b.chain, 1e3 * b.total, 1e3 * b.strict, 1e3 * sweep_s, sweep_s / b.total,
                  sweep_s / b.strict, b.limit);
    return line;
}

}  // namespace bench
