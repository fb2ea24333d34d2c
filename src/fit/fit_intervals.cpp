// The fit of counting-process data: the rows ordered by entry once, then
// the fit of fit_model with the interval sweep.
#include "engine.h"
#include "fit_stages.h"
#include "interval_rows.h"
#include "interval_sweep.h"
#include "work_block.h"

namespace quillon {
namespace {

void sweep_intervals(const void *context, const fit_data &data, const double *b, double *u,
                     double **imat, double *loglik, const work_block &w) {
    interval_sweep(data, *static_cast<const interval_rows *>(context), b, u, imat, loglik, w);
}

}  // namespace

fit_status fit_intervals(const fit_data &data, const double *entry, const fit_control &control,
                         double *work, const interval_space &space, const fit_result &out) {
    interval_rows rows;
    if (!prepare_intervals(data, entry, space, &rows)) return {fit_end::interrupted, 0, 0};
    const sweep_call sweep = {sweep_intervals, &rows};
    return run_fit(data, control, carve_work_block(work, data.n_var), out, sweep);
}

}  // namespace quillon
