// A request servant bound to host structures over a socket pair, called through its
// object reference: exact results of the operations whose effect the host does not
// show on the wire (input buffer draining, header entries, malloc key).
#include "servants/IiopRequest.hpp"
#include "iiop/orbinit.hpp"

#include "hostinternal.hpp"

#include <private/pprio.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using ostrel::ZEB::Failure;
using ostrel::ZEB::Success;

// Session and Request over one end of a socket pair; the test holds the other end.
struct Host {
    Host() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
        peer = fds[1];
        fd = PR_ImportTCPSocket(fds[0]);
        nb.sd = fd;
        nb.inbuf = buf;
        nb.maxsize = sizeof buf;
        nb.rdtimeout = 2;
        sn.client = INTpblock_create(4);
        sn.csd = fd;
        sn.inbuf = &nb;
        sn.pool = INTpool_create();
        sn.local_addr.sin_family = AF_INET;
        sn.local_addr.sin_port = htons(8443);
        INTpblock_nvinsert("ip", "10.1.2.3", sn.client);
        rq.vars = INTpblock_create(4);
        rq.reqpb = INTpblock_create(4);
        rq.headers = INTpblock_create(4);
        rq.srvhdrs = INTpblock_create(4);
        rq.host = &host;
        rq.protv_num = 100;
        rq.status = 200;
        pb = INTpblock_create(4);
        INTpblock_nvinsert("name", "svc", pb);
    }
    ~Host() {
        for (pblock* p : {sn.client, rq.vars, rq.reqpb, rq.headers, rq.srvhdrs, pb}) INTpblock_free(p);
        INTpool_destroy(sn.pool);
        PR_Close(fd);
        ::close(peer);
    }
    int count(const char* name) const {
        int n = 0;
        for (pb_entry* e = rq.srvhdrs->head; e; e = e->next) n += std::strcmp(e->param->name, name) == 0;
        return n;
    }
    PRFileDesc* fd;
    int peer;
    unsigned char buf[256];
    netbuf nb{};
    Session sn{};
    Request rq{};
    pblock* pb;
    olhost::RqHost host;
};

class Bound : public ::testing::Test {
protected:
    void SetUp() override {
        CORBA::ORB_ptr orb = orbinit(0, nullptr);
        int argc = 0;
        ZEBOrb::BOA_init(orb, argc, nullptr)->obj_is_ready(&servant_);
        servant_.bind(h_.pb, &h_.sn, &h_.rq);
        req_ = servant_._this();
    }
    void TearDown() override { servant_.unbind(); }

    Host h_;
    IiopRequest servant_{nullptr};
    ostrel::ZEB::HttpServerRequest_var req_;
};

TEST_F(Bound, BindingStartsA200TextHtmlResponse) {
    EXPECT_TRUE(servant_.isBound());
    EXPECT_EQ(200, h_.rq.status);
    EXPECT_EQ(1, h_.count("content-type"));
    EXPECT_STREQ("text/html", INTpblock_findval("content-type", h_.rq.srvhdrs));
    EXPECT_EQ(&h_.sn, servant_.getSession());
}

TEST_F(Bound, ReadClientDrainsTheHostBufferBeforeTheSocket) {
    INTpblock_nvinsert("content-length", "107", h_.rq.headers);
    for (int i = 0; i < 100; ++i) h_.buf[i] = static_cast<unsigned char>('A' + i % 26);
    h_.nb.pos = 0;
    h_.nb.cursize = 100;
    ASSERT_EQ(7, ::write(h_.peer, "socket!", 7));

    ostrel::ZEB::HttpServerBuffer none;
    EXPECT_EQ(0, req_->ReadClient(none));
    std::string got;
    for (int call = 0; call < 10; ++call) {
        ostrel::ZEB::HttpServerBuffer b;
        b.length(10);
        ASSERT_EQ(10, req_->ReadClient(b));
        got.append(reinterpret_cast<const char*>(b.get_buffer()), b.length());
    }
    // The socket's bytes are still unread: the host buffer came first.
    char waiting[16];
    EXPECT_EQ(7, ::recv(PR_FileDesc2NativeHandle(h_.fd), waiting, sizeof waiting, MSG_PEEK | MSG_DONTWAIT));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h_.buf), 100).substr(0, 100), got);
    EXPECT_EQ(100, h_.nb.pos);

    ostrel::ZEB::HttpServerBuffer more;
    more.length(50);
    ASSERT_EQ(7, req_->ReadClient(more));
    EXPECT_EQ(7u, more.length());
    EXPECT_EQ("socket!", std::string(reinterpret_cast<const char*>(more.get_buffer()), 7));

    ::shutdown(h_.peer, SHUT_WR);
    ostrel::ZEB::HttpServerBuffer end;
    end.length(5);
    EXPECT_EQ(0, req_->ReadClient(end));
    EXPECT_EQ(5u, end.length());  // unchanged
}

