// A test application service: its Run calls every operation of the request object it
// is given (and the six of the server context) and answers with a report, one line per
// call, so a test can check each answer row by row.
//
// Scenario by the request's query string: "redirect" redirects; anything else runs
// every operation and sends the report as the body.
#include "iiop/HttpServer.hpp"
#include "iiop/orbinit.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

using ostrel::ZEB::HttpServerRequest_ptr;

const char* rcText(ostrel::ZEB::HttpServerReturnType rc) { return rc == ostrel::ZEB::Success ? "S" : "F"; }

// Request variables read row by row.
const char* const kVariables[] = {
    "AUTH_TYPE", "CLIENT_CERT", "CONTENT_TYPE", "CONTENT_LENGTH", "GATEWAY_INTERFACE", "HOST",
    "HTTPS_KEYSIZE", "HTTPS_SECRETKEYSIZE", "HTTPS", "HTTP_USER_AGENT", "HTTP_X_PROBE_TAG",
    "HTTP_ACCEPT_LANGUAGE", "PATH_TRANSLATED", "PATH_INFO", "QUERY", "QUERY_STRING", "REMOTE_HOST",
    "REMOTE_USER", "REMOTE_ADDR", "REQUEST_METHOD", "METHOD", "SERVER_PROTOCOL", "SCRIPT_NAME",
    "SERVER_PORT", "SERVER_URL", "URI", "auth_type", "NO_SUCH_VARIABLE"};

// Builds the answer as lines of key, result and value. Values go in unescaped, so a body with line
// breaks spans several lines. A dash in the middle column marks a call that gives no Success or
// failure result.
class Report {
public:
    void row(const std::string& key, const char* rc, const std::string& value) {
        _out << key << '|' << rc << '|' << value << '\n';
    }
    std::string text() const { return _out.str(); }

private:
    std::ostringstream _out;
};

void readVariables(HttpServerRequest_ptr req, Report& r) {
    for (const char* name : kVariables) {
        CORBA::String_var v;
        // The call has its own statement because function arguments have no fixed evaluation
        // order: inside row(), v.in() could be read before the call had filled v.
        const auto rc = req->getRequestInfo(name, v.out());
        r.row(std::string("var ") + name, rcText(rc), v.in());
    }
}

void readRequest(HttpServerRequest_ptr req, Report& r) {
    // One holder serves several calls: out() frees the string from the call before, so each value
    // must be copied into the report before the next call.
    CORBA::String_var v;
    { const auto rc = req->getRequestHeader("user-agent", v.out()); r.row("header user-agent", rcText(rc), v.in()); }
    { const auto rc = req->getRequestHeader("x-missing", v.out()); r.row("header missing", rcText(rc), v.in()); }
    { const auto rc = req->getConfigParameter("probe-param", v.out()); r.row("config probe-param", rcText(rc), v.in()); }
    { const auto rc = req->getConfigParameter("missing", v.out()); r.row("config missing", rcText(rc), v.in()); }
    { const auto rc = req->getCookie(v.out()); r.row("cookie", rcText(rc), v.in()); }
    r.row("setRequestInfo PATH_INFO", rcText(req->setRequestInfo("PATH_INFO", "/x")), "");
    CORBA::String_var url = req->BuildURL("/pre", "/suf");
    r.row("BuildURL", "-", url.in());
    // The text holds printf conversions with no arguments behind them, so the receiver has to
    // treat it as data and not as a format.
    r.row("LogError", rcText(req->LogError(3, "probe-service", "probe %s %n message", 1)), "");

    ostrel::ZEB::HttpServerBuffer empty;
    r.row("ReadClient empty", "-", std::to_string(req->ReadClient(empty)));
    // Reads the body the request announces, ten bytes a call (a read past it would
    // wait for the client).
    CORBA::String_var announced;
    req->getRequestInfo("CONTENT_LENGTH", announced.out());
    // Text without a leading number gives 0, so a request that announces no body skips the loop
    // and reports 0 calls.
    size_t left = static_cast<size_t>(std::atol(announced.in()));
    std::string body;
    int calls = 0;
    while (left > 0) {
        ostrel::ZEB::HttpServerBuffer buf;
        // The length going in says how many bytes are wanted, and afterwards how many came. A body
        // of 25 bytes is asked for as 10, 10 and 5, which makes 3 calls if each is filled.
        buf.length(static_cast<CORBA::ULong>(left < 10 ? left : 10));
        const CORBA::Long n = req->ReadClient(buf);
        // Without this stop, a read that brings nothing would leave the remaining count unchanged
        // and the loop would not end.
        if (n <= 0) break;
        ++calls;
        body.append(reinterpret_cast<const char*>(buf.get_buffer()), buf.length());
        // Subtracts what arrived, not what was asked for, so a short read just costs another call.
        left -= buf.length();
    }
    r.row("ReadClient body", std::to_string(calls).c_str(), body);
}

