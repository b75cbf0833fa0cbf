// Hostile requests against the naming service's HTTP interface in the real host server with
// the gateway plug-in. Every row is followed by a normal request that must still be answered:
// nothing a client sends may end the server, change the store behind a failure, make the
// server do unbounded work, or come back as live markup.
#include "naming_http_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace zebtest;
using namingtest::NamingHttp;

namespace {

struct AttackRow {
    std::string what;
    std::string method;
    std::string target;
    std::string body;
    int status;                        // expected status; 0: any error status (400 and up)
    std::string bodyIs;                // when not empty: the exact answer body
    std::vector<std::string> bodyLacks;  // texts the answer must not hold
    std::string logLine;               // when not empty: one more such line in the error log
    bool storeUnchanged;
};

std::string repeated(const std::string& part, int times, const std::string& separator) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (i ? separator : "") + part;
    return out;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(NamingHttp, AttackTable) {
    const std::string rootIor = request("GET", "/NameService").body;
    ASSERT_EQ(rootIor.rfind("IOR:", 0), 0u);
    ASSERT_EQ(request("PUT", "/NameService/WAS/ctx/").status, 200);   // a nested context

    const std::string invalid = "Invalid object reference provided in IIOPNameService ";
    const std::string deep = repeated("q", 1000, "/");
    const std::string deep65 = repeated("q", 65, "/");
    const std::string deep64 = repeated("d", 64, "/");
    const std::string longName(8193, 'x');
    const std::vector<AttackRow> rows = {
        // A reference put onto a name bound to a context: the rebind raises NotFound.
        {"reference onto the context WAS", "PUT", "/NameService/WAS", rootIor, 500, "", {},
         "Failed to create objectWAS\n", true},
        {"reference onto WAS, POST with p", "POST", "/NameService/WAS?p", rootIor, 500, "", {},
         "Failed to create objectWAS\n", true},
        {"reference onto a nested context", "PUT", "/NameService/WAS/ctx", rootIor, 500, "", {},
         "Failed to create objectWAS/ctx\n", true},
        // Reflected names.
        {"markup in a context name", "PUT", "/NameService/%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E/?p", "", 200,
         "Created Name Context &lt;img src=x onerror=alert(1)&gt;\n", {"<img"}, "", false},
        {"quotes, ampersand and markup in a binding name", "PUT", "/NameService/WAS/a%22b%27c%26d%3Ce%3E", rootIor,
         200, "Created WAS/a&quot;b&#39;c&amp;d&lt;e&gt;\n", {"<e>", "a\"b'c&d"}, "", false},
        {"a name without markup characters is echoed byte for byte", "PUT",
         "/NameService/WAS/plain-name_1.2%20x;y=z%25+~", rootIor, 200, "Created WAS/plain-name_1.2 x;y=z%+~\n", {},
         "", false},
        {"markup in a failed context creation", "PUT", "/NameService/nowhere/%3Cb%3Ebold%3C%2Fb%3E/", "", 500, "",
         {"<b>bold"}, "Failed to create CosNaming context nowhere/<b>bold</b>\n", true},
        {"markup in a name that is not bound", "GET", "/NameService/%3Cscript%3Ealert(1)%3C%2Fscript%3E", "", 404,
         "", {"<script"}, "", true},
        // Host and gateway error pages do not echo the path either.
        {"markup in a missing document's path", "GET", "/%3Cscript%3Ealert(1)%3C%2Fscript%3E.html", "", 404, "",
         {"<script", "alert(1)"}, "", true},
        {"markup in a gateway path without a service", "GET", "/iiop/%3Cscript%3Ealert(1)%3C%2Fscript%3E", "", 0,
         "", {"<script", "alert(1)"}, "", true},
        // Depth and length of names to create or bind.
        {"1,000-level context path", "PUT", "/NameService/" + deep + "/?p", "", 400, "", {},
         "IIOPNameService refused PUT of a name of 1000 components (at most 64): q/q/q/", true},
        {"65-level binding", "POST", "/NameService/" + deep65 + "?p", rootIor, 400, "", {},
         "IIOPNameService refused POST of a name of 65 components (at most 64)", true},
        {"64 levels are served", "PUT", "/NameService/" + deep64 + "/?p", "", 200,
         "Created Name Context " + deep64 + "\n", {}, "", false},
        {"name over 8 KiB", "PUT", "/NameService/" + longName + "/", "", 414, "", {},
         "IIOPNameService refused PUT of a name of 8193 bytes (at most 8192): xxxx", true},
        // Bodies that are not references.
        {"64 KiB + 1 body", "PUT", "/NameService/WAS/big", std::string(64 * 1024 + 1, 'A'), 500, "", {},
         invalid + "PUT for WAS/big", true},
        {"70 KB body that starts like a reference", "POST", "/NameService/WAS/big2", "IOR:" + std::string(70000, '0'),
         500, "", {}, invalid + "POST for WAS/big2", true},
        {"text body", "PUT", "/NameService/WAS/txt", "hello", 500, "", {}, invalid + "PUT for WAS/txt", true},
        {"HTML body", "PUT", "/NameService/WAS/page", "<html><body>owned</body></html>", 500, "", {"owned"},
         invalid + "PUT for WAS/page", true},
        {"binary body", "PUT", "/NameService/WAS/bin", std::string("IOR:\0\0\x01\xff", 8), 500, "", {},
         invalid + "PUT for WAS/bin", true},
        {"malformed reference", "PUT", "/NameService/WAS/zz", "IOR:zz", 500, "", {}, invalid + "PUT for WAS/zz",
         true},
    };

    for (const AttackRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<unsigned char> storeBefore = namingtest::readBytes(sav());
        const std::size_t linesBefore = row.logLine.empty() ? 0 : occurrences(server.errorLog(), row.logLine);

        HttpResponse r = request(row.method, row.target, row.body);
        ASSERT_TRUE(r.complete) << server.errorLog();
        if (row.status) {
            EXPECT_EQ(r.status, row.status) << r.body;
        } else {
            EXPECT_GE(r.status, 400) << r.body;
        }
        if (!row.bodyIs.empty()) {
            EXPECT_EQ(r.body, row.bodyIs);
            EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
        }
        for (const std::string& lack : row.bodyLacks) EXPECT_EQ(r.body.find(lack), std::string::npos) << r.body;
        if (!row.logLine.empty()) {
            EXPECT_TRUE(waitUntil([&] { return occurrences(server.errorLog(), row.logLine) > linesBefore; }, 5s))
                << server.errorLog();
        }
        if (row.storeUnchanged) {
            EXPECT_EQ(namingtest::readBytes(sav()), storeBefore);
        }

        // The server lives on and answers a normal request.
        ASSERT_TRUE(server.process().running()) << server.errorLog() << server.serverOutput();
        HttpResponse normal = request("GET", "/NameService/WAS");
        ASSERT_EQ(normal.status, 200) << server.errorLog();
        EXPECT_EQ(normal.body.rfind("IOR:", 0), 0u);
    }
    // The failed rows left the names they tried as they were.
    EXPECT_EQ(request("GET", "/NameService/q").status, 404);
    EXPECT_EQ(request("GET", "/NameService/WAS/big").status, 404);
    CosNaming::NamingContext_var rootCtx = namingtest::contextFrom(rootIor);
    CORBA::Object_var was = rootCtx->resolve(namingtest::N({{"WAS", ""}}));
    EXPECT_FALSE(CORBA::is_nil(CosNaming::NamingContext_var(CosNaming::NamingContext::_narrow(was))));
}

TEST_F(NamingHttp, CorbanameBodyMakesNoConnection) {
    // A corbaname: text would be resolved while it is read, by a call to the host it names.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    const std::string port = std::to_string(ntohs(sa.sin_port));
    for (const std::string& body : {"corbaname::127.0.0.1:" + port + "#WAS", "CorbaName::127.0.0.1:" + port + "#x"}) {
        SCOPED_TRACE(body);
        HttpResponse r = request("PUT", "/NameService/WAS/remote", body);
        EXPECT_EQ(r.status, 500);
        EXPECT_TRUE(logHas("Invalid object reference provided in IIOPNameService PUT for WAS/remote"));
        const int peer = ::accept(listener, nullptr, nullptr);   // the ORB would have connected before answering
        EXPECT_LT(peer, 0) << "the server connected to the host the body named";
        if (peer >= 0) ::close(peer);
    }
    ::close(listener);
    EXPECT_EQ(request("GET", "/NameService/WAS/remote").status, 404);
    // A corbaloc: reference is made without any call, and is bound.
    HttpResponse loc = request("PUT", "/NameService/WAS/loc", "corbaloc::127.0.0.1:" + port + "/x");
    EXPECT_EQ(loc.status, 200);
    EXPECT_EQ(loc.body, "Created WAS/loc\n");
}

TEST_F(NamingHttp, ReadsOfDeepNamesAreNotLimited) {
    // Only PUT and POST are refused beyond 64 levels; a GET resolves as before.
    const std::string deep = repeated("q", 65, "/");
    EXPECT_EQ(request("GET", "/NameService/" + deep).status, 404);
    EXPECT_EQ(server.errorLog().find("refused GET"), std::string::npos);
    EXPECT_TRUE(server.process().running());
}
