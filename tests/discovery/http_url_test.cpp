// URL parsing and request refusals of the HTTP client (no network needed).
#include "iiop/ap_http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

// Covers how a URL is split and which requests are turned down, with no server running. The
// ParseUrl table passes each row through parse_url and compares the parts on success, or requires
// the string outputs to be null on refusal. The limit tests construct SPTHttpGet and SPTHttpPost
// with unusable input and read the reason from GetRc. Strings handed back by parse_url belong to
// the caller, who releases them with free.
struct UrlCase {
    const char* url;
    RC rc;
    const char* server;
    unsigned int port;
    const char* uri;
    const char* newUrl;
};

// The null row needs the substitute text, since streaming a null char pointer is undefined.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << (c.url ? c.url : "(null)"); }


class ParseUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ParseUrl, SplitsOrRefuses) {
    const UrlCase& c = GetParam();
    SPTHttpTools tools;
    char* newUrl = nullptr;
    char* server = nullptr;
    char* uri = nullptr;
    unsigned int port = 0;
    EXPECT_EQ(c.rc, tools.parse_url(c.url, newUrl, server, port, uri)) << (c.url ? c.url : "(null)");
    if (c.rc == SUCCESS) {
        ASSERT_NE(nullptr, server);
        EXPECT_STREQ(c.server, server);
        EXPECT_EQ(c.port, port);
        EXPECT_STREQ(c.uri, uri);
        EXPECT_STREQ(c.newUrl, newUrl);
    } else {
        // Only the strings are checked after a refusal; the port's value is left open, so callers
        // should not rely on it.
        EXPECT_EQ(nullptr, server);
        EXPECT_EQ(nullptr, uri);
        EXPECT_EQ(nullptr, newUrl);
    }
    std::free(newUrl);
    std::free(server);
    std::free(uri);
}

// The port defaults to 443 for https and to 80 otherwise, even for httpsx. A missing path becomes
// "/", which is also appended to newUrl. A double slash after the host collapses to one in uri,
// but stays when a port stands before it; newUrl keeps both slashes either way. A port must be
// present after its colon, all digits and at most 65535; the zero-padded 8 is refused for its
// length, not its value.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseUrl,
    ::testing::Values(
        UrlCase{"http://srv:8/NameService", SUCCESS, "srv", 8, "/NameService", "http://srv:8/NameService"},
        UrlCase{"http://srv/NameService", SUCCESS, "srv", 80, "/NameService", "http://srv/NameService"},
        UrlCase{"https://srv/x", SUCCESS, "srv", 443, "/x", "https://srv/x"},
        UrlCase{"https://srv:444/x", SUCCESS, "srv", 444, "/x", "https://srv:444/x"},
        UrlCase{"httpsx://srv/x", SUCCESS, "srv", 80, "/x", "httpsx://srv/x"},
        UrlCase{"http://srv", SUCCESS, "srv", 80, "/", "http://srv/"},
        UrlCase{"http://srv:8", SUCCESS, "srv", 8, "/", "http://srv:8/"},
        UrlCase{"http://127.0.0.1:8080/a/b?c=d", SUCCESS, "127.0.0.1", 8080, "/a/b?c=d",
                "http://127.0.0.1:8080/a/b?c=d"},
        UrlCase{"http://srv//x", SUCCESS, "srv", 80, "/x", "http://srv//x"},
        UrlCase{"http://srv:8//x", SUCCESS, "srv", 8, "//x", "http://srv:8//x"},
        UrlCase{nullptr, HTTP_RC_URL_EMPTY, nullptr, 0, nullptr, nullptr},
        UrlCase{"", HTTP_RC_URL_EMPTY, nullptr, 0, nullptr, nullptr},
        UrlCase{"srv/NameService", HTTP_RC_URL_SYNTAX, nullptr, 0, nullptr, nullptr},
        UrlCase{"http:/srv/x", HTTP_RC_URL_SYNTAX, nullptr, 0, nullptr, nullptr},
        UrlCase{"http:srv", HTTP_RC_URL_SYNTAX, nullptr, 0, nullptr, nullptr},
        UrlCase{"http://srv:8a/x", HTTP_RC_URL_SYNTAX, nullptr, 0, nullptr, nullptr},
        UrlCase{"http://srv:/x", HTTP_RC_URL_SYNTAX, nullptr, 0, nullptr, nullptr},
        UrlCase{"http://srv:0000000000000008/x", HTTP_RC_URL_SYNTAX, nullptr, 0, nullptr, nullptr},
        UrlCase{"http://srv:65536/x", HTTP_RC_URL_SYNTAX, nullptr, 0, nullptr, nullptr}));

TEST(HttpSuccess, OnlyZeroIsSuccess) {
    EXPECT_TRUE(isSuccess(SUCCESS));
    EXPECT_FALSE(isSuccess(HTTP_RC_FAILURE));
    EXPECT_FALSE(isSuccess(HTTP_RC_UNAUTHORIZED));
}

// Paths longer than the request buffer are refused before any connection is tried.
TEST(HttpRequestLimits, GetRefusesPathLongerThanItsBuffer) {
    const std::string url = "http://127.0.0.1:1/" + std::string(SPTHttpGet::MaxPath, 'a');  // path = 1 + 1008
    // Starting from a non-null junk value shows that SPTHttpGet itself clears both pointers on
    // refusal; starting from null would prove nothing.
    char* header = reinterpret_cast<char*>(1);
    char* body = reinterpret_cast<char*>(1);
    SPTHttpGet get(url.c_str(), header, body);
    // The code also shows that no connection was tried, as a failed one would give
    // HTTP_RC_NO_CONNECT.
    EXPECT_EQ(HTTP_RC_URL_SYNTAX, get.GetRc());
    EXPECT_EQ(nullptr, header);
    EXPECT_EQ(nullptr, body);
}

TEST(HttpRequestLimits, PostRefusesPathLongerThanItsBuffer) {
    // The slash plus MaxPath letters is one character too many. The limit is SPTHttpPost's own
    // constant, separate from the one for GET.
    const std::string url = "http://127.0.0.1:1/" + std::string(SPTHttpPost::MaxPath, 'a');
    char* header = nullptr;
    char* body = nullptr;
    SPTHttpPost post(url.c_str(), "\nabc", header, body);
    EXPECT_EQ(HTTP_RC_URL_SYNTAX, post.GetRc());
    EXPECT_EQ(nullptr, body);
}

TEST(HttpRequestLimits, PostWithoutUrlOrMessage) {
    char* header = nullptr;
    char* body = nullptr;
    // A post tells a null URL from an empty one: null gives HTTP_RC_POST_NO_URL, "" gives
    // HTTP_RC_URL_EMPTY. parse_url answers HTTP_RC_URL_EMPTY for both.
    EXPECT_EQ(HTTP_RC_POST_NO_URL, SPTHttpPost(nullptr, "x", header, body).GetRc());
    EXPECT_EQ(HTTP_RC_POST_NO_MESSAGE, SPTHttpPost("http://127.0.0.1:1/", nullptr, header, body).GetRc());
    EXPECT_EQ(HTTP_RC_URL_EMPTY, SPTHttpPost("", "x", header, body).GetRc());
}

TEST(HttpRequestLimits, BadNumericHostIsUnresolved) {
    char* header = nullptr;
    char* body = nullptr;
    // 999 is above 255, the most an IPv4 part can hold. The URL still passes as well formed, and
    // the refusal comes when the host is looked up.
    EXPECT_EQ(HTTP_RC_UNKNOWN_HOST, SPTHttpGet("http://999.1.1.1:80/x", header, body).GetRc());
}

} // namespace
