// A caller's way to stop a fit early (an R user's interrupt, say) without
// the engine knowing who asks or how.
//
// The engine counts its work in rough units, about one multiply-add each,
// and asks the caller after every stop_poll_interval units: often enough to
// stop within milliseconds whatever the shape of the data, rarely enough
// that asking costs nothing measurable. The count depends on the data
// alone, never on the clock, so the engine asks at the same points on every
// run; asking changes no result.
#ifndef QUILLON_STOP_POLL_H
#define QUILLON_STOP_POLL_H

#include <cstdint>

namespace quillon {

constexpr std::uint64_t stop_poll_interval = std::uint64_t{1} << 24;

struct stop_poll {
    bool (*requested)(void *context);  // true: stop the fit
    void *context;
    std::uint64_t interval = stop_poll_interval;  // units between two questions
    std::uint64_t work = 0;                       // units since the last one
    bool stopped = false;                         // set for good once requested() said so

    // Adds units of work and asks the caller once enough have accumulated.
    // True from the first yes on.
    bool add_work(std::uint64_t units) {
        if (stopped) return true;
        work += units;
        if (work < interval) return false;
        work = 0;
        stopped = requested(context);
        return stopped;
    }
};

// The engine's check: poll may be null, when nobody can ask for a stop.
inline bool stop_requested(stop_poll *poll, std::uint64_t units) {
    return poll != nullptr && poll->add_work(units);
}

inline bool stopped(const stop_poll *poll) {
    return poll != nullptr && poll->stopped;
}

}  // namespace quillon

#endif
