// The whole fit on plain arrays: initial state, first sweep, starting
// statistics, iteration and finish.
#include <cstdint>

#include "engine.h"
#include "fit_stages.h"
#include "risk_set_sweep.h"
#include "sweep_team.h"
#include "work_block.h"

namespace quillon {
namespace {

void right_censored_sweep(const void *, const fit_data &data, const double *b, double *u,
                          double **imat, double *loglik, const work_block &w) {
    risk_set_sweep(data, b, u, imat, loglik, w);
}

}  // namespace

// A team of m members costs tens of microseconds per member to start, and
// its meetings within each sweep cost more the more members wait at them,
// while the sweep's work W is shared out: with a cost c per member the fit's
// time is least near m = sqrt(W / c). Measured on whole fits (1e3 to 1e6
// rows, 3 to 100 covariates, both tie methods, through R and alone), a team
// of 1 + sqrt(W / 2^20) members, where W counts a sweep's multiply-adds, is
// within a little of the best team, and a team of any size is no faster
// than one thread below about W = 2^21 (1e4 rows of 10 covariates, 1e3 of
// 40). A team takes at most as many members as there are processors: a
// member beyond them only waits for one. Below that the caller's count
// holds, as the caller knows what else runs on the machine: a member that
// the system sets aside for another process stalls the others at each
// meeting, so on a busy machine fewer threads than free processors do
// better (the help pages say so).
int fit_team_size(const fit_data &data) {
    if (data.threads <= 1 || data.n_obs <= 0) return 1;
    int most = data.threads < sweep_team::max_size ? data.threads : sweep_team::max_size;
    if (data.every_thread) return most;
    const std::uint64_t p = data.n_var > 0 ? static_cast<std::uint64_t>(data.n_var) : 0;
    const std::uint64_t per_row = 16 + 4 * p + p * p;
    const std::uint64_t n = static_cast<std::uint64_t>(data.n_obs);
    const std::uint64_t work = per_row > UINT64_MAX / n ? UINT64_MAX : n * per_row;
    if (work < (std::uint64_t{1} << 21)) return 1;
    // (Asked only here: the system's answer costs microseconds, as much as a
    // small fit.)
    const int processors = sweep_team::processors();
    if (processors < most) most = processors > 1 ? processors : 1;
    const std::uint64_t ratio = work >> 20;
    // 1 + the integer square root of ratio, as far as most.
    std::uint64_t root = 1;
    while (root + 1 < static_cast<std::uint64_t>(most) && (root + 1) * (root + 1) <= ratio) root++;
    return static_cast<int>(1 + root < static_cast<std::uint64_t>(most) ? 1 + root : most);
}

fit_status run_fit(const fit_data &data, const fit_control &control, const work_block &w,
                   const fit_result &out, const sweep_call &sweep) {
    const int n_var = data.n_var;

    // Total case weight of the events, for the step bounds. Only status 1
    // is an event, here as in the sweep.
    double total_event_weight = 0.0;
    for (int i = 0; i < data.n_obs; i++)
        if (data.status[i] == 1) total_event_weight += data.weights[i];

    // The sweep adds into the score, the information and loglik[1], so they
    // start at zero. It clears its own running sums at each stratum start.
    out.loglik[1] = 0.0;
    for (int k = 0; k < n_var; k++) {
        out.u[k] = 0.0;
        for (int l = 0; l < n_var; l++) out.imat[k][l] = 0.0;
    }

    sweep.run(sweep.context, data, out.coef, out.u, out.imat, &out.loglik[1], w);
    if (stopped(data.stop)) return {fit_end::interrupted, 0, 0};
    const int start_rank = start_statistics(n_var, total_event_weight, control.pivot_tol, w, out);
    return newton_raphson(data, control, w, out, start_rank, sweep);
}

fit_status fit_model(const fit_data &data, const fit_control &control, double *work,
                     const fit_result &out) {
    // The team lives as long as this fit: its threads start here and are
    // joined on return.
    sweep_team team(fit_team_size(data));
    work_block w = carve_work_block(work, data.n_var, data.n_obs, team.size());
    if (team.size() > 1) w.team = &team;
    const sweep_call sweep = {right_censored_sweep, nullptr};
    return run_fit(data, control, w, out, sweep);
}

}  // namespace quillon
