// Score residuals, and the per-row maps of them (dfbeta).
#include "postfit.h"
#include "residual_pass.h"

namespace quillon {
namespace {

struct score_sink {
    const fit_data &data;
    const row_output &to;
    const residual_space &s;

    // exp(eta) waits between the passes where the row's first residual
    // will go (when there is a column to hold it).
    void begin_stratum() {}
    bool keeps_exp() const { return data.n_var > 0; }
    void keep_exp(int row, double e) { to.out[to.position[row] - 1] = e; }
    double kept_exp(int row) const { return to.out[to.position[row] - 1]; }

    void rows(int lo, int m, const double *e, const group_exposure &g) {
        score_residual_chunk(data, lo, m, e, g, s.u);
        write_chunk(to, data.n_var, to.position + lo, m, data.weights + lo, s.u, s.y);
    }
};

}  // namespace

void score_residuals(const fit_data &data, const double *b, const row_output &to, double *work) {
    const residual_space s = carve_residual_space(work, data.n_var);
    score_sink sink{data, to, s};
    residual_pass<true, true>(data, b, work, sink);
}

}  // namespace quillon
