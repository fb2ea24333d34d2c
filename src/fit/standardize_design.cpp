// The standardized design that the fitter reads (see fit_inputs.h).
//
// Centring makes a covariate in any location a column around 0, and the
// power-of-two scale one of spread about 1, so that the pivot test of the
// decomposition, the step bound and exp() of the linear predictor all see
// numbers of one size; dividing by a power of two, and mapping the
// coefficients back, are exact. Neither needs the last bit of the mean or
// the standard deviation: the centre only has to lie well inside the
// spread of the column, and the scale is rounded to a power of two. What
// matters is that both are computed the same way everywhere, so they use
// doubles only (no long double, whose width differs between platforms),
// with every sum in a fixed order that the compiler may vectorise but not
// reorder.
#include <cmath>
#include <cstring>

#include "fit_inputs.h"

namespace quillon {

namespace {

constexpr std::size_t kBlock = 512;

// Two lanes of doubles. GCC and clang keep them in one vector register
// (SSE2, NEON); elsewhere they are two doubles. Either way each lane does
// the same operations in the same order, so the bits are the same.
#if defined(__GNUC__) || defined(__clang__)
typedef double lane_pair __attribute__((vector_size(16)));
inline lane_pair pair_of(double a) {
    return lane_pair{a, a};
}
inline lane_pair load_pair(const double *p) {
    lane_pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline lane_pair smaller(lane_pair a, lane_pair b) {
    return a < b ? a : b;
}
inline lane_pair larger(lane_pair a, lane_pair b) {
    return a > b ? a : b;
}
#else
struct lane_pair {
    double v[2];
    double operator[](int i) const { return v[i]; }
};
inline lane_pair pair_of(double a) {
    return {{a, a}};
}
inline lane_pair load_pair(const double *p) {
    return {{p[0], p[1]}};
}
inline lane_pair operator+(lane_pair a, lane_pair b) {
    return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}};
}
inline lane_pair operator-(lane_pair a, lane_pair b) {
    return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}};
}
inline lane_pair operator*(lane_pair a, lane_pair b) {
    return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}};
}
inline lane_pair smaller(lane_pair a, lane_pair b) {
    return {{a.v[0] < b.v[0] ? a.v[0] : b.v[0], a.v[1] < b.v[1] ? a.v[1] : b.v[1]}};
}
inline lane_pair larger(lane_pair a, lane_pair b) {
    return {{a.v[0] > b.v[0] ? a.v[0] : b.v[0], a.v[1] > b.v[1] ? a.v[1] : b.v[1]}};
}
#endif

// The sums of one pass over a column: the deviations d = v - origin and
// their squares, and the smallest and largest value.
struct column_sums {
    double deviations;  // the compensated total, rounded once
    double squares;
    double low, high;
};

// Adds x into the compensated sum (sum, compensation): the rounding error
// of each addition is kept apart and added at the end (Neumaier's variant
// of Kahan's summation).
inline void add_compensated(double x, double &sum, double &compensation) {
    const double t = sum + x;
    if (std::fabs(sum) >= std::fabs(x))
        compensation += (sum - t) + x;
    else
        compensation += (x - t) + sum;
    sum = t;
}

// Four lanes as two pairs: element i of a block goes to lane i % 4 (pair
// (i % 4) / 2, half i % 2), and the lanes are summed as (0 + 1) + (2 + 3).
inline double lane_total(lane_pair a, lane_pair b) {
    return (a[0] + a[1]) + (b[0] + b[1]);
}

