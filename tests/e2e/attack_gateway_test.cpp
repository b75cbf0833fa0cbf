// Attacks on the gateway inside a real olhttpd: a service that answers long after the
// gateway's call limit, and more requests than one service may hold. Each row is one
// attack on a fresh server; while it runs static files and another service must answer,
// a late callback of the slow service must reach no other request, and afterwards a
// normal request must answer promptly. Short limits (ZEBCallTimeout 2) keep it fast.
#include "procusage.hpp"
#include "rawgiop.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <memory>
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

// Attacks by peers: writes to the naming service and IIOP connections from clients that
// ZEBNamingWriters does not list, and services that answer LOCATION_FORWARD in a loop.
// The clients come from a second loopback address (127.0.0.2), the peers are hand-made
// GIOP servers in this process (rawgiop.hpp). Each row is followed by a static GET and a
// gateway request that must answer promptly.
namespace {

const char* const kServiceType = "IDL:ostrel/ZEB/WebApplicationBasicService:1.0";

class PeersAttackGateway : public GatewayUnderAttack {
protected:
    void startServerWith(const std::string& initOptions, int maxThreads = 200)
    {
        GatewayConfig config;
        config.initOptions = initOptions;
        server.setObjConf(gatewayObjConf(config));
        server.setSetting("MaxThreads", std::to_string(maxThreads));
        server.addDocument("index.html", "static file\n");
        ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();
    }

    // The reference bound under name, read over HTTP ("" when the name does not resolve).
    std::string binding(const std::string& name)
    {
        HttpResponse r = httpGet(server.port(), "/NameService/" + name);
        return r.status == 200 ? r.body : "";
    }

    HttpResponse put(const std::string& target, const std::string& body, const std::string& source)
    {
        const std::string raw = "PUT /NameService/" + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
        return httpExchange(server.port(), raw, 10s, source);
    }

    // The naming root's IIOP profile: where the gateway's ORB listens, and the root's key.
    giop::IiopProfile namingRoot()
    {
        giop::Ior root;
        const std::string text = httpGet(server.port(), "/NameService").body;
        EXPECT_TRUE(giop::parseIor(text, root)) << text;
        return root.profiles.empty() ? giop::IiopProfile{} : root.profiles.front();
    }

