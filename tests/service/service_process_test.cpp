// Service processes over real IIOP: the sample services and the bulk test service run
// as their own programs, register through the naming library (IOR file of the
// harness's naming service), and this process calls their Run directly with a request
// object it serves itself.
#include "Pattern.hpp"
#include "ServiceHarness.hpp"
#include "TestRequestServant.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using ostrel::ZEB::WebApplicationBasicService;
using ostrel::ZEB::WebApplicationBasicService_var;

// The caller owns the returned reference and should hold it in a _var. It is nil when the resolved
// object is nil or not a WebApplicationBasicService.
ostrel::ZEB::WebApplicationBasicService_ptr service(NamingHarness& h, const std::string& name)
{
    CORBA::Object_var obj = h.resolve(name);
    return WebApplicationBasicService::_narrow(obj.in());
}

TEST(ServiceProcess, CServiceAnswersAndSurvivesAnExceptionInItsRunFunction)
{
    NamingHarness h;
    ASSERT_TRUE(h.ok());
    zebtest::Process p = h.startService("hello", {"hello"});
    WebApplicationBasicService_var svc = service(h, "hello");
    ASSERT_FALSE(CORBA::is_nil(svc.in())) << h.serviceLog("hello");

    CORBA::String_var info = svc->getServiceInfo();
    EXPECT_STREQ(info.in(), "ZEB IIOPWebAppService ver 1.0");

    TestServer server;
    ostrel::ZEB::HttpServerRequest_var rq = server.ref();
    server.req.failRequestInfo = true;   // the run function's first callback raises
    // The exception raised in the callback must come back as the result -1, not as a CORBA
    // exception, and must not end the process.
    EXPECT_EQ(svc->Run(rq.in()), -1);
    EXPECT_TRUE(p.running());

    server.req.failRequestInfo = false;
    server.req.vars["REQUEST_METHOD"] = "GET";
    server.req.vars["URI"] = "/iiop/hello";
    // The same process and reference are used again, which shows that the failed run left the
    // service able to answer.
    EXPECT_EQ(svc->Run(rq.in()), 0);
    EXPECT_EQ(server.req.written, "Hello from C: GET /iiop/hello (served through TestServer/1.0)\n");
    EXPECT_EQ(server.req.responseHeaders["content-type"], "text/plain");
}

TEST(ServiceProcess, ClassServiceDecodesAForm)
{
    NamingHarness h;
    ASSERT_TRUE(h.ok());
    zebtest::Process p = h.startService("formecho", {"formecho"});
    WebApplicationBasicService_var svc = service(h, "formecho");
    ASSERT_FALSE(CORBA::is_nil(svc.in())) << h.serviceLog("formecho");

    TestServer server;
    server.req.body = "x=a+b%2Bc&k==v&r=1&r=2&t=50%";
    // The form's length is given as CONTENT_LENGTH; the bulk test below supplies it as the
    // content-length request header instead.
    server.req.vars["CONTENT_LENGTH"] = std::to_string(server.req.body.size());
    server.req.vars["QUERY_STRING"] = "q=%7E";
    ostrel::ZEB::HttpServerRequest_var rq = server.ref();
    EXPECT_EQ(svc->Run(rq.in()), 0);
    // Body pairs come first in their order, repeated names included, and the query pair follows.
    // The "%2B" stays a plus, the second '=' belongs to k's value, and the lone '%' is kept.
    EXPECT_EQ(server.req.written, "x: a b+c\nk: =v\nr: 1\nr: 2\nt: 50%\nq: ~\n");
}

TEST(ServiceProcess, TenMegabytesEachWayThroughTheStreams)
{
    NamingHarness h;
    ASSERT_TRUE(h.ok());
    // One process registers two service objects, one under each name.
    zebtest::Process p = h.startService("appapi_bulk_service", {"bulk", "bulk-twin"});
    WebApplicationBasicService_var bulk = service(h, "bulk");
    WebApplicationBasicService_var twin = service(h, "bulk-twin");
    ASSERT_FALSE(CORBA::is_nil(bulk.in())) << h.serviceLog("appapi_bulk_service");
    ASSERT_FALSE(CORBA::is_nil(twin.in()));
    // Proves that the two names lead to different objects, so the calls on twin below really
    // exercise the second one.
    EXPECT_FALSE(bulk->_is_equivalent(twin.in()));

    const std::size_t size = 10 * 1024 * 1024;
    {
        TestServer server;
        // The extra bytes lie past the announced length; if the service read them, both its count
        // and its hash would differ.
        server.req.body = zebpattern::make(size) + "trailing bytes beyond the length";
        server.req.vars["REQUEST_METHOD"] = "POST";
        server.req.vars["HEADER_content-length"] = std::to_string(size);
        ostrel::ZEB::HttpServerRequest_var rq = server.ref();
        EXPECT_EQ(bulk->Run(rq.in()), 0);
        // The service answers with a count and a hash, so the upload is checked without sending
        // ten megabytes back; the same hash is computed here over the pattern alone.
        zebpattern::Fnv fnv;
        const std::string body = zebpattern::make(size);
        fnv.add(body.data(), body.size());
        EXPECT_EQ(server.req.written, "count=" + std::to_string(size) + " fnv=" + fnv.hex() + "\n");
    }
    {
        TestServer server;
        server.req.vars["REQUEST_METHOD"] = "GET";
        server.req.vars["QUERY_STRING"] = "size=" + std::to_string(size);
        ostrel::ZEB::HttpServerRequest_var rq = server.ref();
        EXPECT_EQ(twin->Run(rq.in()), 0);   // the second service object of the process
        EXPECT_EQ(server.req.contentLength, size);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two ten-megabyte strings.
        EXPECT_TRUE(server.req.written == zebpattern::make(size));
    }
    {
        TestServer server;
        server.req.vars["REQUEST_METHOD"] = "GET";
        // The target is percent-encoded to travel as a query value; the service has to decode %3A
        // and %2F before it redirects.
        server.req.vars["QUERY_STRING"] = "redirect=http%3A%2F%2F127.0.0.1%2Felsewhere";
        ostrel::ZEB::HttpServerRequest_var rq = server.ref();
        EXPECT_EQ(bulk->Run(rq.in()), 0);
        EXPECT_EQ(server.req.redirect, "http://127.0.0.1/elsewhere");
    }
}

} // namespace
