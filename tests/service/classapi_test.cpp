// The class and procedural interfaces driven through real ORB calls in one process:
// the test holds the web server's side (request and context servants) and calls the
// services' Run through their object references.
#include "TestRequestServant.hpp"
#include "service/WASargs.hpp"
#include "iiop/ULMSrvPI.hpp"
#include "iiop/ULMiiop.h"
#include "iiop/orbinit.hpp"
#include "iiop/reqstrm.hpp"
#include "liveheap.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ostrel::ZEB::WebApplicationBasicService;
using ostrel::ZEB::WebApplicationBasicService_var;

// Answers the request variable "Q" and the context's port, echoes the body.
class EchoService : public ZEBWebApplicationService {
public:
    using ZEBWebApplicationService::ZEBWebApplicationService;
    char* getServiceInfo() override { return StringDup("echo service"); }
    long Run(ZEBServerRequest* req) override
    {
        char* q = nullptr;
        req->getRequestInfo("Q", q);
        // Needs q to be non-null; the test servant answers "" for an unknown variable, so it is.
        std::string answer = std::string("q=") + q;
        StringDelete(q);
        answer += " port=" + std::to_string(req->getContext()->getPort());
        char* soft = req->getContext()->getServerSoftware();
        answer += std::string(" soft=") + soft + "\n";
        StringDelete(soft);
        // Written before the streams are used, so the answer line comes ahead of the echoed body.
        req->WriteClient(reinterpret_cast<const unsigned char*>(answer.data()),
                         static_cast<unsigned>(answer.size()));
        ireqstream in(*req);
        oreqstream out(*req);
        out << in.rdbuf();
        // An unusual value, so the test can tell that the result of Run really travels back to the
        // caller.
        return 7;
    }
};

// Calls through this reference go by way of the ORB rather than straight to the C++ object. The
// caller owns the reference.
ostrel::ZEB::WebApplicationBasicService_ptr refOf(ZEBWebApplicationService& svc)
{
    return svc.servant()->_this();
}

TEST(WASargs, LoopbackAddressAddedUnlessGiven)
{
    using V = std::vector<std::string>;
    struct Case { V in; V out; };
    // Expected at the end of the result in each case, whatever the caller passed.
    const V fixed = {"-OAshm", "-ORBagent", "0", "-ORBbackCompat", "1"};
    auto with = [&](V v) { v.insert(v.end(), fixed.begin(), fixed.end()); return v; };
    // The caller's own arguments stay in front. The last case shows that the option name is
    // matched by exact case: "-oaipaddr" does not count as an address given, so the loopback one
    // is still added.
    const Case cases[] = {
        {{}, with({"-OAipaddr", "127.0.0.1"})},
        {{"-ORBx", "y"}, with({"-ORBx", "y", "-OAipaddr", "127.0.0.1"})},
        {{"-OAipaddr", "10.0.0.1"}, with({"-OAipaddr", "10.0.0.1"})},
        {{"-oaipaddr", "10.0.0.1"}, with({"-oaipaddr", "10.0.0.1", "-OAipaddr", "127.0.0.1"})},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        // The pointers refer to the strings in c.in, which outlive the call.
        for (const auto& s : c.in)
            argv.push_back(const_cast<char*>(s.c_str()));
        std::vector<char*> built = gateway::buildWASArgs(static_cast<int>(argv.size()), argv.data());
        // The result ends with a null pointer, as argv does; it is checked first and then left out
        // of the comparison.
        ASSERT_EQ(built.back(), nullptr);
        V got(built.begin(), built.end() - 1);
        EXPECT_EQ(got, c.out);
    }
}

TEST(ClassApi, RunReachesTheApplicationThroughTheRequestObject)
{
    TestServer server;
    server.req.vars["Q"] = "42";
    // Long enough that the echo has to carry far more than a short line through both streams.
    server.req.body = std::string(20000, 'b');
    EchoService svc("classapi-echo");
    WebApplicationBasicService_var ref = refOf(svc);
    ostrel::ZEB::HttpServerRequest_var rq = server.ref();
    EXPECT_EQ(ref->Run(rq.in()), 7);
    EXPECT_EQ(server.req.written, "q=42 port=8081 soft=TestServer/1.0\n" + server.req.body);
    CORBA::String_var info = ref->getServiceInfo();
    EXPECT_STREQ(info.in(), "echo service");
}

