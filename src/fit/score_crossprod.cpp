// The middle of the robust variance: sum over clusters of L_g L_g', with
// L_g the cluster's sum of weighted score residuals.
#include <cstddef>

#include "postfit.h"
#include "residual_pass.h"

namespace quillon {
namespace {

// Each row its own cluster: the outer products are added as the rows come,
// into the upper triangle (column-major, meat[i + j * n_var], i <= j).
struct row_crossprod_sink {
    const fit_data &data;
    const residual_space &s;
    double *meat;

    void begin_stratum() {}
    bool keeps_exp() const { return false; }
    void keep_exp(int, double) {}
    double kept_exp(int) const { return 0.0; }
    // Not run with start times (see score_crossprod).
    void leave(const int *, int, const double *, double, const double *) {}

    void rows(int lo, int m, const double *e, const group_exposure &g) {
        const int p = data.n_var;
        score_residual_chunk(data, lo, m, e, g, s.u);
        for (int r = m - 1; r >= 0; r--) {
            const double w = data.weights[lo + r];
            for (int j = 0; j < p; j++)
                s.v[j] = w * s.u[r + static_cast<std::size_t>(j) * pass_chunk];
            for (int j = 0; j < p; j++) {
                double *col = meat + static_cast<std::size_t>(j) * p;
                for (int i = 0; i <= j; i++) col[i] += s.v[i] * s.v[j];
            }
        }
    }
};

// Clusters: the weighted residuals are summed into their cluster's row of
// sums (n_cluster x n_var, row by row, so that a row's update touches one
// place).
struct cluster_sum_sink {
    const fit_data &data;
    const residual_space &s;
    const int *cluster;
    int n_cluster;
    double *sums;

    void begin_stratum() {}
    bool keeps_exp() const { return false; }
    void keep_exp(int, double) {}
    double kept_exp(int) const { return 0.0; }

    void rows(int lo, int m, const double *e, const group_exposure &g) {
        score_residual_chunk(data, lo, m, e, g, s.u);
        const int p = data.n_var;
        for (int r = m - 1; r >= 0; r--) {
            const double w = data.weights[lo + r];
            double *sum = sums + static_cast<std::size_t>(cluster[lo + r] - 1) * p;
            for (int j = 0; j < p; j++)
                sum[j] += w * s.u[r + static_cast<std::size_t>(j) * pass_chunk];
        }
    }

    // The second part of a leaving row's residual (residual_pass.h).
    void leave(const int *rows, int m, const double *e, double hazard, const double *xhazard) {
        leaving_score_chunk(data, rows, m, e, hazard, xhazard, s.u);
        const int p = data.n_var;
        for (int r = 0; r < m; r++) {
            const double w = data.weights[rows[r]];
            double *sum = sums + static_cast<std::size_t>(cluster[rows[r]] - 1) * p;
            for (int j = 0; j < p; j++)
                sum[j] += w * s.u[r + static_cast<std::size_t>(j) * pass_chunk];
        }
    }
};

}  // namespace

void score_crossprod(const fit_data &data, const double *b, const int *cluster, int n_cluster,
                     double *cluster_sums, double *meat, double *work, const entry_times &entry) {
    const int p = data.n_var;
    const std::size_t pp = static_cast<std::size_t>(p) * p;
    for (std::size_t k = 0; k < pp; k++) meat[k] = 0.0;
    const residual_space s = carve_residual_space(work, p);
    if (cluster == nullptr) {
        row_crossprod_sink sink{data, s, meat};
        residual_pass<true, true>(data, b, work, sink);
    } else {
        const std::size_t n_g = static_cast<std::size_t>(n_cluster);
        for (std::size_t k = 0; k < n_g * p; k++) cluster_sums[k] = 0.0;
        cluster_sum_sink sink{data, s, cluster, n_cluster, cluster_sums};
        residual_pass<true, true>(data, b, work, sink, entry);
        for (std::size_t g = 0; g < n_g; g++) {
            const double *l = cluster_sums + g * p;
            for (int j = 0; j < p; j++) {
                double *col = meat + static_cast<std::size_t>(j) * p;
                for (int i = 0; i <= j; i++) col[i] += l[i] * l[j];
            }
        }
    }
    // The lower triangle mirrors the upper one.
    for (int j = 0; j < p; j++)
        for (int i = j + 1; i < p; i++)
            meat[i + static_cast<std::size_t>(j) * p] = meat[j + static_cast<std::size_t>(i) * p];
}

}  // namespace quillon
