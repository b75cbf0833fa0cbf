// The gateway end to end: olhttpd loads libULMiiop10 from its object configuration and
// forwards requests over IIOP to test services running as processes of their own.
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <memory>
#include <regex>
#include <set>
#include <string>

using namespace zebtest;

namespace {

// The standard configuration plus prefixes that reach the service "svc" by name, with
// and without a name list limit; withInit false leaves IIOPinit out.
std::string objConf(bool withInit)
{
    // The pattern, directive name and parameters of each route go together. All three ask for
    // "svc", so what a test sees depends on the services it starts: svc itself, or svc0 and svc1
    // for the list.
    GatewayConfig config;
    config.iiopInit = withInit;
    config.execRoutes = {{"/byname*", "byname", R"(name="svc")"},
                         {"/listed*", "listed", R"(name="svc" namelistmax="2")"},
                         {"/badlist*", "badlist", R"(name="svc" namelistmax="0")"}};
    return gatewayObjConf(config);
}

// GoogleTest builds a new fixture for each test, so server, scratch directory and counter start
// afresh. Call startServer before startService or get, since both take the port from the running
// server.
class Gateway : public ::testing::Test {
protected:
    void startServer(bool withInit = true)
    {
        // The configuration has to be set before start. A failed assertion here leaves only this
        // helper, and the calling test carries on with its next statement.
        server.setObjConf(objConf(withInit));
        ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();
    }

    // Starts a test service and waits until it registered; host "-" registers without
    // the HTTP prefix. env adds variables.
    Process startService(const std::string& name, const std::string& mode,
                         const std::string& host = "", std::vector<std::string> env = {})
    {
        // The counter gives each start its own output file: svc started twice writes svc.1.out and
        // then svc.2.out. With one shared name, the "ready" left by the first run could end the
        // wait for the second.
        std::string out = scratch.file(name + "." + std::to_string(++serviceCount) + ".out");
        Process::Options options;
        options.stdoutPath = out;
        options.stderrPath = out + ".err";
        options.env = std::move(env);
        Process p = Process::spawn(programPath("gateway_test_service"),
                                   {name, host.empty() ? hostArg() : host, mode}, options);
        // The wait also ends when the process dies, so a service that fails at startup is reported
        // at once with its stderr instead of after the full timeout.
        bool ready = waitUntil([&] { return readFile(out).find("ready") != std::string::npos || !p.running(); });
        EXPECT_TRUE(ready && p.running()) << "service " << name << " did not register: "
                                          << readFile(out + ".err");
        return p;
    }

    std::string hostArg() const { return "127.0.0.1:" + std::to_string(server.port()); }

    HttpResponse get(const std::string& path) { return httpGet(server.port(), path); }

    ServerRoot server{"gw"};
    TempDir scratch{"gwe2e"};
    int serviceCount = 0;
};

}  // namespace

TEST_F(Gateway, PathInfoReachesServiceAndUnknownServiceIs404)
{
    startServer();
    // Without the setting the pool has its default size and nothing is said about it.
    EXPECT_EQ(server.errorLog().find("ZEBThrottle set to"), std::string::npos) << server.errorLog();
    Process svc = startService("svc", "echo");

    // The gateway passes over segments that name no service and hands on the rest after the one it
    // finds. For /iiop/svcx/svc/y that is "/y"; a plain text search for "svc" would stop inside
    // "svcx" and give "x/svc/y". The empty body of the 404 cases is not compared.
    struct Case { std::string path; int status; std::string body; };
    const Case cases[] = {
        {"/iiop/svc/extra/more", 200, "service=svc path-info=/extra/more\n"},
        {"/iiop/svc", 200, "service=svc path-info=\n"},
        {"/iiop/nosuch/svc/x", 200, "service=svc path-info=/x\n"},
        // The rest after the segment found, not after an earlier text that holds it.
        {"/iiop/svcx/svc/y", 200, "service=svc path-info=/y\n"},
        {"/iiop/nosuch/x", 404, ""},
        {"/iiop", 404, ""},
    };
    for (const Case& c : cases) {
        HttpResponse r = get(c.path);
        ASSERT_TRUE(r.complete) << c.path;
        EXPECT_EQ(r.status, c.status) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.body) << c.path;
            EXPECT_EQ(r.header("content-type"), "text/plain") << c.path;
        }
    }
}

