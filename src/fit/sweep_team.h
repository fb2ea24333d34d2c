// A team of threads for one fit: started when the fit starts, joined when it
// ends, and reused by every sweep in between, so that no sweep pays for
// starting threads. The calling thread is member 0 and takes part in every
// job; the others wait between jobs, spinning for a short while and then
// asleep.
//
// The team decides nothing about results: the sweep gives every accumulator
// to exactly one member, which performs that accumulator's operations in
// the same order as a lone thread would, so the bits do not depend on the
// team's size. When the system refuses to start a thread, the team is
// simply smaller.
//
// Members run engine code only; nothing here touches R, and the engine asks
// its stop poll on member 0 alone.
#ifndef QUILLON_SWEEP_TEAM_H
#define QUILLON_SWEEP_TEAM_H

#include <atomic>
#include <condition_variable>
#include <mutex>

// The workers are POSIX threads where there are such: a std::thread of a
// function of this library would instantiate a template of namespace std,
// which a shared library exports whatever its visibility. Elsewhere
// (Windows, whose DLL exports only what its export list names) they are
// std::threads. A C++ library without threads (GCC's on Windows with the
// win32 thread model, before GCC 13) gets a team of one: the same results,
// on one core.
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#define QUILLON_POSIX_THREADS 1
#elif defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define QUILLON_NO_THREADS 1
#else
#include <thread>
#endif

namespace quillon {

class sweep_team {
   public:
    // More members than this would each get too little of any sweep (and
    // each has a space of its own in the sweep's scratch).
    static constexpr int max_size = 64;

    // A team of threads members (at least 1, at most max_size), the caller
    // included.
    explicit sweep_team(int threads) noexcept;
    ~sweep_team();
    sweep_team(const sweep_team &) = delete;
    sweep_team &operator=(const sweep_team &) = delete;

    int size() const { return size_; }

    // The processors that the system says a team could run on (1 when it
    // cannot tell, or when there are no threads).
    static int processors() noexcept;

    // Runs job(context, member) on every member, the caller as member 0,
    // and returns once every member has returned from it. The job must call
    // sync() and sync_serial() the same number of times on every member.
    void run(void (*job)(void *context, int member), void *context) noexcept;

    // Inside a job: returns on each member once every member has called it.
    // What a member wrote before it, every member may read after it.
    void sync() noexcept;

    // Inside a job: like sync(), but member 0 runs serial(context) once all
    // the others have arrived, and they go on only after it has returned.
    void sync_serial(int member, void (*serial)(void *context), void *context) noexcept;

   private:
    void serve(int member) noexcept;
    void wait_for_phase(unsigned phase) noexcept;
    void open_phase(unsigned phase) noexcept;

    int size_ = 1;
    void (*job_)(void *, int) = nullptr;
    void *context_ = nullptr;
#ifndef QUILLON_NO_THREADS
    // What a worker starts from.
    struct start {
        sweep_team *team;
        int member;
    };
    static void *run_worker(void *start) noexcept;
    start starts_[max_size - 1];
#ifdef QUILLON_POSIX_THREADS
    pthread_t workers_[max_size - 1];
#else
    std::thread workers_[max_size - 1];
#endif

    // A worker takes job number k once generation_ reaches k. The mutex and
    // condition only serve workers that sleep.
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    alignas(64) std::atomic<unsigned> generation_{0};
#endif

    // The barrier: members count in, the last one (member 0 for a serial
    // barrier) opens the next phase.
    alignas(64) std::atomic<int> arrived_{0};
    alignas(64) std::atomic<unsigned> phase_{0};
#ifndef QUILLON_NO_THREADS
    // The members that sleep until the next phase (sweep_team.cpp).
    alignas(64) std::atomic<int> sleepers_{0};
    std::mutex meeting_mutex_;
    std::condition_variable meeting_;
#endif
};

}  // namespace quillon

#endif
