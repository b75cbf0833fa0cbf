// Request head parsing.
#include "requestparser.hpp"

#include <gtest/gtest.h>

namespace {

using olhttpd::RequestParser;

// Feeds request heads to the parser directly, with no socket, and checks its state, the parsed
// fields and the error status. The cases cover a whole request in one call, the same parser fed
// byte by byte, and heads it must refuse.
TEST(RequestParser, HeadEndsWhereTheBodyBegins)
{
    RequestParser p(100);
    std::string req = "POST /a/b?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nX-Mixed-Case: V\r\n\r\nBODY";
    size_t used = p.feed(req.data(), req.size());
    ASSERT_EQ(p.state(), RequestParser::State::Done);
    // The parser stops on the final line feed; the caller steps over it.
    size_t end = used < req.size() && req[used] == '\n' ? used + 1 : used;
    EXPECT_EQ(req.substr(end), "BODY");
    EXPECT_EQ(p.method, "POST");
    EXPECT_EQ(p.url, "/a/b?x=1");
    EXPECT_EQ(p.versionMinor, 1);
    EXPECT_TRUE(p.hasLength);
    EXPECT_EQ(p.contentLength, 4u);
    EXPECT_TRUE(p.keepAlive);
    ASSERT_EQ(p.headers.size(), 3u);
    // Header names are stored in small letters, so lookups need no case folding; values keep their
    // case.
    EXPECT_EQ(p.headers[2].first, "x-mixed-case");
    EXPECT_EQ(p.headers[2].second, "V");
}

TEST(RequestParser, AcceptsBareLineFeedsAndPiecewiseInput)
{
    RequestParser p(100);
    std::string req = "GET / HTTP/1.0\nUser-Agent: old\n\n";
    for (char c : req) {
        ASSERT_NE(p.state(), RequestParser::State::Error);
        // One byte per call means the parser must carry its position over from call to call, even
        // in the middle of a word.
        p.feed(&c, 1);
    }
    EXPECT_EQ(p.state(), RequestParser::State::Done);
    // HTTP/1.0 without a Connection header means close, whereas the HTTP/1.1 request above
    // defaults to keep-alive.
    EXPECT_FALSE(p.keepAlive);
    EXPECT_EQ(p.headers.at(0).second, "old");
}

TEST(RequestParser, RefusesBadRequests)
{
    struct Case {
        std::string text;
        int status;
    } cases[] = {
        {"GET /\r\n\r\n", 400},
        {std::string("\x01\x02garbage\r\n\r\n"), 400},
        {"GET / HTTP/1.1\r\nbad header\r\n\r\n", 400},
    };
    for (auto &c : cases) {
        RequestParser p(100);
        p.feed(c.text.data(), c.text.size());
        EXPECT_EQ(p.state(), RequestParser::State::Error) << c.text;
        EXPECT_EQ(p.errorStatus(), c.status) << c.text;
    }
    // The constructor argument limits the number of headers: three against a limit of 2 gives 431,
    // not 400.
    RequestParser few(2);
    std::string many = "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n";
    few.feed(many.data(), many.size());
    EXPECT_EQ(few.errorStatus(), 431);
}

} // namespace
