// A stop poll for the tests: it counts its questions and says stop at the
// stop_at-th (never when stop_at is 0), asked after every `interval` units
// of work.
#ifndef QUILLON_TEST_COUNTING_POLL_H
#define QUILLON_TEST_COUNTING_POLL_H

#include <cstdint>

#include "stop_poll.h"

namespace quillon_test {

struct counting_poll {
    int asked = 0;
    int stop_at = 0;
    quillon::stop_poll poll;
    counting_poll(int stop, std::uint64_t interval) : stop_at(stop) {
        poll.requested = [](void *context) {
            counting_poll *self = static_cast<counting_poll *>(context);
            return ++self->asked == self->stop_at;
        };
        poll.context = this;
        poll.interval = interval;
    }
    // The poll points at this object: no copies.
    counting_poll(const counting_poll &) = delete;
    counting_poll &operator=(const counting_poll &) = delete;
};

}  // namespace quillon_test

#endif
