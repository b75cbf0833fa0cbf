// Application service on the class interface for the fast-path tests and benchmark:
//   fastpath_test_service <name> <host:port>
// registers as "WAS/<name>", prints "registered" and serves until killed. The query
// string picks the behaviour (one row of the test table each; see behave()); a second
// part after "&" picks the case of "misframe".
#include "iiop/ULMSrvPI.hpp"
#include "iiop/formHandler.h"
#include "iiop/reqstrm.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Degrees of the web server's error log.
const long kWarn = 4;
const long kInform = 6;

std::string take(char* s)
{
    std::string v = s ? s : "";
    CORBA::string_free(s);
    return v;
}

void write(ZEBServerRequest* r, const std::string& s)
{
    r->WriteClient(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}

void plain(ZEBServerRequest* r, const std::string& body)
{
    r->setResponseContentType("text/plain");
    r->StartResponse();
    write(r, body);
}

// Reads the whole request body through ReadClient; its size and a checksum. toEnd:
// reads until ReadClient answers 0 instead of stopping at the content-length.
std::string readBody(ZEBServerRequest* r, bool toEnd = false)
{
    unsigned char buf[5000];
    unsigned long sum = 0, count = 0;
    for (;;) {
        long n = r->ReadClient(buf, sizeof buf);
        if (n <= 0) break;
        for (long i = 0; i < n; ++i) sum = sum * 31 + buf[i];
        count += static_cast<unsigned long>(n);
        if (toEnd) continue;
        char* length = nullptr;
        r->getRequestHeader("content-length", length);
        const unsigned long want = std::strtoul(take(length).c_str(), nullptr, 10);
        if (count >= want) break;
    }
    return "count=" + std::to_string(count) + " sum=" + std::to_string(sum) + "\n";
}

std::string variables(ZEBServerRequest* r)
{
    std::string out;
    for (const char* name : {"REQUEST_METHOD", "QUERY_STRING", "PATH_INFO", "SCRIPT_NAME", "SERVER_PORT",
                             "REMOTE_ADDR", "SERVER_PROTOCOL", "CONTENT_LENGTH", "HTTPS", "GATEWAY_INTERFACE",
                             "HTTP_USER_AGENT", "HTTP_X_TEST", "HOST", "REMOTE_HOST", "SERVER_URL",
                             "PATH_TRANSLATED", "NOSUCH", "AUTH_TYPE"}) {
        char* v = nullptr;
        const int rc = r->getRequestInfo(name, v);
        out += std::string(name) + "=" + std::to_string(rc) + ":" + take(v) + "\n";
    }
    for (const char* h : {"x-test", "user-agent", "nosuch"}) {
        char* v = nullptr;
        const int rc = r->getRequestHeader(h, v);
        out += std::string("header ") + h + "=" + std::to_string(rc) + ":" + take(v) + "\n";
    }
    char* v = nullptr;
    int rc = r->getCookie(v);
    out += "cookie=" + std::to_string(rc) + ":" + take(v) + "\n";
    rc = r->getConfigParameter("fn", v);
    out += "config fn=" + std::to_string(rc) + ":" + take(v) + "\n";
    out += "setRequestInfo=" + std::to_string(r->setRequestInfo("A", "b")) + "\n";
    ZEBServerContext* c = r->getContext();
    for (const char* name : {"SERVER_NAME", "SERVER_PORT", "SERVER_ID", "HTTPS", "NOSUCH"}) {
        rc = c->getInfo(name, v);
        out += std::string("info ") + name + "=" + std::to_string(rc) + ":" + take(v) + "\n";
    }
    out += "host=" + take(c->getHost()) + " name=" + take(c->getName()) + " port=" +
           std::to_string(c->getPort()) + " secure=" + std::to_string(c->isSecure()) +
           " software=" + take(c->getServerSoftware()) + "\n";
    out += "url=" + take(r->BuildURL("/a", "/b")) + "\n";
    return out;
}

// Bytes that read as a whole response of their own if a client took them for one.
const std::string kForged = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nforged";

// A service that frames its response wrongly, one way per case (the framing tables):
// what it sets, then StartResponse and one write of the body.
void misframe(ZEBServerRequest* r, const std::string& how)
{
    r->setResponseContentType("text/plain");
    std::string body = "hello";
    if (how == "longer") {  // declares 5 bytes, writes more
        r->setResponseContentLength(5);
        body += kForged;
    } else if (how == "shorter") {  // declares 100 bytes, writes 5
        r->setResponseContentLength(100);
    } else if (how == "100" || how == "204" || how == "304") {  // a body after a status without one
        r->setResponseStatus(std::stol(how), "No Body");
        body = kForged;
    } else if (how == "head") {  // a body for a HEAD request
        body = kForged;
    } else if (how == "mixedcase") {
        r->addResponseHeader("Content-length", "5");
        body += kForged;
    } else if (how == "uppercase") {
        r->addResponseHeader("CONTENT-LENGTH", "5");
    } else if (how == "twice") {
        r->setResponseContentLength(5);
        r->addResponseHeader("Content-Length", "5");
    } else if (how == "disagree") {
        r->setResponseContentLength(5);
        r->addResponseHeader("content-length", "11");
        body = "hello world";
    } else if (how == "chunked") {
        r->addResponseHeader("Transfer-Encoding", "chunked");
    } else if (how == "chunkedlength") {
        r->setResponseContentLength(5);
        r->addResponseHeader("transfer-encoding", "chunked");
    } else if (how == "status1000") {
        body = "setResponseStatus=" + std::to_string(r->setResponseStatus(1000, "Odd")) + "\n";
    } else if (how == "early") {  // writes before StartResponse
        write(r, "early\n");
        body = "late\n";
    }
    r->StartResponse();
    write(r, body);
}

long behave(ZEBServerRequest* r, const std::string& mode, const std::string& arg)
{
    if (mode == "plain") {
        plain(r, "plain body\n");
    } else if (mode == "headers") {
        std::string rcs;
        rcs += std::to_string(r->setResponseStatus(201, "Made Here"));
        rcs += std::to_string(r->setResponseStatus(202, "bad\r\nreason"));
        rcs += std::to_string(r->addResponseHeader("x-one", "1"));
        rcs += std::to_string(r->addResponseHeader("x-bad", "a\r\nb"));
        rcs += std::to_string(r->setCookie("a", "b", "", "", "/", ZEB_FALSE));
        rcs += std::to_string(r->setCookie("c", "d", "Fri, 01 Jan 2038 00:00:00 GMT", "example.invalid", "/x", ZEB_TRUE));
        rcs += std::to_string(r->setCookie("", "d", nullptr, nullptr, nullptr, ZEB_FALSE));
        rcs += std::to_string(r->setResponseContentType("text/x-made"));
        rcs += std::to_string(r->StartResponse());
        rcs += std::to_string(r->StartResponse());
        write(r, "answers " + rcs + "\n");
    } else if (mode == "redirect") {
        r->RespondRedirect("http://127.0.0.1/elsewhere");
    } else if (mode == "length") {
        r->setResponseContentLength(12);
        plain(r, "twelve bytes");
    } else if (mode == "nowrite") {
        return 0;
    } else if (mode == "head") {
        write(r, "start=" + std::to_string(r->StartResponse()));
    } else if (mode == "nobody") {
        r->setResponseStatus(204, "No Content");
        const long rc = r->StartResponse();
        r->LogError(kInform, "fastsvc", ("204 start " + std::to_string(rc)).c_str(), ZEB_FALSE);
    } else if (mode == "log") {
        r->LogError(kWarn, "fastsvc", "a warning %s with % signs", ZEB_TRUE);
        r->LogError(kInform, "fastsvc", "second line", ZEB_FALSE);
        plain(r, "logged\n");
    } else if (mode == "vars") {
        plain(r, variables(r));
    } else if (mode == "form") {
        FormHandler form(r);
        r->setResponseContentType("text/plain");
        r->StartResponse();
        oreqstream out(*r);
        const char* name;
        const char* value;
        form.InitIterator();
        while (form.Next(name, value)) out << name << ": " << value << '\n';
    } else if (mode == "body") {
        plain(r, readBody(r));
    } else if (mode == "drain") {
        plain(r, readBody(r, true));
    } else if (mode == "big") {
        r->setResponseContentType("application/octet-stream");
        r->StartResponse();
        oreqstream out(*r);
        for (int i = 0; i < 10 * 1024 * 1024 / 16; ++i) out << "0123456789abcde\n";
    } else if (mode == "readback") {
        // Without a length set the web server answers Failure and 0.
        r->addResponseHeader("x-a", "1");
        char* v = nullptr;
        const int rc = r->getResponseHeader("x-a", v);
        unsigned long len = 7;
        const int lrc = r->getResponseContentLength(len);
        const int drc = r->delResponseHeader("x-none");
        plain(r, "x-a=" + std::to_string(rc) + ":" + take(v) + " length=" + std::to_string(lrc) + ":" +
                     std::to_string(len) + " del=" + std::to_string(drc) + "\n");
    } else if (mode == "raise") {
        r->setResponseContentType("text/plain");
        r->LogError(kWarn, "fastsvc", "about to raise", ZEB_FALSE);
        throw std::runtime_error("raised on purpose");
    } else if (mode == "partial") {  // output, then a failure: the gateway must not run it again
        r->LogError(kInform, "fastsvc", "partial run", ZEB_FALSE);
        plain(r, "partial\n");
        throw std::runtime_error("raised after output");
    } else if (mode == "slow") {
        r->setResponseContentType("text/plain");
        r->StartResponse();
        write(r, "first\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        write(r, "second\n");
    } else if (mode == "hold") {
        // As much output as the fast path holds, then a while of work: the flusher sends
        // the output after 50 ms, to a client that may take none of it.
        r->setResponseContentType("text/plain");
        r->StartResponse();
        write(r, std::string(64 * 1024, 'h'));
        std::this_thread::sleep_for(std::chrono::seconds(3));
    } else if (mode == "logforge") {
        // A text that would start lines of its own in the web server's error log.
        r->LogError(kWarn, "fastsvc", "forged\r\n[01/Jan/2030:00:00:00] failure (1): injected", ZEB_TRUE);
        plain(r, "logged\n");
    } else if (mode == "misframe") {
        misframe(r, arg);
    } else if (mode == "hello") {
        const std::string body = "Hello from the gateway benchmark\n";
        r->setResponseContentType("text/plain");
        r->setResponseContentLength(body.size());
        r->StartResponse();
        write(r, body);
    } else {
        r->setResponseStatus(400, "Unknown Mode");
        plain(r, "unknown mode\n");
    }
    return 0;
}

class FastPathTestService : public ZEBWebApplicationService {
public:
    FastPathTestService(const char* name, int argc, char** argv) : ZEBWebApplicationService(name, argc, argv) {}
    char* getServiceInfo() override { return StringDup("fastpath test service"); }
    long Run(ZEBServerRequest* request) override
    {
        char* query = nullptr;
        request->getRequestInfo("QUERY_STRING", query);
        std::string mode = take(query);
        std::string arg;
        const std::size_t amp = mode.find('&');
        if (amp != std::string::npos) {
            arg = mode.substr(amp + 1, mode.find('&', amp + 1) - amp - 1);
            mode.resize(amp);
        }
        return behave(request, mode, arg);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s <name> <host:port> [ORB port [published port]]\n", argv[0]);
        return 2;
    }
    // With an ORB port the service's references stay the same across restarts; with a
    // published port they name that port on 127.0.0.1 instead (a relay in front of it).
    const std::string endPoint = std::string("giop:tcp:127.0.0.1:") + (argc >= 4 ? argv[3] : "");
    const std::string published = std::string("giop:tcp:127.0.0.1:") + (argc == 5 ? argv[4] : "");
    const char* orbArgs[] = {argv[0], "-OAipaddr", "127.0.0.1", "-OAport", argc >= 4 ? argv[3] : nullptr, nullptr};
    const char* publishingArgs[] = {argv[0], "-ORBendPoint", endPoint.c_str(), "-ORBendPointPublish",
                                    published.c_str(), nullptr};
    FastPathTestService service(argv[1], argc == 5 ? 5 : argc == 4 ? 5 : 3,
                                const_cast<char**>(argc == 5 ? publishingArgs : orbArgs));
    if (!service.RegisterService(argv[2])) {
        std::fprintf(stderr, "fastpath_test_service: cannot register %s\n", argv[1]);
        return 1;
    }
    std::printf("registered\n");
    std::fflush(stdout);
    ZEBimplIsReady();
    return 0;
}
