// Service connections: the per-name reference pools, the connection table's lookups with
// and without name lists, the retries of a failing call on both thread paths, and the
// idle sweep.
#include "plugin/ConnectionTimer.hpp"
#include "plugin/SPConnList.hpp"

#include "iiop/HttpServer.hpp"

#include <gtest/gtest.h>
#include <prthread.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stands in for a registered service: it counts the calls that reach it, notes the thread they ran
// on, and fails on request. The timeout is checked before the plain failure, so it wins when both
// are set.
class CountingService : public _sk_ostrel::_sk_ZEB::_sk_WebApplicationBasicService {
public:
    explicit CountingService(bool fail, bool timeOut = false) : _fail(fail), _timeOut(timeOut) {}
    CORBA::Long Run(ostrel::ZEB::HttpServerRequest_ptr) override
    {
        // Counted before anything is thrown, so the tests see failed attempts too.
        ++calls;
        lastThread = std::this_thread::get_id();
        if (_timeOut)  // what the ORB raises when a call ran past its limit
            throw CORBA::TIMEOUT(0, CORBA::COMPLETED_MAYBE);
        if (_fail)
            throw CORBA::NO_IMPLEMENT(7, CORBA::COMPLETED_NO);
        return 0;
    }
    char* getServiceInfo() override { return CORBA::string_dup("counting"); }

    std::atomic<int> calls{0};
    // Not atomic, so it is read only after Run has returned or the thread that called Run has been
    // joined.
    std::thread::id lastThread;

private:
    bool _fail;
    bool _timeOut;
};

// The naming service as the tests see it: names to services, and every name looked up.
std::map<std::string, CountingService*> registry;
std::vector<std::string> lookups;

// Notes the name before searching, so lookups also lists names that were not found. An unknown
// name gives a nil reference, which the code under test has to treat as no service.
CORBA::Object_ptr fakeResolve(const char* name)
{
    lookups.push_back(name);
    auto it = registry.find(name);
    if (it == registry.end())
        return CORBA::Object::_nil();
    return it->second->_this();
}

class Connections : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZEBOrb::theBOA();
        registry.clear();
        lookups.clear();
    }
    // The registry holds bare pointers to services on a test's stack, so they must not stay for
    // the next test.
    void TearDown() override { registry.clear(); }

    ostrel::ZEB::WebApplicationBasicService_ptr ref(CountingService& s) { return s._this(); }
};

}  // namespace

// The pool works as a stack: a then b go in, b then a come out. Nil references are enough here
// because nothing is called through them. The resolver is asked only when the pool is empty.
TEST_F(Connections, QueueAnswersMostRecentlyReleasedFirst)
{
    SPConnectionQueue q(fakeResolve);
    auto* a = new WebAppService(ostrel::ZEB::WebApplicationBasicService::_nil());
    auto* b = new WebAppService(ostrel::ZEB::WebApplicationBasicService::_nil());
    q.Release(a);
    q.Release(b);
    EXPECT_EQ(q.entries(), 2u);
    EXPECT_EQ(q.Acquire("x"), b);
    EXPECT_EQ(q.Acquire("x"), a);
    EXPECT_TRUE(lookups.empty());
    // Empty pool and a name that does not resolve: nothing is made.
    EXPECT_EQ(q.Acquire("x"), nullptr);
    EXPECT_EQ(lookups, std::vector<std::string>{"x"});
    q.Release(a);
    a->incrCount();  // marked after the fact: the pool keeps what it was given
    b->incrCount();
    q.Release(b);    // failed once: dropped, not pooled
    EXPECT_EQ(q.entries(), 1u);
}

// The limit is strict: with a timeout of 3600 seconds, a reference idle for 3601 is dropped and
// one idle for exactly 3600 stays.
TEST_F(Connections, SweepDropsOnlyReferencesIdleLongerThanTimeout)
{
    SPConnectionQueue q(fakeResolve);
    const std::time_t now = 1000000;
    auto* old = new WebAppService(ostrel::ZEB::WebApplicationBasicService::_nil());
    auto* edge = new WebAppService(ostrel::ZEB::WebApplicationBasicService::_nil());
    q.Release(old);
    q.Release(edge);
    // Set after Release, because Release puts its own time stamp on the reference and would
    // overwrite these.
    old->setTimeStamp(now - 3601);
    edge->setTimeStamp(now - 3600);
    // The offsets above are fixed numbers, so a changed default has to stop the test here.
    ASSERT_EQ(CONNECTION_TIMEOUT, 3600);
    q.clobberOldConns(now);
    EXPECT_EQ(q.entries(), 1u);
    EXPECT_EQ(q.Acquire("x"), edge);
    q.Release(edge);
}