// One pass over v[0 .. n-1] with deviations from origin. Each block of
// kBlock rows is summed in four lanes that start at 0, and the block's total
// joins the running compensated sum; a block's last n % 4 rows go to the
// first lanes. The smallest and largest value are found lane by lane and
// then over the lanes in order.
column_sums sum_column(std::size_t n, const double *v, double origin) {
    double total = 0.0, compensation = 0.0, squares = 0.0;
    const lane_pair o = pair_of(origin);
    lane_pair low_a = pair_of(v[0]), low_b = low_a, high_a = low_a, high_b = low_a;
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t len = n - start < kBlock ? n - start : kBlock;
        const double *b = v + start;
        lane_pair s1_a = pair_of(0.0), s1_b = s1_a, s2_a = s1_a, s2_b = s1_a;
        // Four rows into the four lanes.
        const auto add_four = [&](const double *four) {
            const lane_pair x_a = load_pair(four), x_b = load_pair(four + 2);
            const lane_pair d_a = x_a - o, d_b = x_b - o;
            s1_a = s1_a + d_a;
            s1_b = s1_b + d_b;
            s2_a = s2_a + d_a * d_a;
            s2_b = s2_b + d_b * d_b;
            low_a = smaller(x_a, low_a);
            low_b = smaller(x_b, low_b);
            high_a = larger(x_a, high_a);
            high_b = larger(x_b, high_b);
        };
        std::size_t k = 0;
        for (; k + 4 <= len; k += 4) add_four(b + k);
        if (k < len) {
            // The last one to three rows, padded with the origin, whose
            // deviation is an exact 0 and leaves every sum as it is.
            double tail[4] = {origin, origin, origin, origin};
            for (std::size_t t = 0; k + t < len; t++) tail[t] = b[k + t];
            add_four(tail);
        }
        add_compensated(lane_total(s1_a, s1_b), total, compensation);
        squares += lane_total(s2_a, s2_b);
    }
    const double lows[4] = {low_a[0], low_a[1], low_b[0], low_b[1]};
    const double highs[4] = {high_a[0], high_a[1], high_b[0], high_b[1]};
    column_sums out{total + compensation, squares, lows[0], highs[0]};
    for (int l = 1; l < 4; l++) {
        out.low = lows[l] < out.low ? lows[l] : out.low;
        out.high = highs[l] > out.high ? highs[l] : out.high;
    }
    return out;
}

// The deviations of v[i] * factor (a power of two) from origin, summed in
// the lanes and blocks of sum_column(), for a column whose deviations
// overflow.
double scaled_deviations(std::size_t n, const double *v, double factor, double origin) {
    double total = 0.0, compensation = 0.0;
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t len = n - start < kBlock ? n - start : kBlock;
        double s1[4] = {0, 0, 0, 0};
        for (std::size_t k = 0; k < len; k++) s1[k % 4] += v[start + k] * factor - origin;
        add_compensated((s1[0] + s1[1]) + (s1[2] + s1[3]), total, compensation);
    }
    return total + compensation;
}

