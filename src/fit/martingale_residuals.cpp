// Martingale and deviance residuals.
#include <cmath>

#include "postfit.h"
#include "residual_pass.h"

namespace quillon {
namespace {

// sign(M) sqrt(-2 (M + status log(status - M))), with log1p for the event's
// log(1 - M) so that a residual near 0 keeps its digits. The bracket is
// never positive; a rounding that makes it so gives 0, not a NaN.
double deviance_residual(double m, bool event) {
    const double inside = event ? -2.0 * (m + std::log1p(-m)) : -2.0 * m;
    const double root = std::sqrt(inside > 0.0 ? inside : 0.0);
    if (m > 0.0) return root;
    if (m < 0.0) return -root;
    return m;  // 0, or a NaN passed on
}

struct martingale_sink {
    const fit_data &data;
    const int *position;
    bool deviance;
    double *out;
    // With start times the exposure from a row's own group waits where its
    // residual will go until the row leaves the risk set.
    bool waits;

    // exp(eta) waits between the passes where the residual will go.
    void begin_stratum() {}
    bool keeps_exp() const { return true; }
    void keep_exp(int row, double e) { out[position[row] - 1] = e; }
    double kept_exp(int row) const { return out[position[row] - 1]; }

    void write(int q, double e, double exposure) {
        const bool event = data.status[q] == 1;
        const double value = (event ? 1.0 : 0.0) - e * exposure;
        out[position[q] - 1] = deviance ? deviance_residual(value, event) : value;
    }

    void rows(int lo, int m, const double *e, const group_exposure &g) {
        for (int r = m - 1; r >= 0; r--) {
            const bool event = data.status[lo + r] == 1;
            const double exposure = event ? g.event_hazard : g.hazard;
            if (waits) {
                out[position[lo + r] - 1] = exposure;
            } else {
                write(lo + r, e[r], exposure);
            }
        }
    }

    void leave(const int *rows, int m, const double *e, double hazard, const double *) {
        for (int r = 0; r < m; r++) write(rows[r], e[r], hazard + out[position[rows[r]] - 1]);
    }
};

}  // namespace

void martingale_residuals(const fit_data &data, const double *b, const int *position, bool deviance,
                          double *out, double *work, const entry_times &entry) {
    martingale_sink sink{data, position, deviance, out, entry.start != nullptr};
    residual_pass<false, true>(data, b, work, sink, entry);
}

}  // namespace quillon