// A list size of -1 means no name list: the name is looked up as it stands and the request number
// has no effect on it.
TEST_F(Connections, DirectiveNameWithoutListMakesOneAttempt)
{
    CountingService svc(false);
    registry["svc"] = &svc;
    SPConnList table(fakeResolve);
    for (unsigned requestNo : {0u, 1u, 77u}) {
        SPConnection* conn = nullptr;
        unsigned n = requestNo;
        ASSERT_EQ(table.getConn("svc", conn, n, -1), 1);
        EXPECT_EQ(conn->name(), "svc");
    }
    // Found once by lookup, then from the table.
    EXPECT_EQ(lookups, std::vector<std::string>{"svc"});
    SPConnection* conn = nullptr;
    unsigned n = 0;
    // A miss costs one lookup, which takes the count from one to two.
    EXPECT_EQ(table.getConn("nosuch", conn, n, -1), 0);
    EXPECT_EQ(lookups.size(), 2u);
}

// With a list size of 2 the request number modulo 2 is appended to the name, so request 3 goes to
// svc1 and request 4 to svc0.
TEST_F(Connections, NameListAlternatesByRequestNumber)
{
    CountingService s0(false), s1(false);
    registry["svc0"] = &s0;
    registry["svc1"] = &s1;
    SPConnList table(fakeResolve);
    for (unsigned requestNo = 0; requestNo < 6; ++requestNo) {
        SPConnection* conn = nullptr;
        unsigned n = requestNo;
        ASSERT_EQ(table.getConn("svc", conn, n, 2), 1);
        EXPECT_EQ(conn->name(), requestNo % 2 ? "svc1" : "svc0");
    }
    // Nothing registered: size 2 gives four attempts, alternating from the parity.
    lookups.clear();
    // Request 5 is odd, so the search begins at gone1 and goes round the two names twice before it
    // gives up with 0.
    SPConnection* conn = nullptr;
    unsigned n = 5;
    EXPECT_EQ(table.getConn("gone", conn, n, 2), 0);
    EXPECT_EQ(lookups, (std::vector<std::string>{"gone1", "gone0", "gone1", "gone0"}));
}

// Run tries each pooled reference and then one newly resolved, so two pooled references give 2 + 1
// = 3 calls. Only when the new one fails as well does the service's exception reach the caller.
TEST_F(Connections, FailingCallTriesPooledReferencesThenANewOneThenRaises)
{
    CountingService bad(true);
    registry["bad"] = &bad;
    SPConnList table(fakeResolve);
    SPConnection* conn = nullptr;
    unsigned n = 0;
    ASSERT_EQ(table.getConn("bad", conn, n, -1), 1);
    // getConn has already pooled the reference it resolved, so one more makes two.
    conn->connQueue()->Release(new WebAppService(ref(bad)));  // two pooled references
    ASSERT_EQ(conn->connQueue()->entries(), 2u);
    EXPECT_THROW(conn->Run(ostrel::ZEB::HttpServerRequest::_nil()), CORBA::NO_IMPLEMENT);
    EXPECT_EQ(bad.calls.load(), 3);
    EXPECT_EQ(conn->connQueue()->entries(), 0u);  // every failed reference dropped
}

