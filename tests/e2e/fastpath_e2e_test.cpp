// The fast path end to end: the same table of service behaviours through olhttpd and a
// class-interface service process, with the fast path off (the reference), on (Run over
// the gateway's own connections), on with Run over the ORB's client, and on in the
// gateway only (the service's environment switches it off). Responses must be
// the same byte for byte apart from the framing headers, and so must the log lines.
#include "fastpath_site.hpp"
#include "rawgiop.hpp"

#include <gtest/gtest.h>

#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <string>
#include <vector>

using namespace zebtest;

namespace {

std::string post(const std::string& target, const std::string& body)
{
    return "POST " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string get(const std::string& target, const std::string& method = "GET")
{
    return method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: fastpath-test\r\n"
           "X-Test: one\r\nCookie: k=v; other=w\r\n\r\n";
}

std::string bigForm()
{
    std::string body;
    for (int i = 0; body.size() < 200 * 1024; ++i) body += "field" + std::to_string(i) + "=value+" + std::to_string(i) + "&";
    body += "end=1";
    return body;
}

// The table: name, raw request, HEAD, whether the response ends short (the connection
// closes before the length its head declares), and the loopback address the client
// connects from ("": the system's choice).
struct Row {
    std::string name;
    std::string request;
    bool head = false;
    bool cut = false;
    std::string source;
};

std::string put(const std::string& target, const std::string& body)
{
    return "PUT " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Binds name in the site's naming service to a peer that answers every call with
// LOCATION_FORWARD to itself (the "forwarding loop" row).
bool bindForwardingLoop(const Site& site, const giop::ForwardingPeer& peer)
{
    return httpExchange(site.port(), put("/NameService/WAS/loop", peer.ior())).status == 200;
}

std::vector<Row> rows()
{
    return {
        {"plain write", get("/iiop/fast?plain")},
        // Early, while one service reference is pooled: how often the gateway tries a
        // failing call depends on how many it pooled (a response with a length may end
        // before Run returns, so the next request takes a second reference).
        {"service that raises", get("/iiop/fast?raise")},
        {"status, headers and cookies", get("/iiop/fast?headers")},
        {"redirect", get("/iiop/fast?redirect")},
        {"content length set", get("/iiop/fast?length")},
        {"no write at all", get("/iiop/fast?nowrite")},
        {"head request", get("/iiop/fast?head", "HEAD"), true},
        {"status without body", get("/iiop/fast?nobody")},
        {"LogError", get("/iiop/fast?log")},
        {"request variables and headers", get("/iiop/fast/extra/path?vars")},
        {"small form POST", post("/iiop/fast?form", "a=1&b=two+words&c=%7E")},
        {"small body read", post("/iiop/fast?body", std::string(3000, 'x'))},
        {"large form POST", post("/iiop/fast?form", bigForm())},
        {"large body read", post("/iiop/fast?body", bigForm())},
        {"empty body read", post("/iiop/fast?drain", "")},
        {"body read of a GET", get("/iiop/fast?drain")},
        {"body read to its end", post("/iiop/fast?drain", "k=" + std::string(3000, 'y'))},
        {"10 MB response", get("/iiop/fast?big")},
        {"header read back after setting it", get("/iiop/fast?readback")},
        {"writes, sleeps, writes", get("/iiop/fast?slow")},
        // Services that frame their responses wrongly (see misframe()).
        {"a body longer than its Content-Length", get("/iiop/fast?misframe&longer")},
        {"a body shorter than its Content-Length", get("/iiop/fast?misframe&shorter"), false, true},
        {"a body after 100", get("/iiop/fast?misframe&100")},
        {"a body after 204", get("/iiop/fast?misframe&204")},
        {"a body after 304", get("/iiop/fast?misframe&304")},
        {"a body after the head of a HEAD request", get("/iiop/fast?misframe&head", "HEAD"), true},
        {"Content-length in mixed case", get("/iiop/fast?misframe&mixedcase")},
        {"CONTENT-LENGTH in capitals", get("/iiop/fast?misframe&uppercase")},
        {"Content-Length twice", get("/iiop/fast?misframe&twice")},
        {"Content-Length values that disagree", get("/iiop/fast?misframe&disagree")},
        {"Transfer-Encoding set by the service", get("/iiop/fast?misframe&chunked")},
        {"Transfer-Encoding beside a length", get("/iiop/fast?misframe&chunkedlength")},
        {"status 1000", get("/iiop/fast?misframe&status1000")},
        {"a write before StartResponse", get("/iiop/fast?misframe&early")},
        {"a path and a LogError text with CR/LF", get("/iiop/fast/%0d%0a[x]%0d%0a?logforge")},
        {"a form body of 10^9 bytes announced, 3 sent",
         "POST /iiop/fast?form HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 1000000000\r\n\r\na=1"},
        // Peers: a naming write from an address ZEBNamingWriters does not list (refused,
        // the binding unchanged), and a service that forwards every call to itself.
        {"naming PUT from an address not allowed", put("/NameService/WAS/fast", "IOR:0000000000000001"), false,
         false, "127.0.0.2"},
        {"plain write after the refused PUT", get("/iiop/fast?plain")},
        {"service that forwards to itself", get("/iiop/loop")},
        // Run once, output once, though references to the service are pooled by now.
        {"a failure after output", get("/iiop/fast?partial")},
    };
}

bool framing(const std::string& name)
{
    for (const char* f : {"content-length", "transfer-encoding", "connection", "date"})
        if (strcasecmp(name.c_str(), f) == 0) return true;
    return false;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
}

// Status line, headers apart from framing, and body; the server's port and root made
// neutral.
std::string normalized(const HttpResponse& r, int port, const std::string& root)
{
    std::string out = r.version + " " + std::to_string(r.status) + " " + r.reason + "\n";
    for (const auto& h : r.headers)
        if (!framing(h.first)) out += h.first + ": " + h.second + "\n";
    out += "\n" + r.body;
    replaceAll(out, std::to_string(port), "PORT");
    replaceAll(out, root, "ROOT");
    return out;
}

// Each row on a connection of its own: the normalized response.
std::map<std::string, std::string> run(Site& site, const std::vector<Row>& table)
{
    std::map<std::string, std::string> answers;
    for (const Row& row : table) {
        HttpConnection c(site.port(), std::chrono::seconds(5), row.source);
        c.send(row.request);
        HttpResponse r = c.readResponse(std::chrono::seconds(60), row.head);
        answers[row.name] =
            (r.complete ? "" : "INCOMPLETE ") + normalized(r, site.port(), site.root());
    }
    return answers;
}

TEST(FastPath, TableOfBehavioursAnswersTheSameWithTheFastPathOnAndOff)
{
    std::map<std::string, std::map<std::string, std::string>> answers;
    std::map<std::string, std::vector<std::string>> logs;
    std::map<std::string, std::string> plainLength;
    for (const Config& config : {kOff, kOn, kOnOrb, kServiceOff}) {
        Site site(config);
        ASSERT_TRUE(site.ok()) << config.name << ": " << site.why();
        giop::ForwardingPeer loop("IDL:ostrel/ZEB/WebApplicationBasicService:1.0");
        ASSERT_TRUE(bindForwardingLoop(site, loop)) << config.name << ": " << site.errorLog();
        answers[config.name] = run(site, rows());
        HttpResponse plain = httpGet(site.port(), "/iiop/fast?plain");
        plainLength[config.name] = plain.header("content-length");
        // Log lines are written before the response ends; give the last a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        logs[config.name] = requestLogLines(site.errorLog());
        // A line written after the client had its response may follow the next request's.
        std::sort(logs[config.name].begin(), logs[config.name].end());
    }
    const auto& reference = answers[kOff.name];
    for (const Row& row : rows())
        EXPECT_EQ(reference.at(row.name).find("INCOMPLETE") == 0, row.cut)
            << row.name << ": " << reference.at(row.name);
    EXPECT_NE(reference.at("plain write").find("plain body"), std::string::npos) << reference.at("plain write");
    EXPECT_EQ(reference.at("naming PUT from an address not allowed").rfind("HTTP/1.0 403 ", 0), 0u)
        << reference.at("naming PUT from an address not allowed");
    EXPECT_EQ(reference.at("plain write after the refused PUT"), reference.at("plain write"));
    EXPECT_EQ(reference.at("service that forwards to itself").rfind("HTTP/1.0 500 ", 0), 0u)
        << reference.at("service that forwards to itself");
    EXPECT_NE(reference.at("header read back after setting it").find("x-a=0:1 length=1:0 del=1"), std::string::npos)
        << reference.at("header read back after setting it");
    // A misframing service's answer as the client gets it, whichever path.
    const std::map<std::string, std::string> misframed{
        {"a body longer than its Content-Length", "\n\nhello"},
        {"a body after 204", " 204 No Body\n"},
        {"status 1000", "\n\nsetResponseStatus=1\n"},
        {"a write before StartResponse", "\n\nearly\nlate\n"},
        {"Content-Length values that disagree", "\n\nhello world"},
    };
    for (const auto& [name, part] : misframed)
        EXPECT_NE(reference.at(name).find(part), std::string::npos) << name;
    for (const Row& row : rows())
        EXPECT_EQ(reference.at(row.name).find("forged"), std::string::npos) << row.name;
    const std::string& failedLate = reference.at("a failure after output");
    EXPECT_EQ(failedLate.substr(failedLate.find("\n\n")), "\n\npartial\n") << failedLate;
    EXPECT_EQ(std::count(logs[kOff.name].begin(), logs[kOff.name].end(), "info: fastsvc reports: partial run"), 1);
    for (const Config* config : {&kOn, &kOnOrb, &kServiceOff}) {
        for (const Row& row : rows())
            EXPECT_EQ(answers[config->name].at(row.name), reference.at(row.name)) << config->name << ": " << row.name;
        EXPECT_EQ(logs[config->name], logs[kOff.name]) << config->name;
    }
    EXPECT_FALSE(logs[kOff.name].empty());
    // Line breaks in a path or a service's text stay inside their own log line.
    const auto forged = std::count_if(logs[kOff.name].begin(), logs[kOff.name].end(), [](const std::string& line) {
        return line.find("injected") != std::string::npos;
    });
    EXPECT_EQ(forged, 1);
    for (const std::string& line : logs[kOff.name])
        if (line.find("injected") != std::string::npos)
            EXPECT_NE(line.find("/iiop/fast/\\r\\n[x]\\r\\n, fastsvc reports: forged\\r\\n[01/Jan/2030"), std::string::npos)
                << line;
    // Only the fast path knows the length of a response the service did not give one.
    EXPECT_EQ(plainLength[kOn.name], "11");
    EXPECT_EQ(plainLength[kOnOrb.name], "11");
    EXPECT_EQ(plainLength[kOff.name], "");
    EXPECT_EQ(plainLength[kServiceOff.name], "");
}

// A service that reads until ReadClient answers 0 gets the body and no more on a kept
// connection: an empty body answers at once instead of waiting for the client's next
// request, and a pipelined next request is not read as body.
TEST(FastPath, ReadsEndAtTheBodyOnAKeptConnection)
{
    const std::string next = "GET /iiop/fast?plain HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    auto post11 = [](const std::string& body) {
        return "POST /iiop/fast?drain HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    for (const Config& config : {kOff, kOn}) {
        Site site(config);
        ASSERT_TRUE(site.ok()) << config.name << ": " << site.why();
        HttpConnection c(site.port());
        for (const std::string& body : {std::string(), std::string("abc"), std::string(), std::string("abc")}) {
            // Each request twice: the second time the fast path carries the body.
            ASSERT_TRUE(c.send(post11(body) + next));
            HttpResponse r = c.readResponse(std::chrono::seconds(10));
            ASSERT_TRUE(r.complete) << config.name << ": " << r.raw;
            EXPECT_EQ(r.body.substr(0, 8), "count=" + std::to_string(body.size()) + " ") << config.name;
            HttpResponse after = c.readResponse(std::chrono::seconds(10));
            ASSERT_TRUE(after.complete) << config.name << ": " << after.raw;
            EXPECT_EQ(after.body, "plain body\n") << config.name;
        }
    }
}

// The gateway sends body bytes with Run only to an address that answered with the fast
// path, and they leave its buffer only when the reply shows the service took them. A
// service restarted at that address without the fast path reads the body by callbacks
// and still gets every byte.
TEST(FastPath, BodyReachesAServiceRestartedWithoutTheFastPathUnderTheSameAddress)
{
    Site site(kOn);
    ASSERT_TRUE(site.ok()) << site.why();
    const int orbPort = freePort();
    site.startService({}, orbPort);
    ASSERT_TRUE(site.ok()) << site.why();
    const std::string body = "k=" + std::string(3000, 'x') + "&end=1";
    auto postBody = [&] {
        HttpConnection c(site.port());
        c.send(post("/iiop/fast?body", body));
        return c.readResponse(std::chrono::seconds(30));
    };
    const HttpResponse first = postBody();   // the gateway learns the address
    const HttpResponse second = postBody();  // its body travels with Run
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(second.body, first.body);
    site.startService({"ZEB_FASTPATH=off"}, orbPort);
    ASSERT_TRUE(site.ok()) << site.why();
    const HttpResponse third = postBody();
    EXPECT_EQ(third.status, 200) << third.body;
    EXPECT_EQ(third.body, first.body);
    EXPECT_EQ(postBody().body, first.body);
}

std::string getWith(const std::string& target, const std::string& agent, const std::string& test,
                    const std::string& cookie)
{
    return "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: " + agent + "\r\nX-Test: " + test +
           "\r\nCookie: " + cookie + "\r\n\r\n";
}

// The request thread keeps its snapshot and reply buffers from one request to the next:
// with one request thread, requests of falling and rising sizes each see exactly their
// own variables, headers and body, as with the fast path off.
TEST(FastPath, ReusedBuffersCarryNothingFromOneRequestIntoTheNext)
{
    const std::string longText(2000, 'L');
    const std::vector<Row> table{
        {"long variables", getWith("/iiop/fast/a/long/path/" + longText + "?vars&" + longText, longText, longText,
                                   "k=" + longText)},
        {"short variables", getWith("/iiop/fast?vars", "a", "b", "c=d")},
        {"large body", post("/iiop/fast?body", "k=" + std::string(20000, 'x'))},
        {"small body", post("/iiop/fast?body", "k=y")},
        {"large form", post("/iiop/fast?form", "a=" + longText + "&b=" + longText)},
        {"small form", post("/iiop/fast?form", "a=1")},
        {"long variables again", getWith("/iiop/fast?vars&" + longText, longText, "x", "k=v")},
        {"short variables again", getWith("/iiop/fast/p?vars", "u", "t", "c=e")},
    };
    std::map<std::string, std::map<std::string, std::string>> answers;
    for (const Config& config : {kOff, Config{"on, one thread", "", {}, 1}}) {
        Site site(config);
        ASSERT_TRUE(site.ok()) << config.name << ": " << site.why();
        // Twice: the second round has the service's address known, so bodies travel too.
        run(site, table);
        answers[config.name] = run(site, table);
    }
    const auto& reference = answers[kOff.name];
    EXPECT_NE(reference.at("small body").find("count=3 "), std::string::npos) << reference.at("small body");
    EXPECT_NE(reference.at("short variables").find("HTTP_X_TEST=0:b\n"), std::string::npos)
        << reference.at("short variables");
    for (const Row& row : table) EXPECT_EQ(answers["on, one thread"].at(row.name), reference.at(row.name)) << row.name;
}

TEST(FastPath, OutputOfASlowServiceReachesTheClientBeforeRunEnds)
{
    Site site(kOn);
    ASSERT_TRUE(site.ok()) << site.why();
    HttpConnection c(site.port());
    ASSERT_TRUE(c.send(get("/iiop/fast?slow")));
    // The first line arrives while the service still sleeps: the whole response takes
    // 200 ms more than its first bytes.
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buf[4096];
    while (seen.find("first\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    const auto firstAt = std::chrono::steady_clock::now();
    ASSERT_NE(seen.find("first\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("second\n"), std::string::npos) << seen;
    seen += c.readUntilClose(std::chrono::seconds(10));
    const auto gap = std::chrono::steady_clock::now() - firstAt;
    EXPECT_NE(seen.find("second\n"), std::string::npos) << seen;
    EXPECT_GE(gap, std::chrono::milliseconds(50));
}

TEST(FastPath, AClientThatLeavesMidResponseLeavesTheServerAndServiceWell)
{
    for (const Config& config : {kOff, kOn}) {
        Site site(config);
        ASSERT_TRUE(site.ok()) << site.why();
        {
            HttpConnection c(site.port());
            ASSERT_TRUE(c.send(get("/iiop/fast?big")));
            char buf[1000];
            ASSERT_GT(::recv(c.fd(), buf, sizeof buf, 0), 0);
        }  // closed after the first bytes
        HttpResponse r = httpGet(site.port(), "/iiop/fast?plain");
        EXPECT_EQ(r.status, 200) << config.name;
        EXPECT_EQ(r.body, "plain body\n") << config.name;
    }
}

TEST(FastPath, CallCapSettingIsReadAndRequestsStillFlow)
{
    struct Case { std::string value; std::string logLine; };
    const Case cases[] = {
        {"1", "IIOPinit - ZEBMaxCallsInFlight set to 1."},
        {"0", "IIOPinit - ZEBMaxCallsInFlight set to 0."},
        {"many", "IIOPinit - ZEBMaxCallsInFlight \"many\" is not a whole number from 0 to 1000000; 64 is used."},
    };
    for (const Case& c : cases) {
        Site site(Config{"cap", "ZEBMaxCallsInFlight=\"" + c.value + "\"", {}});
        ASSERT_TRUE(site.ok()) << site.why();
        // Four clients at once through a cap of one: they wait their turn, none fails.
        std::vector<std::thread> clients;
        std::vector<int> statuses(4, 0);
        for (int i = 0; i < 4; ++i)
            clients.emplace_back([&, i] { statuses[i] = httpGet(site.port(), "/iiop/fast?slow").status; });
        for (auto& t : clients) t.join();
        for (int s : statuses) EXPECT_EQ(s, 200) << c.value;
        EXPECT_NE(site.errorLog().find(c.logLine), std::string::npos) << site.errorLog();
    }
}

}  // namespace
