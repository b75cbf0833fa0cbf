// The application interfaces end to end: olhttpd with the gateway switched on forwards
// HTTP requests over IIOP to the sample services and the bulk test service, each a
// process of its own that registered through the server's naming prefix.
#include "Pattern.hpp"
#include "TestRequestServant.hpp"
#include "iiop/orbinit.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zebtest;

namespace {

class AppApiGateway : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setObjConf(gatewayObjConf());
        ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();
    }

    // extra: arguments after host:port (ORB options of the sample services).
    Process startService(const std::string& program, const std::vector<std::string>& extra = {})
    {
        const std::string out = scratch.file(program + ".out");
        Process::Options o;
        o.stdoutPath = out;
        o.stderrPath = out + ".err";
        // No OL_SERVER_ROOT: the only way to the naming service is the server's prefix.
        o.env = {"OL_SERVER_ROOT=" + scratch.path(), "OL_SERVER_ID=none"};
        std::vector<std::string> args{"127.0.0.1:" + std::to_string(server.port())};
        args.insert(args.end(), extra.begin(), extra.end());
        Process p = Process::spawn(programPath(program), args, o);
        const bool ready = waitUntil(
            [&] { return readFile(out).find("registered") != std::string::npos || !p.running(); },
            std::chrono::seconds(30));
        EXPECT_TRUE(ready && p.running()) << program << ": " << readFile(out + ".err") << server.errorLog();
        return p;
    }

    HttpResponse post(const std::string& path, const std::string& body,
                      const std::string& type = "application/x-www-form-urlencoded")
    {
        return httpExchange(server.port(),
                            "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                            std::chrono::seconds(60));
    }

    ServerRoot server{"appapi"};
    TempDir scratch{"appapi-e2e"};
};

TEST_F(AppApiGateway, BothSampleServicesAnswerThroughTheGateway)
{
    Process hello = startService("hello");
    Process form = startService("formecho");

    HttpResponse r = httpGet(server.port(), "/iiop/hello");
    EXPECT_EQ(r.status, 200) << r.raw << server.errorLog();
    EXPECT_EQ(r.body.rfind("Hello from C: GET /iiop/hello (served through ", 0), 0u) << r.body;

    r = post("/iiop/formecho?q=%7E+x", "x=a+b%2Bc&k==v&r=1&r=2&plus=+&t=50%");
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body, "x: a b+c\nk: =v\nr: 1\nr: 2\nplus:  \nt: 50%\nq: ~ x\n");
}

// ORB options after host:port reach the service's ORB: it listens on the port given.
TEST_F(AppApiGateway, SampleServicesTakeOrbOptionsAfterHostAndPort)
{
    struct Case { const char* program; const char* path; };
    for (const Case& c : {Case{"hello", "/iiop/hello"}, Case{"formecho", "/iiop/formecho?a=b"}}) {
        const int port = freePort();
        Process p = startService(c.program, {"-OAipaddr", "127.0.0.1", "-OAport", std::to_string(port)});
        EXPECT_TRUE(waitForPort(port, std::chrono::seconds(5))) << c.program;
        HttpResponse r = httpGet(server.port(), c.path);
        EXPECT_EQ(r.status, 200) << c.program << "\n" << server.errorLog();
    }
}

TEST_F(AppApiGateway, TenMegabytesEachWayAndARedirect)
{
    Process bulk = startService("appapi_bulk_service");
    const std::size_t size = 10 * 1024 * 1024;
    const std::string body = zebpattern::make(size);
    zebpattern::Fnv fnv;
    fnv.add(body.data(), body.size());

    HttpResponse r = post("/iiop/bulk", body, "application/octet-stream");
    EXPECT_EQ(r.status, 200) << server.errorLog();
    EXPECT_EQ(r.body, "count=" + std::to_string(size) + " fnv=" + fnv.hex() + "\n");

    r = httpGet(server.port(), "/iiop/bulk-twin?size=" + std::to_string(size), std::chrono::seconds(60));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), size);
    EXPECT_TRUE(r.body == body);

    r = httpGet(server.port(), "/iiop/bulk?redirect=http%3A%2F%2F127.0.0.1%2Felsewhere");
    EXPECT_EQ(r.status, 302) << r.raw;
    EXPECT_EQ(r.header("location"), "http://127.0.0.1/elsewhere") << r.raw;
}

TEST_F(AppApiGateway, CServiceFoundThroughTheNamingPrefixAnswersDirectCalls)
{
    Process hello = startService("hello");
    HttpResponse ior = httpGet(server.port(), "/NameService/WAS/hello");
    ASSERT_EQ(ior.status, 200) << ior.raw;
    CORBA::Object_var obj = orbinit(0, nullptr)->string_to_object(ior.body.c_str());
    ostrel::ZEB::WebApplicationBasicService_var svc =
        ostrel::ZEB::WebApplicationBasicService::_narrow(obj.in());
    ASSERT_FALSE(CORBA::is_nil(svc.in()));
    CORBA::String_var info = svc->getServiceInfo();
    EXPECT_STREQ(info.in(), "ZEB IIOPWebAppService ver 1.0");

    // The web server does not use Run's answer, so the -1 of a run function that an
    // exception left is checked with a request object of our own.
    TestServer web;
    TestRequestServant& req = web.req;
    ostrel::ZEB::HttpServerRequest_var rq = web.ref();
    req.failRequestInfo = true;
    EXPECT_EQ(svc->Run(rq.in()), -1);
    EXPECT_TRUE(hello.running());
    HttpResponse r = httpGet(server.port(), "/iiop/hello");
    EXPECT_EQ(r.status, 200) << r.raw;
}

} // namespace
