// Attacks on the gateway inside a real olhttpd: a service that answers long after the
// gateway's call limit, and more requests than one service may hold. Each row is one
// attack on a fresh server; while it runs static files and another service must answer,
// a late callback of the slow service must reach no other request, and afterwards a
// normal request must answer promptly. Short limits (ZEBCallTimeout 2) keep it fast.
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace zebtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCallTimeout = 2;
// On top of the call limit: a loaded machine and the sanitizer build.
constexpr std::chrono::seconds kSlack{3};
// What "promptly" means for a request that waits for nothing.
constexpr std::chrono::seconds kPrompt{2};
const std::string kEchoBody = "service=echo path-info=/probe\n";

struct Answer {
    int status = 0;  // 0: no complete response (connection cut or timed out)
    std::string body;
    std::chrono::milliseconds took{0};
};

Answer timedGet(int port, const std::string& path)
{
    const auto start = Clock::now();
    HttpResponse r = httpGet(port, path, 30s);
    Answer a;
    a.status = r.complete ? r.status : 0;
    a.body = r.body;
    a.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return a;
}

// count requests at once, each on a connection and a thread of its own.
std::vector<Answer> burst(int port, const std::string& path, int count)
{
    std::vector<Answer> answers(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] { answers[static_cast<std::size_t>(i)] = timedGet(port, path); });
    for (auto& t : threads)
        t.join();
    return answers;
}

std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size())
        ++n;
    return n;
}

// One attack: count requests to the sleeping service at once.
struct Row {
    const char* attack;
    int maxCalls;      // ZEBServiceMaxCalls
    const char* path;  // to the sleeping service: /iiop/slow/<seconds>[/started]
    int count;
    int want500;       // answered 500 once the call limit passed
    int want503;       // refused at once
    int wantCut;       // connection closed inside a started response
};

const Row kRows[] = {
    {"140 requests to a service sleeping past ZEBCallTimeout", 0, "/iiop/slow/5", 140, 140, 0, 0},
    {"ZEBServiceMaxCalls 8 exceeded by 20 requests", 8, "/iiop/slow/5", 20, 8, 12, 0},
    {"the call limit passes after the response started", 0, "/iiop/slow/4/started", 3, 0, 0, 3},
};

class GatewayUnderAttack : public ::testing::Test {
protected:
    void startServer(int maxCalls)
    {
        GatewayConfig config;
        config.initOptions = "ZEBCallTimeout=\"" + std::to_string(kCallTimeout) +
                             "\" ZEBServiceMaxCalls=\"" + std::to_string(maxCalls) + "\"";
        server.setObjConf(gatewayObjConf(config));
        // More request threads than the largest burst: what is measured is the gateway.
        server.setSetting("MaxThreads", "200");
        server.addDocument("index.html", "static file\n");
        ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();
    }

    Process startService(const std::string& name, const std::string& mode)
    {
        // A file of its own per start: the output files are appended to.
        const std::string out = scratch.file(name + "." + std::to_string(++started) + ".out");
        outputs[name] = out;
        Process::Options options;
        options.stdoutPath = out;
        options.stderrPath = out + ".err";
        Process p = Process::spawn(programPath("gateway_test_service"),
                                   {name, "127.0.0.1:" + std::to_string(server.port()), mode}, options);
        EXPECT_TRUE(waitUntil([&] { return readFile(out).find("ready") != std::string::npos || !p.running(); }));
        EXPECT_TRUE(p.running()) << readFile(out + ".err");
        return p;
    }

    std::string serviceOutput(const std::string& name) { return readFile(outputs[name]); }

    // A static file and the echo service answer promptly and whole.
    void expectNormalRequestsAnswer(const std::string& when)
    {
        Answer file = timedGet(server.port(), "/index.html");
        EXPECT_EQ(file.status, 200) << when;
        EXPECT_EQ(file.body, "static file\n") << when;
        EXPECT_LT(file.took, kPrompt) << when;
        Answer echo = timedGet(server.port(), "/iiop/echo/probe");
        EXPECT_EQ(echo.status, 200) << when;
        EXPECT_EQ(echo.body, kEchoBody) << when;
        EXPECT_LT(echo.took, kPrompt) << when;
    }

    ServerRoot server{"attack"};
    TempDir scratch{"gwattack"};
    int started = 0;
    std::map<std::string, std::string> outputs;  // service name -> its current output file
};

}  // namespace

