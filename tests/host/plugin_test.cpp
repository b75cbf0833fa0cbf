// A plug-in loaded through the object configuration, name translation and Service results.
#include "serverfixture.hpp"

#include <poll.h>
#include <sys/socket.h>

using namespace zebtest;
using namespace hosttest;

namespace {

// Runs a real server with the test plug-in loaded and checks its answers to raw HTTP requests.
// SetUp maps each URL prefix to a named object, and that object's Service line picks one plug-in
// behaviour, so a test chooses what happens by its path. The echo function answers with key=value
// lines, which line() takes apart. GoogleTest makes a new fixture for each test, so each has its
// own server and marker file, while requests within a test may share a connection.
class Plugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the configuration is built, because the tp_init line below embeds this path.
        marker = sr.root() + "/marker";
        sr.setSetting("ZEBThrottle", "64");
        sr.addDocument("hello.txt", "hello world\n");
        sr.setObjConf(pluginObjConf(
            "Init fn=\"tp_init\" marker=\"" + marker + "\"\n",
            "NameTrans fn=\"pfx2dir\" from=\"/echo\" dir=\"/echo\" name=\"echo\"\n"
            "NameTrans fn=\"assign-name\" from=\"/NameService*\" name=\"names\" stop=\"\"\n"
            "NameTrans fn=\"pfx2dir\" from=\"/f404\" dir=\"/x\" name=\"f404\"\n"
            "NameTrans fn=\"pfx2dir\" from=\"/f500\" dir=\"/x\" name=\"f500\"\n"
            "NameTrans fn=\"pfx2dir\" from=\"/f200\" dir=\"/x\" name=\"f200\"\n"
            "NameTrans fn=\"pfx2dir\" from=\"/fnone\" dir=\"/x\" name=\"fnone\"\n"
            "NameTrans fn=\"pfx2dir\" from=\"/moved\" dir=\"/x\" name=\"moved\"\n"
            "NameTrans fn=\"pfx2dir\" from=\"/unsized\" dir=\"/x\" name=\"unsized\"\n"
            "NameTrans fn=\"pfx2dir\" from=\"/held\" dir=\"/x\" name=\"held\"\n"
            "NameTrans fn=\"pfx2dir\" from=\"/kept\" dir=\"/x\" name=\"kept\"\n",
            "<Object name=\"echo\">\n"
            "Service fn=\"tp_echo\" greeting=\"say \\\"hi\\\" \\\\ back\"\n"
            "</Object>\n"
            "<Object name=\"names\">\nService fn=\"tp_echo\" greeting=\"names\"\n</Object>\n"
            "<Object name=\"f404\">\nService fn=\"tp_fail\" status=\"404\"\n</Object>\n"
            "<Object name=\"f500\">\nService fn=\"tp_fail\" status=\"500\"\n</Object>\n"
            "<Object name=\"f200\">\nService fn=\"tp_fail\" status=\"200\"\n</Object>\n"
            "<Object name=\"fnone\">\nService fn=\"tp_fail\"\n</Object>\n"
            "<Object name=\"moved\">\nService fn=\"tp_fail\" status=\"302\" url=\"http://elsewhere.example/new\"\n</Object>\n"
            "<Object name=\"unsized\">\nService fn=\"tp_unsized\"\n</Object>\n"
            "<Object name=\"held\">\nService fn=\"tp_held\"\n</Object>\n"
            "<Object name=\"kept\">\nService fn=\"tp_held\" release=\"no\"\n</Object>\n"));
        // Settings, documents and obj.conf are all written by now, so the server finds them as it
        // starts.
        ASSERT_TRUE(sr.start()) << sr.serverOutput() << sr.errorLog();
    }
    std::string line(const HttpResponse &r, const std::string &key)
    {
        // Takes the first match. In "uri=/echo\n" the key "uri" gives p = 0 and e = 9, so 5
        // characters from position 4 are returned: "/echo". A key that is not there gives
        // "(missing)", which differs from the "(none)" the plug-in writes for an absent value.
        size_t p = r.body.find(key + "=");
        if (p == std::string::npos)
            return "(missing)";
        size_t e = r.body.find('\n', p);
        // If no line feed follows, e is npos, the length becomes huge and substr stops at the end
        // of the body.
        return r.body.substr(p + key.size() + 1, e - p - key.size() - 1);
    }
    ServerRoot sr;
    std::string marker;
};

