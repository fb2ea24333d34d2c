// The checks of a fit's rows, and whether they are in fit order (see
// fit_inputs.h): one pass over the rows.
#include <climits>
#include <cmath>

#include "fit_inputs.h"

namespace quillon {

namespace {

// A status value: 0 or 1 as an int, -1 for anything else (a missing value
// included).
inline int status_code(const int_or_double &status, std::size_t i) {
    if (status.ints) {
        const int s = status.ints[i];
        return s == 0 || s == 1 ? s : -1;
    }
    const double s = status.doubles[i];
    return s == 0.0 ? 0 : s == 1.0 ? 1 : -1;
}

inline bool key_missing(const int_or_double &keys, std::size_t i) {
    return keys.ints ? keys.ints[i] == INT_MIN : std::isnan(keys.doubles[i]);
}

// The comparison of the keys of rows i - 1 and i: < 0, 0 or > 0. (Integer
// keys compare as integers; no key here is missing.)
inline int key_step(const int_or_double &keys, std::size_t i) {
    if (keys.ints) return (keys.ints[i] > keys.ints[i - 1]) - (keys.ints[i] < keys.ints[i - 1]);
    return (keys.doubles[i] > keys.doubles[i - 1]) - (keys.doubles[i] < keys.doubles[i - 1]);
}

}  // namespace

row_scan scan_rows(const fit_rows &rows) {
    const std::size_t n = rows.n;
    bool missing = false, time_bad = false, status_bad = false, weights_bad = false;
    bool offset_bad = false, key_bad = false, zero_weight_event = false, weighted_event = false;
    bool sorted = true;
    std::size_t events = 0;
    double low = 0.0, high = 0.0;
    for (std::size_t i = 0; i < n; i++) {
        const double t = rows.time[i];
        if (!std::isfinite(t)) {
            time_bad = true;
            missing = missing || std::isnan(t);
        }
        const int s = status_code(rows.status, i);
        if (s < 0) {
            status_bad = true;
            missing = missing || (rows.status.ints ? rows.status.ints[i] == INT_MIN
                                                   : std::isnan(rows.status.doubles[i]));
        }
        const double w = rows.weights ? rows.weights[i] : 1.0;
        if (!(std::isfinite(w) && w >= 0.0)) {
            weights_bad = true;
            missing = missing || std::isnan(w);
        }
        if (s == 1) {
            events++;
            if (w > 0.0) weighted_event = true;
            if (w == 0.0) zero_weight_event = true;
        }
        if (rows.offset) {
            const double o = rows.offset[i];
            if (!std::isfinite(o)) {
                offset_bad = true;
                missing = missing || std::isnan(o);
            }
            if (i == 0 || o < low) low = o;
            if (i == 0 || o > high) high = o;
        }
        if (rows.strata.given() && key_missing(rows.strata, i)) missing = key_bad = true;
        if (rows.entry && std::isnan(rows.entry[i])) missing = true;
        // Missing keys and times make the order undefined; such rows never
        // reach a fit, so what sorted says about them does not matter.
        if (i > 0 && sorted) {
            const int step = rows.strata.given() ? key_step(rows.strata, i) : 0;
            sorted = step > 0 || (step == 0 && !(t < rows.time[i - 1]));
        }
    }
    row_problem problem = row_problem::none;
    if (time_bad)
        problem = row_problem::time_not_finite;
    else if (status_bad)
        problem = row_problem::status_not_binary;
    else if (weights_bad)
        problem = row_problem::weights_not_valid;
    else if (events == 0)
        problem = row_problem::no_events;
    else if (!weighted_event)
        problem = row_problem::no_weighted_events;
    else if (offset_bad)
        problem = row_problem::offset_not_finite;
    else if (key_bad)
        problem = row_problem::strata_missing;
    return {missing, problem, events, zero_weight_event, sorted, low, high};
}

}  // namespace quillon
