// Gateway responses whose service sets no length: chunked on HTTP/1.1 with the connection
// kept, read whole by curl and by Python's http.client; HTTP/1.0 ends with the connection;
// a failure after the response started ends the connection without the last chunk.
#include "robust_fixture.hpp"

#include <regex>

using namespace zebtest;
using namespace std::chrono_literals;

namespace {

class GatewayKeepAlive : public robust::Server {
protected:
    // The server has to run before the services, which register with it. Each test gets all three,
    // and the name given first is the path segment used in its URLs.
    void SetUp() override
    {
        startServer();
        startService("echo", "echo");
        startService("big", "big");
        startService("break", "break");
    }
};

TEST_F(GatewayKeepAlive, TwoRequestsOnOneConnectionToAServiceWithoutLength)
{
    HttpConnection c(server.port());
    for (const char* path : {"/iiop/echo/one", "/iiop/echo/two"}) {
        ASSERT_TRUE(c.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        // Reading the response to its end leaves the connection at the start of the next one. The
        // second pass sends on the same connection, so it succeeds only if the server kept it open
        // and the last chunk was found.
        HttpResponse r = c.readResponse(5s);
        ASSERT_TRUE(r.complete) << r.raw;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("transfer-encoding"), "chunked") << r.raw;
        EXPECT_FALSE(r.hasHeader("content-length"));
        EXPECT_NE(r.header("connection"), "close");
        // "/iiop/echo" is 10 characters long, so path + 10 is "/one" for the first request and
        // "/two" for the second.
        EXPECT_EQ(r.body, std::string("service=echo path-info=") + (path + 10) + "\n");
    }
    EXPECT_FALSE(c.peerClosed(100ms));

    // curl reuses its connection for the second URL and reads both bodies.
    RunResult curl = runProgram("/usr/bin/curl", {"-sS", "-v", "--max-time", "10", url("/iiop/echo/a"),
                                                  url("/iiop/echo/b")});
    EXPECT_EQ(curl.exitCode, 0) << curl.err;
    EXPECT_EQ(curl.out, "service=echo path-info=/a\nservice=echo path-info=/b\n");
    // With -v curl reports on stderr, and the text is curl's own wording. Equal bodies alone would
    // not show that one connection carried both.
    EXPECT_NE(curl.err.find("Re-using existing connection"), std::string::npos) << curl.err;
}

TEST_F(GatewayKeepAlive, ChunkedBodyIsReadWholeByCurlAndByPython)
{
    const size_t size = 300000;
    const std::string expected = robust::bigBody(size);
    const std::string path = "/iiop/big?size=" + std::to_string(size);

    const std::string file = scratch.file("curl.out");
    // "-D -" sends the headers to stdout and -o the body to a file, so curl.out holds headers only
    // and the body can be compared byte for byte.
    RunResult curl = runProgram("/usr/bin/curl", {"-sS", "--max-time", "20", "-D", "-", "-o", file, url(path)});
    EXPECT_EQ(curl.exitCode, 0) << curl.err;
    EXPECT_TRUE(std::regex_search(curl.out, std::regex("[Tt]ransfer-[Ee]ncoding: chunked"))) << curl.out;
    EXPECT_EQ(readFile(file), expected);

    // The body is the letters a to z over and over: byte 0 is 97, byte 25 is 122 and byte 26 is 97
    // again. Python checks this itself and prints only a summary, so the 300000 bytes need not
    // pass through stdout. The first body must be read whole before http.client accepts a second
    // request.
    const std::string script =
        "import http.client, sys\n"
        "c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=20)\n"
        "for i in range(2):\n"
        "    c.request('GET', sys.argv[2])\n"
        "    r = c.getresponse()\n"
        "    body = r.read()\n"
        "    sys.stdout.write('%d %s %d %s\\n' % (r.status, r.getheader('Transfer-Encoding'), len(body),\n"
        "                     body == bytes((97 + i % 26) for i in range(len(body)))))\n";
    RunResult py = runProgram("/usr/bin/python3", {"-c", script, std::to_string(server.port()), path});
    EXPECT_EQ(py.exitCode, 0) << py.err;
    const std::string line = "200 chunked " + std::to_string(size) + " True\n";
    EXPECT_EQ(py.out, line + line) << py.err;
}

TEST_F(GatewayKeepAlive, Http10ResponseWithoutLengthEndsWithTheConnection)
{
    // HTTP/1.0 has no chunked coding, so without a length only the end of the connection marks the
    // end of the body. The server must therefore answer "close" although the client asks for
    // keep-alive.
    HttpConnection c(server.port());
    ASSERT_TRUE(c.send("GET /iiop/echo/old HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    HttpResponse r = c.readResponse(5s);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("connection"), "close");
    EXPECT_FALSE(r.hasHeader("transfer-encoding"));
    EXPECT_EQ(r.body, "service=echo path-info=/old\n");
    EXPECT_TRUE(c.peerClosed());
}

TEST_F(GatewayKeepAlive, FailureAfterTheResponseStartedSendsNoLastChunk)
{
    HttpConnection c(server.port());
    ASSERT_TRUE(c.send("GET /iiop/break HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Reads the raw bytes, because the chunk framing itself is under test. "partial" has 7 bytes,
    // hence the chunk size 7. The closing zero chunk must be missing, or a client would take the
    // cut body for a complete one.
    std::string raw = c.readUntilClose(10s);
    EXPECT_NE(raw.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("7\r\npartial\r\n"), std::string::npos) << raw;
    EXPECT_EQ(raw.find("\r\n0\r\n\r\n"), std::string::npos) << raw;
    EXPECT_TRUE(c.peerClosed(100ms));
    // curl reports the cut body as a failure.
    RunResult curl = runProgram("/usr/bin/curl", {"-sS", "--max-time", "10", url("/iiop/break")});
    EXPECT_NE(curl.exitCode, 0) << curl.out;
}

} // namespace