TEST_F(GatewayUnderAttack, Table)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.attack);
        startServer(row.maxCalls);
        Process slow = startService("slow", "sleep");
        Process echo = startService("echo", "echo");
        ASSERT_EQ(timedGet(server.port(), "/iiop/echo/probe").status, 200) << server.errorLog();

        // The attack, with normal requests while it is in progress.
        std::vector<Answer> answers;
        std::thread attack([&] { answers = burst(server.port(), row.path, row.count); });
        std::this_thread::sleep_for(500ms);
        expectNormalRequestsAnswer("while under attack");
        attack.join();

        int got500 = 0, got503 = 0, cut = 0;
        for (const Answer& a : answers) {
            if (a.status == 503) {
                ++got503;
                EXPECT_LT(a.took, kPrompt) << "a refusal waits for nothing";
            } else {
                a.status == 500 ? ++got500 : a.status == 0 ? ++cut : 0;
                EXPECT_LT(a.took, std::chrono::seconds(kCallTimeout) + kSlack) << "status " << a.status;
                EXPECT_GE(a.took, std::chrono::milliseconds(kCallTimeout * 1000 - 200)) << "status " << a.status;
            }
            EXPECT_EQ(a.body.find("LATE"), std::string::npos) << a.body;
        }
        EXPECT_EQ(got500, row.want500);
        EXPECT_EQ(got503, row.want503);
        EXPECT_EQ(cut, row.wantCut);

        // The sleeping calls wake up and call back while other requests use the pool.
        const std::size_t reached = static_cast<std::size_t>(row.want500 + row.wantCut);
        std::atomic<int> foreign{0};
        bool allLate = waitUntil(
            [&] {
                for (int i = 0; i < 4; ++i)
                    if (timedGet(server.port(), "/iiop/echo/probe").body != kEchoBody)
                        ++foreign;
                return countOf(serviceOutput("slow"), "late callback") >= reached;
            },
            20s);
        EXPECT_TRUE(allLate) << serviceOutput("slow");
        EXPECT_EQ(foreign.load(), 0) << "a late callback reached another request";
        EXPECT_EQ(countOf(serviceOutput("slow"), "late callback accepted"), 0u) << serviceOutput("slow");

        const std::string log = server.errorLog();
        if (row.want500 + row.wantCut > 0) {
            const std::size_t line = log.find("IIOPexec CORBA exception TIMEOUT.  Minor code:");
            ASSERT_NE(line, std::string::npos) << log;
            const std::size_t next = log.find('\n', line) + 1;
            EXPECT_NE(log.find("IIOPexec - service slow at 127.0.0.1:", next), std::string::npos) << log;
            EXPECT_NE(log.find("failed for URI " + std::string(row.path) + "; its callbacks go to 127.0.0.1:", next),
                      std::string::npos)
                << log;
        }
        if (row.want503 > 0) {
            EXPECT_NE(log.find("IIOPexec - service slow holds 8 requests (ZEBServiceMaxCalls); request refused."),
                      std::string::npos)
                << log;
        }

        expectNormalRequestsAnswer("after the attack");
        // In time, the same service's callback lands in its own response.
        Answer inTime = timedGet(server.port(), "/iiop/slow/0");
        EXPECT_EQ(inTime.status, 200) << server.errorLog();
        EXPECT_EQ(inTime.body, "LATE /iiop/slow/0\n");

        // A clean end (under the sanitizer build: no servant leaked, none freed twice).
        const int status = server.stop(20s);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << server.serverOutput();
    }
}

// Shutdown waits for requests in progress, and so at most the call limit for a service
// that does not answer.
TEST_F(GatewayUnderAttack, ShutdownWaitsAtMostTheCallLimit)
{
    startServer(0);
    Process slow = startService("slow", "sleep");
    std::vector<Answer> answers;
    std::thread attack([&] { answers = burst(server.port(), "/iiop/slow/60", 10); });
    std::this_thread::sleep_for(500ms);
    const auto start = Clock::now();
    server.process().signal(SIGTERM);
    const int status = server.process().wait(std::chrono::seconds(kCallTimeout) + kSlack + 5s);
    const auto took = Clock::now() - start;
    attack.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << server.serverOutput();
    EXPECT_LT(took, std::chrono::seconds(kCallTimeout) + kSlack);
    for (const Answer& a : answers)
        EXPECT_EQ(a.status, 500);
}

// Parameters IIOPinit does not know are named in the log; the known ones are not.
TEST_F(GatewayUnderAttack, UnknownInitParametersAreLogged)
{
    GatewayConfig config;
    config.initOptions = "ORBendPoint=\"giop:tcp::\" ZEBCallTimeout=\"soon\" OAipaddr=\"127.0.0.1\" Colour=\"blue\"";
    server.setObjConf(gatewayObjConf(config));
    ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();
    const std::string log = server.errorLog();
    EXPECT_NE(log.find("IIOPinit - unknown parameter ORBendPoint ignored."), std::string::npos) << log;
    EXPECT_NE(log.find("IIOPinit - unknown parameter Colour ignored."), std::string::npos) << log;
    EXPECT_NE(log.find("IIOPinit - ZEBCallTimeout \"soon\" is not a whole number from 0 to 4000000; 60 is used."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("unknown parameter OAipaddr"), std::string::npos) << log;
    EXPECT_EQ(log.find("unknown parameter LateInit"), std::string::npos) << log;
    EXPECT_EQ(log.find("unknown parameter fn"), std::string::npos) << log;
}
