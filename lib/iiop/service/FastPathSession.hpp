// The state of one Run on the fast path, shared between the service's thread and the
// flusher thread that sends held output through the callbacks once Run has lasted
// 50 ms (so a service that writes progress and then works stays visible).
#ifndef IIOP_FAST_PATH_SESSION_HPP
#define IIOP_FAST_PATH_SESSION_HPP

#include "common/FastPathWire.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class ZEBServerRequest;

namespace fastpath {

class FastSession {
public:
    using Clock = std::chrono::steady_clock;

    // beforeCallbacks runs once, before the first real callback (it may make the
    // request's reference).
    FastSession(ZEBServerRequest& real, bool headOnly, std::function<void()> beforeCallbacks);

    std::mutex m;
    Record record;
    bool fast = true;        // still recording; false once on the callback path
    bool finished = false;   // Run ended: the flusher leaves the session alone
    bool flushQueued = false;  // the flusher's own (under the slot's lock): handed to a worker
    // What the web server's answers depend on, kept as it would be there.
    int status = 200;
    bool headSent = false;
    bool noBody = false;  // the head allows no body: the web server drops what follows
    const bool headOnly;
    const Clock::time_point started;

    // Held too long: the caller holds m.
    bool overdue(Clock::time_point now) const { return now - started >= std::chrono::milliseconds(kFlushAfterMs); }
    // Sends the record through the real callbacks in order and leaves the fast path;
    // the caller holds m.
    void toCallbacks();

    // Watched by the flusher from begin to end; both are called on the thread that
    // serves the request.
    static void watch(const std::shared_ptr<FastSession>& s);
    static void unwatch(const std::shared_ptr<FastSession>& s);

private:
    ZEBServerRequest& _real;
    std::function<void()> _beforeCallbacks;
};

}  // namespace fastpath

#endif