TEST_F(Gateway, StartupLogsAndRequestPoolSetting)
{
    server.setSetting("ZEBThrottle", "4");
    startServer();
    const std::string log = server.errorLog();
    // Offsets into the log stand for time: the pool setting has to be reported after
    // initialization starts and before it completes.
    std::size_t start = log.find("IIOPinit - starting initialization.");
    std::size_t throttle = log.find("ZEBThrottle set to 4");
    std::size_t done = log.find("IIOPinit - initialization complete.");
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(throttle, std::string::npos) << log;
    ASSERT_NE(done, std::string::npos) << log;
    EXPECT_LT(start, throttle);
    EXPECT_LT(throttle, done);
    EXPECT_EQ(log.find("IIOPinit initialization failed."), std::string::npos) << log;
}

TEST_F(Gateway, MultiProcessModeIsRefused)
{
    server.setSetting("MaxProcs", "2");
    server.setObjConf(objConf(true));
    // The start must fail, but the log still has to show that IIOPinit began. This ties the
    // refusal to the gateway's initialization and not to a server that failed earlier.
    EXPECT_FALSE(server.start(5s));
    const std::string log = server.errorLog();
    EXPECT_NE(log.find("IIOPinit - starting initialization."), std::string::npos) << log;
    EXPECT_EQ(log.find("IIOPinit - initialization complete."), std::string::npos) << log;
}

TEST_F(Gateway, DirectiveNameRoutesRegardlessOfPath)
{
    startServer();
    Process svc = startService("svc", "echo");
    // The route pattern is "/byname*" with no slash before the star, so /bynameother matches as
    // well. None of these paths has a segment "svc"; the name comes from the directive alone.
    for (const char* path : {"/byname", "/byname/a/b", "/bynameother"}) {
        HttpResponse r = get(path);
        EXPECT_EQ(r.status, 200) << path;
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // space after "svc" keeps longer names from passing.
        EXPECT_EQ(r.body.rfind("service=svc ", 0), 0u) << path << ": " << r.body;
    }
}

TEST_F(Gateway, NameListAlternatesBetweenServices)
{
    startServer();
    Process s0 = startService("svc0", "echo");
    Process s1 = startService("svc1", "echo");
    // The empty start value lets the first request pass, whichever service answers it.
    std::string previous;
    std::set<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        HttpResponse r = get("/listed/x");
        ASSERT_EQ(r.status, 200) << r.raw;
        // Cuts "service=svc0 path-info=..." at the first space, leaving "service=svc0".
        std::string who = r.body.substr(0, r.body.find(' '));
        EXPECT_NE(who, previous) << "request " << i;
        previous = who;
        seen.insert(who);
    }
    // The loop shows only that neighbours differ. The set adds that exactly these two services
    // took part.
    EXPECT_EQ(seen, (std::set<std::string>{"service=svc0", "service=svc1"}));
}

TEST_F(Gateway, NameListSizeZeroMeansNoList)
{
    startServer();
    Process svc = startService("svc", "echo");
    for (int i = 0; i < 3; ++i) {
        HttpResponse r = get("/badlist");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.rfind("service=svc ", 0), 0u) << r.body;
    }
}

TEST_F(Gateway, RestartedServiceIsFoundAgain)
{
    startServer();
    {
        // These requests leave the gateway with references to the first process. SIGKILL can't be
        // caught, so the service has no chance to clean up its registration, and wait makes sure
        // it is gone before the next one starts. The very first request after the restart must
        // already succeed.
        Process svc = startService("svc", "echo");
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(get("/iiop/svc/a").status, 200);
        svc.signal(SIGKILL);
        svc.wait();
    }
    Process again = startService("svc", "echo");
    for (int i = 0; i < 3; ++i) {
        HttpResponse r = get("/iiop/svc/b");
        EXPECT_EQ(r.status, 200) << "request " << i << ": " << r.raw << server.errorLog();
        EXPECT_EQ(r.body, "service=svc path-info=/b\n");
    }
}