bool all_finite(std::size_t n, const double *v) {
    for (std::size_t i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// floor(e / 2) for any int e.
inline int half_floor(int e) {
    return e >= 0 ? e / 2 : -((1 - e) / 2);
}

// The exponent k of the power of two nearest the standard deviation
// sqrt(squares / (n - 1)) (nearest on the log scale: the standard
// deviation lies in [2^(k - 1/2), 2^(k + 1/2))), clamped to [-1022, 1023].
// With variance f * 2^e (f in [1/2, 1)), log2 of the deviation lies in
// [(e - 1) / 2, e / 2), so k = floor(e / 2): exact, with no logarithm.
// `unit` is a power of two that the deviations were divided by (1 when
// they were not).
int scale_exponent(double squares, std::size_t n, double unit) {
    int e_unit = 0;
    const double f_unit = std::frexp(unit, &e_unit);
    int e = 0;
    std::frexp(f_unit * f_unit * (squares / static_cast<double>(n - 1)), &e);
    const int k = half_floor(e + 2 * e_unit);
    return k < -1022 ? -1022 : k > 1023 ? 1023 : k;
}

// The sum of squared deviations from center, each divided by unit first,
// in the lanes and blocks of sum_column(), for a column whose one-pass sums
// cannot be trusted.
double squares_about(std::size_t n, const double *v, double center, double unit) {
    double squares = 0.0;
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t len = n - start < kBlock ? n - start : kBlock;
        double s2[4] = {0, 0, 0, 0};
        for (std::size_t k = 0; k < len; k++) {
            const double d = (v[start + k] - center) / unit;
            s2[k % 4] += d * d;
        }
        squares += (s2[0] + s2[1]) + (s2[2] + s2[3]);
    }
    return squares;
}

// The statistics of one column v (in fit order) and the scale exponent.
column_standard describe_column(std::size_t n, const double *v) {
    column_standard c{0.0, 1.0, 0.0, column_kind::spread};
    if (n == 0) {
        c.kind = column_kind::constant;
        return c;
    }
    const double origin = v[0];
    column_sums s = sum_column(n, v, origin);
    const double nd = static_cast<double>(n);
    double center;
    if (std::isfinite(s.deviations) && std::isfinite(s.squares)) {
        center = origin + s.deviations / nd;
    } else {
        // A missing or infinite value, or finite values so far apart that
        // their deviations or squares overflow.
        if (!all_finite(n, v)) {
            c.kind = column_kind::not_finite;
            return c;
        }
        if (s.low == s.high) {
            c.center = origin;
            c.kind = column_kind::constant;
            return c;
        }
        if (std::isfinite(s.deviations)) {
            center = origin + s.deviations / nd;
        } else {
            // Values a whole double range apart: sum them scaled down by
            // 2^-64 (exact for all but values below 2^-958, which cannot
            // move such a mean).
            const double down = 0x1p-64;
            center = (origin * down + scaled_deviations(n, v, down, origin * down) / nd) * 0x1p64;
        }
    }
    if (s.low == s.high) {
        c.center = origin;
        c.kind = column_kind::constant;
        return c;
    }
    c.center = center;
    const double below = s.low - center, above = s.high - center;
    if (!std::isfinite(center) || !std::isfinite(below) || !std::isfinite(above)) {
        c.kind = column_kind::too_large;
        return c;
    }
    // The squared deviations about the centre: the sum of squares about
    // the origin less n (centre - origin)^2. That difference cancels when
    // the origin lies far out in the tail (the first value thousands of
    // standard deviations from the mean), and squares beyond the range of
    // doubles cannot be summed at all: then the squares are summed again
    // about the centre, divided by the largest deviation.
    const double shift = s.deviations;
    const double squares = s.squares - shift * (shift / nd);
    int k;
    if (std::isfinite(s.squares) && squares > s.squares * 0x1p-20 && squares > 0x1p-900) {
        k = scale_exponent(squares, n, 1.0);
    } else {
        const double largest = above > -below ? above : -below;
        k = scale_exponent(squares_about(n, v, center, largest), n, largest);
    }
    c.scale = std::ldexp(1.0, k);
    const double inverse = std::ldexp(1.0, -k);
    const double a = std::fabs(below * inverse), b = std::fabs(above * inverse);
    c.max_abs = a > b ? a : b;
    return c;
}

// out[i] = (v[i] - center) * inverse: the same as dividing by the scale,
// since the scale is a power of two. v may be out.
void write_column(std::size_t n, const double *v, const column_standard &c, double *out) {
    if (c.kind == column_kind::constant) {
        for (std::size_t i = 0; i < n; i++) out[i] = 0.0;
        return;
    }
    int k = 0;
    std::frexp(c.scale, &k);
    const double inverse = std::ldexp(1.0, 1 - k);
    const double center = c.center;
    for (std::size_t i = 0; i < n; i++) out[i] = (v[i] - center) * inverse;
}

}  // namespace

int standardize_design(std::size_t n_obs, int n_var, const double *x, const int *order, double *out,
                       column_standard *columns) {
    for (int j = 0; j < n_var; j++) {
        const double *column = x + n_obs * static_cast<std::size_t>(j);
        double *target = out + n_obs * static_cast<std::size_t>(j);
        if (order) {
            // The column in fit order goes where it ends up, and is
            // standardized there.
            for (std::size_t i = 0; i < n_obs; i++)
                target[i] = column[static_cast<std::size_t>(order[i] - 1)];
            column = target;
        }
        columns[j] = describe_column(n_obs, column);
        const column_kind kind = columns[j].kind;
        if (kind == column_kind::not_finite || kind == column_kind::too_large) return j + 1;
        write_column(n_obs, column, columns[j], target);
    }
    return n_var;
}

}  // namespace quillon
