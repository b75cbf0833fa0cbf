// In-memory servants of the web server's request and context interfaces, so the class
// and procedural interfaces can be driven through real ORB calls inside one process.
#pragma once

#include "iiop/HttpServer.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

// Fixed answers that the tests compare literally, such as port 8081 and TestServer/1.0. Returned
// strings are made with string_dup because the receiver frees them; a literal must not be
// returned.
class TestContextServant : public _sk_ostrel::_sk_ZEB::_sk_HttpServerContext {
public:
    TestContextServant() : _sk_HttpServerContext(nullptr) {}
    ostrel::ZEB::HttpServerReturnType getInfo(const char* name, CORBA::String_out value) override
    {
        if (std::string(name) == "SERVER_ID") {
            value = CORBA::string_dup("https-test");
            return ostrel::ZEB::Success;
        }
        // A CORBA string result may not be null, so a failure still hands out an empty string.
        value = CORBA::string_dup("");
        return ostrel::ZEB::Failure;
    }
    char* getHost() override { return CORBA::string_dup("testhost"); }
    char* getName() override { return CORBA::string_dup("https-test"); }
    CORBA::Long getPort() override { return 8081; }
    CORBA::Boolean isSecure() override { return true; }
    char* getServerSoftware() override { return CORBA::string_dup("TestServer/1.0"); }
};

// Plays the web server's side of one request: a test fills vars and body beforehand, and reads
// written, redirect, cookies and responseHeaders after the service's Run.
class TestRequestServant : public _sk_ostrel::_sk_ZEB::_sk_HttpServerRequest {
public:
    explicit TestRequestServant(TestContextServant& ctx) : _sk_HttpServerRequest(nullptr), _ctx(ctx) {}

    std::map<std::string, std::string> vars;
    std::string body;
    std::size_t bodyPos = 0;
    std::string written;
    std::string redirect;
    std::map<std::string, std::string> responseHeaders;
    CORBA::ULong contentLength = 0;
    std::atomic<bool> failRequestInfo{false};   // raise a system exception instead
    CORBA::Long readOverstatement = 0;          // added to ReadClient's count
    std::map<std::string, std::string> cookies; // name -> "value|expires|domain|path|secure"
    std::size_t readNonZeroIn = 0;              // non-zero octets that ReadClient received

