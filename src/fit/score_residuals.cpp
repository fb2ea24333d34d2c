// Score residuals, and the per-row maps of them (dfbeta).
#include "postfit.h"
#include "residual_pass.h"

namespace quillon {
namespace {

struct score_sink {
    const fit_data &data;
    const row_output &to;
    double *u;
    double *v;

    void row(const row_exposure &x) {
        score_residual_row(data, x, u);
        write_row(to, data.n_var, x.row, data.weights[x.row], u, v);
    }
};

}  // namespace

void score_residuals(const fit_data &data, const double *b, const row_output &to, double *work) {
    const residual_space s = carve_residual_space(work, data.n_var);
    score_sink sink{data, to, s.u, s.v};
    residual_pass<true, true>(data, b, work, sink);
}

}  // namespace quillon