    // Stops the server with sig while count requests to path are in progress; how long it
    // took to end (SIGTERM) or to come back (SIGHUP, which restarts it), or kNever.
    std::chrono::milliseconds stopDuring(int sig, const std::string& path, int count)
    {
        std::thread clients([&] { burst(server.port(), path, count); });
        std::this_thread::sleep_for(200ms);
        const auto start = Clock::now();
        server.process().signal(sig);
        bool ended = false;
        if (sig == SIGHUP) {
            ended = waitUntil([&] { return server.errorLog().find("restart: starting a new process image") !=
                                           std::string::npos; },
                              20s);
            ended = ended && waitUntil([&] { return httpGet(server.port(), "/index.html", 1s).status == 200; }, 20s);
        } else {
            const int status = server.process().wait(20s);
            ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        clients.join();
        return ended ? took : kNever;
    }

    static constexpr std::chrono::milliseconds kNever{999999};
};

struct WriterRow {
    const char* attack;
    const char* writers;     // ZEBNamingWriters; null: not set (the default list)
    const char* orbAddress;  // OAipaddr, where the gateway's ORB listens
    const char* client;      // the address the attacker's HTTP connections come from
    const char* iiopClient;  // and its IIOP connections
    bool allowed;
};

const WriterRow kWriterRows[] = {
    {"anonymous PUT from 127.0.0.2, default list", nullptr, "127.0.0.1", "127.0.0.2", "127.0.0.2", false},
    {"anonymous PUT from 127.0.0.2, a list that omits it", "127.0.0.1 ::1 10.1.0.0/16 127.0.0.3", "127.0.0.1",
     "127.0.0.2", "127.0.0.2", false},
    {"PUT from a listed network", "127.0.0.0/30 ::1", "127.0.0.1", "127.0.0.2", "127.0.0.2", true},
    // The ORB on IPv6: the echo service calls back over ::1, which the list allows.
    {"IPv6 ORB, ::1 listed", "127.0.0.1 127.0.0.2 ::1", "::1", "127.0.0.2", "::1", true},
    {"IPv6 ORB, a listed IPv6 network", "127.0.0.1 127.0.0.2 ::/120 10.1.0.0/16", "::1", "127.0.0.2", "::1", true},
};

}  // namespace

// A client ZEBNamingWriters does not list can neither bind nor create a name over HTTP
// (403, a log line, the binding unchanged) nor reach the gateway's ORB at all (its IIOP
// connection is closed as it opens, so a CosNaming rebind sent by hand changes nothing);
// a listed one can do both. GET stays open to all.
TEST_F(PeersAttackGateway, NamingWritersTable)
{
    for (const WriterRow& row : kWriterRows) {
        SCOPED_TRACE(row.attack);
        startServerWith(std::string("ZEBCallTimeout=\"2\" OAipaddr=\"") + row.orbAddress + "\"" +
                        (row.writers != nullptr ? std::string(" ZEBNamingWriters=\"") + row.writers + "\"" : ""));
        Process echo = startService("echo", "echo");
        ASSERT_EQ(timedGet(server.port(), "/iiop/echo/probe").status, 200) << server.errorLog();
        const std::size_t logBefore = server.errorLog().size();  // the log file goes on from row to row
        const std::string original = binding("WAS/echo");
        ASSERT_EQ(original.rfind("IOR:", 0), 0u) << original;
        giop::ForwardingPeer hijacker(kServiceType);

        // Over HTTP: a binding and a new context.
        HttpResponse bind = put("WAS/echo", hijacker.ior(), row.client);
        EXPECT_EQ(bind.status, row.allowed ? 200 : 403) << bind.raw;
        EXPECT_EQ(binding("WAS/echo"), row.allowed ? hijacker.ior() : original);
        // The store outlives the row's server: a name of the row's own.
        const std::string made = "WAS/made-" + std::to_string(&row - kWriterRows);
        HttpResponse context = put(made + "/", "", row.client);
        EXPECT_EQ(context.status, row.allowed ? 200 : 403) << context.raw;
        EXPECT_EQ(binding(made).empty(), !row.allowed);
        const std::string log = server.errorLog().substr(logBefore);
        EXPECT_EQ(log.find(std::string("IIOPNameService refused PUT of WAS/echo from ") + row.client +
                           ": the address is not in ZEBNamingWriters.") != std::string::npos,
                  !row.allowed)
            << log;

        // Over IIOP, by hand: rebind WAS/echo in the naming root.
        ASSERT_TRUE(put("WAS/echo", original, "127.0.0.1").status == 200);
        giop::Ior target;
        ASSERT_TRUE(giop::parseIor(hijacker.ior(), target));
        const giop::CallOutcome rebind =
            giop::call(namingRoot(), "rebind", giop::rebindBody({"WAS", "echo"}, target), row.iiopClient);
        if (row.allowed) {
            EXPECT_EQ(rebind.kind, giop::CallOutcome::Replied) << rebind.why;
            EXPECT_EQ(rebind.replyStatus, 0u);
            EXPECT_EQ(binding("WAS/echo"), hijacker.ior());
        } else {
            EXPECT_EQ(rebind.kind, giop::CallOutcome::Closed) << rebind.why << " status " << rebind.replyStatus;
            EXPECT_EQ(binding("WAS/echo"), original);
        }
        // The same bytes from this machine (listed in every row) do bind: what was refused was
        // the client.
        const giop::CallOutcome local =
            giop::call(namingRoot(), "rebind", giop::rebindBody({"WAS", "bytes-check"}, target), "");
        EXPECT_EQ(local.kind, giop::CallOutcome::Replied) << local.why;
        EXPECT_EQ(binding("WAS/bytes-check"), hijacker.ior());
        EXPECT_EQ(hijacker.requests(), 0) << "nothing was called through a hijacked name";

        expectNormalRequestsAnswer("after the writes");
        const int status = server.stop(20s);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << server.serverOutput();
    }
}

// A list the gateway cannot apply stops the server at start-up with one line that names
// the entry.
TEST_F(PeersAttackGateway, BadNamingWritersStopTheStart)
{
    struct Case {
        const char* writers;
        const char* line;
    };
    const Case cases[] = {
        {"127.0.0.1 10.1.0.0/33",
         "IIOPinit - ZEBNamingWriters entry \"10.1.0.0/33\" is not an address or network"},
        {"127.0.0.1 localhost", "IIOPinit - ZEBNamingWriters entry \"localhost\" is not an address or network"},
        {"::1 fe80::1/129", "IIOPinit - ZEBNamingWriters entry \"fe80::1/129\" is not an address or network"},
        {"  ", "IIOPinit - ZEBNamingWriters lists no address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writers);
        ServerRoot root("badwriters");
        GatewayConfig config;
        config.initOptions = std::string("ZEBNamingWriters=\"") + c.writers + "\"";
        root.setObjConf(gatewayObjConf(config));
        EXPECT_FALSE(root.start(10s));
        EXPECT_TRUE(root.process().wait(10s) != -1) << "the server still runs";
        EXPECT_NE(root.errorLog().find(c.line), std::string::npos) << root.errorLog();
    }
}

namespace {

// A service whose calls never end on their own: it forwards them (to itself, or to an
// address where nobody listens), or it never answers the type check made when the
// gateway looks it up.
enum class Peer { ForwardToSelf, ForwardToDeadAddress, Silent };

struct ForwardRow {
    const char* attack;
    Peer peer;
    int callTimeout;  // ZEBCallTimeout
    int maxThreads;   // request threads
    int count;        // requests at once
    int stopSignal;   // SIGTERM, or SIGHUP (restart)
};

const ForwardRow kForwardRows[] = {
    {"forward to itself, ZEBCallTimeout 2", Peer::ForwardToSelf, 2, 16, 1, SIGTERM},
    {"forward to itself, no call limit", Peer::ForwardToSelf, 0, 16, 1, SIGTERM},
    {"forward to itself, 48 requests on 8 request threads, no call limit", Peer::ForwardToSelf, 0, 8, 48,
     SIGTERM},
    {"forward to itself, restart during a burst", Peer::ForwardToSelf, 0, 8, 24, SIGHUP},
    {"forward to an address nobody serves, no call limit", Peer::ForwardToDeadAddress, 0, 16, 4, SIGTERM},
    {"type check never answered, ZEBCallTimeout 2", Peer::Silent, 2, 16, 1, SIGTERM},
};

}  // namespace

// Each request to such a service gets 500 within the call limit (at once where only
// forwards are involved, also with no limit), the server stays healthy, and SIGTERM or
// SIGHUP ends or restarts it within the limit while such requests come in.
TEST_F(PeersAttackGateway, ForwardingLoopsTable)
{
    for (const ForwardRow& row : kForwardRows) {
        SCOPED_TRACE(row.attack);
        startServerWith("ZEBCallTimeout=\"" + std::to_string(row.callTimeout) + "\"", row.maxThreads);
        Process echo = startService("echo", "echo");
        ASSERT_EQ(timedGet(server.port(), "/iiop/echo/probe").status, 200) << server.errorLog();

        std::unique_ptr<giop::ForwardingPeer> forwarder;
        std::unique_ptr<giop::SilentPeer> silent;
        if (row.peer == Peer::Silent) {
            // Of another type: looking it up asks the peer whether it is a service.
            silent = std::make_unique<giop::SilentPeer>("IDL:example/Other:1.0");
        } else {
            giop::IiopProfile nobody{1, 2, "127.0.0.1", freePort(), "gone"};
            forwarder = std::make_unique<giop::ForwardingPeer>(
                kServiceType, row.peer == Peer::ForwardToDeadAddress ? giop::makeIor(kServiceType, nobody) : "");
        }
        const std::string ior = silent ? silent->ior() : forwarder->ior();
        ASSERT_EQ(put("WAS/loop", ior, "127.0.0.1").status, 200) << server.errorLog();

        const auto limit = std::chrono::seconds(row.callTimeout);
        const std::vector<Answer> answers = burst(server.port(), "/iiop/loop", row.count);
        for (const Answer& a : answers) {
            EXPECT_EQ(a.status, 500) << a.body;
            EXPECT_LT(a.took, (row.peer == Peer::Silent ? limit : 0s) + kPrompt) << "status " << a.status;
        }
        if (forwarder) {
            // The gateway follows a few forwards per call, never thousands.
            EXPECT_LE(forwarder->requests(), 20L * row.count) << "forwards followed";
            if (row.peer == Peer::ForwardToSelf)
                EXPECT_NE(server.errorLog().find("forwarded more than 8 times; ended"), std::string::npos)
                    << server.errorLog();
        }
        expectNormalRequestsAnswer("after the requests");

        const std::chrono::milliseconds took = stopDuring(row.stopSignal, "/iiop/loop", row.count);
        EXPECT_LT(took, limit + kSlack) << "the server did not " << (row.stopSignal == SIGHUP ? "restart" : "end");
        if (row.stopSignal == SIGHUP) {
            expectNormalRequestsAnswer("after the restart");
            const int status = server.stop(20s);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
    }
}

// ---- Load on the request road: clients that read nothing, bodies announced and never
// sent, text that would forge log lines. Each row runs on a fresh server with the fast
// path on or off (the rows answer the same both ways), then a static file and a gateway
// request must answer promptly.
namespace {

// A client that sends a request and then reads nothing. tiny: it announces a small
// receive window and small segments, so some 40 KB of output fill its connection.
class SilentClient {
public:
    SilentClient(int port, const std::string& request, bool tiny = false)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (_fd < 0)
            return;
        if (tiny) {
            const int window = 1, segment = 88;
            ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
            ::setsockopt(_fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::send(_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            ::close(_fd);
            _fd = -1;
        }
    }
    ~SilentClient()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;
    bool connected() const { return _fd >= 0; }
    // Bytes of the response that reached it (unread).
    int arrived() const
    {
        int n = 0;
        return _fd >= 0 && ::ioctl(_fd, FIONREAD, &n) == 0 ? n : 0;
    }

private:
    int _fd = -1;
};

std::string request(const std::string& method, const std::string& target, const std::string& extra = "")
{
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// count clients that ask for target and never read, each once some output reached it.
std::vector<std::unique_ptr<SilentClient>> silentClients(int port, const std::string& target, int count,
                                                         bool tiny = false)
{
    std::vector<std::unique_ptr<SilentClient>> clients;
    for (int i = 0; i < count; ++i) {
        clients.emplace_back(new SilentClient(port, request("GET", target), tiny));
        EXPECT_TRUE(clients.back()->connected());
    }
    for (auto& c : clients)
        EXPECT_TRUE(waitUntil([&] { return c->arrived() > 0; }, 20s)) << "no output for " << target;
    return clients;
}

class RoadUnderLoad : public GatewayUnderAttack {
protected:
    void startLoadServer(bool fastPath, const std::string& initOptions)
    {
        GatewayConfig config;
        config.initOptions = initOptions + (fastPath ? "" : " ZEBFastPath=\"off\"");
        server.setObjConf(gatewayObjConf(config));
        server.setSetting("MaxThreads", "64");
        server.addDocument("index.html", "static file\n");
        // The error log is appended to across the rows' servers.
        logStart = server.errorLog().size();
        ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();
    }

    // The fast-path test service as "fast" (class interface, fast path on its side).
    Process startFastService()
    {
        const std::string out = scratch.file("fast." + std::to_string(++started) + ".out");
        Process::Options options;
        options.stdoutPath = out;
        options.stderrPath = out + ".err";
        Process p = Process::spawn(programPath("fastpath_test_service"),
                                   {"fast", "127.0.0.1:" + std::to_string(server.port())}, options);
        EXPECT_TRUE(waitUntil([&] { return readFile(out).find("registered") != std::string::npos || !p.running(); },
                              30s));
        EXPECT_TRUE(p.running()) << readFile(out + ".err");
        return p;
    }

public:
    pid_t serverPid() { return server.process().pid(); }
    void normalRequestsAnswer(const std::string& when) { expectNormalRequestsAnswer(when); }
    // The error log of this row's server.
    std::string errorLog() const { return server.errorLog().substr(logStart); }

private:
    std::size_t logStart = 0;
};

using LoadAttack = void (*)(RoadUnderLoad& site, int port, Process& fast);

struct LoadRow {
    const char* attack;
    const char* initOptions;  // IIOPinit parameters beside ZEBFastPath
    LoadAttack run;
};

// Eight downloads of 10 MB that nobody reads: past the call limit their requests wait,
// asleep, for the writes still blocked on the clients.
void eightSilentDownloads(RoadUnderLoad& site, int port, Process& fast)
{
    auto clients = silentClients(port, "/iiop/fast?big", 8);
    std::this_thread::sleep_for(std::chrono::seconds(kCallTimeout) + 1s);
    const pid_t pid = site.serverPid();
    const ProcessUsage before = processUsage(pid);
    std::this_thread::sleep_for(3s);
    const ProcessUsage after = processUsage(pid);
    ASSERT_TRUE(before.valid && after.valid);
    // A busy wait per request would take some 24 s of CPU time here.
    EXPECT_LT(after.cpuSeconds - before.cpuSeconds, 1.5) << "CPU seconds of olhttpd in 3 s";
    site.normalRequestsAnswer("while eight downloads stall");
    // The service goes before the clients do: no callback follows the blocked writes
    // while their timed-out request servants are retired.
    fast.stop();
}

// More stalled downloads than the gate has slots (4): other gateway requests get a slot
// at once instead of waiting out the longest wait (100 ms) each.
void downloadsStalledPastTheGate(RoadUnderLoad&, int port, Process&)
{
    auto clients = silentClients(port, "/iiop/fast?big", 6);
    std::this_thread::sleep_for(300ms);  // every write blocked on its client
    std::chrono::milliseconds fastest{60000};
    for (int i = 0; i < 10; ++i) {
        const Answer echo = timedGet(port, "/iiop/echo/probe");
        EXPECT_EQ(echo.status, 200);
        EXPECT_LT(echo.took, kPrompt);
        fastest = std::min(fastest, echo.took);
    }
    EXPECT_LT(fastest, 100ms) << "every request waited out the gate";
}

// One client reads nothing of a response whose held output the flusher sends; another
// client's progress output (a line, 200 ms of work, a line) still comes on time.
void progressBesideASilentClient(RoadUnderLoad&, int port, Process&)
{
    SilentClient silent(port, request("GET", "/iiop/fast?hold"), true);
    ASSERT_TRUE(silent.connected());
    ASSERT_TRUE(waitUntil([&] { return silent.arrived() > 0; }, 20s));
    std::this_thread::sleep_for(200ms);  // its flush is as far as it gets

    HttpConnection c(port);
    ASSERT_TRUE(c.send(request("GET", "/iiop/fast?slow", "Connection: close\r\n")));
    std::string seen;
    const auto deadline = Clock::now() + 10s;
    char buf[4096];
    while (seen.find("first\n") == std::string::npos && Clock::now() < deadline) {
        const ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    const auto firstAt = Clock::now();
    ASSERT_NE(seen.find("first\n"), std::string::npos) << seen;
    seen += c.readUntilClose(10s);
    EXPECT_NE(seen.find("second\n"), std::string::npos) << seen;
    EXPECT_GE(Clock::now() - firstAt, 50ms) << "the first line waited for the end of Run";
}

// Two form posts announce 10^9 bytes and send three: the service's memory stays small,
// each is refused with one line, and the answers come at once.
void formBodiesAnnouncedAndNeverSent(RoadUnderLoad& site, int port, Process& fast)
{
    const ProcessUsage before = processUsage(fast.pid());
    std::vector<std::unique_ptr<HttpConnection>> posts;
    for (int i = 0; i < 2; ++i) {
        posts.emplace_back(new HttpConnection(port));
        ASSERT_TRUE(posts.back()->send(request("POST", "/iiop/fast?form",
                                               "Content-Type: application/x-www-form-urlencoded\r\n"
                                               "Content-Length: 1000000000\r\n") +
                                       "a=1"));
    }
    for (auto& c : posts) {
        const HttpResponse r = c->readResponse(kPrompt);
        EXPECT_TRUE(r.complete) << r.raw;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "");
    }
    const ProcessUsage after = processUsage(fast.pid());
    ASSERT_TRUE(before.valid && after.valid);
    EXPECT_LT(after.residentKiB - before.residentKiB, 64 * 1024) << "KiB the service grew by";
    const std::string log = site.errorLog();
    EXPECT_EQ(countOf(log, "FormHandler reports: request body of 1000000000 bytes is over the limit of "
                           "16777216 bytes; the form is not read."),
              2u)
        << log;
}

// A request path and a service's LogError text holding line breaks: one line each in the
// error log, the breaks escaped.
void logLinesWithLineBreaks(RoadUnderLoad& site, int port, Process&)
{
    const HttpResponse r = httpExchange(port, request("GET", "/iiop/fast/%0d%0a[x]%0d%0a?logforge", "Connection: close\r\n"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "logged\n");
    const std::string log = site.errorLog();
    EXPECT_EQ(countOf(log, "injected"), 1u) << log;
    const std::size_t at = log.find("fastsvc reports: forged");
    ASSERT_NE(at, std::string::npos) << log;
    const std::size_t start = log.rfind('\n', at) + 1;
    const std::string line = log.substr(start, log.find('\n', at) - start);
    EXPECT_NE(line.find("trying to GET /iiop/fast/\\r\\n[x]\\r\\n, fastsvc reports: "
                        "forged\\r\\n[01/Jan/2030:00:00:00] failure (1): injected"),
              std::string::npos)
        << line;
    EXPECT_EQ(log.find('\r'), std::string::npos);
    EXPECT_EQ(log.find("\n[x]"), std::string::npos);
    EXPECT_EQ(log.find("\n[01/Jan/2030"), std::string::npos);
}

const LoadRow kLoadRows[] = {
    {"8 clients that never read a 10 MB response", "ZEBCallTimeout=\"2\"", eightSilentDownloads},
    {"6 stalled downloads through a gate of 4 slots", "ZEBMaxCallsInFlight=\"4\"", downloadsStalledPastTheGate},
    {"a client that reads nothing beside another's progress output", "", progressBesideASilentClient},
    {"form bodies of 10^9 bytes announced", "", formBodiesAnnouncedAndNeverSent},
    {"a path and a LogError text with CR/LF", "", logLinesWithLineBreaks},
};

}  // namespace

// ---- Request identity: no peer reaches another client's request, nothing runs twice ----
// Each attack runs with the fast path on and off in the gateway. The services are raw
// skeletons, so their calls come back by callbacks on the request servants either way.

namespace {

struct IdentitySetup {
    const char* name;
    const char* initOptions;
};

const IdentitySetup kIdentitySetups[] = {
    {"fast path on", ""},
    {"fast path off", "ZEBFastPath=\"off\""},
};

// A request with a cookie, on a connection of its own.
Answer getWithCookie(int port, const std::string& path, const std::string& cookie)
{
    const auto start = Clock::now();
    HttpConnection c(port);
    c.send("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n");
    HttpResponse r = c.readResponse(30s);
    Answer a;
    a.status = r.complete ? r.status : 0;
    a.body = r.body;
    a.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return a;
}

class RequestIdentityUnderAttack : public GatewayUnderAttack {
protected:
    // A call limit long enough for the victims' sleeps; threads: the server's request
    // threads (one makes every request take the same pooled servant).
    void startSite(const IdentitySetup& setup, int threads)
    {
        GatewayConfig config;
        config.initOptions = std::string("ZEBCallTimeout=\"10\" ") + setup.initOptions;
        server.setObjConf(gatewayObjConf(config));
        server.setSetting("MaxThreads", std::to_string(threads));
        server.addDocument("index.html", "static file\n");
        ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();
    }

    void expectCleanStop()
    {
        const int status = server.stop(20s);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << server.serverOutput();
    }
};

}  // namespace

TEST_F(RoadUnderLoad, Table)
{
    for (const bool fastPath : {true, false}) {
        for (const LoadRow& row : kLoadRows) {
            SCOPED_TRACE(std::string(row.attack) + (fastPath ? ", fast path on" : ", fast path off"));
            startLoadServer(fastPath, row.initOptions);
            Process echo = startService("echo", "echo");
            Process fast = startFastService();
            row.run(*this, server.port(), fast);
            normalRequestsAnswer("after the attack");
            const int status = server.stop(20s);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << server.serverOutput();
        }
    }
}

// A service reached through the gateway tries 408 keys near its own request's key (other
// servant numbers and start times, with and without its key's random part) while six
// victims' requests are in progress: it reaches none, so it reads no victim's cookie and
// writes into no victim's response. Through its own key it does reach its own request, so
// the keys it makes are ones the gateway would serve.
TEST_F(RequestIdentityUnderAttack, GuessedKeysReachNoOtherRequest)
{
    for (const IdentitySetup& setup : kIdentitySetups) {
        SCOPED_TRACE(setup.name);
        startSite(setup, 200);
        Process slow = startService("slow", "sleep");
        Process echo = startService("echo", "echo");
        Process guess = startService("guess", "guess");

        std::vector<Answer> victims(6);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < victims.size(); ++i)
            threads.emplace_back([&, i] {
                victims[i] = getWithCookie(server.port(), "/iiop/slow/4", "victim=secret" + std::to_string(i));
            });
        std::this_thread::sleep_for(700ms);
        const Answer attack = getWithCookie(server.port(), "/iiop/guess/x", "attacker=1");
        for (auto& t : threads)
            t.join();

        EXPECT_EQ(attack.status, 200) << server.errorLog();
        // 408 keys; 204 where keys have no random part.
        EXPECT_TRUE(attack.body == "tried=408 reached=0 own=attacker=1\n" ||
                    attack.body == "tried=204 reached=0 own=attacker=1\n")
            << attack.body << serviceOutput("guess");
        EXPECT_EQ(serviceOutput("guess").find("victim="), std::string::npos) << serviceOutput("guess");
        for (const Answer& v : victims) {
            EXPECT_EQ(v.status, 200);
            EXPECT_EQ(v.body, "LATE /iiop/slow/4\n");
        }
        expectNormalRequestsAnswer("after guessing keys");
        expectCleanStop();
    }
}

// A service keeps Run's reference and writes through it for 3 s after Run returned, while
// the one request thread serves other requests with the same pooled servant: every write
// is refused and no other response carries it.
TEST_F(RequestIdentityUnderAttack, ACallbackAfterRunReachesNoLaterRequest)
{
    for (const IdentitySetup& setup : kIdentitySetups) {
        SCOPED_TRACE(setup.name);
        startSite(setup, 1);
        Process keep = startService("keep", "keep");
        Process echo = startService("echo", "echo");

        const Answer kept = timedGet(server.port(), "/iiop/keep/x");
        EXPECT_EQ(kept.status, 200) << server.errorLog();
        EXPECT_EQ(kept.body, "kept\n");
        int served = 0;
        std::string foreign;
        const auto end = Clock::now() + 3500ms;
        while (Clock::now() < end) {
            const Answer a = timedGet(server.port(), "/iiop/echo/probe");
            ++served;
            if (a.body != kEchoBody)
                foreign += a.body;
        }
        EXPECT_EQ(foreign.substr(0, 200), "") << "a callback after Run reached another request";
        EXPECT_GT(served, 3);
        EXPECT_TRUE(waitUntil([&] { return serviceOutput("keep").find("stray writes") != std::string::npos; }, 10s));
        EXPECT_NE(serviceOutput("keep").find("stray writes accepted=0 refused="), std::string::npos)
            << serviceOutput("keep");
        expectNormalRequestsAnswer("after callbacks after Run");
        expectCleanStop();
    }
}

// A service writes, then fails with an exception that says it completed, may have
// completed, or did not complete: the gateway never runs it again for that request (it
// has written), though other references to the service are pooled, and the client gets
// the output once.
TEST_F(RequestIdentityUnderAttack, AFailureAfterOutputRunsOnce)
{
    const char* const paths[] = {"/iiop/fail/yes", "/iiop/fail/maybe", "/iiop/fail/no"};
    for (const IdentitySetup& setup : kIdentitySetups) {
        SCOPED_TRACE(setup.name);
        startSite(setup, 200);
        Process fail = startService("fail", "fail");
        Process echo = startService("echo", "echo");
        for (const char* path : paths) {
            SCOPED_TRACE(path);
            // Overlapping calls leave several references to the service pooled.
            for (const Answer& a : burst(server.port(), "/iiop/fail/ok", 4))
                ASSERT_EQ(a.body, "ok\n") << server.errorLog();
            const Answer failed = timedGet(server.port(), path);
            EXPECT_EQ(countOf(failed.body, "partial"), 1u) << failed.body;
            EXPECT_TRUE(waitUntil([&] { return countOf(serviceOutput("fail"), std::string("run ") + path) > 0; }));
            std::this_thread::sleep_for(300ms);  // a second Run would have come by now
            EXPECT_EQ(countOf(serviceOutput("fail"), std::string("run ") + path + "\n"), 1u) << serviceOutput("fail");
            expectNormalRequestsAnswer(std::string("after ") + path);
        }
        expectCleanStop();
    }
}
