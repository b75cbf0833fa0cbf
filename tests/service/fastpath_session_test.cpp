// The fast path's flusher: the held output of a Run that lasts goes out through the
// callbacks on time, whatever another session's callbacks do.
#include "service/FastPathSession.hpp"
#include "TestRequestServant.hpp"
#include "iiop/ZEBServerRequest.hpp"
#include "iiop/orbinit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A request whose WriteClient, when told to stall, waits until released (a client that
// reads nothing); it notes when the first write arrived.
class StallingRequest : public TestRequestServant {
public:
    StallingRequest(TestContextServant& ctx, bool stall) : TestRequestServant(ctx), _stall(stall) {}

    CORBA::Long WriteClient(const ostrel::ZEB::HttpServerBuffer& buf) override
    {
        {
            std::unique_lock<std::mutex> hold(_m);
            if (!_wrote) {
                _wrote = true;
                _wroteAt = Clock::now();
                _changed.notify_all();
            }
            _changed.wait(hold, [&] { return !_stall || _released; });
        }
        return TestRequestServant::WriteClient(buf);
    }
    // When the first write arrived, or nothing after timeout.
    bool waitForWrite(std::chrono::milliseconds timeout, Clock::time_point& at)
    {
        std::unique_lock<std::mutex> hold(_m);
        if (!_changed.wait_for(hold, timeout, [&] { return _wrote; }))
            return false;
        at = _wroteAt;
        return true;
    }
    void release()
    {
        std::lock_guard<std::mutex> hold(_m);
        _released = true;
        _changed.notify_all();
    }

private:
    const bool _stall;
    std::mutex _m;
    std::condition_variable _changed;
    bool _wrote = false;
    bool _released = false;
    Clock::time_point _wroteAt;
};

// One Run on the fast path with output held, served by a thread of its own until ended.
class HeldRun {
public:
    HeldRun(StallingRequest& servant, bool flushOnItsOwnThread)
        : _ref(servant._this()), _real(_ref.in()),
          _session(std::make_shared<fastpath::FastSession>(_real, false, nullptr))
    {
        const unsigned char text[] = "progress\n";
        _session->record.start();
        _session->record.write(text, sizeof text - 1);
        _thread = std::thread([this, flushOnItsOwnThread] {
            fastpath::FastSession::watch(_session);
            if (flushOnItsOwnThread) {
                // The service's own thread leaves the fast path and blocks on its client
                // while it holds the session.
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(fastpath::kFlushAfterMs + 20));
                std::lock_guard<std::mutex> hold(_session->m);
                _session->toCallbacks();
            }
            std::unique_lock<std::mutex> hold(_m);
            _endAsked.wait(hold, [&] { return _ending; });
            hold.unlock();
            fastpath::FastSession::unwatch(_session);
            std::lock_guard<std::mutex> holdSession(_session->m);
            _session->finished = true;
        });
    }
    ~HeldRun()
    {
        {
            std::lock_guard<std::mutex> hold(_m);
            _ending = true;
            _endAsked.notify_all();
        }
        _thread.join();
    }

private:
    ostrel::ZEB::HttpServerRequest_var _ref;
    ZEBServerRequest _real;
    std::shared_ptr<fastpath::FastSession> _session;
    std::mutex _m;
    std::condition_variable _endAsked;
    bool _ending = false;
    std::thread _thread;
};

TEST(FastPathFlusher, ASessionBlockedOnItsClientDelaysNoOtherSessionsFlush)
{
    orbinit(0, nullptr);
    struct Case {
        const char* what;
        bool ownThread;  // the stalled session's own thread holds it while blocked
    };
    for (const Case c :
         {Case{"the flush of one session blocks on its client", false},
          Case{"a session's own thread blocks on its client holding the session", true}}) {
        SCOPED_TRACE(c.what);
        TestContextServant ctx;
        StallingRequest stalled(ctx, true);
        StallingRequest other(ctx, false);
        ZEBOrb::theBOA()->obj_is_ready(&ctx);
        ZEBOrb::theBOA()->obj_is_ready(&stalled);
        ZEBOrb::theBOA()->obj_is_ready(&other);

        Clock::time_point at;
        auto blocked = std::make_unique<HeldRun>(stalled, c.ownThread);
        ASSERT_TRUE(stalled.waitForWrite(10s, at)) << "the stalled session's output never went out";
        std::this_thread::sleep_for(100ms);  // the flusher has looked at it again since

        const auto started = Clock::now();
        auto progressing = std::make_unique<HeldRun>(other, false);
        const bool flushed = other.waitForWrite(5s, at);
        stalled.release();
        blocked.reset();
        progressing.reset();
        ASSERT_TRUE(flushed) << "the other session's output waited for the stalled one";
        // Due 50 ms after its start; a loaded machine may add some.
        EXPECT_LT(at - started, 2s);
        EXPECT_GE(at - started, std::chrono::milliseconds(fastpath::kFlushAfterMs));
        EXPECT_EQ(other.written, "progress\n");
        EXPECT_EQ(stalled.written, "progress\n");
    }
}

}  // namespace