TEST_F(Plugin, ServiceGetsParametersHeadersBodyAndAnswersThroughTheHost)
{
    HttpConnection c(sr.port());
    ASSERT_TRUE(c.send("POST /echo/more?q=1 HTTP/1.1\r\nHost: x\r\nX-Test: abc\r\n"
                       "Content-Length: 5\r\n\r\nhello"));
    HttpResponse r = c.readResponse();
    ASSERT_TRUE(r.complete) << r.raw;
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.reason, "Made");
    EXPECT_EQ(r.header("x-plugin"), "yes");
    EXPECT_EQ(r.header("content-type"), "text/plain");
    // In obj.conf the value is written with backslashes before the quotes and before the backslash
    // itself; the plug-in must get it with these escapes removed.
    EXPECT_EQ(line(r, "greeting"), "say \"hi\" \\ back");
    EXPECT_EQ(line(r, "x-test"), "abc");
    EXPECT_EQ(line(r, "body"), "hello");
    EXPECT_EQ(line(r, "method"), "POST");
    // The target is split at the question mark: the path lands here and "q=1" in the query,
    // without the mark itself.
    EXPECT_EQ(line(r, "uri"), "/echo/more");
    EXPECT_EQ(line(r, "query"), "q=1");
    EXPECT_EQ(line(r, "ntrans-base"), "/echo");
    EXPECT_EQ(line(r, "path-info"), "(none)");
    EXPECT_EQ(line(r, "ip"), "127.0.0.1");
    EXPECT_EQ(line(r, "port"), std::to_string(sr.port()));
    EXPECT_EQ(line(r, "url"), "http://127.0.0.1:" + std::to_string(sr.port()) + "/a/b");

    // A body that arrives after the head is read through the input buffer as well; the
    // connection stays usable.
    ASSERT_TRUE(c.send("PUT /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\n"));
    ::usleep(100000);
    // The pause before this send lets the server take the head alone, so the Service has to wait
    // for the 6 body bytes.
    ASSERT_TRUE(c.send("later!"));
    r = c.readResponse();
    EXPECT_EQ(line(r, "body"), "later!");
    ASSERT_TRUE(c.send("GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(c.readResponse().body, "hello world\n");
}

TEST_F(Plugin, InitRanOnceAndReadTheServerWideSetting)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(httpGet(sr.port(), "/echo").status, 201);
    // The three requests above must not run the Init function again, so the marker file holds its
    // line just once.
    EXPECT_EQ(countLines(readFile(marker), "init (none)"), 1);
    // The 64 is the value SetUp stored with setSetting, which shows that the plug-in can read
    // server settings during Init.
    EXPECT_NE(sr.errorLog().find("tp_init ran (ZEBThrottle=64, multi-process=0)"), std::string::npos);
}

TEST_F(Plugin, AssignNameRoutesTheNamingPrefixToItsObject)
{
    // The trailing * in the "from" pattern must match nothing as well as a longer path. "/Other"
    // matches no mapping, falls through to the document root and finds no file there.
    for (std::string path : {"/NameService", "/NameService/WAS/svc"}) {
        HttpResponse r = httpGet(sr.port(), path);
        EXPECT_EQ(r.status, 201) << path;
        EXPECT_EQ(line(r, "greeting"), "names") << path;
    }
    EXPECT_EQ(httpGet(sr.port(), "/Other").status, 404);
}

TEST_F(Plugin, ServiceAnsweringMinusOneGetsTheStatusItSet)
{
    struct Case {
        std::string path;
        int status;
    } cases[] = {{"/f404", 404}, {"/f500", 500}, {"/f200", 500}, {"/fnone", 500}, {"/moved", 302}};
    // Error and redirect statuses set by the Service pass through unchanged. A Service that fails
    // after setting 200, or without setting a status, must not look like a success, so both rows
    // expect 500.
    for (auto &c : cases) {
        HttpResponse r = httpGet(sr.port(), c.path);
        ASSERT_TRUE(r.complete) << c.path;
        EXPECT_EQ(r.status, c.status) << c.path;
    }
    EXPECT_EQ(httpGet(sr.port(), "/moved").header("location"), "http://elsewhere.example/new");
}

// One read of what has arrived (waiting up to 5 s for the first byte).
std::string readOnce(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // Poll returns 0 on a time-out and -1 on an error; both give an empty string, as do a failed
    // recv and a closed connection, so the caller's search then fails with a message.
    if (::poll(&p, 1, 5000) != 1)
        return "";
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Held output leaves in one write when the Service releases it, or when it returns with
// the hold still on: the first read has the whole response although its two pieces were
// written 20 ms apart, and the connection serves the next request.
TEST_F(Plugin, HeldOutputGoesOutInOneWrite)
{
    for (const char *path : {"/held", "/kept"}) {
        HttpConnection c(sr.port());
        // The second round reuses the connection, so a hold left on by the first response would
        // show up here.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(c.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
            std::string first = readOnce(c.fd());
            // The blank line ending the head and both body pieces must be in this single read; had
            // the first piece left early, "later" would be missing.
            EXPECT_NE(first.find("\r\n\r\nfirstlater"), std::string::npos) << path << ": " << first;
            // The first letter is left out so that the search matches both "Connection" and
            // "connection".
            EXPECT_EQ(first.find("onnection: close"), std::string::npos) << path << ": " << first;
        }
    }
}

