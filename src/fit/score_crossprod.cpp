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
    double *meat;
    double *u;

    void row(const row_exposure &x) {
        const int p = data.n_var;
        score_residual_row(data, x, u);
        const double w = data.weights[x.row];
        for (int j = 0; j < p; j++) u[j] = w * u[j];
        for (int j = 0; j < p; j++) {
            double *col = meat + static_cast<std::size_t>(j) * p;
            for (int i = 0; i <= j; i++) col[i] += u[i] * u[j];
        }
    }
};

// Clusters: the weighted residuals are summed into their cluster's row of
// sums (n_cluster x n_var, column-major).
struct cluster_sum_sink {
    const fit_data &data;
    const int *cluster;
    int n_cluster;
    double *sums;
    double *u;

    void row(const row_exposure &x) {
        score_residual_row(data, x, u);
        const double w = data.weights[x.row];
        const std::size_t g = static_cast<std::size_t>(cluster[x.row] - 1);
        const std::size_t n_g = static_cast<std::size_t>(n_cluster);
        for (int j = 0; j < data.n_var; j++) sums[g + j * n_g] += w * u[j];
    }
};

}  // namespace

void score_crossprod(const fit_data &data, const double *b, const int *cluster, int n_cluster,
                     double *cluster_sums, double *meat, double *work) {
    const int p = data.n_var;
    const std::size_t pp = static_cast<std::size_t>(p) * p;
    for (std::size_t k = 0; k < pp; k++) meat[k] = 0.0;
    const residual_space s = carve_residual_space(work, p);
    if (cluster == nullptr) {
        row_crossprod_sink sink{data, meat, s.u};
        residual_pass<true, true>(data, b, work, sink);
    } else {
        const std::size_t n_g = static_cast<std::size_t>(n_cluster);
        for (std::size_t k = 0; k < n_g * p; k++) cluster_sums[k] = 0.0;
        cluster_sum_sink sink{data, cluster, n_cluster, cluster_sums, s.u};
        residual_pass<true, true>(data, b, work, sink);
        for (int j = 0; j < p; j++) {
            const double *lj = cluster_sums + j * n_g;
            double *col = meat + static_cast<std::size_t>(j) * p;
            for (int i = 0; i <= j; i++) {
                const double *li = cluster_sums + i * n_g;
                double sum = 0.0;
                for (std::size_t g = 0; g < n_g; g++) sum += li[g] * lj[g];
                col[i] = sum;
            }
        }
    }
    // The lower triangle mirrors the upper one.
    for (int j = 0; j < p; j++)
        for (int i = j + 1; i < p; i++)
            meat[i + static_cast<std::size_t>(j) * p] = meat[j + static_cast<std::size_t>(i) * p];
}

}  // namespace quillon
