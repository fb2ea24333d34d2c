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

    // exp(eta) waits between the passes where the residual will go.
    void begin_stratum() {}
    bool keeps_exp() const { return true; }
    void keep_exp(int row, double e) { out[position[row] - 1] = e; }
    double kept_exp(int row) const { return out[position[row] - 1]; }

    void rows(int lo, int m, const double *e, const group_exposure &g) {
        for (int r = m - 1; r >= 0; r--) {
            const bool event = data.status[lo + r] == 1;
            const double value = (event ? 1.0 : 0.0) - e[r] * (event ? g.event_hazard : g.hazard);
            out[position[lo + r] - 1] = deviance ? deviance_residual(value, event) : value;
        }
    }
};

}  // namespace

void martingale_residuals(const fit_data &data, const double *b, const int *position, bool deviance,
                          double *out, double *work) {
    martingale_sink sink{data, position, deviance, out};
    residual_pass<false, true>(data, b, work, sink);
}

}  // namespace quillon