    ostrel::ZEB::HttpServerReturnType getRequestInfo(const char* name, CORBA::String_out value) override
    {
        // Thrown before the value is set, which is allowed because out values do not travel with
        // an exception. getRequestHeader and getConfigParameter come through here too, so the flag
        // makes them raise as well.
        if (failRequestInfo)
            throw CORBA::NO_PERMISSION(0, CORBA::COMPLETED_NO);
        auto it = vars.find(name);
        // An unknown name and an empty value both give "", so only the return code tells them
        // apart.
        value = CORBA::string_dup(it == vars.end() ? "" : it->second.c_str());
        return it == vars.end() ? ostrel::ZEB::Failure : ostrel::ZEB::Success;
    }
    ostrel::ZEB::HttpServerReturnType addResponseHeader(const char* h, const char* v) override
    {
        responseHeaders[h] = v;
        return ostrel::ZEB::Success;
    }
    ostrel::ZEB::HttpServerReturnType setRequestInfo(const char*, const char*) override
    {
        // Changes to the request variables are refused, and vars stays as the test filled it.
        return ostrel::ZEB::Failure;
    }
    ostrel::ZEB::HttpServerReturnType setResponseContentLength(CORBA::ULong len) override
    {
        // Kept apart from responseHeaders, so getResponseHeader does not see a length set here.
        contentLength = len;
        return ostrel::ZEB::Success;
    }
    ostrel::ZEB::HttpServerReturnType getRequestHeader(const char* h, CORBA::String_out v) override
    {
        // Headers live in vars under a prefix: the header "accept" is looked up as
        // vars["HEADER_accept"].
        return getRequestInfo((std::string("HEADER_") + h).c_str(), v);
    }
    CORBA::Long WriteClient(const ostrel::ZEB::HttpServerBuffer& buf) override
    {
        // The length is passed along because the buffer has no terminator and may hold zero bytes.
        // The result is a plain 1, not a byte count.
        written.append(reinterpret_cast<const char*>(buf.get_buffer()), buf.length());
        return 1;
    }
    ostrel::ZEB::HttpServerReturnType setResponseContentType(const char* t) override
    {
        // Stored under the lower-case key "content-type"; the map is case-sensitive, so a lookup
        // must spell it the same way.
        return addResponseHeader("content-type", t);
    }
    ostrel::ZEB::HttpServerReturnType delResponseHeader(const char* h) override
    {
        // erase returns how many entries went, so deleting an absent header is a Failure.
        return responseHeaders.erase(h) ? ostrel::ZEB::Success : ostrel::ZEB::Failure;
    }
    ostrel::ZEB::HttpServerContext_ptr getContext() override { return _ctx._this(); }
    CORBA::Long StartResponse() override { return 0; }
    ostrel::ZEB::HttpServerReturnType getConfigParameter(const char* n, CORBA::String_out v) override
    {
        // Shares vars too: the parameter "x" is vars["PARAM_x"].
        return getRequestInfo((std::string("PARAM_") + n).c_str(), v);
    }
    ostrel::ZEB::HttpServerReturnType LogError(CORBA::Long, const char*, const char*, CORBA::Boolean) override
    {
        return ostrel::ZEB::Success;
    }
    ostrel::ZEB::HttpServerReturnType getResponseHeader(const char* h, CORBA::String_out v) override
    {
        auto it = responseHeaders.find(h);
        v = CORBA::string_dup(it == responseHeaders.end() ? "" : it->second.c_str());
        return it == responseHeaders.end() ? ostrel::ZEB::Failure : ostrel::ZEB::Success;
    }
    ostrel::ZEB::HttpServerReturnType getCookie(CORBA::String_out c) override
    {
        c = CORBA::string_dup("session=1");
        return ostrel::ZEB::Success;
    }
    char* BuildURL(const char* prefix, const char* suffix) override
    {
        return CORBA::string_dup((std::string("http://testhost:8081") + prefix + suffix).c_str());
    }
    ostrel::ZEB::HttpServerReturnType setCookie(const char* n, const char* v, const char* e,
                                                 const char* d, const char* p, CORBA::Boolean s) override
    {
        // The fields are joined in the order value, expires, domain, path, secure. Value "v",
        // empty expires and domain, path "/" and secure true give "v|||/|1".
        cookies[n] = std::string(v) + "|" + e + "|" + d + "|" + p + "|" + (s ? "1" : "0");
        return ostrel::ZEB::Success;
    }
    CORBA::Long ReadClient(ostrel::ZEB::HttpServerBuffer& buf) override
    {
        // On entry the buffer's length says how many bytes are wanted, and its octets are what the
        // caller sent along. Both must be taken before the buffer is shortened and overwritten
        // below.
        const std::size_t want = buf.length();
        for (CORBA::ULong i = 0; i < buf.length(); ++i)
            readNonZeroIn += buf[i] != 0;
        // bodyPos never passes the end of body, so the difference cannot wrap. A body of 7000 read
        // 3000 at a time gives 3000, 3000, 1000 and then 0.
        const std::size_t n = std::min(want, body.size() - bodyPos);
        buf.length(static_cast<CORBA::ULong>(n));
        for (std::size_t i = 0; i < n; ++i)
            buf[static_cast<CORBA::ULong>(i)] = static_cast<CORBA::Octet>(body[bodyPos + i]);
        bodyPos += n;
        // Only the count is overstated, never the data: with 10 bytes left, 16 wanted and an
        // overstatement of 1000, the buffer holds 10 octets and the result is 1010.
        return static_cast<CORBA::Long>(n) + readOverstatement;
    }
    ostrel::ZEB::HttpServerReturnType getResponseContentLength(CORBA::ULong& len) override
    {
        len = contentLength;
        return ostrel::ZEB::Success;
    }
    ostrel::ZEB::HttpServerReturnType RespondRedirect(const char* url) override
    {
        redirect = url;
        return ostrel::ZEB::Success;
    }
    ostrel::ZEB::HttpServerReturnType setResponseStatus(CORBA::Long, const char*) override
    {
        return ostrel::ZEB::Success;
    }

private:
    // Not owned: the context must outlive the request servant.
    TestContextServant& _ctx;
};

// A request and its context, both ready at the BOA, as the web server hands them to a
// service's Run.
struct TestServer {
    // Declared before req, which keeps a reference to it: members are built in this order and
    // destroyed in reverse.
    TestContextServant ctx;
    TestRequestServant req{ctx};
    TestServer()
    {
        // The context is made ready as well, because getContext hands out a reference to it.
        ZEBOrb::theBOA()->obj_is_ready(&ctx);
        ZEBOrb::theBOA()->obj_is_ready(&req);
    }
    // Gives the caller a reference to release, best held in a _var.
    ostrel::ZEB::HttpServerRequest_ptr ref() { return req._this(); }
};
