// Two hosts in network namespaces that the test makes: olhttpd with the gateway in one,
// the sample service hello in the other, joined by a veth pair whose addresses exist
// only inside the two namespaces. Requests from either side answer; with the service's
// link cut a request fails within the call limit while static files keep answering; with
// the link back requests succeed again. The gateway allows the service host in
// ZEBNamingWriters. Needs root and ip netns; skipped otherwise.
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

using namespace zebtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCallTimeout = 2;
constexpr std::chrono::seconds kSlack{3};
const char* const kGatewayAddress = "10.213.14.1";
const char* const kServiceAddress = "10.213.14.2";

std::string ipProgram()
{
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (access(path, X_OK) == 0)
            return path;
    return "";
}

// Two namespaces and the veth pair between them; deleted again when the object dies
// (deleting a namespace deletes its end of the pair, and the pair with it).
class TwoHosts {
public:
    TwoHosts()
        : _ip(ipProgram()), _suffix(std::to_string(getpid())), _gateway("zebgw-a-" + _suffix),
          _service("zebgw-b-" + _suffix), _gatewayLink("zga" + _suffix), _serviceLink("zgb" + _suffix)
    {
        if (geteuid() != 0) {
            _skip = "needs root to make network namespaces";
            return;
        }
        if (_ip.empty()) {
            _skip = "ip (iproute2) is not installed";
            return;
        }
        if (!ip({"netns", "add", _gateway})) {
            _skip = "ip netns is not available here: " + _lastError;
            return;
        }
        _made.push_back(_gateway);
        const bool ok = ip({"netns", "add", _service}) && (_made.push_back(_service), true) &&
                        ip({"link", "add", _gatewayLink, "type", "veth", "peer", "name", _serviceLink}) &&
                        ip({"link", "set", _gatewayLink, "netns", _gateway}) &&
                        ip({"link", "set", _serviceLink, "netns", _service}) &&
                        ip({"-n", _gateway, "addr", "add", std::string(kGatewayAddress) + "/30", "dev", _gatewayLink}) &&
                        ip({"-n", _service, "addr", "add", std::string(kServiceAddress) + "/30", "dev", _serviceLink}) &&
                        ip({"-n", _gateway, "link", "set", "lo", "up"}) &&
                        ip({"-n", _service, "link", "set", "lo", "up"}) &&
                        ip({"-n", _gateway, "link", "set", _gatewayLink, "up"}) && serviceLink(true);
        if (!ok)
            _skip = "the namespaces could not be set up: " + _lastError;
    }
    ~TwoHosts()
    {
        for (const std::string& ns : _made)
            ip({"netns", "delete", ns});
        // The pair is gone with its namespace; a pair left in ours (set-up failed half
        // way) is deleted here.
        runProgram(_ip, {"link", "delete", _gatewayLink}, {}, 10s);
    }
    TwoHosts(const TwoHosts&) = delete;
    TwoHosts& operator=(const TwoHosts&) = delete;

    // Why the test cannot run, or "".
    const std::string& skipReason() const { return _skip; }
    const std::string& gatewayHost() const { return _gateway; }
    const std::string& serviceHost() const { return _service; }
    // The launcher that runs a program inside a namespace.
    std::vector<std::string> inside(const std::string& ns) const { return {_ip, "netns", "exec", ns}; }

    // Puts the service's end of the link up or down.
    bool serviceLink(bool up) { return ip({"-n", _service, "link", "set", _serviceLink, up ? "up" : "down"}); }

private:
    bool ip(const std::vector<std::string>& args)
    {
        RunResult r = runProgram(_ip, args, {}, 10s);
        if (r.exitCode != 0)
            _lastError = r.err;
        return r.exitCode == 0;
    }

    std::string _ip, _suffix, _gateway, _service, _gatewayLink, _serviceLink;
    std::vector<std::string> _made;
    std::string _skip, _lastError;
};

struct Answer {
    int status = 0;  // 0: no answer
    std::string body;
    std::chrono::milliseconds took{0};
};