// Answers without calling back.
class QuietService : public ZEBWebApplicationService {
public:
    using ZEBWebApplicationService::ZEBWebApplicationService;
    char* getServiceInfo() override { return StringDup("quiet service"); }
    long Run(ZEBServerRequest*) override { return 0; }
};

// Every request comes through a request object of its own (the web server gives each a
// new key), so a service that kept a proxy per object would grow without end: nothing
// of a request's reference outlives its Run.
TEST(ClassApi, NoRequestProxyOutlivesRun)
{
    QuietService svc("classapi-proxies");
    WebApplicationBasicService_var ref = refOf(svc);
    int made = 0;
    auto runThroughNewObjects = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // made is captured by reference and keeps counting across both rounds, so no key is
            // used twice.
            const std::string key = "classapi-request-" + std::to_string(made++);
            PortableServer::ObjectId_var oid = PortableServer::string_to_ObjectId(key.c_str());
            // Makes a reference with no servant behind it. That is enough here because
            // QuietService never calls the request back.
            CORBA::Object_var obj = ZEBOrb::theBOA()->namedPOA()->create_reference_with_id(
                oid.in(), ostrel::ZEB::HttpServerRequest::_PD_repoId);
            // A checked narrow could ask the object for its type, and no servant is there to
            // answer.
            ostrel::ZEB::HttpServerRequest_var rq =
                ostrel::ZEB::HttpServerRequest::_unchecked_narrow(obj.in());
            EXPECT_EQ(ref->Run(rq.in()), 0);
        }
    };
    runThroughNewObjects(100);  // whatever the ORB keeps for good is made by now
    const std::size_t before = zebtest::liveHeapBytes();
    runThroughNewObjects(2000);
    // The limit is 2000 * 32 = 64000 bytes of growth. Proxies of, say, 200 bytes each would add
    // 400000, so a real leak stands well clear of small heap noise.
    const std::size_t after = zebtest::liveHeapBytes();
    // A proxy kept per request would be some hundred bytes each.
    EXPECT_LT(after, before + 2000 * 32) << "grew by " << (after - before) << " bytes";
}

TEST(ClassApi, TwoServicesShareOneOrb)
{
    EchoService first("classapi-first");
    CORBA::ORB_ptr orb = orbinit(0, nullptr);
    char opt[] = "-ORBtraceLevel";
    char val[] = "0";
    char* argv[] = {opt, val};
    // The second service brings ORB arguments of its own, yet the ORB fetched before it was made
    // must still be the one in use afterwards.
    EchoService second("classapi-second", 2, argv);
    EXPECT_EQ(orbinit(0, nullptr), orb);
    EXPECT_NE(first.servant(), second.servant());
    WebApplicationBasicService_var r1 = refOf(first), r2 = refOf(second);
    // Sharing an ORB must not merge the objects: each service keeps a reference of its own.
    EXPECT_FALSE(r1->_is_equivalent(r2.in()));
    CORBA::String_var i1 = r1->getServiceInfo(), i2 = r2->getServiceInfo();
    EXPECT_STREQ(i1.in(), "echo service");
    EXPECT_STREQ(i2.in(), "echo service");
}

TEST(ClassApi, InactiveServiceIsUnreachableUntilActivateWAS)
{
    // ZEB_FALSE leaves the service inactive. A reference can already be made, but calls through it
    // fail until ActivateWAS.
    EchoService svc("classapi-later", ZEB_FALSE);
    WebApplicationBasicService_var ref = refOf(svc);
    // The String_var would free the result if the call unexpectedly succeeded.
    EXPECT_THROW(CORBA::String_var(ref->getServiceInfo()), CORBA::SystemException);
    svc.ActivateWAS();
    CORBA::String_var info = ref->getServiceInfo();
    EXPECT_STREQ(info.in(), "echo service");
    svc.ActivateWAS();   // again: no harm
    CORBA::String_var again = ref->getServiceInfo();
    EXPECT_STREQ(again.in(), "echo service");
}

TEST(ClassApi, StringHelpers)
{
    EchoService svc("classapi-strings");
    char* s = svc.StringDup("abc");
    EXPECT_STREQ(s, "abc");
    svc.StringDelete(s);
    // Null goes in and comes out as null, and StringDelete accepts it, so callers need no check of
    // their own.
    EXPECT_EQ(svc.StringDup(nullptr), nullptr);
    svc.StringDelete(nullptr);
    char* a = svc.StringAlloc(5);
    ASSERT_NE(a, nullptr);
    // StringAlloc(5) has to leave room for five characters and the terminator, so index 5 is still
    // inside the block.
    a[5] = '\0';
    svc.StringDelete(a);
}