// The body ends at its content-length (no length: no body). Reads past it answer 0 at
// once instead of waiting for the client's next request, and leave that request's bytes,
// already in the host's buffer or still on the socket, where they are.
TEST_F(Bound, ReadClientStopsAtTheEndOfTheBody) {
    struct Case { const char* length; unsigned long long takenBySnapshot; std::string body; };
    const std::string next = "GET /next HTTP/1.1\r\n\r\n";
    for (const Case& c : {Case{nullptr, 0, ""}, Case{"0", 0, ""}, Case{"5", 0, "hello"},
                          Case{"5", 2, "llo"}, Case{"x5", 0, ""}, Case{"-5", 0, ""}}) {
        servant_.bind(h_.pb, &h_.sn, &h_.rq);
        INTpblock_free(h_.rq.headers);
        h_.rq.headers = INTpblock_create(4);
        if (c.length) INTpblock_nvinsert("content-length", c.length, h_.rq.headers);
        const std::string held = c.body + next;
        std::memcpy(h_.buf, held.data(), held.size());
        h_.nb.pos = 0;
        h_.nb.cursize = static_cast<int>(held.size());
        if (c.takenBySnapshot) servant_.bodyTaken(c.takenBySnapshot);
        std::string got;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            ostrel::ZEB::HttpServerBuffer b;
            b.length(64);
            const CORBA::Long n = req_->ReadClient(b);
            if (n <= 0) break;
            got.append(reinterpret_cast<const char*>(b.get_buffer()), static_cast<std::size_t>(n));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.length;
        EXPECT_EQ(c.body, got) << (c.length ? c.length : "(none)");
        EXPECT_EQ(next, std::string(reinterpret_cast<const char*>(h_.buf) + h_.nb.pos,
                                    static_cast<std::size_t>(h_.nb.cursize - h_.nb.pos)));
    }
}

ostrel::ZEB::HttpServerBuffer hello() {
    ostrel::ZEB::HttpServerBuffer b;
    b.length(5);
    std::memcpy(b.get_buffer(), "hello", 5);
    return b;
}

TEST_F(Bound, WriteClientAnswersOneNotTheCount) {
    h_.rq.senthdrs = 1;  // the head went out before
    ostrel::ZEB::HttpServerBuffer b = hello();
    EXPECT_EQ(1, req_->WriteClient(b));
    char got[16] = {};
    EXPECT_EQ(5, ::recv(h_.peer, got, sizeof got, 0));
    EXPECT_STREQ("hello", got);
    ::close(h_.peer);
    h_.peer = ::open("/dev/null", O_RDONLY);
    b.length(200000);  // more than the socket takes once the peer is gone
    EXPECT_EQ(-1, req_->WriteClient(b));
}

TEST_F(Bound, WriteClientFramesChunksAndGivesUpOnAClientThatTakesNothing) {
    olhost::SnHost conn;
    conn.rq = &h_.host;
    h_.sn.host = &conn;
    h_.rq.senthdrs = 1;
    h_.host.chunked = true;  // as the host decides for an HTTP/1.1 response without a length
    ostrel::ZEB::HttpServerBuffer b = hello();
    EXPECT_EQ(1, req_->WriteClient(b));
    char got[32] = {};
    EXPECT_EQ(10, ::recv(h_.peer, got, sizeof got, 0));
    EXPECT_STREQ("5\r\nhello\r\n", got);

    // The peer reads nothing more: once its buffers are full the write fails after the
    // send timeout instead of holding the thread.
    olhost::setSendTimeout(1);
    ostrel::ZEB::HttpServerBuffer big;
    big.length(4u << 20);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, req_->WriteClient(big));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(h_.host.broken);
    EXPECT_FALSE(h_.host.keepAlive);
    EXPECT_EQ(-1, req_->WriteClient(b));  // the connection is done
    olhost::setSendTimeout(60);
    h_.sn.host = nullptr;
}

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// unbind waits for a callback still writing to a client that reads nothing, and sleeps
// while it waits: the process uses next to no CPU time until the write gives up.
TEST_F(Bound, UnbindSleepsUntilACallbackBlockedOnTheClientHasLeft)
{
    h_.rq.senthdrs = 1;
    olhost::setSendTimeout(2);
    std::atomic<long> written{0};
    std::thread writer([&] {
        ostrel::ZEB::HttpServerBuffer big;
        big.length(8u << 20);  // more than the socket pair holds
        written = req_->WriteClient(big);
    });
    // The write is under way once the peer's side holds bytes.
    int queued = 0;
    for (int i = 0; i < 500 && queued == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::ioctl(h_.peer, FIONREAD, &queued);
    }
    ASSERT_GT(queued, 0);
    const double cpuBefore = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    servant_.unbind();
    const auto waited = std::chrono::steady_clock::now() - start;
    const double cpu = processCpuSeconds() - cpuBefore;
    writer.join();
    olhost::setSendTimeout(60);
    EXPECT_EQ(-1, written.load());  // it gave up, and unbind returned only after that
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    // A busy wait would have used about as much CPU time as it waited.
    EXPECT_LT(cpu, 0.25 * std::chrono::duration<double>(waited).count()) << "cpu " << cpu << " s";
}

