// Clients that read a response slowly: the event loop sends what they do not take at once,
// so they hold no request thread, and they still get every byte in order.
#include "serverfixture.hpp"

#include <signal.h>
#include <sys/wait.h>

using namespace zebtest;
using namespace hosttest;

namespace {

// size bytes 'a'..'z' repeated: the plug-in's held body, and the static file below.
std::string pattern(size_t size)
{
    std::string s(size, ' ');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

constexpr size_t kLarge = 8 * 1000 * 1000; // far more than the socket buffers hold

// A server with one request thread, a large static file and the plug-in's held output of
// the same bytes.
class SlowReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        sr.setSetting("MaxThreads", "1");
        sr.setSetting("LogDegree", "7");
        sr.addDocument("hello.txt", "hello world\n");
        sr.addDocument("large.txt", pattern(kLarge));
        sr.setObjConf(
            pluginObjConf("", "NameTrans fn=\"pfx2dir\" from=\"/held\" dir=\"/x\" name=\"held\"\n",
                          "<Object name=\"held\">\nService fn=\"tp_held\" size=\"" +
                              std::to_string(kLarge) + "\"\n</Object>\n"));
    }
    void start() { ASSERT_TRUE(sr.start()) << sr.serverOutput() << sr.errorLog(); }
    ServerRoot sr;
};

// Each row: a client asks for a large response and, pipelined, for a small one, then reads
// nothing for a while. The one request thread must answer another client meanwhile; then
// the slow client reads both responses whole and in order on its kept connection.
TEST_F(SlowReader, HoldsNoRequestThreadAndGetsEveryByteInOrder)
{
    start();
    const std::string expected = pattern(kLarge);
    for (const char *path : {"/large.txt", "/held"}) {
        SCOPED_TRACE(path);
        HttpConnection slow(sr.port());
        ASSERT_TRUE(slow.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n" +
                              "GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
        ::usleep(300 * 1000);
        HttpResponse other = httpGet(sr.port(), "/hello.txt", 3s);
        EXPECT_EQ(other.status, 200) << "the request thread is held by the slow reader";
        EXPECT_EQ(other.body, "hello world\n");

        HttpResponse large = slow.readResponse(30s);
        ASSERT_TRUE(large.complete) << large.raw.substr(0, 200);
        EXPECT_EQ(large.status, 200);
        EXPECT_EQ(large.header("content-length"), std::to_string(kLarge));
        EXPECT_TRUE(large.body == expected) << "body differs, " << large.body.size() << " bytes";
        HttpResponse next = slow.readResponse(5s);
        EXPECT_EQ(next.status, 200);
        EXPECT_EQ(next.body, "hello world\n");
        EXPECT_NE(next.header("connection"), "close");
    }
}

TEST_F(SlowReader, AReaderThatTakesNothingForSendTimeoutIsClosed)
{
    sr.setSetting("SendTimeout", "1");
    start();
    HttpConnection stalled(sr.port());
    ASSERT_TRUE(stalled.send("GET /large.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return sr.errorLog().find("took nothing for 1 s: connection closed") !=
                   std::string::npos;
        },
        15s))
        << sr.errorLog();
    // What the server had queued still arrives, then the end.
    EXPECT_TRUE(stalled.peerClosed(10s));
    EXPECT_EQ(httpGet(sr.port(), "/hello.txt", 3s).body, "hello world\n");
}

// A stop lets a response going out to a slow reader finish; no new connection is taken.
TEST_F(SlowReader, ShutdownLetsTheResponseGoingOutFinish)
{
    start();
    HttpConnection slow(sr.port());
    ASSERT_TRUE(slow.send("GET /large.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    ::usleep(300 * 1000);
    sr.process().signal(SIGTERM);
    HttpConnection late;
    EXPECT_TRUE(waitUntil([&] { return !late.connect(sr.port(), 100ms); }, 5s));
    HttpResponse r = slow.readResponse(30s);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.body.size(), kLarge);
    EXPECT_TRUE(slow.peerClosed(5s));
    int status = sr.process().wait(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