// GET url with curl inside the namespace ns.
Answer get(const TwoHosts& hosts, const std::string& ns, const std::string& url)
{
    std::vector<std::string> args = hosts.inside(ns);
    const std::string program = args.front();
    args.erase(args.begin());
    for (const char* a : {"curl", "-s", "-m", "20", "-w", "\n%{http_code}"})
        args.push_back(a);
    args.push_back(url);
    const auto start = Clock::now();
    RunResult r = runProgram(program, args, {}, 30s);
    Answer a;
    a.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const std::size_t nl = r.out.rfind('\n');
    if (nl != std::string::npos) {
        a.body = r.out.substr(0, nl);
        a.status = std::atoi(r.out.c_str() + nl + 1);
    }
    return a;
}

}  // namespace

TEST(GatewayTwoHosts, ServiceOnAnotherHost)
{
    TwoHosts hosts;  // made first, so it is deleted after the processes are stopped
    if (!hosts.skipReason().empty())
        GTEST_SKIP() << hosts.skipReason();

    ServerRoot server("twohosts");
    server.setSetting("Address", kGatewayAddress);
    server.addDocument("index.html", "static file\n");
    GatewayConfig config;
    // The service host registers its name and calls back: it must be allowed to do both.
    config.initOptions = std::string("OAipaddr=\"") + kGatewayAddress + "\" ZEBCallTimeout=\"" +
                         std::to_string(kCallTimeout) + "\" ZEBNamingWriters=\"127.0.0.1 ::1 " + kServiceAddress +
                         "\"";
    server.setObjConf(gatewayObjConf(config));
    server.setLauncher(hosts.inside(hosts.gatewayHost()));
    ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();

    const std::string base = std::string("http://") + kGatewayAddress + ":" + std::to_string(server.port());
    TempDir scratch("twohosts");
    Process::Options options;
    options.stdoutPath = scratch.file("hello.out");
    options.stderrPath = scratch.file("hello.err");
    std::vector<std::string> args = hosts.inside(hosts.serviceHost());
    const std::string program = args.front();
    args.erase(args.begin());
    for (const std::string& a : {programPath("hello"), std::string(kGatewayAddress) + ":" + std::to_string(server.port()),
                                 std::string("-OAipaddr"), std::string(kServiceAddress)})
        args.push_back(a);
    Process hello = Process::spawn(program, args, options);
    ASSERT_TRUE(waitUntil([&] {
        return readFile(scratch.file("hello.out")).find("hello: registered") != std::string::npos || !hello.running();
    }, 20s));
    ASSERT_TRUE(hello.running()) << readFile(scratch.file("hello.err")) << server.errorLog();

    const std::string greeting = "Hello from C: GET /iiop/hello";
    for (const std::string& side : {hosts.gatewayHost(), hosts.serviceHost()}) {
        Answer a = get(hosts, side, base + "/iiop/hello");
        EXPECT_EQ(a.status, 200) << side << "\n" << server.errorLog();
        EXPECT_EQ(a.body.rfind(greeting, 0), 0u) << side << ": " << a.body;
    }

    // The service's link is cut: no packet passes, nothing is refused.
    ASSERT_TRUE(hosts.serviceLink(false));
    for (int i = 0; i < 2; ++i) {
        Answer a = get(hosts, hosts.gatewayHost(), base + "/iiop/hello");
        EXPECT_EQ(a.status, 500) << "request " << i << ": " << a.body;
        EXPECT_LT(a.took, std::chrono::seconds(kCallTimeout) + kSlack) << "request " << i;
        Answer file = get(hosts, hosts.gatewayHost(), base + "/index.html");
        EXPECT_EQ(file.status, 200);
        EXPECT_EQ(file.body, "static file\n");
        EXPECT_LT(file.took, kSlack);
    }
    const std::string log = server.errorLog();
    EXPECT_NE(log.find(std::string("IIOPexec - service hello at ") + kServiceAddress + ":"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("failed for URI /iiop/hello; its callbacks go to ") + kGatewayAddress + ":"),
              std::string::npos)
        << log;

    // The link is back: requests succeed again, from both sides.
    ASSERT_TRUE(hosts.serviceLink(true));
    EXPECT_TRUE(waitUntil([&] { return get(hosts, hosts.gatewayHost(), base + "/iiop/hello").status == 200; }, 20s))
        << server.errorLog();
    Answer again = get(hosts, hosts.serviceHost(), base + "/iiop/hello");
    EXPECT_EQ(again.status, 200) << server.errorLog();
    EXPECT_EQ(again.body.rfind(greeting, 0), 0u) << again.body;

    hello.stop();
    server.stop();
}
