// The naming service in a server process of its own, reached over real IIOP on loopback:
// a standard client (omniORB's nameclt), restarts on a fixed port, and SIGKILL at random
// moments while a client keeps binding.
#include "naming_fixture.hpp"
#include "testsupport.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <iostream>
#include <thread>

using namespace namingtest;
using namespace std::chrono_literals;

namespace {

// The naming test server in a process of its own, working in <root>/https-x/config so
// that its store lands in <root>/zeb/NameService. Stopped by its process id.
class NamingServer {
public:
    NamingServer(std::string root, int port) : _root(std::move(root)), _port(port) {
        zebtest::makeDirs(_root + "/zeb");
        zebtest::makeDirs(_root + "/https-x/config");
    }
    // Starts the server (under the wrapper program when one is given, e.g. strace with
    // its arguments) and waits until it published its root reference.
    bool start(const std::vector<std::string>& wrapper = {}) {
        ::unlink(iorPath().c_str());
        zebtest::Process::Options options;
        options.stdoutPath = options.stderrPath = logPath();
        std::vector<std::string> args = wrapper;
        for (const std::string& a : {zebtest::programPath("naming_test_server"), _root + "/https-x/config",
                                     std::string("srv1"), std::to_string(_port), iorPath()})
            args.push_back(a);
        const std::string program = args.front();
        args.erase(args.begin());
        _process = zebtest::Process::spawn(program, args, options);
        bool ready = zebtest::waitUntil([&] {
            return zebtest::readFile(iorPath()).rfind("IOR:", 0) == 0 || !_process.running();
        });
        _ior = zebtest::readFile(iorPath());
        return ready && _ior.rfind("IOR:", 0) == 0;
    }
    void kill(int sig) {
        _process.signal(sig);
        _process.wait();
    }
    zebtest::Process& process() { return _process; }
    const std::string& rootIor() const { return _ior; }
    std::string logText() const { return zebtest::readFile(logPath()); }

private:
    std::string iorPath() const { return _root + "/root.ior"; }
    std::string logPath() const { return _root + "/server.log"; }
    std::string _root;
    int _port;
    std::string _ior;
    zebtest::Process _process;
};

struct ProcessTest : ::testing::Test {
    void SetUp() override { testOrb(); }
    std::string sav() const { return root() + "/zeb/NameService/srv1.sav"; }
    const std::string& root() const { return dir.path(); }
    zebtest::TempDir dir{"zeb-naming-proc"};
};

std::string nameclt(const std::string& ior, std::vector<std::string> args) {
    std::vector<std::string> argv = {"-ior", ior};
    argv.insert(argv.end(), args.begin(), args.end());
    zebtest::RunResult r = zebtest::runProgram("/usr/bin/nameclt", argv, {}, 30s);
    EXPECT_EQ(r.exitCode, 0) << "nameclt " << args[0] << ": " << r.out << r.err;
    return r.out;
}

std::set<std::string> lines(const std::string& text) {
    std::set<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty()) out.insert(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// What the store says a context holds, in nameclt's list form ("id" or "id/").
std::set<std::string> storedListing(const StoreView& view, const std::string& serviceName) {
    std::set<std::string> out;
    const StoredContext* c = view.find(serviceName);
    if (!c) return out;
    for (const StoredBinding& b : c->bindings) out.insert(b.id + (b.type == CosNaming::ncontext ? "/" : ""));
    return out;
}

// A client whose cached connection died with the old server process sees one failure
// and calls again, as any client does.
template <class F>
auto retried(F f) -> decltype(f()) {
    for (int attempt = 0;; ++attempt) {
        try {
            return f();
        } catch (const CORBA::COMM_FAILURE&) {
            if (attempt == 3) throw;
        } catch (const CORBA::TRANSIENT&) {
            if (attempt == 3) throw;
        }
    }
}

CosNaming::NamingContext_ptr contextFrom(const std::string& ior) {
    CORBA::Object_var obj = testOrb()->string_to_object(ior.c_str());
    return CosNaming::NamingContext::_narrow(obj);
}

}  // namespace

TEST_F(ProcessTest, NamecltOperationsMatchTheStoredView) {
    NamingServer server(root(), 0);
    ASSERT_TRUE(server.start()) << server.logText();
    const std::string ior = server.rootIor();
    const std::string rootName = "srv10000000000srv1";
    const std::string appsName = "apps0000000002srv1";
    const std::string innerName = "inner0000000003srv1";

    EXPECT_EQ(lines(nameclt(ior, {"list"})), std::set<std::string>({"WAS/"}));
    std::string appsIor = nameclt(ior, {"bind_new_context", "apps"});
    EXPECT_EQ(appsIor.rfind("IOR:", 0), 0u);
    nameclt(ior, {"bind", "apps/svc.obj", ior});
    nameclt(ior, {"bind_new_context", "apps/inner"});
    std::set<std::string> listed = lines(nameclt(ior, {"list", "apps"}));
    EXPECT_EQ(listed, std::set<std::string>({"svc", "inner/"}));
    StoreView view = readStore(sav());
    EXPECT_EQ(storedListing(view, appsName), listed);
    EXPECT_EQ(storedListing(view, rootName), std::set<std::string>({"WAS/", "apps/"}));
    const StoredContext* apps = view.find(appsName);
    ASSERT_TRUE(apps);
    for (const StoredBinding& b : apps->bindings) {
        if (b.id == "svc") {
            EXPECT_EQ(b.kind, "obj");
        }
    }

    std::string resolved = nameclt(ior, {"resolve", "apps/svc.obj"});
    resolved.erase(resolved.find_last_not_of("\r\n") + 1);
    CosNaming::NamingContext_var r1 = contextFrom(resolved);
    CosNaming::NamingContext_var r2 = contextFrom(ior);
    EXPECT_TRUE(r1->_is_equivalent(r2));

    nameclt(ior, {"unbind", "apps/svc"});
    EXPECT_EQ(lines(nameclt(ior, {"list", "apps"})), std::set<std::string>({"inner/"}));
    EXPECT_EQ(storedListing(readStore(sav()), appsName), std::set<std::string>({"inner/"}));

    nameclt(ior, {"remove_context", "apps/inner"});
    EXPECT_TRUE(lines(nameclt(ior, {"list", "apps"})).empty());
    view = readStore(sav());
    EXPECT_EQ(view.find(innerName), nullptr);   // destroyed: no longer saved
    nameclt(ior, {"remove_context", "apps"});
    EXPECT_EQ(lines(nameclt(ior, {"list"})), std::set<std::string>({"WAS/"}));
    EXPECT_EQ(readStore(sav()).contexts.size(), 2u);
}

TEST_F(ProcessTest, RestartOnAFixedPortKeepsBindingsAndReferences) {
    int port = zebtest::freePort();
    ASSERT_GT(port, 0);
    NamingServer server(root(), port);
    ASSERT_TRUE(server.start()) << server.logText();
    CosNaming::NamingContext_var rootCtx = contextFrom(server.rootIor());
    CosNaming::NamingContext_var was = rootCtx->bind_new_context(N({{"WAS", ""}}));
    EXPECT_TRUE(CORBA::is_nil(was));   // already there: nil, nothing changes
    CORBA::Object_var wasObj = rootCtx->resolve(N({{"WAS", ""}}));
    CosNaming::NamingContext_var wasBefore = CosNaming::NamingContext::_narrow(wasObj);
    wasBefore->bind(N({{"svc", ""}}), rootCtx);
    std::string rootIorBefore = server.rootIor();

    server.kill(SIGTERM);
    ASSERT_TRUE(server.start()) << server.logText();
    EXPECT_EQ(server.rootIor(), rootIorBefore);
    // The reference taken before the restart still works (a client that used the old
    // connection sees it fail once and calls again).
    CORBA::Object_var svc = retried([&] { return wasBefore->resolve(N({{"svc", ""}})); });
    EXPECT_TRUE(svc->_is_equivalent(rootCtx));
    CORBA::Object_var wasAfter = rootCtx->resolve(N({{"WAS", ""}}));
    EXPECT_TRUE(wasAfter->_is_equivalent(wasBefore));
    EXPECT_NE(server.logText().find("restored name service from ../../zeb/NameService/srv1.sav"),
              std::string::npos);
}

TEST_F(ProcessTest, SigkillWhileBindingNeverLosesAnAcknowledgedBinding) {
    int port = zebtest::freePort();
    ASSERT_GT(port, 0);
    NamingServer server(root(), port);
    std::set<std::string> acked;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMs(0, 25);
    const int rounds = 50;
    for (int round = 0; round <= rounds; ++round) {
        ASSERT_TRUE(server.start()) << "round " << round << "\n" << server.logText();
        CosNaming::NamingContext_var rootCtx = contextFrom(server.rootIor());
        CORBA::Object_var wasObj = retried([&] { return rootCtx->resolve(N({{"WAS", ""}})); });
        CosNaming::NamingContext_var was = CosNaming::NamingContext::_narrow(wasObj);

        CosNaming::BindingList_var bl;
        CosNaming::BindingIterator_var bi;
        retried([&] { was->list(1000000, bl, bi); return 0; });
        std::set<std::string> present;
        for (CORBA::ULong i = 0; i < bl->length(); ++i) present.insert(bl[i].binding_name[0].id.in());
        std::vector<std::string> lost;
        std::set_difference(acked.begin(), acked.end(), present.begin(), present.end(),
                            std::back_inserter(lost));
        ASSERT_TRUE(lost.empty()) << "round " << round << ": lost " << lost.size() << " e.g. " << lost[0];
        if (round == rounds) break;

        std::atomic<bool> stop{false};
        std::atomic<int> acks{0};
        std::vector<std::string> newlyAcked;
        std::thread binder([&] {
            for (int k = 0; !stop; ++k) {
                std::string name = "r" + std::to_string(round) + "n" + std::to_string(k);
                try {
                    was->bind(N({{name.c_str(), ""}}), rootCtx);
                } catch (const CORBA::Exception&) {
                    return;   // the server went away
                }
                newlyAcked.push_back(name);
                ++acks;
            }
        });
        // Each save syncs to disk, which takes a while: the kill comes at a random moment
        // after the round's first acknowledged binding.
        zebtest::waitUntil([&] { return acks > 0; }, 5s);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        server.kill(SIGKILL);
        stop = true;
        binder.join();
        acked.insert(newlyAcked.begin(), newlyAcked.end());
    }
    std::string log = server.logText();
    EXPECT_EQ(log.find("creating new empty name service"), log.rfind("creating new empty name service"))
        << "the service started empty after a crash";
    // Every restart loaded a complete store (.sav, or .bak when the .sav was missing).
    int restored = 0;
    for (std::size_t at = log.find("restored name service from"); at != std::string::npos;
         at = log.find("restored name service from", at + 1))
        ++restored;
    EXPECT_EQ(restored, rounds);
    EXPECT_GT(acked.size(), 50u);
    std::cout << "acknowledged bindings over " << rounds << " kills: " << acked.size() << "\n";
}

TEST_F(ProcessTest, SavesSyncTheNewFileBeforeTheRenamesAndTheFolderAfter) {
    const std::string strace = "/usr/bin/strace";
    if (!zebtest::fileExists(strace)) GTEST_SKIP() << "strace is not installed (scripts/deps.d/naming.txt)";
    if (zebtest::runProgram(strace, {"-qq", "-e", "trace=none", "/bin/true"}).exitCode != 0)
        GTEST_SKIP() << "strace cannot trace here";
    const std::string trace = root() + "/strace.out";
    NamingServer server(root(), 0);
    ASSERT_TRUE(server.start({strace, "-f", "-qq", "-y", "-o", trace, "-e",
                              "trace=fsync,fdatasync,rename,renameat,renameat2"}))
        << server.logText();
    // A fourth save, made by a client, after the three of the first start.
    CosNaming::NamingContext_var rootCtx = contextFrom(server.rootIor());
    rootCtx->bind(N({{"x", ""}}), rootCtx);

    // The traced server is stopped by its own process id, the first field of the trace's
    // first line (a save on its main thread); strace ends with it.
    std::string text = zebtest::readFile(trace);
    const pid_t traced = static_cast<pid_t>(std::atol(text.c_str()));
    ASSERT_GT(traced, 1) << text;
    ::kill(traced, SIGTERM);
    EXPECT_NE(server.process().wait(10s), -1);
    text = zebtest::readFile(trace);

    std::vector<std::string> events;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const bool sync = line.find("fsync(") != std::string::npos;
        // The store is written to a fresh srv1.new-<8 characters> each time.
        const std::size_t sav = line.find("srv1.sav\""), bak = line.find("srv1.bak\""),
                          fresh = line.find("srv1.new-");
        if (sync && fresh != std::string::npos && line.find(">)") != std::string::npos)
            events.push_back("sync .new");
        else if (sync && line.find("/zeb/NameService>)") != std::string::npos) events.push_back("sync folder");
        else if (sav != std::string::npos && bak != std::string::npos && sav < bak) events.push_back(".sav -> .bak");
        else if (fresh != std::string::npos && sav != std::string::npos && fresh < sav) events.push_back(".new -> .sav");
    }
    std::vector<std::string> expected;
    for (int save = 0; save < 4; ++save)
        for (const char* e : {"sync .new", ".sav -> .bak", ".new -> .sav", "sync folder"}) expected.push_back(e);
    EXPECT_EQ(events, expected) << text;
}