TEST_F(Gateway, ServiceThatNoLongerResolvesGives404WithLogLine)
{
    startServer();
    {
        Process svc = startService("svc", "echo");
        ASSERT_EQ(get("/iiop/svc/a").status, 200);
        svc.signal(SIGKILL);
        svc.wait();
    }
    // The killed service could not remove its own name, so a separate run does it. Without this
    // step the name would still be registered, and the test would not reach the case of a name
    // that no longer resolves.
    RunResult gone = runProgram(programPath("gateway_test_service"), {"svc", hostArg(), "unregister"});
    ASSERT_EQ(gone.exitCode, 0) << gone.err;
    // The pooled reference fails, and no new one can be made: 404, not an empty success.
    HttpResponse r = get("/iiop/svc/a");
    EXPECT_EQ(r.status, 404) << r.raw;
    EXPECT_NE(server.errorLog().find("IIOPexec - service svc no longer resolves."), std::string::npos)
        << server.errorLog();
}

TEST_F(Gateway, SystemExceptionGives500WithLogLine)
{
    startServer();
    Process svc = startService("svc", "raise");
    HttpResponse r = get("/iiop/svc");
    EXPECT_EQ(r.status, 500);
    // The log line may appear slightly after the client has its response, hence the wait instead
    // of a single look.
    EXPECT_TRUE(waitUntil([&] {
        return server.errorLog().find("IIOPexec CORBA exception NO_IMPLEMENT.  Minor code: 7 Completed: NO") !=
               std::string::npos;
    }, 5s)) << server.errorLog();
}

TEST_F(Gateway, ServiceRedirectIsSentByTheServer)
{
    startServer();
    Process svc = startService("svc", "redirect");
    HttpResponse r = get("/iiop/svc");
    // Both the status and the Location header reach the client as a real HTTP redirect, not as
    // text in a 200 body.
    EXPECT_EQ(r.status, 302) << r.raw;
    EXPECT_EQ(r.header("location"), "http://example.invalid/moved") << r.raw;
}

TEST_F(Gateway, IORFileLeadsApplicationsToNamingWithoutHttp)
{
    startServer();
    const std::string iorPath = server.root() + "/zeb/NameService/" + server.serverId() + ".IOR";
    // The file has to hold one bare reference: "IOR:" at the very start and no newline anywhere,
    // not even at the end.
    const std::string ior = readFile(iorPath);
    EXPECT_EQ(ior.rfind("IOR:", 0), 0u) << iorPath;
    EXPECT_EQ(ior.find('\n'), std::string::npos);
    // The same root the HTTP prefix hands out.
    HttpResponse viaHttp = get("/NameService");
    EXPECT_EQ(viaHttp.status, 200);

    // A port where nothing listens: the service falls back to the IOR file.
    const std::string nowhere = "127.0.0.1:" + std::to_string(freePort());
    // The root and server id in the environment are the same two parts that make up iorPath above,
    // which lets the service find the file. The request that follows proves it registered with
    // this server, although the HTTP address it was given leads nowhere.
    Process svc = startService("svc", "echo", nowhere,
                               {"OL_SERVER_ROOT=" + server.root(), "OL_SERVER_ID=" + server.serverId()});
    HttpResponse r = get("/iiop/svc/via-file");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "service=svc path-info=/via-file\n");
}

TEST_F(Gateway, FailedStartupAnswers500)
{
    // The web server itself must still start, as startServer asserts; only requests for the
    // gateway are refused.
    startServer(false);  // IIOPexec loaded, IIOPinit never ran
    HttpResponse r = get("/iiop/svc");
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(server.errorLog().find("IIOPexec - the gateway did not start; request refused."),
              std::string::npos) << server.errorLog();
}
