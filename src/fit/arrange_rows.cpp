// The rows of a fit in fit order, with their stratum markers, and the
// response in the caller's order (see fit_inputs.h).
#include "fit_inputs.h"

namespace quillon {

namespace {

inline bool same_key(const int_or_double &keys, std::size_t a, std::size_t b) {
    return keys.ints ? keys.ints[a] == keys.ints[b] : keys.doubles[a] == keys.doubles[b];
}

inline double status_value(const int_or_double &status, std::size_t i) {
    return status.ints ? static_cast<double>(status.ints[i]) : status.doubles[i];
}

}  // namespace

double offset_shift(const row_scan &scan) {
    // + 0.0 turns a midrange of -0 into +0, so that taking it off changes
    // no offset at all.
    return scan.offset_high / 2 + scan.offset_low / 2 + 0.0;
}

int arrange_rows(const fit_rows &rows, const int *order, bool zero_weight_event, double shift,
                 const arranged_rows &out) {
    const std::size_t n = rows.n;
    int stratum = 1;
    for (std::size_t i = 0; i < n; i++) {
        const std::size_t r = order ? static_cast<std::size_t>(order[i] - 1) : i;
        if (out.time) out.time[i] = rows.time[r];
        if (out.entry) out.entry[i] = rows.entry[r];
        const double w = rows.weights ? rows.weights[r] : 1.0;
        if (out.weights) out.weights[i] = w;
        if (out.status) {
            const int s = static_cast<int>(status_value(rows.status, r));
            out.status[i] = zero_weight_event && w == 0.0 ? 0 : s;
        }
        if (out.offset) out.offset[i] = rows.offset ? rows.offset[r] - shift : 0.0;
        // A stratum ends where the key of the next row in fit order differs.
        bool end = i + 1 == n;
        if (!end && rows.strata.given()) {
            const std::size_t next = order ? static_cast<std::size_t>(order[i + 1] - 1) : i + 1;
            end = !same_key(rows.strata, r, next);
        }
        out.stratum_end[i] = end;
        out.stratum[i] = stratum;
        if (end) {
            out.stratum_last[stratum - 1] = static_cast<int>(i + 1);
            stratum++;
        }
    }
    return stratum - 1;
}

void write_response(const fit_rows &rows, double *out) {
    const std::size_t n = rows.n;
    if (rows.entry) {
        for (std::size_t i = 0; i < n; i++) out[i] = rows.entry[i];
        out += n;
    }
    for (std::size_t i = 0; i < n; i++) out[i] = rows.time[i];
    for (std::size_t i = 0; i < n; i++) out[n + i] = status_value(rows.status, i);
}

}  // namespace quillon
