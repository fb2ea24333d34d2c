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

// Each member should get at least about 2^18 units of a sweep's work (a
// multiply-add each; some tens of microseconds), or starting the threads and
// the meetings of the team cost more than its members save.
int fit_team_size(const fit_data &data) {
    if (data.threads <= 1 || data.n_obs <= 0) return 1;
    const std::uint64_t p = data.n_var > 0 ? static_cast<std::uint64_t>(data.n_var) : 0;
    const std::uint64_t work = static_cast<std::uint64_t>(data.n_obs) * (16 + 4 * p + p * p);
    const std::uint64_t worth = 1 + work / (std::uint64_t{1} << 18);
    const int most = data.threads < sweep_team::max_size ? data.threads : sweep_team::max_size;
    return worth < static_cast<std::uint64_t>(most) ? static_cast<int>(worth) : most;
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
