// The inputs of a fit, from the caller's data to what the fitter reads: the
// checks of the rows, the rows in fit order (by stratum, then time) with
// their stratum markers, and the standardized design. R-free: plain counts,
// doubles and pointers, and nothing allocated. Each pass reads the caller's
// vectors once and writes its outputs once, so that a fit costs at most one
// copy of the covariates beside the data themselves.
//
// Conventions shared with the R boundary: a vector of integers holds R's
// missing value as INT_MIN (R's NA for integers and logicals alike); a
// vector of doubles holds it as a NaN. An order is R's: order[i] is the
// 1-based index of the row that comes i-th in fit order, null when the rows
// are in fit order already.
#ifndef QUILLON_FIT_INPUTS_H
#define QUILLON_FIT_INPUTS_H

#include <cstddef>

namespace quillon {

// A vector that R holds as integers (or logicals) or as doubles: exactly one
// of the two pointers is set, or neither for a vector that is not given.
struct int_or_double {
    const int *ints = nullptr;
    const double *doubles = nullptr;
    bool given() const { return ints || doubles; }
};

// The rows of a fit as the caller gave them.
struct fit_rows {
    std::size_t n;
    const double *time;             // n follow-up times
    int_or_double status;           // n: 1 event, 0 censored (anything else is refused)
    const double *weights;          // n case weights, or null for 1 each
    const double *offset;           // n offsets, or null for 0 each
    int_or_double strata;           // n stratum keys, ordered as the strata are, or none
    const double *entry = nullptr;  // n start times of counting-process data, or null
};

// The first check of the rows that fails, in the order in which the fit
// reports them. A missing value fails the check of its vector.
enum class row_problem {
    none,
    time_not_finite,
    status_not_binary,
    weights_not_valid,  // not finite, or negative
    no_events,
    no_weighted_events,  // every event has weight 0
    offset_not_finite,
    strata_missing,  // a stratum key is missing
};

struct row_scan {
    bool missing;  // a missing value in time, status, weights, offset,
                   // strata or entry
    row_problem problem;
    std::size_t events;              // rows of status 1, whatever their weight
    bool zero_weight_event;          // some event has weight 0
    bool sorted;                     // the rows are in fit order: strata keys non-decreasing, and
                                     // times non-decreasing within equal keys
    double offset_low, offset_high;  // the smallest and largest offset (0 without one)
};

// One pass over the rows, reading each vector once.
row_scan scan_rows(const fit_rows &rows);

// Where arrange_rows() writes the rows in fit order. Each pointer is null
// when the caller's vector can be used as it is (see arrange_rows).
struct arranged_rows {
    double *time;
    int *status;  // an event of weight 0 is written as censored
    double *weights;
    double *offset;           // the offset less offset_shift
    int *stratum_end;         // n: 1 at the last row of each stratum
    int *stratum;             // n: 1 .. n_strata
    int *stratum_last;        // n_strata (at most n): the 1-based row of each stratum's end
    double *entry = nullptr;  // the start times, when the rows have them
};

// The constant taken off the offsets: their midrange, the constant that
// leaves them as close to 0 as any can (+0 when the midrange is a zero).
double offset_shift(const row_scan &scan);

// Writes the rows in the order `order` (null: as they are) and returns the
// number of strata. out.time may be null only when order is null; out.status
// only when order is null, status is held as integers and no event has
// weight 0; out.weights only when order is null and weights are given;
// out.offset only when order is null, the offset is given and shift is 0.
int arrange_rows(const fit_rows &rows, const int *order, bool zero_weight_event, double shift,
                 const arranged_rows &out);

// The response as the caller gave it, in the caller's order: an n x 2
// column-major matrix of the times and the status as doubles (n x 3 of the
// start times, the times and the status when the rows have start times).
void write_response(const fit_rows &rows, double *out);

// How standardize_design() found a column.
enum class column_kind {
    spread,      // standardized: (x - center) / scale
    constant,    // one value only: center is that value, scale 1, the column 0
    not_finite,  // holds a missing or infinite value; nothing is written
    too_large,   // values too large to centre in double precision
};

struct column_standard {
    double center;
    double scale;    // a power of two
    double max_abs;  // the largest absolute value of the standardized column
    column_kind kind;
};

// Writes the n_var columns of x (n_obs x n_var, column-major), taken in the
// order `order`, centred at their means and divided by the power of two
// nearest their standard deviations (n_obs - 1 in the denominator), into
// out (n_obs x n_var, column-major). Stops at the first column that is
// not_finite or too_large, and returns the number of columns described in
// columns[] (n_var when none stopped it; the last one described is the one
// that did).
//
// The mean is summed in fit order as the deviations from the column's
// first value, in four interleaved partial sums over blocks of 512 rows
// whose totals are added with compensation; the variance comes from the
// same pass, and only a column whose first value lies thousands of
// standard deviations from its mean (or whose squares leave the range of
// doubles) takes a second pass. Every operation is on doubles, in a fixed
// order, so the bits are the same on every platform.
int standardize_design(std::size_t n_obs, int n_var, const double *x, const int *order, double *out,
                       column_standard *columns);

}  // namespace quillon

#endif
