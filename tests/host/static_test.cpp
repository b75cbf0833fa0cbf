// Static files and connection handling of olhttpd.
#include "serverfixture.hpp"

using namespace zebtest;

namespace {

// Starts real servers on a temporary set of documents and checks static file answers, connection
// reuse and refused requests over HTTP. The fixture serves three small files with default
// settings; the later tests outside it build their own ServerRoot because they need other settings
// or files. Settings and files are put in place before start(), and tests that send several
// requests on one connection also show that each answer ended exactly where it should.
class StaticFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        sr.addDocument("hello.txt", "hello world\n");
        sr.addDocument("index.html", "<p>index</p>\n");
        sr.addDocument("sub/page.html", "<p>page</p>\n");
        ASSERT_TRUE(sr.start()) << sr.serverOutput() << sr.errorLog();
    }
    ServerRoot sr;
};

TEST_F(StaticFiles, GetAnswersTheFileWithLengthAndType)
{
    struct Case {
        std::string path;
        int status;
        std::string type;
        std::string body;
    } cases[] = {
        {"/hello.txt", 200, "text/plain", "hello world\n"},
        {"/index.html", 200, "text/html", "<p>index</p>\n"},
        {"/", 200, "text/html", "<p>index</p>\n"},
        {"/sub/page.html", 200, "text/html", "<p>page</p>\n"},
        {"/missing.txt", 404, "text/html", ""},
        {"/%68ello.txt", 200, "text/plain", "hello world\n"},
    };
    // "%68" decodes to 'h', so that row must reach the same file as "/hello.txt". The body of the
    // 404 page is not compared, but its length must still agree with its header.
    for (auto &c : cases) {
        HttpResponse r = httpGet(sr.port(), c.path);
        ASSERT_TRUE(r.complete) << c.path << ": " << r.raw;
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.header("content-type"), c.type) << c.path;
        EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size())) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.body) << c.path;
        }
    }
}

