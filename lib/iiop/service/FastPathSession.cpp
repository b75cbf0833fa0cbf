// Fast-path sessions: replay through the callbacks, and the flusher thread.
#include "service/FastPathSession.hpp"

#include "iiop/ZEBServerRequest.hpp"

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
// starting and ending a session takes no process-wide lock; the flusher wakes every few
// milliseconds while any slot is busy and looks through them.
struct Slot {
    std::mutex m;
    std::shared_ptr<FastSession> session;
};

struct Slots {
    std::mutex m;  // guards all and the flusher's start; the flusher waits on cv under it
    std::condition_variable cv;
    std::vector<Slot*> all;
    std::atomic<int> busy{0};
    bool threadStarted = false;
};

Slots& slots()
{
    static Slots* s = new Slots;  // the flusher thread outlives static destruction
    return *s;
}

void flusher()
{
    Slots& w = slots();
    std::vector<std::shared_ptr<FastSession>> due;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(w.m);
            w.cv.wait(hold, [&] { return w.busy.load() > 0; });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto now = FastSession::Clock::now();
        {
            std::lock_guard<std::mutex> hold(w.m);
            for (Slot* slot : w.all) {
                std::lock_guard<std::mutex> holdSlot(slot->m);
                if (slot->session && slot->session->overdue(now)) due.push_back(slot->session);
            }
        }
        for (const auto& s : due) {
            std::lock_guard<std::mutex> hold(s->m);
            if (!s->finished && s->fast) {
                try {
                    s->toCallbacks();
                } catch (...) {
                    // The web server went away; the service learns it on its next call.
                }
            }
        }
        due.clear();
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
    if (w.busy.fetch_add(1) == 0) {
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