// Calls the wrapper operations that the other tests do not, with C-style null texts.
class EdgeService : public ZEBWebApplicationService {
public:
    using ZEBWebApplicationService::ZEBWebApplicationService;
    // Collects each call's result in order, and the test compares the whole text at once.
    std::string seen;
    char* getServiceInfo() override { return StringDup("edge"); }
    long Run(ZEBServerRequest* req) override
    {
        unsigned char buf[16];
        seen += "read=" + std::to_string(req->ReadClient(buf, sizeof buf));
        // Expires and domain are null on purpose. A CORBA string may not be null, so the wrapper
        // has to send empty ones.
        seen += " cookie=" + std::to_string(req->setCookie("c", "v", nullptr, nullptr, "/", ZEB_TRUE));
        char* url = req->BuildURL("/a", nullptr);
        seen += std::string(" url=") + url;
        StringDelete(url);
        // The text holds printf conversions to show that it passes as plain data, next to a null
        // function name.
        seen += " log=" + std::to_string(req->LogError(3, nullptr, "text %s%n", ZEB_FALSE));
        return 0;
    }
};

TEST(ClassApi, WrapperTakesNullTextsAndNeverCopiesMoreThanReturned)
{
    TestServer server;
    server.req.body = "0123456789";
    // The servant will send 10 octets but claim 1010. The wrapper must report 10, because going by
    // the claim would run past both the received data and the 16-byte buffer in Run.
    server.req.readOverstatement = 1000;   // a server that claims more than it sent
    EdgeService svc("classapi-edge");
    WebApplicationBasicService_var ref = refOf(svc);
    ostrel::ZEB::HttpServerRequest_var rq = server.ref();
    EXPECT_EQ(ref->Run(rq.in()), 0);
    EXPECT_EQ(svc.seen, "read=10 cookie=0 url=http://testhost:8081/a log=0");
    // Nothing stands between the bars for expires and domain: the null texts arrived as empty
    // strings.
    EXPECT_EQ(server.req.cookies["c"], "v|||/|1");
}

// Reads the body in pieces through a caller buffer full of non-zero bytes.
class ReaderService : public ZEBWebApplicationService {
public:
    using ZEBWebApplicationService::ZEBWebApplicationService;
    char* getServiceInfo() override { return StringDup("reader"); }
    long Run(ZEBServerRequest* req) override
    {
        unsigned char buf[3000];
        long total = 0;
        for (;;) {
            // Filled again before each read, so that bytes of the caller's buffer sent along with
            // a request would show up as non-zero octets at the servant.
            std::fill(std::begin(buf), std::end(buf), 0xA5);
            const long n = req->ReadClient(buf, sizeof buf);
            // A count of 0 is the end of the body. For 7000 bytes the reads give 3000, 3000, 1000
            // and 0, and the total is returned through Run.
            if (n == 0)
                break;
            total += n;
        }
        return total;
    }
};

TEST(ClassApi, ReadClientSendsAZeroFilledBuffer)
{
    // Fresh heap memory is filled with non-zero bytes (the sanitizer build does so on
    // its own), so only an explicit fill sends zeros.
    mallopt(M_PERTURB, 0x33);
    TestServer server;
    server.req.body = std::string(7000, 'r');
    ReaderService svc("classapi-reader");
    WebApplicationBasicService_var ref = refOf(svc);
    ostrel::ZEB::HttpServerRequest_var rq = server.ref();
    const CORBA::Long total = ref->Run(rq.in());
    // Set back because the setting holds for the whole process and would reach the tests that
    // follow.
    mallopt(M_PERTURB, 0);
    EXPECT_EQ(total, 7000);
    // Counted over all the reads of this Run, including the last one, which returned nothing.
    EXPECT_EQ(server.req.readNonZeroIn, 0u);
}

// ---- procedural interface ------------------------------------------------------

