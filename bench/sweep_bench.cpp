// Benchmark of the risk-set sweep and the whole fit on synthetic data.
//
//   sweep_bench dump DIR    writes the data sets of the peer comparison and
//                           of the per-call comparison into DIR
//   sweep_bench table DIR   prints the table; reads DIR/peer.tsv when it is
//                           there, writes DIR/small.tsv (native times of the
//                           per-call comparison) for overhead.R
//   sweep_bench threads N TEAM...      one sweep of N rows alone and on
//                           each team size, with the speed-ups
//   sweep_bench fit-threads N THREADS...  whole fits given each count of
//                           threads, with the team the fit chose
//   sweep_bench fit-teams N TEAM...    whole fits on teams of exactly those
//                           sizes, however small the data
//   sweep_bench bound N P...   one core: the sweep beside its lower bound at
//                           N rows and each P, both ties, and whether its
//                           bits are the floor's
//
// The engine is compiled as the R package compiles it (-O2, baseline CPU,
// run-time choice of the vector kernels); only the floor (see floor.h) and the
// lower bound's rate loops (see sweep_bound.h) are compiled for the machine.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine.h"
#include "floor.h"
#include "risk_set_sweep.h"
#include "sweep_bound.h"
#include "sweep_isa.h"
#include "sweep_team.h"
#include "synthetic.h"
#include "work_block.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Times the engine's fit and sweep against the plain floor sweep on generated data. For each size
// and ties method, the fit runs first, because its coefficients are the input of both sweeps;
// their outputs are then compared bit for bit. An engine_space ties the generated vectors to the
// pointer views that the engine takes. Seeds depend on the size alone, so the files written by
// dump hold the same data that table generates again for those sizes.
double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The best of several runs of f, repeated until about min_total seconds
// have passed (at least min_reps, at most max_reps runs).
template <class F>
double best_time(F f, double min_total, int min_reps, int max_reps) {
    double best = 1e300, total = 0.0;
    // With min_total 0 the second test always fails after min_reps runs, so exactly min_reps runs
    // are made, if max_reps allows them.
    for (int rep = 0; rep < max_reps && (rep < min_reps || total < min_total); rep++) {
        const auto t0 = clock_type::now();
        f();
        const double t = seconds_since(t0);
        best = std::min(best, t);
        total += t;
    }
    return best;
}

// The best times of f and g, run in turns so that a change in the machine's
// load during the measurement touches both alike.
template <class F, class G>
std::pair<double, double> best_times_in_turn(F f, G g, double min_total, int min_reps,
                                             int max_reps) {
    // The total counts both functions, so min_total is shared between them and is not spent on
    // each.
    double best_f = 1e300, best_g = 1e300, total = 0.0;
    for (int rep = 0; rep < max_reps && (rep < min_reps || total < min_total); rep++) {
        auto t0 = clock_type::now();
        f();
        const double tf = seconds_since(t0);
        t0 = clock_type::now();
        g();
        const double tg = seconds_since(t0);
        best_f = std::min(best_f, tf);
        best_g = std::min(best_g, tg);
        total += tf + tg;
    }
    return {best_f, best_g};
}

std::uint64_t seed_of(int n_obs, int n_var) {
    return bench::synthetic_seed(n_obs, n_var);
}

// A work block and row views, as the entry point builds them.
struct engine_space {
    std::vector<double> block;
    // These rows point into the caller's x and into imat, and data points at x_rows. The synthetic
    // data must outlive this object, and a copied engine_space would still refer to the original's
    // storage.
    std::vector<double *> x_rows, imat_rows;
    std::vector<double> imat, u, coef;
    quillon::work_block w;
    quillon::fit_data data;

