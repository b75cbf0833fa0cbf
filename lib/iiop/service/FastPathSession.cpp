// Fast-path sessions: replay through the callbacks, and the flusher thread.
#include "service/FastPathSession.hpp"

#include "iiop/ZEBServerRequest.hpp"
#include "service/FlushWorkers.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

namespace fastpath {
namespace {

// Makes recorded operations as real callbacks, skipping the fast path's overrides.
struct CallbackReplay {
    ZEBServerRequest& r;
    void status(long s, const char* reason) { r.ZEBServerRequest::setResponseStatus(s, reason); }
    void contentType(const char* t) { r.ZEBServerRequest::setResponseContentType(t); }
    void contentLength(unsigned long n) { r.ZEBServerRequest::setResponseContentLength(n); }
    void addHeader(const char* h, const char* v) { r.ZEBServerRequest::addResponseHeader(h, v); }
    void cookie(const char* n, const char* v, const char* e, const char* d, const char* p, bool s)
    {
        r.ZEBServerRequest::setCookie(n, v, e, d, p, s ? ZEB_TRUE : ZEB_FALSE);
    }
    void redirect(const char* url) { r.ZEBServerRequest::RespondRedirect(url); }
    void start() { r.ZEBServerRequest::StartResponse(); }
    void write(const unsigned char* data, std::size_t n)
    {
        r.ZEBServerRequest::WriteClient(data, static_cast<unsigned int>(n));
    }
    void log(long degree, const char* func, const char* msg, bool clientInfo)
    {
        r.ZEBServerRequest::LogError(degree, func, msg, clientInfo ? ZEB_TRUE : ZEB_FALSE);
    }
};

// Each thread that serves requests has a slot holding the session it serves, so
// starting and ending a session takes no process-wide lock; while any slot is busy the
// flusher sleeps until the next session is due and hands each due one to a flush worker.
struct Slot {
    std::mutex m;
    std::shared_ptr<FastSession> session;
};

struct Slots {
    std::mutex m;  // guards all and the flusher's start; the flusher waits on cv under it
    std::condition_variable cv;
    std::vector<Slot*> all;
    std::atomic<int> busy{0};
    // The flusher waits for a busy slot: only then does a session that starts wake it (in
    // its timed wait it is due before any session that starts meanwhile).
    std::atomic<bool> idle{false};
    bool threadStarted = false;
};

Slots& slots()
{
    static Slots* s = new Slots;  // the flusher thread outlives static destruction
    return *s;
}

// Sends a session's held output through the callbacks, unless its own thread did (or
// Run ended) first. Runs on a flush worker: it may wait for the session's lock and for
// a slow client.
void flushHeld(const std::shared_ptr<FastSession>& s)
{
    std::lock_guard<std::mutex> hold(s->m);
    if (s->finished || !s->fast)
        return;
    try {
        s->toCallbacks();
    } catch (...) {
        // The web server went away; the service learns it on its next call.
    }
}

void flusher()
{
    using Clock = FastSession::Clock;
    const auto flushAfter = std::chrono::milliseconds(kFlushAfterMs);
    Slots& w = slots();
    std::vector<std::shared_ptr<FastSession>> due;
    std::unique_lock<std::mutex> hold(w.m);
    for (;;) {
        if (w.busy.load() == 0) {
            w.idle.store(true);
            w.cv.wait(hold, [&] { return w.busy.load() > 0; });
            w.idle.store(false);
        }
        // A session that starts after this look is due no earlier than now + flushAfter.
        const auto now = Clock::now();
        auto next = now + flushAfter;
        for (Slot* slot : w.all) {
            std::lock_guard<std::mutex> holdSlot(slot->m);
            const std::shared_ptr<FastSession>& s = slot->session;
            if (!s || s->flushQueued)
                continue;
            if (s->overdue(now)) {
                s->flushQueued = true;
                due.push_back(s);
            } else {
                next = std::min(next, s->started + flushAfter);
            }
        }
        if (!due.empty()) {
            hold.unlock();
            for (auto& s : due)
                FlushWorkers::process().post([s] { flushHeld(s); });
            due.clear();
            hold.lock();
        }
        w.cv.wait_until(hold, next);
    }
}

// The calling thread's slot, registered on first use and dropped when the thread ends.
struct ThreadSlot {
    Slot* slot = nullptr;
    Slot& get()
    {
        if (slot == nullptr) {
            Slots& w = slots();
            std::unique_ptr<Slot> made(new Slot);
            std::lock_guard<std::mutex> hold(w.m);
            if (!w.threadStarted) {
                std::thread(flusher).detach();
                w.threadStarted = true;
            }
            w.all.push_back(made.get());
            slot = made.release();
        }
        return *slot;
    }
    ~ThreadSlot()
    {
        if (slot == nullptr) return;
        Slots& w = slots();
        {
            std::lock_guard<std::mutex> hold(w.m);
            w.all.erase(std::find(w.all.begin(), w.all.end(), slot));
        }
        delete slot;
    }
};
thread_local ThreadSlot t_slot;

}  // namespace

FastSession::FastSession(ZEBServerRequest& real, bool headOnlyRequest,
                         std::function<void()> beforeCallbacks)
    : headOnly(headOnlyRequest), started(Clock::now()), _real(real),
      _beforeCallbacks(std::move(beforeCallbacks))
{
}

void FastSession::toCallbacks()
{
    fast = false;
    if (_beforeCallbacks) _beforeCallbacks();
    if (record.empty()) return;
    Record held;
    std::swap(held, record);
    CallbackReplay replay{_real};
    RecordReader(reinterpret_cast<const unsigned char*>(held.bytes().data()), held.bytes().size())
        .replay(replay);
}

void FastSession::watch(const std::shared_ptr<FastSession>& s)
{
    Slot& slot = t_slot.get();
    {
        std::lock_guard<std::mutex> hold(slot.m);
        if (slot.session) return;  // a nested Run on this thread: the outer one is watched
        slot.session = s;
    }
    Slots& w = slots();
    if (w.busy.fetch_add(1) == 0 && w.idle.load()) {
        std::lock_guard<std::mutex> hold(w.m);  // pairs with the flusher's wait
        w.cv.notify_one();
    }
}

void FastSession::unwatch(const std::shared_ptr<FastSession>& s)
{
    Slot& slot = t_slot.get();
    {
        std::lock_guard<std::mutex> hold(slot.m);
        if (slot.session != s) return;
        slot.session.reset();
    }
    slots().busy.fetch_sub(1);
}

}  // namespace fastpath
