// The request and context servants inside the real host server: a plug-in binds an
// IiopRequest to each live request and hands its reference to a probe service in
// another process, which calls every operation and answers with a report (one line per
// call: "key|result|value"). The client checks status, headers, cookies and body.
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace {

// One report line without its key. `rc` is trimmed when parsed, while `value` keeps its spaces, so
// the padded length "        42" can still be compared exactly.
struct Row {
    std::string rc;
    std::string value;
};

// Strips blanks only; tabs and line ends stay. A string of nothing but blanks needs the early
// return, because `substr` throws when its start is `npos`. The Content-Length value needs this
// trimming, as it is right-aligned in ten columns: "        42" becomes "42".
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Turns the report into a map from key to result. Lines with fewer than two bars are skipped, and
// if a key occurs twice the later line wins. Callers that read with `operator[]` get an empty
// `Row` for an absent key, so a comparison with "F" or "S" still fails when the service left that
// line out.
std::map<std::string, Row> rows(const std::string& body) {
    std::map<std::string, Row> out;
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find('\n', at);
        // A last line without a newline runs to the end of the body; `at` then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(at, end - at);
        at = end + 1;
        const size_t a = line.find('|');
        const size_t b = line.find('|', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        // Only the first two bars separate fields, so a value may hold bars itself. For
        // "cookie|S|a=1|b", a is 6 and b is 8, which gives key "cookie", result "S" and value
        // "a=1|b".
        out[line.substr(0, a)] = Row{trim(line.substr(a + 1, b - a - 1)), line.substr(b + 1)};
    }
    return out;
}

std::string lower(std::string s) {
    // The cast to unsigned char is required: `std::tolower` has undefined behaviour for negative
    // values other than EOF, and a plain char above 127 may be negative.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Returns the values of every header with this name, in the order of `r.headers`, so tests can
// check repeats and their order as well as presence. Only the response's names are lowered, so
// `name` must be passed in lower case.
std::vector<std::string> headersNamed(const zebtest::HttpResponse& r, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& h : r.headers) {
        std::string n = h.first;
        for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (n == name) out.push_back(h.second);
    }
    return out;
}

// Gives each test its own probe service and its own host server. The service starts first, because
// the server configuration carries the path of the reference file that the service writes. Members
// are destroyed in reverse order of declaration, so `root_` goes before `service_`, and the
// directory holding their files goes last.
class ServantsInHost : public ::testing::Test {
protected:
    void SetUp() override {
        ior_ = dir_.file("probe.ior");
        zebtest::Process::Options options;
        options.stdoutPath = dir_.file("service.out");
        options.stderrPath = dir_.file("service.err");
        service_ = zebtest::Process::spawn(zebtest::programPath("servants_probe_service"), {ior_}, options);
        // The reference file is the sign that the service is up. A fatal failure here keeps the
        // test body from running, and the service's stderr is shown as the likely reason.
        ASSERT_TRUE(zebtest::waitUntil([&] { return zebtest::fileExists(ior_); }))
            << zebtest::readFile(dir_.file("service.err"));

        root_.reset(new zebtest::ServerRoot("test"));
        // Both objects run the same ProbeExec against the same service and differ only in
        // parameters. "probe" has `pathinfo`, which lets /iiop/probe/extra split into script name
        // /iiop/probe and path info /extra, and it has `probe-param` for the config lookup.
        // "plain" has neither, so the tests can check what is answered without them.
        root_->setObjConf(
            "Init fn=\"load-modules\" shlib=\"@LIB@/libservants_probe_plugin.so\" funcs=\"ProbeInit,ProbeExec\"\n"
            "Init fn=\"ProbeInit\"\n"
            "<Object name=\"default\">\n"
            "NameTrans fn=\"pfx2dir\" from=\"/iiop/probe\" dir=\"/iiop\" name=\"probe\"\n"
            "NameTrans fn=\"pfx2dir\" from=\"/iiop/plain\" dir=\"/iiop\" name=\"plain\"\n"
            "NameTrans fn=\"document-root\" root=\"@DOCS@\"\n"
            "Service fn=\"send-file\"\n"
            "</Object>\n"
            "<Object name=\"probe\">\n"
            "Service fn=\"ProbeExec\" ior=\"" + ior_ + "\" pathinfo=\"/iiop/probe\" probe-param=\"pvalue\"\n"
            "</Object>\n"
            "<Object name=\"plain\">\n"
            "Service fn=\"ProbeExec\" ior=\"" + ior_ + "\"\n"
            "</Object>\n");
        ASSERT_TRUE(root_->start()) << root_->errorLog() << root_->serverOutput();
        // Kept as text because it is compared with report values and put into URLs.
        port_ = std::to_string(root_->port());
    }

    zebtest::HttpResponse request(const std::string& raw) { return zebtest::httpExchange(root_->port(), raw); }

    zebtest::TempDir dir_{"servants-host"};
    std::string ior_;
    zebtest::Process service_;
    std::unique_ptr<zebtest::ServerRoot> root_;
    std::string port_;
};

// Checks one request from two sides: the response head shows what the servant's calls did to the
// host's response, and the body reports what each call answered to the service. A call that claims
// success but changes nothing, or the reverse, therefore shows up.
TEST_F(ServantsInHost, EveryOperationOnALiveRequest) {
    const zebtest::HttpResponse r = request(
        "GET /iiop/probe/extra?x=1&y=2 HTTP/1.0\r\n"
        "User-Agent: probe-agent/1.0\r\n"
        "X-Probe-Tag: tag-value\r\n"
        "Accept-Language: de-CH\r\n"
        "Cookie: c1=v1; c2=v2\r\n"
        "\r\n");
    ASSERT_TRUE(r.complete) << r.raw << root_->errorLog();
    EXPECT_EQ(201, r.status);
    EXPECT_EQ("Made", r.reason);
    // Exactly one value: setting the type replaces the text/html that binding put there, rather
    // than adding a second header.
    EXPECT_EQ(std::vector<std::string>{"text/plain"}, headersNamed(r, "content-type"));
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), headersNamed(r, "x-probe"));
    // This header was added and then deleted by the service, so the client must not see it,
    // although both calls reported success.
    EXPECT_TRUE(headersNamed(r, "x-gone").empty());
    EXPECT_TRUE(headersNamed(r, "x-injected").empty());
    EXPECT_TRUE(headersNamed(r, "x-bad").empty());
    // The order is that of the setCookie calls. Empty attributes are left out altogether, so the
    // first cookie has neither expires nor domain.
    EXPECT_EQ((std::vector<std::string>{"a=b; path=/; secure",
                                        "sess=42; expires=Fri, 01 Jan 2100 00:00:00 GMT; domain=127.0.0.1; path=/iiop"}),
              headersNamed(r, "set-cookie"));
    // The report also tries a length of 42, but the header that reaches the client has to match
    // the body actually sent.
    EXPECT_EQ(std::to_string(r.body.size()), trim(r.header("content-length")));

    std::map<std::string, Row> got = rows(r.body);
    // Request variables, row by row: {key, result, value}; "*" accepts any non-empty value.
    const std::vector<std::vector<std::string>> expected = {
        {"var AUTH_TYPE", "F", ""},
        {"var CLIENT_CERT", "F", ""},
        {"var CONTENT_TYPE", "F", ""},
        {"var CONTENT_LENGTH", "F", ""},
        {"var GATEWAY_INTERFACE", "S", "CGI/1.1"},
        {"var HOST", "S", "*"},
        {"var HTTPS_KEYSIZE", "F", ""},
        {"var HTTPS_SECRETKEYSIZE", "F", ""},
        {"var HTTPS", "S", "OFF"},
        {"var HTTP_USER_AGENT", "S", "probe-agent/1.0"},
        {"var HTTP_X_PROBE_TAG", "S", "tag-value"},
        {"var HTTP_ACCEPT_LANGUAGE", "S", "de-CH"},
        {"var PATH_TRANSLATED", "S", root_->docsDir() + "/extra"},
        {"var PATH_INFO", "S", "/extra"},
        {"var QUERY", "S", "x=1&y=2"},
        {"var QUERY_STRING", "S", "x=1&y=2"},
        {"var REMOTE_HOST", "S", "*"},
        {"var REMOTE_USER", "F", ""},
        {"var REMOTE_ADDR", "S", "127.0.0.1"},
        {"var REQUEST_METHOD", "S", "GET"},
        {"var METHOD", "S", "GET"},
        {"var SERVER_PROTOCOL", "S", "HTTP/1.0"},
        {"var SCRIPT_NAME", "S", "/iiop/probe"},
        {"var SERVER_PORT", "S", port_},
        {"var URI", "S", "/iiop/probe/extra"},
        {"var auth_type", "F", ""},
        {"var NO_SUCH_VARIABLE", "F", ""},
        {"header user-agent", "S", "probe-agent/1.0"},
        {"header missing", "F", ""},
        {"config probe-param", "S", "pvalue"},
        {"config missing", "F", ""},
        {"cookie", "S", "c1=v1; c2=v2"},
        {"setRequestInfo PATH_INFO", "F", ""},
        {"LogError", "S", ""},
        {"ReadClient empty", "-", "0"},
        {"ReadClient body", "0", ""},
        {"getContext", "S", ""},
        {"info GATEWAY_INTERFACE", "S", "CGI/1.1"},
        {"info SERVER_SOFTWARE", "S", "*"},
        {"info SERVER_NAME", "S", "*"},
        {"info SERVER_ID", "S", "test"},
        {"info SERVER_PORT", "S", port_},
        {"info HTTPS", "S", "OFF"},
        {"info OTHER", "F", ""},
        {"getName", "-", "test"},
        {"getPort", "-", port_},
        {"isSecure", "-", "0"},
        {"getServerSoftware", "-", "*"},
        {"setResponseStatus", "S", ""},
        {"setResponseContentType", "S", ""},
        {"add x-probe one", "S", ""},
        {"add x-probe two", "S", ""},
        {"add x-gone", "S", ""},
        {"del x-gone", "S", ""},
        {"del x-gone again", "F", ""},
        {"get x-probe", "S", "one"},
        {"get content-type", "S", "text/plain"},
        {"get x-gone", "F", ""},
        {"setCookie a", "S", ""},
        {"setCookie full", "S", ""},
        {"setCookie no name", "F", ""},
        {"setCookie no value", "F", ""},
        {"setResponseContentLength 42", "S", ""},
        {"get content-length", "S", "        42"},
        {"getResponseContentLength", "S", "42"},
        {"RespondRedirect empty", "F", ""},
        {"RespondRedirect line break", "F", ""},
        {"add line break value", "F", ""},
        {"add line break name", "F", ""},
        {"setCookie line break", "F", ""},
        {"setResponseStatus line break", "F", ""},
        {"StartResponse", "0", ""},
        {"WriteClient", "1", ""},
    };
    // The count is asserted before any `got[...]`, since that operator would insert a missing key
    // and hide its absence. The trace names the row in each failure message.
    for (const auto& e : expected) {
        SCOPED_TRACE(e[0]);
        ASSERT_EQ(1u, got.count(e[0])) << r.body;
        EXPECT_EQ(e[1], got[e[0]].rc);
        // "*" stands for values that depend on the machine or the server build, where only
        // presence can be checked. Some of them are compared with each other after the loop.
        if (e[2] == "*")
            EXPECT_FALSE(got[e[0]].value.empty());
        else
            EXPECT_EQ(e[2], got[e[0]].value);
    }
    EXPECT_EQ(got["info SERVER_NAME"].value, got["getHost"].value);
    EXPECT_EQ(got["info SERVER_SOFTWARE"].value, got["getServerSoftware"].value);
    const std::string base = "http://";
    // A find result of 0 means the URL starts with the scheme. The host part varies by machine, so
    // only the scheme and the port are checked.
    EXPECT_EQ(0u, got["var SERVER_URL"].value.find(base)) << got["var SERVER_URL"].value;
    EXPECT_NE(std::string::npos, got["var SERVER_URL"].value.find(":" + port_));
    EXPECT_EQ(got["var SERVER_URL"].value + "/pre/suf", got["BuildURL"].value);

    // The service's log text is written as data.
    EXPECT_TRUE(zebtest::waitUntil([&] { return root_->errorLog().find("probe %s %n message") != std::string::npos; }))
        << root_->errorLog();
}

