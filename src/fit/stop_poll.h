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
};

// The engine's count of work towards the next question, held in a local (a
// register, in the sweep's loops) and handed back to the poll by save(). A
// null poll, when nobody can ask for a stop, never asks.
class work_counter {
   public:
    explicit work_counter(stop_poll *poll)
        : poll_(poll),
          work_(poll ? poll->work : 0),
          interval_(poll ? poll->interval : UINT64_MAX) {}

    // Adds units of work and asks once enough have accumulated. True: stop.
    bool add(std::uint64_t units) {
        work_ += units;
        return work_ >= interval_ && ask();
    }

    void save() const {
        if (poll_) poll_->work = work_;
    }

   private:
    bool ask() {
        work_ = 0;
        poll_->stopped = poll_->requested(poll_->context);
        return poll_->stopped;
    }

    stop_poll *poll_;
    std::uint64_t work_;
    std::uint64_t interval_;
};

inline bool stopped(const stop_poll *poll) {
    return poll != nullptr && poll->stopped;
}

}  // namespace quillon

#endif
