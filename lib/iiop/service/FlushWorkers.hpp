// Threads that send held fast-path output through the callbacks for the flusher. Each
// flush runs on a worker of its own, so a flush blocked on one slow client (the web
// server's WriteClient waits for it) never delays another session's: an idle worker takes
// the next job, and when none is idle a new one starts. Workers idle for 30 s end.
#ifndef IIOP_FLUSH_WORKERS_HPP
#define IIOP_FLUSH_WORKERS_HPP

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace fastpath {

class FlushWorkers {
public:
    using Job = std::function<void()>;

    // The process's workers (they outlive static destruction, like the flusher).
    static FlushWorkers& process();

    // Runs job on a worker at once: an idle one, else a new one (or, when no thread can be
    // started and none runs, on the calling thread).
    void post(Job job);

    // Workers running now (for tests).
    std::size_t threads();

private:
    void work();

    std::mutex _m;  // alone: no other lock of ours is taken under it
    std::condition_variable _jobWaiting;
    std::deque<Job> _jobs;
    std::size_t _idle = 0;
    std::size_t _threads = 0;
};

}  // namespace fastpath

#endif
