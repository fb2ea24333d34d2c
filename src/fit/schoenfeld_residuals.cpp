// Schoenfeld residuals, and the per-event maps of them (scaled residuals).
#include "postfit.h"
#include "residual_pass.h"

namespace quillon {
namespace {

struct schoenfeld_sink {
    const fit_data &data;
    const row_output &to;
    double *u;
    double *v;
    int next_event;  // rank of the next event to come, counted from the top

    void row(const row_exposure &x) {
        if (!x.event) return;
        next_event--;
        for (int j = 0; j < data.n_var; j++) u[j] = data.covariates[j][x.row] - x.mean[j];
        write_row(to, data.n_var, next_event, data.weights[x.row], u, v);
    }
};

}  // namespace

void schoenfeld_residuals(const fit_data &data, const double *b, const row_output &to,
                          double *work) {
    const residual_space s = carve_residual_space(work, data.n_var);
    int events = 0;
    for (int q = 0; q < data.n_obs; q++) events += data.status[q] == 1;
    schoenfeld_sink sink{data, to, s.u, s.v, events};
    residual_pass<true, false>(data, b, work, sink);
}

}  // namespace quillon