// A timeout ends the tries at once, unlike other failures: the service may already have done the
// work (COMPLETED_MAYBE), and a second call could do it twice. One of the two references is used
// and dropped, which leaves one.
TEST_F(Connections, CallThatRanOutOfTimeIsNotTriedAgain)
{
    CountingService slow(false, true);
    registry["slow"] = &slow;
    SPConnList table(fakeResolve);
    SPConnection* conn = nullptr;
    unsigned n = 0;
    ASSERT_EQ(table.getConn("slow", conn, n, -1), 1);
    conn->connQueue()->Release(new WebAppService(ref(slow)));  // two pooled references
    std::string tried = "untouched";
    EXPECT_THROW(conn->Run(ostrel::ZEB::HttpServerRequest::_nil(), &tried), CORBA::TIMEOUT);
    EXPECT_EQ(slow.calls.load(), 1);
    EXPECT_EQ(conn->connQueue()->entries(), 1u);  // the timed-out reference dropped
    // rfind with position 0 tests for a prefix: Run has replaced the text with the address it
    // called, whose port varies.
    EXPECT_EQ(tried.rfind("127.0.0.1:", 0), 0u) << tried;
}

// A slot takes a place if fewer than the given limit are in use. A limit of 0 refuses nobody but
// is still counted, hence 3 after the uncapped one.
TEST_F(Connections, CallPlacesOfAServiceAreCapped)
{
    CountingService good(false);
    SPConnection conn("svc", ref(good), -1, fakeResolve);
    {
        gateway::ServiceCallSlot a(conn, 2), b(conn, 2);
        EXPECT_TRUE(a.taken() && b.taken());
        gateway::ServiceCallSlot c(conn, 2);
        EXPECT_FALSE(c.taken());
        EXPECT_EQ(conn.calls(), 2);
        gateway::ServiceCallSlot uncapped(conn, 0);
        EXPECT_TRUE(uncapped.taken());
        EXPECT_EQ(conn.calls(), 3);
    }
    // The refused slot c must not give back a place it never had; if it did, the count would end
    // at -1 instead of 0.
    EXPECT_EQ(conn.calls(), 0);
}

// The number of tries follows the references pooled when the call starts: 0 pooled plus 1 new is a
// single call.
TEST_F(Connections, FailingNewReferenceWithEmptyPoolIsTheOnlyTry)
{
    CountingService bad(true);
    registry["bad"] = &bad;
    SPConnList table(fakeResolve);
    SPConnection* conn = nullptr;
    unsigned n = 0;
    ASSERT_EQ(table.getConn("bad", conn, n, -1), 1);
    // Another request holds the only pooled reference: this call makes a new one.
    WebAppService* held = conn->connQueue()->Acquire("bad");
    ASSERT_EQ(conn->connQueue()->entries(), 0u);
    // Forgets the lookup made by getConn, so that the list shows just the one for the new
    // reference.
    lookups.clear();
    EXPECT_THROW(conn->Run(ostrel::ZEB::HttpServerRequest::_nil()), CORBA::NO_IMPLEMENT);
    EXPECT_EQ(bad.calls.load(), 1);  // no pooled references, plus one new
    EXPECT_EQ(lookups, std::vector<std::string>{"bad"});
    EXPECT_EQ(conn->connQueue()->entries(), 0u);
    conn->connQueue()->Release(held);
}

TEST_F(Connections, CallRunsOnTheCallingNativeThread)
{
    CountingService good(false);
    registry["good"] = &good;
    SPConnList table(fakeResolve);
    SPConnection* conn = nullptr;
    unsigned n = 0;
    ASSERT_EQ(table.getConn("good", conn, n, -1), 1);
    EXPECT_EQ(conn->Run(ostrel::ZEB::HttpServerRequest::_nil()), SPConnection::Called);
    EXPECT_EQ(good.calls.load(), 1);
    EXPECT_EQ(good.lastThread, std::this_thread::get_id());
    EXPECT_EQ(conn->connQueue()->entries(), 1u);  // given back for the next request
}

namespace {

// Carries the connection into the NSPR thread and the outcome back. The test sets conn before the
// thread starts and reads the rest after the join; a result still at -99 means that Run did not
// return normally.
struct BoundCall {
    SPConnection* conn;
    int result = -99;
    bool raised = false;
    std::thread::id thread;
};

void runOnBoundThread(void* arg)
{
    auto* call = static_cast<BoundCall*>(arg);
    call->thread = std::this_thread::get_id();
    // An exception must not leave a thread's entry function, as that would end the process, so it
    // is turned into a flag for the test to check.
    try {
        call->result = call->conn->Run(ostrel::ZEB::HttpServerRequest::_nil());
    } catch (const CORBA::SystemException&) {
        call->raised = true;
    }
}

// Waits for the thread before returning, since call lives on the test's stack. A failed assertion
// here leaves only this helper, and the test then goes on with the untouched result of -99.
void callFromBoundThread(BoundCall& call)
{
    PRThread* t = PR_CreateThread(PR_USER_THREAD, runOnBoundThread, &call, PR_PRIORITY_NORMAL,
                                  PR_GLOBAL_BOUND_THREAD, PR_JOINABLE_THREAD, 0);
    ASSERT_NE(t, nullptr);
    PR_JoinThread(t);
}

}  // namespace