void readContext(HttpServerRequest_ptr req, Report& r) {
    ostrel::ZEB::HttpServerContext_var ctx = req->getContext();
    // A nil context is reported as one failed row, and the rest of the report still follows.
    if (CORBA::is_nil(ctx)) {
        r.row("getContext", "F", "nil");
        return;
    }
    r.row("getContext", "S", "");
    for (const char* name : {"GATEWAY_INTERFACE", "SERVER_SOFTWARE", "SERVER_NAME", "SERVER_ID",
                             "SERVER_PORT", "HTTPS", "OTHER"}) {
        CORBA::String_var v;
        const auto rc = ctx->getInfo(name, v.out());
        r.row(std::string("info ") + name, rcText(rc), v.in());
    }
    CORBA::String_var host = ctx->getHost();
    CORBA::String_var name = ctx->getName();
    CORBA::String_var software = ctx->getServerSoftware();
    r.row("getHost", "-", host.in());
    r.row("getName", "-", name.in());
    r.row("getPort", "-", std::to_string(ctx->getPort()));
    r.row("isSecure", "-", ctx->isSecure() ? "1" : "0");
    r.row("getServerSoftware", "-", software.in());
}

// Runs before StartResponse, while status and headers can still be changed. The order of the rows
// matters: later ones read back or delete what earlier ones set.
void shapeResponse(HttpServerRequest_ptr req, Report& r) {
    r.row("setResponseStatus", rcText(req->setResponseStatus(201, "Made")), "");
    r.row("setResponseContentType", rcText(req->setResponseContentType("text/plain")), "");
    r.row("add x-probe one", rcText(req->addResponseHeader("x-probe", "one")), "");
    // The same name is added twice, so reading x-probe back shows what becomes of the first value.
    r.row("add x-probe two", rcText(req->addResponseHeader("x-probe", "two")), "");
    r.row("add x-gone", rcText(req->addResponseHeader("x-gone", "bye")), "");
    r.row("del x-gone", rcText(req->delResponseHeader("x-gone")), "");
    // The header is already gone here, so this row records the answer for deleting an absent one.
    r.row("del x-gone again", rcText(req->delResponseHeader("x-gone")), "");
    CORBA::String_var v;
    { const auto rc = req->getResponseHeader("x-probe", v.out()); r.row("get x-probe", rcText(rc), v.in()); }
    { const auto rc = req->getResponseHeader("content-type", v.out()); r.row("get content-type", rcText(rc), v.in()); }
    { const auto rc = req->getResponseHeader("x-gone", v.out()); r.row("get x-gone", rcText(rc), v.in()); }
    r.row("setCookie a", rcText(req->setCookie("a", "b", "", "", "/", 1)), "");
    r.row("setCookie full", rcText(req->setCookie("sess", "42", "Fri, 01 Jan 2100 00:00:00 GMT", "127.0.0.1", "/iiop", 0)), "");
    r.row("setCookie no name", rcText(req->setCookie("", "b", "", "", "", 0)), "");
    r.row("setCookie no value", rcText(req->setCookie("n", "", "", "", "", 0)), "");
    // A trial value, read back below both as header text and as a number. Run replaces it with the
    // real length before the response starts.
    r.row("setResponseContentLength 42", rcText(req->setResponseContentLength(42)), "");
    { const auto rc = req->getResponseHeader("content-length", v.out()); r.row("get content-length", rcText(rc), v.in()); }
    CORBA::ULong length = 0;
    const auto lengthRc = req->getResponseContentLength(length);
    r.row("getResponseContentLength", rcText(lengthRc), std::to_string(length));
    r.row("RespondRedirect empty", rcText(req->RespondRedirect("")), "");
    // From here on, each value carries a line break followed by x-injected. A break that got
    // through would appear in the response as a header line of its own.
    r.row("RespondRedirect line break", rcText(req->RespondRedirect("http://127.0.0.1/\r\nx-injected: 1")), "");
    r.row("add line break value", rcText(req->addResponseHeader("x-bad", "v\r\nx-injected: 1")), "");
    r.row("add line break name", rcText(req->addResponseHeader("x-injected: 1\r\nx-bad", "v")), "");
    r.row("setCookie line break", rcText(req->setCookie("c", "v\nx-injected: 1", "", "", "", 0)), "");
    // Uses 200 against the 201 set at the top, so the status the client sees also tells whether
    // this call took effect.
    r.row("setResponseStatus line break", rcText(req->setResponseStatus(200, "OK\r\nx-injected: 1")), "");
}

