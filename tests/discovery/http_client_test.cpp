// The HTTP client against real servers: a scripted socket server in the test, an
// independent server (python3 -m http.server) and the host server olhttpd.
#include "iiop/ap_http.h"

#include "python_server.hpp"
#include "scripted_server.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

namespace {

using servantstest::ScriptedServer;

// Fetches go through get(), which runs one SPTHttpGet and copies the result code, header and body
// into a Fetched, so the tests compare plain strings and have nothing to free. The parameterised
// suite plays canned replies from a ScriptedServer and checks both the request sent and the way
// the reply is split. The other tests cover posting, the longest path, the timeout, a port without
// a listener, and two real servers. The read timeout is a static setting of SPTHttpTools, so a
// test that changes it must put it back.
struct Fetched {
    RC rc;
    std::string header;
    std::string body;
    // These flags keep a null result apart from an empty one, since get() turns a null header or
    // body into "".
    bool gotHeader;
    bool gotBody;
};

Fetched get(const std::string& url) {
    char* header = nullptr;
    char* body = nullptr;
    SPTHttpGet request(url.c_str(), header, body);
    Fetched f{request.GetRc(), header ? header : "", body ? body : "", header != nullptr, body != nullptr};
    // Fetched holds its own copies by now, so the buffers can go. free accepts null, so a failed
    // fetch needs no branch.
    std::free(header);
    std::free(body);
    return f;
}

std::string url(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

struct ReplyCase {
    const char* name;
    std::string reply;
    RC rc;
    // Header and body are compared only when rc is SUCCESS; the failure rows leave them empty.
    std::string header;
    std::string body;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in place of the
// struct's raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }


class ScriptedReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ScriptedReplies, StatusHeaderAndBody) {
    const ReplyCase& c = GetParam();
    ScriptedServer server(c.reply);
    const Fetched f = get(url(server.port(), "/NameService"));
    EXPECT_EQ(c.rc, f.rc);
    // An exact match: the request line and the blank line end in bare line feeds, and any header
    // added to the client's GET would fail here.
    EXPECT_EQ("GET /NameService HTTP/1.0\n\n", server.received());
    if (c.rc == SUCCESS) {
        EXPECT_EQ(c.header, f.header);
        EXPECT_EQ(c.body, f.body);
    } else {
        // Holds even when the error reply had a body, as in the not_found row: its "missing" must
        // not reach the caller.
        EXPECT_FALSE(f.gotHeader);
        EXPECT_FALSE(f.gotBody);
    }
}

// The header keeps the blank line that ends it, and the body starts right after. The first blank
// line decides: bare_lf splits at "\n\n", and the later "\r\n\r\n" stays in the body. A 200 status
// alone is not enough, as no_blank_line shows. Row names become test names, so they must be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptedReplies,
    ::testing::Values(
        ReplyCase{"crlf", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nIOR:0001",
                  SUCCESS, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n", "IOR:0001"},
        ReplyCase{"bare_lf", "HTTP/1.0 200 OK\nX: y\n\nbody\r\n\r\nmore", SUCCESS,
                  "HTTP/1.0 200 OK\nX: y\n\n", "body\r\n\r\nmore"},
        ReplyCase{"empty_body", "HTTP/1.1 200 OK\r\n\r\n", SUCCESS, "HTTP/1.1 200 OK\r\n\r\n", ""},
        ReplyCase{"large_body", "HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'x') + "end", SUCCESS,
                  "HTTP/1.0 200 OK\r\n\r\n", std::string(5000, 'x') + "end"},
        ReplyCase{"not_found", "HTTP/1.0 404 Not Found\r\n\r\nmissing", HTTP_RC_FAILURE, "", ""},
        ReplyCase{"unauthorized", "HTTP/1.0 401 Unauthorized\r\n\r\nno", HTTP_RC_UNAUTHORIZED, "", ""},
        ReplyCase{"server_error", "HTTP/1.0 500 Oops\r\n\r\n", HTTP_RC_FAILURE, "", ""},
        ReplyCase{"no_blank_line", "HTTP/1.0 200 OK\r\nX: y\r\n", HTTP_RC_FAILURE, "", ""},
        ReplyCase{"no_status_line", "hello\r\n\r\nbody", HTTP_RC_FAILURE, "", ""},
        ReplyCase{"nothing", "", HTTP_RC_FAILURE, "", ""}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(HttpClient, PostSendsRequestLineAndMessage) {
    ScriptedServer server("HTTP/1.0 200 OK\r\n\r\ndone");
    char* header = nullptr;
    char* body = nullptr;
    // The message brings its own headers, blank line and data; the client puts only the request
    // line in front. The caller therefore has to get Content-Length right, here 3 for "abc".
    SPTHttpPost post(url(server.port(), "/NameService/WAS").c_str(), "Content-Length: 3\n\nabc", header, body);
    EXPECT_EQ(SUCCESS, post.GetRc());
    ASSERT_NE(nullptr, body);
    EXPECT_STREQ("done", body);
    EXPECT_EQ("POST /NameService/WAS HTTP/1.0\nContent-Length: 3\n\nabc", server.received());
    std::free(header);
    std::free(body);
}

TEST(HttpClient, LongestGetPathIsSentWhole) {
    ScriptedServer server("HTTP/1.0 200 OK\r\n\r\nok");
    // One slash plus MaxPath - 1 letters gives exactly MaxPath characters, the longest path
    // accepted.
    const std::string path = "/" + std::string(SPTHttpGet::MaxPath - 1, 'p');
    EXPECT_EQ(SUCCESS, get(url(server.port(), path)).rc);
    EXPECT_EQ("GET " + path + " HTTP/1.0\n\n", server.received());
}

TEST(HttpClient, SilentServerFailsAfterTheReadTimeout) {
    EXPECT_EQ(30, SPTHttpTools::readTimeout());
    SPTHttpTools::setReadTimeout(1);
    ScriptedServer server("", true);
    const auto start = std::chrono::steady_clock::now();
    const Fetched f = get(url(server.port(), "/NameService"));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Restored before the checks, as later tests in the same process would otherwise run with a
    // one second timeout.
    SPTHttpTools::setReadTimeout(30);
    EXPECT_EQ(HTTP_RC_FAILURE, f.rc);
    EXPECT_FALSE(f.gotBody);
    // The lower bound allows 100 ms of slack under the one second timeout; the upper one shows
    // that the default of 30 seconds was not used.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(HttpClient, NothingListeningFailsToConnect) {
    const int port = zebtest::freePort();
    // A refused connection has its own code, distinct from the HTTP_RC_FAILURE given for a bad
    // reply or a timeout.
    EXPECT_EQ(HTTP_RC_NO_CONNECT, get(url(port, "/x")).rc);
}

TEST(HttpClient, IndependentServer) {
    zebtest::TempDir dir("servants-http");
    zebtest::writeFile(dir.file("ior.txt"), "IOR:00abcdef");
    servantstest::PythonHttpServer server(dir.path());
    const int port = server.port();
    ASSERT_NE(0, port) << zebtest::readFile(dir.file(".server.err"));

    const Fetched ok = get(url(port, "/ior.txt"));
    EXPECT_EQ(SUCCESS, ok.rc);
    EXPECT_EQ("IOR:00abcdef", ok.body);
    // Only the status number is looked for, because the rest of the header is the server's own
    // choice.
    EXPECT_NE(std::string::npos, ok.header.find("200"));
    EXPECT_EQ("\r\n\r\n", ok.header.substr(ok.header.size() - 4));

    EXPECT_EQ(HTTP_RC_FAILURE, get(url(port, "/missing.txt")).rc);
}

TEST(HttpClient, HostServer) {
    zebtest::ServerRoot root;
    root.addDocument("ior.txt", "IOR:0102");
    root.setObjConf(root.defaultObjConf());
    ASSERT_TRUE(root.start()) << root.errorLog() << root.serverOutput();

    const Fetched ok = get(url(root.port(), "/ior.txt"));
    EXPECT_EQ(SUCCESS, ok.rc);
    EXPECT_EQ("IOR:0102", ok.body);
    EXPECT_EQ(HTTP_RC_FAILURE, get(url(root.port(), "/missing.txt")).rc);
}

} // namespace
