// Schoenfeld residuals, and the per-event maps of them (scaled residuals).
#include <cstdint>

#include "postfit.h"
#include "residual_pass.h"

namespace quillon {
namespace {

// Set bits in a 64-bit word, without compiler builtins.
int popcount64(std::uint64_t x) {
    // Counts build up in place: per 2 bits, then per 4, then per byte; the multiplication sums the
    // eight byte counts into the top byte, which the shift extracts. The sum is at most 64, so it
    // fits.
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

struct schoenfeld_sink {
    const fit_data &data;
    const row_output &to;
    const event_ranks &ranks;
    double *time_out;
    int *stratum_out;
    const residual_space &s;
    int stratum;               // code of the stratum being passed (counted down)
    int position[pass_chunk];  // output rows of a chunk's events

    // Runs before the stratum's rows: starting from strata + 1, the last stratum, which the
    // backward pass meets first, gets code strata.
    void begin_stratum() { stratum--; }
    bool keeps_exp() const { return false; }
    void keep_exp(int, double) {}
    double kept_exp(int) const { return 0.0; }
    void leave(const int *, int, const double *, double, const double *) {}

    void rows(int lo, int m, const double *, const group_exposure &g) {
        const int *status = data.status + lo;
        int events = 0;
        for (int r = 0; r < m; r++) {
            if (status[r] != 1) continue;
            const int q = lo + r;
            // Positions are 1-based and ranks 0-based, hence the - 1 here and the + 1 below. Ranks
            // follow output row order, not the order of the pass.
            const int rank = ranks.rank(to.position[q] - 1);
            position[events] = rank + 1;
            if (time_out) time_out[rank] = data.times[q];
            if (stratum_out) stratum_out[rank] = stratum;
            // The risk scratch carries the events' weights to write_chunk, packed like position
            // and u.
            s.risk[events] = data.weights[q];
            for (int j = 0; j < data.n_var; j++)
                s.u[events + static_cast<std::size_t>(j) * pass_chunk] =
                    data.covariates[j][q] - g.mean[j];
            events++;
        }
        write_chunk(to, data.n_var, position, events, s.risk, s.u, s.y);
    }
};

}  // namespace

// Events in rows before this one. For row 70, word is 1 and the mask covers bits 0 to 5, so the
// result is before[1] plus the events in rows 64 to 69.
int event_ranks::rank(int row) const {
    const int word = row >> 6;
    const std::uint64_t below = (std::uint64_t{1} << (row & 63)) - 1;
    return before[word] + popcount64(bits[word] & below);
}

void mark_events(int n_obs, const int *status, const int *order, std::uint64_t *bits, int *before) {
    const int words = event_rank_words(n_obs);
    for (int k = 0; k < words; k++) bits[k] = 0;
    for (int q = 0; q < n_obs; q++) {
        if (status[q] != 1) continue;
        const int row = order[q] - 1;
        bits[row >> 6] |= std::uint64_t{1} << (row & 63);
    }
    // before[k] is stored ahead of adding word k, so it excludes that word's own events.
    int count = 0;
    for (int k = 0; k < words; k++) {
        before[k] = count;
        count += popcount64(bits[k]);
    }
}

void schoenfeld_residuals(const fit_data &data, const double *b, const row_output &to,
                          const event_ranks &ranks, double *time_out, int *stratum_out,
                          double *work, const entry_times &entry) {
    const residual_space s = carve_residual_space(work, data.n_var);
    int strata = 1;
    // A 1 marks a stratum's last row. The final row is left out because the initial 1 already
    // counts its stratum.
    for (int q = 0; q + 1 < data.n_obs; q++) strata += data.strata[q] == 1;
    schoenfeld_sink sink{data, to, ranks, time_out, stratum_out, s, strata + 1, {}};
    residual_pass<true, false>(data, b, work, sink, entry);
}

}  // namespace quillon
