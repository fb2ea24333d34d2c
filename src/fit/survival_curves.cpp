// Predicted cumulative hazards and survival probabilities with their
// standard errors and bands (see survival_curves.h).
//
// The cost per (row, time) cell is O(1) for the value and O(p) for the
// standard error: the variance's quadratic form (x - a(t))' V (x - a(t)) is
// taken in the coordinates of variance_factor.h, those of each row computed
// once per row and those of each a(t) once per stratum, so a cell only
// subtracts and squares p pairs.
#include "survival_curves.h"

#include <algorithm>
#include <cmath>

namespace quillon {
namespace {

// The last entry of stratum s at or before time t, or -1 if there is none.
int entry_at(const baseline_view &base, int s, double t) {
    const double *first = base.table.time + base.start[s];
    const double *last = base.table.time + base.start[s + 1];
    const double *after = std::upper_bound(first, last, t);
    return after == first ? -1 : static_cast<int>(after - base.table.time) - 1;
}

bool valid_stratum(const baseline_view &base, int s) {
    return s >= 0 && s < base.n_strata;
}

// What the cells of one row at one time need from the table.
struct cell_base {
    double H0;        // baseline cumulative hazard
    double v;         // variance sum
    const double *z;  // coordinates of the mean a(t), or null before the first entry
};

struct cell_writer {
    curve_type type;
    double z_band;
    const curve_output &out;
    bool need_variance;

    void na(std::size_t pos, double NA_value) const {
        if (out.value) out.value[pos] = NA_value;
        if (out.se) out.se[pos] = NA_value;
        if (out.lower) out.lower[pos] = NA_value;
        if (out.upper) out.upper[pos] = NA_value;
    }