extern "C" long procRun(ServerSession_t s)
{
    char* value = nullptr;
    ZEBgetRequestInfo(s, "Q", &value);          // raises when the server says so
    // Reached only when the call above did not raise, and value must be non-null here.
    std::string out = std::string("Q=") + value;
    ZEBstringFree(value);

    char* id = nullptr;
    // The number is a status, and it is 0 when the name is known: SERVER_ID gives
    // "info=0:https-test", while the unknown name below gives "missing=1".
    const ZEBBool found = ZEBgetInfo(s, "SERVER_ID", &id);
    out += " info=" + std::to_string(found) + ":" + id;
    ZEBstringFree(id);
    // Passes a null result pointer, as a caller may who only wants the status.
    out += " missing=" + std::to_string(ZEBgetInfo(s, "NOPE", nullptr));
    out += " secure=" + std::to_string(ZEBisSecure(s));
    out += " port=" + std::to_string(ZEBgetPort(s));

    ZEBsetResponseContentLength(s, 1234);
    // Starts at 0, so the 1234 in the answer can only have come back from the server.
    unsigned long len = 0;
    ZEBgetResponseContentLength(s, &len);
    out += " len=" + std::to_string(len);

    unsigned char buf[4];
    long n = ZEBReadClient(s, buf, sizeof buf);
    // The buffer has no terminator, so n sets the length: four bytes of "bodybytes" give "body".
    out += " read=" + std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    ZEBWriteClient(s, reinterpret_cast<const unsigned char*>(out.data()),
                   static_cast<unsigned>(out.size()));
    ZEBRespondRedirect(s, "http://elsewhere/");
    return 3;
}

TEST(ProceduralApi, RunFunctionUsesTheSession)
{
    TestServer server;
    server.req.vars["Q"] = "v";
    server.req.body = "bodybytes";
    IIOPWebAppService_t svc = ZEBcreateWebAppService("proc-run", procRun, 0, nullptr);
    ASSERT_NE(svc, nullptr);
    // The cast adjusts nothing, so it relies on the handle being the address of a
    // ZEBWebApplicationService. self is invalid once the service is deleted.
    auto* self = reinterpret_cast<ZEBWebApplicationService*>(svc);
    WebApplicationBasicService_var ref = refOf(*self);
    ostrel::ZEB::HttpServerRequest_var rq = server.ref();
    EXPECT_EQ(ref->Run(rq.in()), 3);
    EXPECT_EQ(server.req.written,
              "Q=v info=0:https-test missing=1 secure=1 port=8081 len=1234 read=body");
    EXPECT_EQ(server.req.redirect, "http://elsewhere/");
    CORBA::String_var info = ref->getServiceInfo();
    // A service made through the procedural interface reports this fixed text, as it has no
    // getServiceInfo of its own to override.
    EXPECT_STREQ(info.in(), "ZEB IIOPWebAppService ver 1.0");
    // ref and rq are still held, so the next call shows what a client with an old reference meets.
    ZEBdeleteWebAppService(svc);
    EXPECT_THROW(ref->Run(rq.in()), CORBA::OBJECT_NOT_EXIST);   // out of service with it
}

TEST(ProceduralApi, ExceptionLeavingRunFunctionAnswersMinusOne)
{
    TestServer server;
    // Makes the servant raise NO_PERMISSION in procRun's first call. The exception leaves procRun,
    // and Run must turn it into -1 rather than pass it to the client.
    server.req.failRequestInfo = true;
    IIOPWebAppService_t svc = ZEBcreateWebAppService("proc-throw", procRun, 0, nullptr);
    auto* self = reinterpret_cast<ZEBWebApplicationService*>(svc);
    WebApplicationBasicService_var ref = refOf(*self);
    ostrel::ZEB::HttpServerRequest_var rq = server.ref();
    EXPECT_EQ(ref->Run(rq.in()), -1);
    // The same service and reference are used again, to show that the exception left nothing
    // broken behind.
    server.req.failRequestInfo = false;
    server.req.vars["Q"] = "again";
    EXPECT_EQ(ref->Run(rq.in()), 3);   // the service still serves
    ZEBdeleteWebAppService(svc);
}

TEST(ProceduralApi, NullRunFunctionAnswersMinusOne)
{
    TestServer server;
    // Creating the service with no function is accepted; the lack of one shows only when Run is
    // called.
    IIOPWebAppService_t svc = ZEBcreateWebAppService("proc-null", nullptr, 0, nullptr);
    auto* self = reinterpret_cast<ZEBWebApplicationService*>(svc);
    WebApplicationBasicService_var ref = refOf(*self);
    ostrel::ZEB::HttpServerRequest_var rq = server.ref();
    EXPECT_EQ(ref->Run(rq.in()), -1);
    ZEBdeleteWebAppService(svc);
}

} // namespace