    engine_space(bench::synthetic &s, int ties)
        : block(quillon::work_block_size(s.n_var)),
          x_rows(s.n_var),
          imat_rows(s.n_var),
          imat(static_cast<std::size_t>(s.n_var) * s.n_var),
          u(s.n_var),
          coef(s.n_var) {
        w = quillon::carve_work_block(block.data(), s.n_var);
        for (int j = 0; j < s.n_var; j++) {
            // x is column-major, so each view is one whole covariate: with 200 observations
            // x_rows[2] starts at element 400.
            x_rows[j] = s.x.data() + static_cast<std::size_t>(j) * s.n_obs;
            imat_rows[j] = imat.data() + static_cast<std::size_t>(j) * s.n_var;
        }
        // The values are matched by position, so their order must follow the fields of fit_data.
        data = {s.n_obs,          s.n_var,         s.times.data(),
                s.status.data(),  x_rows.data(),   s.offsets.data(),
                s.weights.data(), s.strata.data(), ties};
    }
};

struct fit_outcome {
    double loglik;
    int iter, flag;
};

fit_outcome fit(engine_space &e, std::vector<double> &coef_out) {
    const int p = e.data.n_var;
    // Each run starts again from zero coefficients. Otherwise a repeated timing would start from
    // the previous solution and measure less work.
    std::fill(e.coef.begin(), e.coef.end(), 0.0);
    double loglik[2], sctest;
    const quillon::fit_control control = {20, 1e-9, 1e-9};
    const quillon::fit_result out = {e.coef.data(), e.u.data(), e.imat_rows.data(), loglik,
                                     &sctest};
    const quillon::fit_status status = quillon::fit_model(e.data, control, e.block.data(), out);
    coef_out.assign(e.coef.begin(), e.coef.begin() + p);
    return {loglik[1], status.iterations,
            status.end == quillon::fit_end::iteration_limit ? 1000 : status.rank};
}

// One sweep from the state that the fit sets up.
double sweep(engine_space &e, const std::vector<double> &b) {
    // The clearing falls inside the timed call. The floor's timed function clears its outputs too,
    // so the two timings stay comparable.
    std::fill(e.u.begin(), e.u.end(), 0.0);
    std::fill(e.imat.begin(), e.imat.end(), 0.0);
    double loglik = 0.0;
    quillon::risk_set_sweep(e.data, b.data(), e.u.data(), e.imat_rows.data(), &loglik, e.w);
    return loglik;
}

std::vector<double> row_major(const bench::synthetic &s) {
    // Element j * n_obs + q moves to q * n_var + j. With 3 observations of 2 covariates, covariate
    // 1 of observation 1 moves from index 4 to index 3.
    std::vector<double> r(s.x.size());
    for (int q = 0; q < s.n_obs; q++)
        for (int j = 0; j < s.n_var; j++)
            r[static_cast<std::size_t>(q) * s.n_var + j] =
                s.x[static_cast<std::size_t>(j) * s.n_obs + q];
    return r;
}