TEST_F(Plugin, ResponseWithoutLengthClosesTheConnection)
{
    HttpConnection c(sr.port());
    ASSERT_TRUE(c.send("GET /unsized HTTP/1.1\r\nHost: x\r\n\r\n"));
    HttpResponse r = c.readResponse();
    EXPECT_EQ(r.status, 200);
    // Without a Content-Length only the end of the connection marks the end of the body, so the
    // server has to announce the close and carry it out.
    EXPECT_EQ(r.header("connection"), "close");
    EXPECT_EQ(r.body, "unsized body");
    EXPECT_TRUE(r.complete);
}

} // namespace

namespace {

TEST_F(Plugin, PipelinedRequestsAfterBodiesReadOrNot)
{
    HttpConnection c(sr.port());
    // The service reads the body; the next request follows in the same packet.
    ASSERT_TRUE(c.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                       "GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Both requests are already in the input, so the Service must get exactly 3 bytes; reading
    // further would swallow the start of the GET.
    EXPECT_EQ(line(c.readResponse(), "body"), "abc");
    EXPECT_EQ(c.readResponse().body, "hello world\n");
    // The service leaves the body unread: the server discards it before the next request.
    ASSERT_TRUE(c.send("POST /f404 HTTP/1.1\r\nHost: x\r\nContent-Length: 7\r\n\r\nignored"
                       "GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(c.readResponse().status, 404);
    // If the 7 bytes of "ignored" stayed in the input, they would be parsed as the start of the
    // next request line and this answer would not be 200.
    HttpResponse r = c.readResponse();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello world\n");
}

} // namespace

namespace {

TEST_F(Plugin, ExpectContinueGetsAnInterimAnswer)
{
    HttpConnection c(sr.port());
    ASSERT_TRUE(c.send("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
    // The body is held back until this answer arrives, so a server that waited for the data first
    // would leave both sides waiting.
    HttpResponse interim = c.readResponse(5s);
    EXPECT_EQ(interim.status, 100);
    ASSERT_TRUE(c.send("data"));
    HttpResponse r = c.readResponse();
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(line(r, "body"), "data");
}

} // namespace

namespace {

TEST_F(Plugin, ManyRequestsOnOneConnectionSeeOnlyTheirOwnParameters)
{
    // Texts of falling and rising sizes through one connection (and its thread's reused
    // buffers): each request reads back its own URI, query and header, nothing of the last.
    HttpConnection c(sr.port());
    // Large sizes stand before small ones and zeros, so that leftovers of a longer text would show
    // behind a shorter one.
    const size_t sizes[] = {3000, 1, 250, 0, 40, 2000, 16, 0, 5, 600};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        const size_t n = sizes[i];
        // Each request has its own letter, 'a' to 'j', so a stale character can be traced to the
        // request it came from.
        const char fill = static_cast<char>('a' + i);
        // With n = 5 the path ends in 2 letters and the query has 5; with n = 250 the path ends in
        // 125 letters and there is no query, since only odd sizes get one.
        const std::string path = "/echo/" + std::string(n / 2, fill);
        const std::string query = n % 2 ? std::string(n, fill) : "";
        // In ASCII a capital is 32 below its small letter, so header text cannot be mistaken for
        // path or query text.
        const std::string header = n ? std::string(n, static_cast<char>(fill - 32)) : "";
        std::string request = "GET " + path + (n % 2 ? "?" + query : "") + " HTTP/1.1\r\nHost: x\r\n";
        // Size 0 sends no X-Test at all, so the plug-in must report "(none)" and not the previous
        // value. The blank and tab sent after the value must be stripped, as the expected text
        // lacks them.
        if (n)
            request += "X-Test: " + header + " \t\r\n";
        request += "\r\n";
        ASSERT_TRUE(c.send(request));
        HttpResponse r = c.readResponse();
        ASSERT_TRUE(r.complete) << "request " << i;
        EXPECT_EQ(r.status, 201);
        EXPECT_EQ(line(r, "method"), "GET");
        EXPECT_EQ(line(r, "uri"), path) << "request " << i;
        EXPECT_EQ(line(r, "query"), n % 2 ? query : "(none)") << "request " << i;
        EXPECT_EQ(line(r, "x-test"), n ? header : "(none)") << "request " << i;
        EXPECT_EQ(line(r, "ntrans-base"), "/echo");
    }
}

} // namespace