// From an NSPR bound thread, Run hands the call to another thread and still returns its result to
// the caller. The two thread ids must therefore differ.
TEST_F(Connections, OtherThreadKindsCallOnANewNativeThread)
{
    CountingService good(false);
    registry["good"] = &good;
    SPConnList table(fakeResolve);
    BoundCall call;
    unsigned n = 0;
    ASSERT_EQ(table.getConn("good", call.conn, n, -1), 1);
    callFromBoundThread(call);
    EXPECT_EQ(call.result, SPConnection::Called);
    EXPECT_EQ(good.calls.load(), 1);
    EXPECT_NE(good.lastThread, call.thread);
}

// An exception raised on the new thread has to be carried over and thrown again on the caller's
// thread, where runOnBoundThread catches it. The tries are counted as on the direct path.
TEST_F(Connections, FailureOnNewThreadMarksReferencesAndIsRaised)
{
    CountingService bad(true);
    registry["bad"] = &bad;
    SPConnList table(fakeResolve);
    BoundCall call;
    unsigned n = 0;
    ASSERT_EQ(table.getConn("bad", call.conn, n, -1), 1);
    callFromBoundThread(call);
    EXPECT_TRUE(call.raised);
    EXPECT_EQ(bad.calls.load(), 2);  // the pooled reference, then a new one
    EXPECT_EQ(call.conn->connQueue()->entries(), 0u);
}

// The pooled reference is called once and fails. The name no longer resolves, so there is no last
// try, and Run answers NoService instead of raising the first failure.
TEST_F(Connections, ServiceGoneAnswersNoServiceWithoutACall)
{
    CountingService bad(true);
    registry["flaky"] = &bad;
    SPConnList table(fakeResolve);
    SPConnection* conn = nullptr;
    unsigned n = 0;
    ASSERT_EQ(table.getConn("flaky", conn, n, -1), 1);
    registry.clear();  // unregistered: the failed reference cannot be replaced
    EXPECT_EQ(conn->Run(ostrel::ZEB::HttpServerRequest::_nil()), SPConnection::NoService);
    EXPECT_EQ(bad.calls.load(), 1);
}

TEST_F(Connections, TimerStopsPromptlyAndSweepsTheTable)
{
    CountingService good(false);
    registry["good"] = &good;
    SPConnList* table = new SPConnList(fakeResolve);
    SPConnection* conn = nullptr;
    unsigned n = 0;
    ASSERT_EQ(table->getConn("good", conn, n, -1), 1);
    ASSERT_TRUE(gateway::startConnectionTimer(&table));
    auto started = std::chrono::steady_clock::now();
    // The timer thread has to be gone before the table is swept by hand and deleted below.
    // Stopping must interrupt its sleep, not wait for the next wake-up.
    gateway::stopConnectionTimer();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // What one wake-up does: the reference pooled by the lookup is old after an hour.
    WebAppService* ws = conn->connQueue()->Acquire("good");
    ws->setTimeStamp(1);
    conn->connQueue()->Release(ws);  // stamps it now again
    EXPECT_EQ(conn->connQueue()->entries(), 1u);
    int saved = CONNECTION_TIMEOUT;
    // An idle time of 0 seconds is greater than -1, so even a reference stamped just now is swept.
    // The setting is global and is put back for the other tests.
    CONNECTION_TIMEOUT = -1;  // everything counts as idle
    gateway::sweepConnections(*table);
    CONNECTION_TIMEOUT = saved;
    EXPECT_EQ(conn->connQueue()->entries(), 0u);
    delete table;
}