bool same_bits(double a, double b) {
    // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 for equal, and it accepts two
    // NaNs with the same bits.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The peer comparison's sizes: statsmodels' PHReg takes minutes beyond them.
const std::pair<int, int> kPeerSizes[] = {
    {10000, 5}, {10000, 10}, {10000, 40}, {100000, 5}, {100000, 10}};
const int kSmallObs = 200, kSmallVar = 5;

std::string data_name(int n_obs, int n_var) {
    // For example, 200 observations of 5 covariates give n200_p5.bin.
    return "n" + std::to_string(n_obs) + "_p" + std::to_string(n_var) + ".bin";
}

int dump(const std::string &dir) {
    for (const auto &size : kPeerSizes) {
        const bench::synthetic s =
            bench::make_synthetic(size.first, size.second, seed_of(size.first, size.second));
        bench::write_synthetic(dir + "/" + data_name(size.first, size.second), s);
    }
    bench::write_synthetic(
        dir + "/" + data_name(kSmallObs, kSmallVar),
        bench::make_synthetic(kSmallObs, kSmallVar, seed_of(kSmallObs, kSmallVar)));
    return 0;
}

// peer.tsv: n_obs n_var ties seconds loglik
std::map<std::tuple<int, int, int>, std::pair<double, double>> read_peer(const std::string &path) {
    std::map<std::tuple<int, int, int>, std::pair<double, double>> peer;
    // A file that cannot be opened yields an empty map, which table reports as a missing peer.
    // Reading stops at the first entry that does not parse, so a heading line would leave the map
    // empty too.
    std::ifstream f(path);
    int n, p, ties;
    double secs, ll;
    while (f >> n >> p >> ties >> secs >> ll) peer[{n, p, ties}] = {secs, ll};
    return peer;
}

int table(const std::string &dir) {
    const auto peer = read_peer(dir + "/peer.tsv");
    std::printf(
        "Risk-set sweep and fit: synthetic data, 4 strata, ties in runs of 10, 70%% "
        "events.\nSweep kernels: %s. Times are the best of several runs;\nthe sweep and the floor "
        "run in turns.\n"
        "floor = the same arithmetic on row-major data, -O3 -march=native "
        "(same bits: its results equal the sweep's to the bit).\n",
        quillon::sweep_isa_name(quillon::fastest_sweep_isa()));
    const bench::machine_rates rates = bench::measure_machine_rates();
    bench::print_bound_header(rates);
    if (peer.empty()) std::printf("peer: statsmodels PHReg not available, peer columns empty.\n");
    std::printf("\n%8s %4s %-7s %4s %10s %10s %8s %10s %6s %5s %9s %6s | %9s %9s %8s\n", "n_obs",
                "n_var", "ties", "iter", "fit ms", "sweep ms", "ns/pair", "floor ms", "ratio",
                "bits", "bound ms", "sw/bnd", "peer ms", "peer/fit", "rel dLL");
    double worst_bound = 0.0;
    std::string bound_rows;
    int worst_line = 0;
    double worst = 0.0;
    for (int n_obs : {10000, 100000, 1000000}) {
        for (int n_var : {5, 10, 20, 40, 100}) {
            bench::synthetic s = bench::make_synthetic(n_obs, n_var, seed_of(n_obs, n_var));
            const std::vector<double> rows = row_major(s);
            for (int ties = 0; ties <= 1; ties++) {
                engine_space e(s, ties);
                std::vector<double> coef;
                fit_outcome outcome{};
                // Big fits run fewer times: the whole run stays within minutes.
                const double budget = n_obs >= 1000000 ? 0.0 : 0.5;
                const double fit_s = best_time([&] { outcome = fit(e, coef); }, budget,
                                               n_obs >= 1000000 ? 1 : 2, 20);
                double ll_sweep = 0.0;
                std::vector<double> u_sweep;
                bench::floor_space fs(n_var);
                std::vector<double> fu(n_var),
                    finfo(static_cast<std::size_t>(n_var) * (n_var + 1) / 2);
                double ll_floor = 0.0;
                const auto times = best_times_in_turn(
                    [&] {
                        ll_sweep = sweep(e, coef);
                        u_sweep = e.u;
                    },
                    [&] {
                        std::fill(fu.begin(), fu.end(), 0.0);
                        std::fill(finfo.begin(), finfo.end(), 0.0);
                        ll_floor = 0.0;
                        bench::floor_sweep(s.n_obs, n_var, s.times.data(), s.status.data(),
                                           rows.data(), s.offsets.data(), s.weights.data(),
                                           s.strata.data(), ties, coef.data(), fu.data(),
                                           finfo.data(), &ll_floor, fs);
                    },
                    1.2, 3, 200);
                const double sweep_s = times.first;
                const double floor_s = times.second;
                bool bits = same_bits(ll_floor, ll_sweep);
                for (int i = 0; i < n_var; i++) {
                    bits = bits && same_bits(fu[i], u_sweep[i]);
                    for (int j = 0; j <= i; j++)
                        bits =
                            bits && same_bits(finfo[static_cast<std::size_t>(i) * (i + 1) / 2 + j],
                                              e.imat[static_cast<std::size_t>(j) * n_var + i]);
                }

                const bench::sweep_bound bound = bench::bound_sweep(s, ties, rates);
                if (n_obs >= 100000) worst_bound = std::max(worst_bound, sweep_s / bound.total);
                bound_rows += bench::bound_parts_row(n_obs, n_var, ties, sweep_s, bound);
                const double pairs = static_cast<double>(n_obs) * n_var * (n_var + 1) / 2;
                const double ratio = sweep_s / floor_s;
                if (n_var >= 10 && ratio > worst) worst = ratio;
                if (n_var >= 10) worst_line++;
                char peer_cols[64] = "        -         -        -";
                const auto it = peer.find({n_obs, n_var, ties});
                if (it != peer.end()) {
                    const double rel = std::fabs(outcome.loglik - it->second.second) /
                                       std::fabs(it->second.second);
                    std::snprintf(peer_cols, sizeof peer_cols, "%9.1f %9.1f %8.1e%s",
                                  1e3 * it->second.first, it->second.first / fit_s, rel,
                                  rel <= 1e-8 ? "" : " (!)");
                }
                std::printf(
                    "%8d %4d %-7s %4d %10.2f %10.3f %8.4f %10.3f %6.2f %5s %9.3f %6.2f | %s\n",
                    n_obs, n_var, ties ? "efron" : "breslow", outcome.iter, 1e3 * fit_s,
                    1e3 * sweep_s, 1e9 * sweep_s / pairs, 1e3 * floor_s, ratio,
                    bits ? "same" : "DIFF", 1e3 * bound.total, sweep_s / bound.total, peer_cols);
                std::fflush(stdout);
            }
        }
    }
    std::printf("\nLargest sweep/floor ratio at n_var >= 10: %.2f (target <= 1.2) over %d rows.\n",
                worst, worst_line);
    std::printf("Largest sweep/bound ratio at n_obs >= 1e5: %.2f (target <= 3).\n", worst_bound);
    std::printf(
        "ns/pair: sweep time per observation x covariate pair, n_obs n_var (n_var+1)/2.\n"
        "peer ms: PHReg model set-up and fit; rel dLL: |loglik - PHReg llf| / |llf|.\n");
    bench::print_bound_parts_head();
    std::fputs(bound_rows.c_str(), stdout);

    // Native times of the per-call comparison, for overhead.R.
    bench::synthetic s = bench::make_synthetic(kSmallObs, kSmallVar, seed_of(kSmallObs, kSmallVar));
    std::ofstream small(dir + "/small.tsv");
    small << "ties\titer\tfit_us\tsweep_us\n";
    for (int ties = 0; ties <= 1; ties++) {
        engine_space e(s, ties);
        std::vector<double> coef;
        fit_outcome outcome{};
        const double fit_s = best_time([&] { outcome = fit(e, coef); }, 0.3, 100, 100000);
        const double sweep_s = best_time([&] { sweep(e, coef); }, 0.3, 100, 100000);
        small << ties << "\t" << outcome.iter << "\t" << 1e6 * fit_s << "\t" << 1e6 * sweep_s
              << "\n";
    }
    return 0;
}

}  // namespace