ostrel::ZEB::HttpServerBuffer bufferOf(const std::string& s) {
    ostrel::ZEB::HttpServerBuffer b;
    b.length(static_cast<CORBA::ULong>(s.size()));
    // An empty sequence may have no buffer, so the copy is skipped. The terminating null is not
    // sent, since the length is that of the string.
    if (!s.empty()) std::memcpy(b.get_buffer(), s.data(), s.size());
    return b;
}

class Probe : public _sk_ostrel::_sk_ZEB::_sk_WebApplicationBasicService {
public:
    char* getServiceInfo() override { return CORBA::string_dup("servant probe"); }

    // The whole report is built before the response starts, because its size goes into the
    // announced content length. The redirect case returns early and sends no report.
    CORBA::Long Run(HttpServerRequest_ptr req) override {
        CORBA::String_var query;
        req->getRequestInfo("QUERY_STRING", query.out());
        if (std::strcmp(query.in(), "redirect") == 0) {
            req->RespondRedirect("http://127.0.0.1/elsewhere");
            return 0;
        }
        Report r;
        readVariables(req, r);
        readRequest(req, r);
        readContext(req, r);
        shapeResponse(req, r);

        const std::string report = r.text();
        // The last line tells what StartResponse and the first WriteClient answered.
        char trailer[64];
        // The trailer's length is needed before its values are known. Three-column fields keep it
        // at 36 characters for results from -99 to 999, so formatting zeros gives the right size.
        const int trailerLen = std::snprintf(trailer, sizeof trailer, "StartResponse|%3d|\nWriteClient|%3d|\n", 0, 0);
        // A report of 1000 bytes is announced as 1036, the sum of the two writes below.
        req->setResponseContentLength(static_cast<CORBA::ULong>(report.size()) + trailerLen);
        const CORBA::Long started = req->StartResponse();
        const CORBA::Long wrote = req->WriteClient(bufferOf(report));
        // Must use the same format as the measuring call above, or the body would no longer match
        // the announced length.
        std::snprintf(trailer, sizeof trailer, "StartResponse|%3d|\nWriteClient|%3d|\n", started, wrote);
        req->WriteClient(bufferOf(trailer));
        return 0;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IOR-FILE\n", argv[0]);
        return 2;
    }
    int count = 0;
    // The zero count and null vector keep the program's own arguments away from the ORB.
    CORBA::ORB_ptr orb = orbinit(count, nullptr);
    ZEBOrb::BOA* boa = ZEBOrb::BOA_init(orb, count, nullptr);
    Probe* probe = new Probe;  // lives until the process is stopped
    boa->obj_is_ready(probe);
    ostrel::ZEB::WebApplicationBasicService_var ref = probe->_this();
    CORBA::String_var ior = orb->object_to_string(ref.in());
    const std::string path = argv[1];
    // The reference is written under a temporary name and then renamed, so a test waiting for the
    // final path does not read a half-written file.
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return 1;
    std::fputs(ior.in(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
    boa->impl_is_ready();
    return 0;
}
