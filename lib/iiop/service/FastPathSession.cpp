// Fast-path sessions: replay through the callbacks, and the flusher thread.
#include "service/FastPathSession.hpp"

#include "iiop/ZEBServerRequest.hpp"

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

// Sessions being watched; the flusher wakes every few milliseconds while there are any.
struct Watch {
    std::mutex m;
    std::condition_variable cv;
    std::list<std::shared_ptr<FastSession>> sessions;
    bool threadStarted = false;
};

Watch& watchList()
{
    static Watch* w = new Watch;  // the flusher thread outlives static destruction
    return *w;
}

void flusher()
{
    Watch& w = watchList();
    std::vector<std::shared_ptr<FastSession>> due;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(w.m);
            w.cv.wait(hold, [&] { return !w.sessions.empty(); });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto now = FastSession::Clock::now();
        {
            std::lock_guard<std::mutex> hold(w.m);
            for (const auto& s : w.sessions)
                if (s->overdue(now)) due.push_back(s);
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
        for (const auto& s : due) FastSession::unwatch(s);
        due.clear();
    }
}

}  // namespace

FastSession::FastSession(ZEBServerRequest& real, bool headOnlyRequest)
    : headOnly(headOnlyRequest), started(Clock::now()), _real(real)
{
}

void FastSession::toCallbacks()
{
    fast = false;
    if (record.empty()) return;
    Record held;
    std::swap(held, record);
    CallbackReplay replay{_real};
    RecordReader(reinterpret_cast<const unsigned char*>(held.bytes().data()), held.bytes().size())
        .replay(replay);
}

void FastSession::watch(const std::shared_ptr<FastSession>& s)
{
    Watch& w = watchList();
    std::lock_guard<std::mutex> hold(w.m);
    if (!w.threadStarted) {
        std::thread(flusher).detach();
        w.threadStarted = true;
    }
    const bool wasEmpty = w.sessions.empty();
    s->_where = w.sessions.insert(w.sessions.end(), s);
    s->_watched = true;
    if (wasEmpty) w.cv.notify_one();
}

void FastSession::unwatch(const std::shared_ptr<FastSession>& s)
{
    Watch& w = watchList();
    std::lock_guard<std::mutex> hold(w.m);
    if (!s->_watched) return;
    w.sessions.erase(s->_where);
    s->_watched = false;
}

}  // namespace fastpath