// One sweep of e's data on a team of members threads (1: the calling
// thread alone), from the state that the fit sets up; the team and its
// block live as long as the object, as they do in a fit.
struct team_sweep {
    quillon::sweep_team team;
    std::vector<double> block;
    quillon::work_block w;
    team_sweep(const quillon::fit_data &data, int members)
        : team(members), block(quillon::work_block_size(data.n_var, data.n_obs, members)) {
        w = quillon::carve_work_block(block.data(), data.n_var, data.n_obs, team.size());
        if (team.size() > 1) w.team = &team;
    }
    double run(engine_space &e, const std::vector<double> &b) {
        std::fill(e.u.begin(), e.u.end(), 0.0);
        std::fill(e.imat.begin(), e.imat.end(), 0.0);
        double loglik = 0.0;
        quillon::risk_set_sweep(e.data, b.data(), e.u.data(), e.imat_rows.data(), &loglik, w);
        return loglik;
    }
};

// Sweeps on teams of threads: the time of one sweep alone and on each team
// size, the speed-up, and whether every team gave the bits of one thread.
int threads_table(int n_obs, const std::vector<int> &teams) {
    std::printf("%8s %4s %-7s %9s", "n_obs", "n_var", "ties", "1 thr ms");
    for (int k : teams) std::printf(" %7s%-2d %6s", "thr ", k, "x");
    std::printf(" %5s\n", "bits");
    for (int n_var : {5, 10, 20, 40, 100}) {
        bench::synthetic s = bench::make_synthetic(n_obs, n_var, seed_of(n_obs, n_var));
        for (int ties : {1, 0}) {
            engine_space e(s, ties);
            std::vector<double> b(n_var);
            for (int j = 0; j < n_var; j++) b[j] = 0.05 * ((j % 5) - 2);
            team_sweep alone(e.data, 1);
            const double want = alone.run(e, b);
            const std::vector<double> want_u = e.u, want_imat = e.imat;
            const double t1 = best_time([&] { alone.run(e, b); }, 1.0, 3, 20);
            std::printf("%8d %4d %-7s %9.2f", n_obs, n_var, ties ? "efron" : "breslow", 1e3 * t1);
            bool same = true;
            for (int k : teams) {
                team_sweep many(e.data, k);
                const double got = many.run(e, b);
                same = same && same_bits(got, want) &&
                       std::memcmp(e.u.data(), want_u.data(), n_var * sizeof(double)) == 0 &&
                       std::memcmp(e.imat.data(), want_imat.data(),
                                   e.imat.size() * sizeof(double)) == 0;
                const double tk = best_time([&] { many.run(e, b); }, 1.0, 3, 20);
                std::printf(" %9.2f %6.2f", 1e3 * tk, t1 / tk);
            }
            std::printf(" %5s\n", same ? "same" : "DIFF");
            if (!same) return 1;
        }
    }
    return 0;
}

