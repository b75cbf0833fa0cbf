// Bad requests and misbehaving clients: answered or dropped, and the server goes on.
#include "serverfixture.hpp"

using namespace zebtest;
using namespace hosttest;

namespace {

// A server with four request threads, /hello.txt and the echo service at /echo.
void startEchoServer(ServerRoot &sr, const std::vector<std::pair<std::string, std::string>> &settings)
{
    // Four threads are fewer than the six clients that each round of the disconnect test opens at
    // once, so threads that were not given back would soon be missed.
    sr.setSetting("MaxThreads", "4");
    for (auto &kv : settings)
        sr.setSetting(kv.first, kv.second);
    sr.addDocument("hello.txt", "hello world\n");
    sr.setObjConf(pluginObjConf("", "NameTrans fn=\"pfx2dir\" from=\"/echo\" dir=\"/echo\" name=\"echo\"\n",
                                "<Object name=\"echo\">\nService fn=\"tp_echo\"\n</Object>\n"));
    // A failed ASSERT leaves only this function, not its caller. After SetUp the framework skips
    // the test body by itself; a plain TEST has to ask HasFatalFailure().
    ASSERT_TRUE(sr.start()) << sr.serverOutput() << sr.errorLog();
}

class BadInput : public ::testing::Test {
protected:
    // One second of silence ends a read, which keeps the timeout tests well inside their limits of
    // 8 and 10 s.
    void SetUp() override { startEchoServer(sr, {{"ReadTimeout", "1"}}); }
    void expectServing()
    {
        HttpResponse r = httpGet(sr.port(), "/hello.txt", 5s);
        EXPECT_EQ(r.status, 200) << "server no longer serving";
        EXPECT_EQ(r.body, "hello world\n");
    }
    ServerRoot sr;
};

TEST_F(BadInput, MalformedRequestsGetA4xxAndTheServerGoesOn)
{
    struct Case {
        const char *name;
        // A std::string rather than a C string, so a case can give its length: the garbage case is
        // 3 raw bytes, 13 up to and including \x7f, and 17 with the two line ends.
        std::string bytes;
        int low, high;
    } cases[] = {
        {"garbage", std::string("\x01\x02\xff garbage \x7f\r\n\r\n", 17), 400, 499},
        {"no version", "GET /hello.txt\r\n\r\n", 400, 499},
        {"bad header line", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400, 499},
        {"oversized header", "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 400, 499},
        {"too many headers", [] {
             std::string s = "GET / HTTP/1.1\r\n";
             // 150 short headers come to about 1.5 KB, far less than the 20000 bytes of the
             // oversized cases, so this case tests the number of headers and not their size.
             for (int i = 0; i < 150; ++i)
                 s += "X-H" + std::to_string(i) + ": v\r\n";
             return s + "\r\n";
         }(), 400, 499},
        {"long request line", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 400, 499},
        {"chunked body", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400, 499},
    };
    for (auto &c : cases) {
        HttpConnection conn(sr.port());
        ASSERT_TRUE(conn.isOpen());
        conn.send(c.bytes);
        HttpResponse r = conn.readResponse(5s);
        EXPECT_GE(r.status, c.low) << c.name << ": " << r.raw;
        EXPECT_LE(r.status, c.high) << c.name << ": " << r.raw;
        // After a malformed request the start of a next one cannot be relied on, so the connection
        // has to end as well.
        EXPECT_TRUE(conn.peerClosed()) << c.name;
        expectServing();
    }
}

TEST_F(BadInput, ShortBodyEndsWithATimeout)
{
    HttpConnection c(sr.port());
    // Three of the ten announced bytes are sent, so the server is left waiting for seven that
    // never come.
    ASSERT_TRUE(c.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc"));
    auto start = std::chrono::steady_clock::now();
    HttpResponse r = c.readResponse(10s);
    // Either the server answers 408 or it drops the connection.
    if (r.status != 0) {
        EXPECT_EQ(r.status, 408) << r.raw;
    }
    EXPECT_TRUE(c.peerClosed(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    expectServing();
}

TEST_F(BadInput, IncompleteHeadTimesOutWith408)
{
    HttpConnection c(sr.port());
    // The empty line that ends the head is missing, so the request never becomes complete.
    ASSERT_TRUE(c.send("GET /hello.txt HTTP/1.1\r\nHost: x\r\n"));
    HttpResponse r = c.readResponse(10s);
    EXPECT_EQ(r.status, 408) << r.raw;
    EXPECT_TRUE(c.peerClosed());
    expectServing();
}

TEST_F(BadInput, ClientsThatDisconnectMidRequestFreeTheirThreads)
{
    // More clients than request threads vanish in the middle of a head or a body.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<HttpConnection>> conns;
        for (int i = 0; i < 6; ++i) {
            conns.push_back(std::make_unique<HttpConnection>(sr.port()));
            // Odd clients stop inside a header line, even ones after 4 of 100 body bytes: three of
            // each kind per round.
            if (i % 2)
                conns.back()->send("GET /hello.txt HTTP/1.1\r\nHost: x\r\nX-Partial: ");
            else
                conns.back()->send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\npart");
        }
        ::usleep(100000);
        conns.clear();
    }
    expectServing();
    expectServing();
}

TEST_F(BadInput, ConnectionClosedBeforeAnyByteIsDroppedQuietly)
{
    for (int i = 0; i < 10; ++i) {
        HttpConnection c(sr.port());
        c.close();
    }
    expectServing();
}

} // namespace

namespace {

// RequestTimeout bounds a request's head and body as a whole: a client that sends a byte
// now and then, always within ReadTimeout, is still answered 408 when the time runs out,
// whether the event loop holds it (head, small body) or a request thread (large body).
TEST(RequestTime, TricklingClientsAreEndedWhenTheRequestTimeRunsOut)
{
    ServerRoot sr;
    // ReadTimeout is far longer than the pauses between the trickled bytes, so only the 2 s
    // RequestTimeout can end these requests in the time allowed.
    startEchoServer(sr, {{"ReadTimeout", "10"}, {"RequestTimeout", "2"}});
    if (HasFatalFailure())
        return;
    struct Case {
        const char *name;
        std::string first;
        std::string trickle;
    } cases[] = {
        {"head", "GET /hello.txt HTTP/1.1\r\nHost: x\r\n", "X-Slow: 1\r\n"},
        {"small body", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nab", "b"},
        {"large body", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 500000\r\n\r\nab", "b"},
    };
    for (auto &c : cases) {
        HttpConnection conn(sr.port());
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(conn.send(c.first)) << c.name;
        HttpResponse r;
        // Status 0 means no response yet. Each turn sends a little and waits up to 300 ms, so
        // about seven turns pass before the 2 s are over; the 8 s bound ends the loop if no answer
        // comes.
        while (r.status == 0 && std::chrono::steady_clock::now() - start < 8s) {
            conn.send(c.trickle);
            r = conn.readResponse(300ms);
        }
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.status, 408) << c.name << ": " << r.raw;
        // The lower bound rules out a request refused at once, with half a second of slack below
        // the 2 s; the upper one stays under the 10 s ReadTimeout, so that timeout cannot pass for
        // this one.
        EXPECT_GE(took, 1500ms) << c.name;
        EXPECT_LT(took, 6s) << c.name;
        EXPECT_TRUE(conn.peerClosed(3s)) << c.name;
    }
    EXPECT_EQ(httpGet(sr.port(), "/hello.txt", 5s).status, 200);
}

} // namespace