// What the peer has received so far, without waiting.
std::string received(int peer)
{
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        got.append(buf, static_cast<std::size_t>(n));
    return got;
}

// No byte goes before the head: a write before StartResponse starts the response with
// what is set; after a head that allows no body the bytes are dropped and the write
// answers 1 all the same.
TEST_F(Bound, WriteClientNeverSendsBytesBeforeTheHeadNorAfterOneWithoutABody)
{
    struct Case {
        const char* name;
        int status;
        const char* method;
        bool head;
        const char* sent;
    };
    for (const Case& c :
         {Case{"write before start", 200, "GET", false, "hello"},
          Case{"after 204", 204, "GET", false, ""}, Case{"after 304", 304, "GET", false, ""},
          Case{"after 100", 100, "GET", false, ""}, Case{"HEAD request", 200, "HEAD", true, ""}}) {
        servant_.bind(h_.pb, &h_.sn, &h_.rq);
        h_.rq.senthdrs = 0;
        h_.host = olhost::RqHost{};
        h_.host.headOnly = c.head;
        EXPECT_EQ(Success, req_->setResponseStatus(c.status, nullptr)) << c.name;
        ostrel::ZEB::HttpServerBuffer b = hello();
        EXPECT_EQ(1, req_->WriteClient(b)) << c.name;
        EXPECT_EQ(1, req_->WriteClient(b)) << c.name;
        const std::string got = received(h_.peer);
        ASSERT_EQ(0u, got.rfind("HTTP/1.0 " + std::to_string(c.status) + " ", 0))
            << c.name << ": " << got;
        const std::size_t headEnd = got.find("\r\n\r\n");
        ASSERT_NE(std::string::npos, headEnd) << got;
        EXPECT_EQ(std::string(c.sent) + c.sent, got.substr(headEnd + 4)) << c.name;
    }
}

TEST_F(Bound, StatusOutsideTheRangeIsRefusedAndLeavesTheStatus)
{
    struct Case {
        CORBA::Long status;
        ostrel::ZEB::HttpServerReturnType rc;
        int after;
    };
    for (const Case& c : {Case{1000, Failure, 201}, Case{600, Failure, 201}, Case{99, Failure, 201},
                          Case{0, Failure, 201}, Case{-1, Failure, 201}, Case{100, Success, 100},
                          Case{599, Success, 599}}) {
        ASSERT_EQ(Success, req_->setResponseStatus(201, "Made"));
        EXPECT_EQ(c.rc, req_->setResponseStatus(c.status, "Odd")) << c.status;
        EXPECT_EQ(c.after, h_.rq.status) << c.status;
    }
}

// Lengths are unsigned: 2^31 and above go out as they are, not negative.
TEST_F(Bound, ContentLengthIsUnsignedAndReplacesOneSetInAnyCase)
{
    struct Case {
        CORBA::ULong length;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "         0"}, Case{42, "        42"}, Case{2147483647u, "2147483647"},
          Case{2147483648u, "2147483648"}, Case{4294967295u, "4294967295"}}) {
        INTpblock_nvinsert("Content-Length", "9", h_.rq.srvhdrs);
        INTpblock_nvinsert("CONTENT-LENGTH", "3", h_.rq.srvhdrs);
        EXPECT_EQ(Success, req_->setResponseContentLength(c.length));
        int any = 0;
        for (pb_entry* e = h_.rq.srvhdrs->head; e; e = e->next)
            any += strcasecmp(e->param->name, "content-length") == 0;
        EXPECT_EQ(1, any) << c.length;
        EXPECT_STREQ(c.text, INTpblock_findval("content-length", h_.rq.srvhdrs));
        CORBA::ULong length = 7;
        EXPECT_EQ(Success, req_->getResponseContentLength(length));
        EXPECT_EQ(c.length, length);
    }
    // A length added by name in another case is the response's length as well.
    EXPECT_EQ(Success, req_->delResponseHeader("content-length"));
    INTpblock_nvinsert("Content-length", "17", h_.rq.srvhdrs);
    CORBA::ULong length = 0;
    EXPECT_EQ(Success, req_->getResponseContentLength(length));
    EXPECT_EQ(17u, length);
}