// Whole fits (from zero, to convergence) on teams of threads: the time of
// one fit alone and on each count of threads, the speed-up, and whether
// every count gave the bits of one thread (coefficients, information,
// log-likelihood). With every_thread the fit runs on all the threads it is
// given, however small the data (where a team costs time and where it pays);
// otherwise the fit takes the team it chooses, whose size follows each time.
// Each time is the best of repeated fits (a fraction of a second of them).
// Covariates: 3, 10 and 40, and 100 up to 1e5 rows.
int fit_threads_table(int n_obs, const std::vector<int> &teams, bool every_thread) {
    std::printf("%8s %4s %-7s %4s %9s", "n_obs", "n_var", "ties", "iter", "1 thr ms");
    for (int k : teams) std::printf(" %7s%-2d %6s%s", "thr ", k, "x", every_thread ? "" : " team");
    std::printf(" %5s\n", "bits");
    for (int n_var : {3, 10, 40, 100}) {
        if (n_var == 100 && n_obs > 100000) continue;
        bench::synthetic s = bench::make_synthetic(n_obs, n_var, seed_of(n_obs, n_var));
        for (int ties : {1, 0}) {
            engine_space e(s, ties);
            e.data.every_thread = every_thread;
            fit_outcome outcome{};
            const auto timed_fit = [&](int threads, std::vector<double> &coef) {
                e.data.threads = threads;
                e.block.assign(quillon::work_block_size(n_var, n_obs, threads), 0.0);
                const double t = best_time([&] { outcome = fit(e, coef); }, 0.3, 2, 1000);
                return std::make_pair(outcome, t);
            };
            std::vector<double> want_coef, coef;
            const auto alone = timed_fit(1, want_coef);
            const std::vector<double> want_imat = e.imat;
            std::printf("%8d %4d %-7s %4d %9.3f", n_obs, n_var, ties ? "efron" : "breslow",
                        alone.first.iter, 1e3 * alone.second);
            bool same = true;
            for (int k : teams) {
                const auto many = timed_fit(k, coef);
                same = same && same_bits(many.first.loglik, alone.first.loglik) &&
                       many.first.iter == alone.first.iter && coef == want_coef &&
                       std::memcmp(e.imat.data(), want_imat.data(),
                                   e.imat.size() * sizeof(double)) == 0;
                std::printf(" %9.3f %6.2f", 1e3 * many.second, alone.second / many.second);
                if (!every_thread) std::printf(" %4d", quillon::fit_team_size(e.data));
            }
            std::printf(" %5s\n", same ? "same" : "DIFF");
            std::fflush(stdout);
            if (!same) return 1;
        }
    }
    return 0;
}

