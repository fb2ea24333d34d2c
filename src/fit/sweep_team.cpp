// The fit's team of threads (see sweep_team.h).
#include "sweep_team.h"

#include <chrono>
#include <thread>

#ifdef QUILLON_POSIX_THREADS
#include <signal.h>
#endif

#if !defined(QUILLON_NO_THREADS) && \
    (defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86))
#include <immintrin.h>
#endif

namespace quillon {

#ifdef QUILLON_NO_THREADS

sweep_team::sweep_team(int) noexcept {}
int sweep_team::processors() noexcept {
    return 1;
}
sweep_team::~sweep_team() {}
void sweep_team::run(void (*job)(void *, int), void *context) noexcept {
    job(context, 0);
}
void sweep_team::serve(int) noexcept {}
void sweep_team::sync() noexcept {}
void sweep_team::sync_serial(int, void (*serial)(void *), void *context) noexcept {
    serial(context);
}

#else

namespace {

// A hint to the CPU that this thread is waiting in a loop.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
    _mm_pause();
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
    __asm__ __volatile__("yield");
#endif
}

using wait_clock = std::chrono::steady_clock;

// Waits until done() holds: spinning for about spin, then giving the CPU
// away between looks. Returns true once done() holds, false when it still
// did not after sleep_after (zero: never gives up).
template <class Done>
bool wait_until(Done done, std::chrono::microseconds spin, std::chrono::microseconds sleep_after) {
    if (done()) return true;
    const wait_clock::time_point start = wait_clock::now();
    for (unsigned k = 1;; k++) {
        cpu_relax();
        if (done()) return true;
        if (k % 64 == 0) {
            const auto waited = wait_clock::now() - start;
            if (sleep_after.count() != 0 && waited > sleep_after) return false;
            if (waited > spin) break;
        }
    }
    for (;;) {
        std::this_thread::yield();
        if (done()) return true;
        if (sleep_after.count() != 0 && wait_clock::now() - start > sleep_after) return false;
    }
}

// Inside a job, members meet often and briefly; between jobs (while the
// fit decomposes the information, or asks whether to stop) the workers
// fall asleep after a while rather than take a CPU from the rest of the
// machine.
constexpr std::chrono::microseconds kSpin{50};
constexpr std::chrono::microseconds kSleepAfter{2000};

// A member that waits at a meeting longer than this sleeps until the
// meeting ends: when the machine has fewer free cores than the team has
// members, a member that the system took off its core can then have one of
// the waiters' cores back at once, instead of after the waiters' time
// slices.
constexpr std::chrono::microseconds kMeetingSleepAfter{200};

}  // namespace

int sweep_team::processors() noexcept {
    const unsigned count = std::thread::hardware_concurrency();
    return count >= 1 && count <= static_cast<unsigned>(max_size) ? static_cast<int>(count)
           : count                                                ? max_size
                                                                  : 1;
}

sweep_team::sweep_team(int threads) noexcept {
    if (threads > max_size) threads = max_size;
    if (threads <= 1) return;
#ifdef QUILLON_POSIX_THREADS
    // The workers take no signal: a signal meant for the process (an
    // interrupt, say) goes to the thread that the fit was called on, whose
    // handlers expect it there. Threads inherit the mask they start with.
    sigset_t all, saved;
    sigfillset(&all);
    const bool masked = pthread_sigmask(SIG_SETMASK, &all, &saved) == 0;
#endif
    // A thread the system refuses ends the team there: a smaller team gives
    // the same results.
    for (int m = 1; m < threads; m++) {
        starts_[m - 1] = {this, m};
#ifdef QUILLON_POSIX_THREADS
        if (pthread_create(&workers_[m - 1], nullptr, &sweep_team::run_worker, &starts_[m - 1]) !=
            0)
            break;
#else
        try {
            workers_[m - 1] = std::thread(&sweep_team::run_worker, &starts_[m - 1]);
        } catch (...) {
            break;
        }
#endif
        size_ = m + 1;
    }
#ifdef QUILLON_POSIX_THREADS
    if (masked) pthread_sigmask(SIG_SETMASK, &saved, nullptr);
#endif
}

void *sweep_team::run_worker(void *start) noexcept {
    const sweep_team::start *s = static_cast<const sweep_team::start *>(start);
    s->team->serve(s->member);
    return nullptr;
}

sweep_team::~sweep_team() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    for (int m = 1; m < size_; m++) {
#ifdef QUILLON_POSIX_THREADS
        pthread_join(workers_[m - 1], nullptr);
#else
        workers_[m - 1].join();
#endif
    }
}

void sweep_team::run(void (*job)(void *, int), void *context) noexcept {
    job_ = job;
    context_ = context;
    if (size_ > 1) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
    }
    job(context, 0);
    sync();
}

void sweep_team::serve(int member) noexcept {
    unsigned seen = 0;
    for (;;) {
        const auto started = [&] { return generation_.load(std::memory_order_acquire) != seen; };
        if (!wait_until(started, kSpin, kSleepAfter)) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, started);
        }
        seen = generation_.load(std::memory_order_acquire);
        if (stopping_) return;
        job_(context_, member);
        sync();
    }
}

// The members that sleep at a meeting count themselves in sleepers_ before
// they look at the phase for the last time; the member that opens the next
// phase looks at sleepers_ after it, so one of the two sees the other.
void sweep_team::wait_for_phase(unsigned phase) noexcept {
    const auto moved = [&] { return phase_.load(std::memory_order_seq_cst) != phase; };
    if (wait_until(moved, kSpin, kMeetingSleepAfter)) return;
    std::unique_lock<std::mutex> lock(meeting_mutex_);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    meeting_.wait(lock, moved);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

void sweep_team::open_phase(unsigned phase) noexcept {
    arrived_.store(0, std::memory_order_relaxed);
    phase_.store(phase + 1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        // Taken and given back: a sleeper is then either waiting, and
        // woken, or has still to look at the phase, and sees it moved.
        { std::lock_guard<std::mutex> lock(meeting_mutex_); }
        meeting_.notify_all();
    }
}

void sweep_team::sync() noexcept {
    if (size_ == 1) return;
    const unsigned phase = phase_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) == size_ - 1) {
        open_phase(phase);
        return;
    }
    wait_for_phase(phase);
}

void sweep_team::sync_serial(int member, void (*serial)(void *), void *context) noexcept {
    if (size_ == 1) {
        serial(context);
        return;
    }
    const unsigned phase = phase_.load(std::memory_order_acquire);
    if (member != 0) {
        arrived_.fetch_add(1, std::memory_order_acq_rel);
        wait_for_phase(phase);
        return;
    }
    wait_until([&] { return arrived_.load(std::memory_order_acquire) == size_ - 1; }, kSpin,
               std::chrono::microseconds{0});
    serial(context);
    open_phase(phase);
}

#endif

}  // namespace quillon
