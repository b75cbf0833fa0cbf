// Run over the gateway's own connections, end to end: a real olhttpd with the
// gateway and the fast-path test service behind a GIOP relay that misbehaves on the wire
// on demand. Each fallback of the own connection (a forward, an exception, a cut
// connection, CloseConnection, fragments, a reply too late, a service restart) must give
// the same answer, the same log lines and the same number of Run calls as the ORB's
// client gives (ZEBOwnConnection="off").
#include "fastpath_site.hpp"
#include "giop_fault_relay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace zebtest;
using Relay = giop::FaultRelay;

namespace {

const Config kOwn{"own connection", R"(ZEBCallTimeout="2")", {}, 1};
const Config kOrb{"ORB's client", R"(ZEBCallTimeout="2" ZEBOwnConnection="off")", {}, 1};

// A site whose service publishes the relay's address; with one request thread every
// request meets the same kept connection.
struct RelayedSite {
    explicit RelayedSite(const Config& config) : site(config), orbPort(freePort()), relay(orbPort)
    {
        if (site.ok()) site.startService({}, orbPort, relay.port());
    }
    void restartService() { site.startService({}, orbPort, relay.port()); }
    Site site;
    int orbPort;
    Relay relay;
};

// Status, body and whether the response was whole.
std::string answer(const HttpResponse& r)
{
    return (r.complete ? "" : "INCOMPLETE ") + std::to_string(r.status) + "\n" + r.body;
}

struct Row {
    std::string name;
    Relay::Fault fault;
    std::string path = "/iiop/fast?plain";
    bool restart = false;  // restart the service before the request
};

std::vector<Row> rows()
{
    return {
        {"plain", Relay::None},
        {"forward before the call", Relay::Forward},
        {"permanent forward before the call", Relay::ForwardPerm},
        {"needs addressing mode", Relay::NeedsAddressing},
        {"system exception, not completed", Relay::SystemNo},
        {"system exception, maybe completed", Relay::SystemMaybe},
        {"system exception after output", Relay::None, "/iiop/fast?partial"},
        {"user exception", Relay::UserException},
        {"connection cut before the request", Relay::CutBefore},
        {"connection cut after the request", Relay::CutAfterRequest},
        {"connection cut after the service ran", Relay::CutAfterReply, "/iiop/fast?log"},
        {"CloseConnection instead of the reply", Relay::CloseConnection},
        {"MessageError instead of the reply", Relay::MessageError},
        {"reply in fragments", Relay::Fragments, "/iiop/fast?headers"},
        {"reply after the call limit", Relay::HoldReply, "/iiop/fast?log"},
        {"service restarted", Relay::None, "/iiop/fast?plain", true},
        {"large reply", Relay::None, "/iiop/fast?big"},
    };
}

struct Outcome {
    std::map<std::string, std::string> answers;  // the row's, then the plain request's after it
    std::map<std::string, long> runs;            // Run calls the service got for the row
    std::vector<std::string> log;
    long connections = 0;
};

Outcome runTable(const Config& config)
{
    Outcome out;
    RelayedSite s(config);
    EXPECT_TRUE(s.site.ok()) << config.name << ": " << s.site.why();
    if (!s.site.ok()) return out;
    // Twice plain first: the gateway learns that the service answers the fast path.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(httpGet(s.site.port(), "/iiop/fast?plain").status, 200);
    for (const Row& row : rows()) {
        if (row.restart) {
            s.restartService();
            EXPECT_TRUE(s.site.ok()) << s.site.why();
        }
        s.relay.arm(row.fault, std::chrono::seconds(4));
        const long before = s.relay.runsDelivered();
        const HttpResponse r = httpGet(s.site.port(), row.path, std::chrono::seconds(30));
        out.runs[row.name] = s.relay.runsDelivered() - before;
        out.answers[row.name] = answer(r);
        s.relay.arm(Relay::None);
        out.answers[row.name + ", then plain"] = answer(httpGet(s.site.port(), "/iiop/fast?plain"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last log line
    out.log = requestLogLines(s.site.errorLog());
    std::sort(out.log.begin(), out.log.end());
    out.connections = s.relay.connectionsAccepted();
    return out;
}

TEST(OwnConnection, EachFallbackAnswersAsTheOrbsClientDoes)
{
    const Outcome orb = runTable(kOrb);
    const Outcome own = runTable(kOwn);
    ASSERT_FALSE(orb.answers.empty());
    for (const Row& row : rows()) {
        EXPECT_EQ(own.answers.at(row.name), orb.answers.at(row.name)) << row.name;
        EXPECT_EQ(own.answers.at(row.name + ", then plain"), orb.answers.at(row.name + ", then plain")) << row.name;
        // omniORB itself answers NEEDS_ADDRESSING_MODE by sending Run again and then once
        // more; the own connection leaves the call to the ORB, which meets no such answer.
        if (row.fault != Relay::NeedsAddressing)
            EXPECT_EQ(own.runs.at(row.name), orb.runs.at(row.name)) << row.name;
        else
            EXPECT_EQ(own.runs.at(row.name), 1) << row.name;
        EXPECT_EQ(orb.answers.at(row.name + ", then plain"), "200\nplain body\n") << row.name;
    }
    EXPECT_EQ(own.log, orb.log);
    // What the reference answers are: the plain case, a forward followed, a completed
    // failure run once and answered 500, a lost call tried again.
    EXPECT_EQ(orb.answers.at("plain"), "200\nplain body\n");
    EXPECT_EQ(orb.answers.at("forward before the call"), "200\nplain body\n");
    EXPECT_EQ(orb.answers.at("system exception, not completed"), "200\nplain body\n");
    EXPECT_EQ(orb.answers.at("system exception, maybe completed").substr(0, 4), "500\n");
    EXPECT_EQ(orb.runs.at("system exception after output"), 1);
    EXPECT_EQ(orb.answers.at("reply after the call limit").substr(0, 4), "500\n");
    EXPECT_EQ(orb.runs.at("reply after the call limit"), 1);
    EXPECT_EQ(orb.answers.at("connection cut after the request"), "200\nplain body\n");
    // A user exception is an answer: Run ran, so it is not made again.
    EXPECT_EQ(orb.answers.at("user exception").substr(0, 4), "500\n");
    EXPECT_EQ(orb.runs.at("user exception"), 0);
    for (const char* line : {"failure: IIOPexec CORBA exception INTERNAL.  Minor code: 9 Completed: MAYBE",
                             "failure: IIOPexec CORBA exception UNKNOWN.  Minor code: 1330446337 Completed: NO"})
        EXPECT_NE(std::find(orb.log.begin(), orb.log.end(), line), orb.log.end()) << line;
    // The own connection was taken: it is one more connection than the ORB's.
    EXPECT_GT(own.connections, orb.connections);
}

// With one request thread, plain requests after the first go over one kept connection of
// the gateway's own, from request to request; with the switch off, over the ORB's.
TEST(OwnConnection, PlainRequestsShareOneKeptConnection)
{
    std::map<std::string, long> connections;
    for (const Config& config : {kOwn, kOrb}) {
        RelayedSite s(config);
        ASSERT_TRUE(s.site.ok()) << s.site.why();
        for (int i = 0; i < 20; ++i) {
            const HttpResponse r = httpGet(s.site.port(), "/iiop/fast?plain");
            ASSERT_EQ(r.status, 200) << config.name << s.site.errorLog();
            ASSERT_EQ(r.body, "plain body\n") << config.name;
        }
        EXPECT_EQ(s.relay.runsDelivered(), 20) << config.name;
        connections[config.name] = s.relay.connectionsAccepted();
        EXPECT_EQ(s.site.errorLog().find("unknown parameter ZEBOwnConnection"), std::string::npos);
    }
    EXPECT_EQ(connections[kOrb.name], 1);
    EXPECT_EQ(connections[kOwn.name], 2);  // the ORB's for the first call, then its own
}

// The kept connections are shared by the request threads: requests one after the other,
// whichever thread serves them, reuse one connection; two calls at once take two; and
// after them requests one after the other again open none.
TEST(OwnConnection, RequestThreadsShareTheKeptConnections)
{
    const Config fourThreads{"own connection, 4 request threads", R"(ZEBCallTimeout="20")", {}, 4};
    RelayedSite s(fourThreads);
    ASSERT_TRUE(s.site.ok()) << s.site.why();
    const auto oneAfterTheOther = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const HttpResponse r = httpGet(s.site.port(), "/iiop/fast?plain");
            ASSERT_EQ(r.status, 200) << s.site.errorLog();
            ASSERT_EQ(r.body, "plain body\n");
        }
    };
    oneAfterTheOther(20);
    EXPECT_EQ(s.relay.connectionsAccepted(), 2);  // the ORB's for the first call, then one kept

    // Each call holds its connection for 3 s, so the two overlap.
    std::vector<HttpResponse> held(2);
    std::vector<std::thread> clients;
    for (HttpResponse& r : held)
        clients.emplace_back([&s, &r] { r = httpGet(s.site.port(), "/iiop/fast?hold", std::chrono::seconds(30)); });
    for (std::thread& t : clients) t.join();
    for (const HttpResponse& r : held) {
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, std::string(64 * 1024, 'h'));
    }
    EXPECT_EQ(s.relay.connectionsAccepted(), 3);

    oneAfterTheOther(20);
    EXPECT_EQ(s.relay.connectionsAccepted(), 3);
    EXPECT_EQ(s.relay.runsDelivered(), 42);
}

// TCP connections of this host to 127.0.0.1:port that the other side has closed and
// this side not yet (CLOSE_WAIT).
int halfClosedTo(int port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the heading
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const std::size_t colon = remote.find(':');
        if (colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == port && state == "08")
            ++n;
    }
    return n;
}

// A kept connection to a service that is gone is closed by the connection timer's
// sweep (every 10 s), not kept until the thread's next request.
TEST(OwnConnection, TheSweepClosesAKeptConnectionToAServiceThatIsGone)
{
    RelayedSite s(kOwn);
    ASSERT_TRUE(s.site.ok()) << s.site.why();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(httpGet(s.site.port(), "/iiop/fast?plain").status, 200);
    ASSERT_EQ(s.relay.connectionsAccepted(), 2);  // the ORB's and the kept one
    s.site.stopService();                          // the relay closes both
    int closedByPeer = 0;
    ASSERT_TRUE(waitUntil([&] { return (closedByPeer = halfClosedTo(s.relay.port())) == 2; },
                          std::chrono::seconds(10)))
        << closedByPeer;
    // The ORB keeps its own until its idle scan; the sweep closes the kept one.
    EXPECT_TRUE(waitUntil([&] { return halfClosedTo(s.relay.port()) == 1; }, std::chrono::seconds(30)))
        << halfClosedTo(s.relay.port());
}

}  // namespace