// One core: the sweep's time beside its lower bound (sweep_bound.h) at
// n_obs rows and each n_var, both ties, at the coefficients of the fit, and
// whether the sweep's results are the floor's to the bit.
int bound_table(int n_obs, const std::vector<int> &n_vars) {
    const bench::machine_rates rates = bench::measure_machine_rates();
    bench::print_bound_header(rates);
    std::printf("%8s %4s %-7s %10s %9s %6s %5s\n", "n_obs", "n_var", "ties", "sweep ms", "bound ms",
                "sw/bnd", "bits");
    for (int n_var : n_vars) {
        bench::synthetic s = bench::make_synthetic(n_obs, n_var, seed_of(n_obs, n_var));
        const std::vector<double> rows = row_major(s);
        for (int ties = 0; ties <= 1; ties++) {
            engine_space e(s, ties);
            std::vector<double> coef;
            fit(e, coef);
            double ll = 0.0;
            const double sweep_s = best_time([&] { ll = sweep(e, coef); }, 1.2, 3, 200);
            bench::floor_space fs(n_var);
            std::vector<double> fu(n_var), finfo(static_cast<std::size_t>(n_var) * (n_var + 1) / 2);
            double ll_floor = 0.0;
            bench::floor_sweep(s.n_obs, n_var, s.times.data(), s.status.data(), rows.data(),
                               s.offsets.data(), s.weights.data(), s.strata.data(), ties,
                               coef.data(), fu.data(), finfo.data(), &ll_floor, fs);
            bool bits = same_bits(ll_floor, ll);
            for (int i = 0; i < n_var; i++) {
                bits = bits && same_bits(fu[i], e.u[i]);
                for (int j = 0; j <= i; j++)
                    bits = bits && same_bits(finfo[static_cast<std::size_t>(i) * (i + 1) / 2 + j],
                                             e.imat[static_cast<std::size_t>(j) * n_var + i]);
            }
            const bench::sweep_bound bound = bench::bound_sweep(s, ties, rates);
            std::printf("%8d %4d %-7s %10.3f %9.3f %6.2f %5s\n", n_obs, n_var,
                        ties ? "efron" : "breslow", 1e3 * sweep_s, 1e3 * bound.total,
                        sweep_s / bound.total, bits ? "same" : "DIFF");
            std::fflush(stdout);
        }
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return dump(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "table") == 0) return table(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "threads") == 0) {
        std::vector<int> teams;
        for (int a = 3; a < argc; a++) teams.push_back(std::atoi(argv[a]));
        return threads_table(std::atoi(argv[2]), teams);
    }
    const bool fit_threads = argc >= 4 && std::strcmp(argv[1], "fit-threads") == 0;
    if (fit_threads || (argc >= 4 && std::strcmp(argv[1], "fit-teams") == 0)) {
        std::vector<int> teams;
        for (int a = 3; a < argc; a++) teams.push_back(std::atoi(argv[a]));
        return fit_threads_table(std::atoi(argv[2]), teams, !fit_threads);
    }
    if (argc >= 4 && std::strcmp(argv[1], "bound") == 0) {
        std::vector<int> n_vars;
        for (int a = 3; a < argc; a++) n_vars.push_back(std::atoi(argv[a]));
        return bound_table(std::atoi(argv[2]), n_vars);
    }
    std::fprintf(stderr,
                 "usage: sweep_bench dump DIR | sweep_bench table DIR |\n"
                 "       sweep_bench threads N_OBS TEAM_SIZE... |\n"
                 "       sweep_bench fit-threads N_OBS THREADS... |\n"
                 "       sweep_bench fit-teams N_OBS TEAM_SIZE... |\n"
                 "       sweep_bench bound N_OBS N_VAR...\n");
    return 2;
}