// Without a `pathinfo` parameter nothing tells where the script name ends, so SCRIPT_NAME is the
// whole path and both path variables fail.
TEST_F(ServantsInHost, ScriptNameWithoutPathInfo) {
    const zebtest::HttpResponse r = request("GET /iiop/plain/extra HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(r.complete) << r.raw << root_->errorLog() << zebtest::readFile(dir_.file("service.err")) << root_->serverOutput();
    ASSERT_EQ(201, r.status) << r.raw << root_->errorLog() << zebtest::readFile(dir_.file("service.err")) << root_->serverOutput();
    std::map<std::string, Row> got = rows(r.body);
    EXPECT_EQ("/iiop/plain/extra", got["var SCRIPT_NAME"].value);
    EXPECT_EQ("F", got["var PATH_INFO"].rc);
    EXPECT_EQ("F", got["var PATH_TRANSLATED"].rc);
    EXPECT_EQ("F", got["config probe-param"].rc);
    EXPECT_EQ("F", got["var QUERY_STRING"].rc);
}

TEST_F(ServantsInHost, RequestBodyBufferedFirstThenFromTheSocket) {
    std::string body;
    // The pieces are numbered so that lost, repeated or swapped bytes change the text; one
    // repeated letter would hide that. No newline is used, as it would end the report line that
    // echoes the body.
    for (int i = 0; body.size() < 5000; ++i) body += "chunk" + std::to_string(i) + ";";
    body.resize(5000);
    const zebtest::HttpResponse r = request(
        "POST /iiop/probe HTTP/1.0\r\nContent-Type: application/x-probe\r\nContent-Length: 5000\r\n\r\n" + body);
    ASSERT_TRUE(r.complete) << r.raw;
    std::map<std::string, Row> got = rows(r.body);
    EXPECT_EQ("application/x-probe", got["var CONTENT_TYPE"].value);
    EXPECT_EQ("5000", got["var CONTENT_LENGTH"].value);
    EXPECT_EQ("POST", got["var REQUEST_METHOD"].value);
    // The path equals the `pathinfo` prefix exactly, so nothing is left over, and an empty path
    // info is reported as a failure.
    EXPECT_EQ("F", got["var PATH_INFO"].rc);
    EXPECT_EQ("/iiop/probe", got["var SCRIPT_NAME"].value);
    EXPECT_EQ("500", got["ReadClient body"].rc);  // ten bytes a call
    EXPECT_EQ(body, got["ReadClient body"].value);
}

TEST_F(ServantsInHost, BodyArrivingLaterIsReadFromTheSocket) {
    // The header and the first 100 bytes come together (the host buffers them); the
    // rest follows after a pause, once the service drained the buffer.
    const std::string first(100, 'a');
    // 153 bytes, so the whole body is 253 and does not divide by the ten bytes read per call.
    const std::string rest = std::string(150, 'b') + "end";
    zebtest::HttpConnection c(root_->port());
    ASSERT_TRUE(c.isOpen());
    ASSERT_TRUE(c.send("POST /iiop/probe HTTP/1.0\r\nContent-Length: " + std::to_string(first.size() + rest.size()) +
                       "\r\n\r\n" + first));
    // The pause lets the service use up the first part, so that the next read has to wait on the
    // socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(c.send(rest));
    const zebtest::HttpResponse r = c.readResponse();
    ASSERT_TRUE(r.complete) << r.raw;
    std::map<std::string, Row> got = rows(r.body);
    EXPECT_EQ(first + rest, got["ReadClient body"].value);
    // 100 buffered bytes take 10 calls; the 153 later ones take 15 full calls and one of 3 bytes,
    // 26 in all.
    EXPECT_EQ("26", got["ReadClient body"].rc);
}

TEST_F(ServantsInHost, CurlSeesStatusHeadersCookiesAndBody) {
    const std::string url = "http://127.0.0.1:" + port_ + "/iiop/probe/extra?q=1";
    const zebtest::RunResult run = zebtest::runProgram(
        "/usr/bin/curl", {"-s", "-S", "-i", "--max-time", "20", "-A", "curl-probe", "-b", "k=v", url});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::string& out = run.out;
    EXPECT_EQ(0u, out.find("HTTP/1.1 201 Made\r\n")) << out;
    // The + 2 keeps the line end of the last header, so the patterns below, which end in a line
    // break, match wherever the header stands. Their leading line break ties the name to the start
    // of a line.
    const std::string head = lower(out.substr(0, out.find("\r\n\r\n") + 2));
    EXPECT_NE(std::string::npos, head.find("\r\nset-cookie: a=b; path=/; secure\r\n")) << out;
    EXPECT_NE(std::string::npos, head.find("\r\nx-probe: one\r\nx-probe: two\r\n")) << out;
    const std::string body = out.substr(out.find("\r\n\r\n") + 4);
    std::map<std::string, Row> got = rows(body);
    EXPECT_EQ("curl-probe", got["var HTTP_USER_AGENT"].value);
    EXPECT_EQ("k=v", got["cookie"].value);
    EXPECT_EQ("q=1", got["var QUERY_STRING"].value);
    EXPECT_EQ("HTTP/1.1", got["var SERVER_PROTOCOL"].value);
    EXPECT_EQ("1", got["WriteClient"].rc);
}

// Follows a redirect to the client: the status and the url variable that RespondRedirect leaves in
// the host structures must come out as a 302 with a Location header.
TEST_F(ServantsInHost, Redirect) {
    const zebtest::HttpResponse r = request("GET /iiop/probe?redirect HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(r.complete) << r.raw;
    EXPECT_EQ(302, r.status);
    EXPECT_EQ("http://127.0.0.1/elsewhere", r.header("location"));
}

// Each request has its own path, so a servant that kept anything from the request before would
// report the wrong URI.
TEST_F(ServantsInHost, ServantsAreReusedAcrossRequests) {
    for (int i = 0; i < 5; ++i) {
        const zebtest::HttpResponse r = request("GET /iiop/plain/n" + std::to_string(i) + " HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(r.complete) << r.raw;
        EXPECT_EQ(201, r.status);
        EXPECT_EQ("/iiop/plain/n" + std::to_string(i), rows(r.body)["var URI"].value);
    }
}

} // namespace