TEST_F(Bound, ResponseHeaders) {
    EXPECT_EQ(Success, req_->setResponseContentLength(7));
    EXPECT_EQ(Success, req_->setResponseContentLength(42));
    EXPECT_EQ(1, h_.count("content-length"));
    EXPECT_STREQ("        42", INTpblock_findval("content-length", h_.rq.srvhdrs));
    CORBA::ULong length = 0;
    EXPECT_EQ(Success, req_->getResponseContentLength(length));
    EXPECT_EQ(42u, length);

    EXPECT_EQ(Success, req_->setResponseContentType("text/plain"));
    EXPECT_EQ(1, h_.count("content-type"));
    EXPECT_EQ(Success, req_->addResponseHeader("x-a", "1"));
    EXPECT_EQ(Success, req_->addResponseHeader("x-a", "2"));
    EXPECT_EQ(2, h_.count("x-a"));
    EXPECT_EQ(Success, req_->delResponseHeader("x-a"));
    EXPECT_STREQ("2", INTpblock_findval("x-a", h_.rq.srvhdrs));
    EXPECT_EQ(Success, req_->delResponseHeader("x-a"));
    EXPECT_EQ(Failure, req_->delResponseHeader("x-a"));

    EXPECT_EQ(Success, req_->setCookie("a", "b", "", "", "/", 1));
    EXPECT_STREQ("a=b; path=/; secure", INTpblock_findval("set-cookie", h_.rq.srvhdrs));
    EXPECT_EQ(Failure, req_->setCookie("a", "", "", "", "/", 1));
    EXPECT_EQ(1, h_.count("set-cookie"));

    EXPECT_EQ(Success, req_->setResponseStatus(404, "Gone Fishing"));
    EXPECT_EQ(404, h_.rq.status);
    EXPECT_EQ(Failure, req_->setRequestInfo("PATH_INFO", "/x"));
}

TEST_F(Bound, RedirectSetsTheResultForThePlugIn) {
    EXPECT_EQ(Failure, req_->RespondRedirect(""));
    EXPECT_EQ(200, h_.rq.status);
    EXPECT_EQ(0, servant_.getRequestRC());
    EXPECT_EQ(Success, req_->RespondRedirect("http://127.0.0.1/x"));
    EXPECT_EQ(302, h_.rq.status);
    EXPECT_STREQ("http://127.0.0.1/x", INTpblock_findval("url", h_.rq.vars));
    EXPECT_EQ(-1, servant_.getRequestRC());
    servant_.unbind();
    EXPECT_EQ(0, servant_.getRequestRC());
}

TEST_F(Bound, RequestVariablesFromTheHostStructures) {
    INTpblock_nvinsert("uri", "/iiop/svc/extra", h_.rq.reqpb);
    INTpblock_nvinsert("method", "GET", h_.rq.reqpb);
    INTpblock_nvinsert("accept-language", "fr", h_.rq.headers);
    struct Row {
        const char* name;
        ostrel::ZEB::HttpServerReturnType rc;
        const char* value;
    };
    const std::vector<Row> before = {
        {"SCRIPT_NAME", Success, "/iiop/svc/extra"}, {"PATH_INFO", Failure, ""},
        {"HTTP_ACCEPT_LANGUAGE", Success, "fr"},      {"auth_type", Failure, ""},
        {"REMOTE_ADDR", Success, "10.1.2.3"},         {"SERVER_PORT", Success, "8443"},
        {"METHOD", Success, "GET"},                   {"QUERY_STRING", Failure, ""},
    };
    for (const Row& r : before) {
        CORBA::String_var v;
        EXPECT_EQ(r.rc, req_->getRequestInfo(r.name, v.out())) << r.name;
        EXPECT_STREQ(r.value, v.in()) << r.name;
    }
    INTpblock_nvinsert("path-info", "/extra", h_.rq.vars);
    CORBA::String_var v;
    EXPECT_EQ(Success, req_->getRequestInfo("SCRIPT_NAME", v.out()));
    EXPECT_STREQ("/iiop/svc", v.in());
    EXPECT_STREQ("/iiop/svc/extra", INTpblock_findval("uri", h_.rq.reqpb));  // host text untouched
    EXPECT_EQ(Success, req_->getConfigParameter("name", v.out()));
    EXPECT_STREQ("svc", v.in());
}

TEST_F(Bound, MallocKeyOnlyForTheCall) {
    const int key = INTgetThreadMallocKey();
    void* seen = reinterpret_cast<void*>(1);
    std::thread t([&] {
        servant_.addResponseHeader("x-thread", "1");
        seen = INTsysthread_getdata(key);
    });
    t.join();
    EXPECT_EQ(nullptr, seen);  // the ORB-side thread does not keep the session's pool
    EXPECT_EQ(1, h_.count("x-thread"));
}

} // namespace
