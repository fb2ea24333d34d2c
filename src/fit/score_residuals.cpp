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

    // The part of a leaving row, added to the part from its own group (the
    // map is linear but for its shift, which the first part carries).
    void leave(const int *rows, int m, const double *e, double hazard, const double *xhazard) {
        int position[pass_chunk];
        for (int r = 0; r < m; r++) {
            position[r] = to.position[rows[r]];
            s.risk[r] = data.weights[rows[r]];
        }
        leaving_score_chunk(data, rows, m, e, hazard, xhazard, s.u);
        write_chunk(to, data.n_var, position, m, s.risk, s.u, s.y, true);
    }
};

}  // namespace

void score_residuals(const fit_data &data, const double *b, const row_output &to, double *work,
                     const entry_times &entry) {
    const residual_space s = carve_residual_space(work, data.n_var);
    score_sink sink{data, to, s};
    residual_pass<true, true>(data, b, work, sink, entry);
}

}  // namespace quillon