    // form: (x - a)' V (x - a) in the factor's coordinates (unused before
    // the first entry, where H0 = 0).
    void write(std::size_t pos, double eta, const cell_base &c, double form) const {
        const double e = std::exp(eta);
        const double H = e * c.H0;
        const double value = type == curve_type::cumhaz ? H : std::exp(-H);
        if (out.value) out.value[pos] = value;
        if (!need_variance) return;
        const double spread = c.z ? c.v + (c.H0 * c.H0) * form : c.v;
        const double root = std::sqrt(spread);
        const double se_H = e * root;
        if (out.se) out.se[pos] = type == curve_type::cumhaz ? se_H : value * se_H;
        if (!out.lower && !out.upper) return;
        double lower = value, upper = value;
        if (H != 0.0) {
            // se(log H) = se(H) / H = root / H0.
            const double w = z_band * (root / c.H0);
            if (type == curve_type::cumhaz) {
                lower = H * std::exp(-w);
                upper = H * std::exp(w);
            } else {
                lower = std::exp(-(H * std::exp(w)));
                upper = std::exp(-(H * std::exp(-w)));
            }
        }
        if (out.lower) out.lower[pos] = lower;
        if (out.upper) out.upper[pos] = upper;
    }
};

std::size_t stratum_size(const baseline_view &base, int s) {
    return static_cast<std::size_t>(base.start[s + 1] - base.start[s]);
}

std::size_t largest_stratum(const baseline_view &base) {
    std::size_t k = 0;
    for (int s = 0; s < base.n_strata; s++) k = std::max(k, stratum_size(base, s));
    return k;
}

std::size_t var_count(const baseline_view &base) {
    return base.table.n_var > 0 ? static_cast<std::size_t>(base.table.n_var) : 0;
}

void per_row_curves(const baseline_view &base, const variance_factor &f, const curve_rows &rows,
                    const curve_times &times, const cell_writer &cells, double NA_value,
                    double *scratch) {
    const baseline_table &table = base.table;
    const std::size_t m = static_cast<std::size_t>(rows.n_rows);
    const std::size_t K = static_cast<std::size_t>(table.n_times);
    double *y = scratch;
    double *z = scratch + var_count(base);
    for (std::size_t i = 0; i < m; i++) {
        const int s = rows.stratum[i];
        const double t = times.times[i];
        if (!valid_stratum(base, s) || std::isnan(rows.eta[i]) || std::isnan(t)) {
            cells.na(i, NA_value);
            continue;
        }
        const int k = entry_at(base, s, t);
        cell_base c{0.0, 0.0, nullptr};
        double form = 0.0;
        if (k >= 0) {
            c.H0 = table.cumhaz[k];
            c.v = table.variance[k];
            if (rows.event && rows.event[i] == 1 && table.time[k] == t) {
                const double before = k > base.start[s] ? table.cumhaz[k - 1] : 0.0;
                c.H0 = before + table.tied_share[k];
            }
            if (cells.need_variance) {
                if (f.n > 0) {
                    variance_coordinates(f, rows.x + i, m, y);
                    variance_coordinates(f, table.mean + k, K, z);
                }
                c.z = z;
                form = variance_form(f, y, z);
            }
        }
        cells.write(i, rows.eta[i], c, form);
    }
}

void common_time_curves(const baseline_view &base, const variance_factor &f, const curve_rows &rows,
                        const curve_times &times, const cell_writer &cells, double NA_value,
                        double *scratch, int *int_scratch) {
    const baseline_table &table = base.table;
    const std::size_t m = static_cast<std::size_t>(rows.n_rows);
    const std::size_t T = static_cast<std::size_t>(times.n_times);
    const std::size_t K = static_cast<std::size_t>(table.n_times);
    const std::size_t p = var_count(base);
    const int S = base.n_strata;

    // The rows, grouped by stratum (a counting sort), so that each
    // stratum's lookups and mean coordinates are made once.
    int *first_row = int_scratch;      // S + 1
    int *order = int_scratch + S + 1;  // m
    int *entry = order + m;            // T
    for (int s = 0; s <= S; s++) first_row[s] = 0;
    for (std::size_t i = 0; i < m; i++) {
        const int s = rows.stratum[i];
        if (valid_stratum(base, s)) first_row[s + 1]++;
    }
    for (int s = 0; s < S; s++) first_row[s + 1] += first_row[s];
    for (std::size_t i = 0; i < m; i++) {
        const int s = rows.stratum[i];
        if (valid_stratum(base, s)) {
            order[first_row[s]++] = static_cast<int>(i);
        } else {
            for (std::size_t t = 0; t < T; t++) cells.na(i + m * t, NA_value);
        }
    }
    // first_row[s] is now the end of stratum s's rows.

    double *y = scratch;
    double *z = scratch + p;
    int begin = 0;
    for (int s = 0; s < S; s++) {
        const int end = first_row[s];
        if (begin == end) continue;
        const std::size_t Ks = stratum_size(base, s);
        for (std::size_t t = 0; t < T; t++)
            entry[t] = std::isnan(times.times[t]) ? -2 : entry_at(base, s, times.times[t]);
        // The mean's coordinates, per time or per entry of the stratum,
        // whichever is fewer.
        const bool by_time = T <= Ks;
        if (cells.need_variance && f.n > 0) {
            if (by_time) {
                for (std::size_t t = 0; t < T; t++)
                    if (entry[t] >= 0) variance_coordinates(f, table.mean + entry[t], K, z + t * p);
            } else {
                for (std::size_t k = 0; k < Ks; k++)
                    variance_coordinates(f, table.mean + base.start[s] + k, K, z + k * p);
            }
        }
        for (int r = begin; r < end; r++) {
            const std::size_t i = static_cast<std::size_t>(order[r]);
            const double eta = rows.eta[i];
            if (std::isnan(eta)) {
                for (std::size_t t = 0; t < T; t++) cells.na(i + m * t, NA_value);
                continue;
            }
            if (cells.need_variance && f.n > 0) variance_coordinates(f, rows.x + i, m, y);
            for (std::size_t t = 0; t < T; t++) {
                const int k = entry[t];
                if (k == -2) {
                    cells.na(i + m * t, NA_value);
                    continue;
                }
                cell_base c{0.0, 0.0, nullptr};
                double form = 0.0;
                if (k >= 0) {
                    c.H0 = table.cumhaz[k];
                    c.v = table.variance[k];
                    if (cells.need_variance) {
                        const std::size_t row =
                            by_time ? t : static_cast<std::size_t>(k - base.start[s]);
                        c.z = z + row * p;
                        form = variance_form(f, y, c.z);
                    }
                }
                cells.write(i + m * t, eta, c, form);
            }
        }
        begin = end;
    }
}

}  // namespace

void baseline_stratum_starts(const baseline_table &table, int n_strata, int *start) {
    int k = 0;
    for (int s = 0; s <= n_strata; s++) {
        while (k < table.n_times && table.stratum[k] < s) k++;
        start[s] = k;
    }
}

std::size_t curve_scratch_doubles(const baseline_view &base, const curve_times &times) {
    const std::size_t p = var_count(base);
    if (times.per_row) return 2 * p;
    const std::size_t T = times.n_times > 0 ? static_cast<std::size_t>(times.n_times) : 0;
    return p + std::min(T, largest_stratum(base)) * p;
}

std::size_t curve_scratch_ints(const baseline_view &base, const curve_rows &rows,
                               const curve_times &times) {
    if (times.per_row) return 0;
    const std::size_t S = base.n_strata > 0 ? static_cast<std::size_t>(base.n_strata) : 0;
    return S + 1 + static_cast<std::size_t>(rows.n_rows) + static_cast<std::size_t>(times.n_times);
}

void survival_curves(const baseline_view &base, const variance_factor &f, const curve_rows &rows,
                     const curve_times &times, curve_type type, double z, double NA_value,
                     const curve_output &out, double *scratch, int *int_scratch) {
    const bool need_variance = out.se || out.lower || out.upper;
    const cell_writer cells{type, z, out, need_variance};
    if (times.per_row) {
        per_row_curves(base, f, rows, times, cells, NA_value, scratch);
    } else {
        common_time_curves(base, f, rows, times, cells, NA_value, scratch, int_scratch);
    }
}

}  // namespace quillon