TEST_F(StaticFiles, HeadSendsHeaderOnlyAndOtherMethodsAreRefused)
{
    HttpConnection c(sr.port());
    ASSERT_TRUE(c.send("HEAD /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    HttpResponse r = c.readResponse(5s, true);
    EXPECT_EQ(r.status, 200);
    // This is the length a GET would send: 11 characters of "hello world" and a line feed.
    EXPECT_EQ(r.header("content-length"), "12");
    // Nothing follows the head: the next response on the connection starts cleanly.
    ASSERT_TRUE(c.send("GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    r = c.readResponse();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello world\n");

    r = httpExchange(sr.port(), "DELETE /hello.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.status, 405);
}

TEST_F(StaticFiles, KeepAliveServesSeveralRequestsOnOneConnection)
{
    HttpConnection c(sr.port());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(c.send("GET /hello.txt HTTP/1.1\r\nHost: localhost\r\n\r\n"));
        HttpResponse r = c.readResponse();
        ASSERT_TRUE(r.complete) << i;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "hello world\n");
        // HTTP/1.1 connections persist by default, so the client does not ask for it and the
        // server must not announce a close.
        EXPECT_NE(r.header("connection"), "close");
    }
    // Two requests in one write are answered in order.
    ASSERT_TRUE(c.send("GET /hello.txt HTTP/1.1\r\nHost: a\r\n\r\nGET /index.html HTTP/1.1\r\nHost: a\r\n\r\n"));
    // The answers carry nothing that names their request, so the client can match them by order
    // alone.
    EXPECT_EQ(c.readResponse().body, "hello world\n");
    EXPECT_EQ(c.readResponse().body, "<p>index</p>\n");
    // The client ends the connection with "Connection: close".
    ASSERT_TRUE(c.send("GET /hello.txt HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    HttpResponse last = c.readResponse();
    EXPECT_EQ(last.header("connection"), "close");
    // The header alone is not enough: the server must really end the connection after the answer.
    EXPECT_TRUE(c.peerClosed());
}

TEST_F(StaticFiles, Http10KeepsAliveOnlyWhenAsked)
{
    HttpConnection c(sr.port());
    ASSERT_TRUE(c.send("GET /hello.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    HttpResponse r = c.readResponse();
    EXPECT_EQ(r.version, "HTTP/1.0");
    // An HTTP/1.0 client assumes a close unless told otherwise, so the server has to confirm the
    // keep-alive explicitly.
    EXPECT_EQ(r.header("connection"), "keep-alive");
    ASSERT_TRUE(c.send("GET /hello.txt HTTP/1.0\r\n\r\n"));
    r = c.readResponse();
    EXPECT_EQ(r.body, "hello world\n");
    // The second request did not ask again, and the wish of the first does not carry over, so the
    // connection ends here.
    EXPECT_TRUE(c.peerClosed());
}

TEST_F(StaticFiles, OldClientsWithBareLineFeedsAndNoHost)
{
    HttpConnection c(sr.port());
    ASSERT_TRUE(c.send("GET /hello.txt HTTP/1.0\n\n"));
    // This returns because the server closes after an HTTP/1.0 request without keep-alive; the
    // close also marks the end of the body.
    std::string all = c.readUntilClose();
    EXPECT_EQ(all.compare(0, 15, "HTTP/1.0 200 OK"), 0) << all;
    // The answer uses full CRLF line ends even though the request had bare line feeds.
    EXPECT_NE(all.find("\r\n\r\nhello world\n"), std::string::npos);
}

TEST_F(StaticFiles, PathsClimbingAboveTheRootAreRefused)
{
    // The check has to look at the decoded path: "%2e%2e" is "..", and "%00" is a NUL byte, which
    // would cut a C string short. "/sub/../../x" goes one level down and then two up, so it ends
    // above the root.
    for (std::string path : {"/../hello.txt", "/sub/../../x", "/%2e%2e/hello.txt", "/a%00b"}) {
        HttpResponse r = httpGet(sr.port(), path);
        EXPECT_EQ(r.status, 400) << path;
    }
    // The doubled slash never leaves the root and the file exists under "/sub/page.html", yet the
    // path is refused, with 403 and not 400.
    EXPECT_EQ(httpGet(sr.port(), "/sub//page.html").status, 403);
}

} // namespace

namespace {

TEST(KeepAlive, IdleConnectionsGiveWayToWaitingClients)
{
    ServerRoot sr;
    sr.setSetting("MaxThreads", "2");
    sr.setSetting("KeepAliveTimeout", "30");
    sr.addDocument("hello.txt", "hello world\n");
    ASSERT_TRUE(sr.start()) << sr.serverOutput();
    // Two idle keep-alive connections hold both request threads.
    HttpConnection a(sr.port()), b(sr.port());
    // Reading each answer to its end leaves both connections idle, not busy, when the third client
    // arrives.
    for (HttpConnection *c : {&a, &b}) {
        ASSERT_TRUE(c->send("GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(c->readResponse().status, 200);
    }
    // A third client is served well before the keep-alive time ends.
    auto start = std::chrono::steady_clock::now();
    HttpResponse r = httpGet(sr.port(), "/hello.txt", 5s);
    EXPECT_EQ(r.status, 200);
    // The bound is a tenth of the 30 s keep-alive time, so a server that waited for a or b to
    // expire could not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

} // namespace

namespace {

TEST(LargeFile, IsSentWholeAndTheConnectionStaysUsable)
{
    ServerRoot sr;
    std::string big;
    // Adds 50000 letters and a line feed after every seventh one from the first on, 7143 in all;
    // with the run of 'z' below the file has 257143 bytes.
    for (int i = 0; i < 50000; ++i)
        big += static_cast<char>('a' + i % 26) + std::string(i % 7 == 0 ? "\n" : "");
    big += std::string(200000, 'z');
    sr.addDocument("big.txt", big);
    sr.addDocument("hello.txt", "hello world\n");
    ASSERT_TRUE(sr.start()) << sr.serverOutput();
    HttpConnection c(sr.port());
    ASSERT_TRUE(c.send("GET /big.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    HttpResponse r = c.readResponse();
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.header("content-length"), std::to_string(big.size()));
    // Compared inside EXPECT_TRUE so that a failure does not print both large texts.
    EXPECT_TRUE(r.body == big);
    ASSERT_TRUE(c.send("GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(c.readResponse().body, "hello world\n");
}

} // namespace

namespace {

// Content types come from the built-in table, extended or overridden by the type table:
// "mime.types" in the config folder unless MimeTypes names another file.
TEST(TypeTable, BuiltInTableAndTheConfiguredOne)
{
    // Has a comment line, a new extension, an override of a built-in one, and a semicolon after
    // "png" that must not become part of the extension.
    const std::string table = "# type exts\ntext/x-foo foo\nimage/x-png png;\n";
    struct Case {
        const char *name;
        const char *file;    // table written in the config folder ("" for none)
        const char *setting; // MimeTypes value ("" for none)
        const char *fooType; // types of a.foo, a.png, a.html
        const char *pngType;
        const char *logged; // text the error log must hold ("" : no line about the table)
    } cases[] = {
        {"built_in", "", "", "application/octet-stream", "image/png", ""},
        {"default_file", "mime.types", "", "text/x-foo", "image/x-png", ""},
        {"set_file", "other.types", "other.types", "text/x-foo", "image/x-png", ""},
        {"set_but_missing", "", "none.types", "application/octet-stream", "image/png",
         "none.types: No such file or directory"},
    };
    // Every row gets its own server, since the table and the setting have to be there before the
    // start.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServerRoot sr;
        if (*c.file)
            writeFile(sr.configDir() + "/" + c.file, table);
        if (*c.setting)
            sr.setSetting("MimeTypes", c.setting);
        for (const char *name : {"a.foo", "a.png", "a.html"})
            sr.addDocument(name, "x");
        ASSERT_TRUE(sr.start()) << sr.serverOutput();
        EXPECT_EQ(httpGet(sr.port(), "/a.foo").header("content-type"), c.fooType);
        EXPECT_EQ(httpGet(sr.port(), "/a.png").header("content-type"), c.pngType);
        // The table mentions no html, so this type must survive in every row: a configured table
        // adds to the built-in one and does not replace it.
        EXPECT_EQ(httpGet(sr.port(), "/a.html").header("content-type"), "text/html");
        std::string log = sr.errorLog();
        // Only a table named by MimeTypes is reported when it cannot be read; a missing default
        // file is normal and stays silent. The server starts either way.
        if (*c.logged) {
            // The logged path begins with the config folder, which shows that a bare file name in
            // MimeTypes is looked up there.
            EXPECT_NE(log.find("cannot read the type table " + sr.configDir() + "/" + c.logged),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(log.find("type table"), std::string::npos) << log;
        }
    }
}

} // namespace
