// Naming service benchmark, one run, side by side:
//  1. resolve calls per second of "WAS/svc" against this naming service (hosted by the
//     naming test server program) and against omniNames, from the same client; ratio.
//  2. time per bind as the store grows to 1,000 and 10,000 bindings (every change
//     rewrites the whole store and syncs it to disk), with omniNames' figures beside it
//     and those of a second naming test server whose saves skip the fsyncs: the
//     difference is what the syncs cost.
// Both servers listen on 127.0.0.1 ports picked here and are stopped by process id.
//   naming_bench [seconds-per-resolve-run=3] [bindings=10000]
#include "iiop/NameLib.hpp"
#include "iiop/orbinit.hpp"

#include <omniORB4/Naming.hh>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Starts three naming servers in a fresh temporary directory, obtains a root context from each,
// and drives all of them from this one client thread. The resolve part needs WAS/svc bound first
// and adds up its rounds in a Rate per server; the bind part then fills the same WAS contexts and
// yields one BindSeries per root. Server CPU time comes from /proc, so the process ids returned by
// spawn serve both for measuring and for stopping. Failures inside the try block still lead to
// stopping the servers.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Binds to port 0 so that the kernel picks a port, then reads the number back with getsockname.
// The socket is closed before returning because the server has to bind the port itself. The result
// is -1 if binding or the query fails.
int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Starts a program, looked up in PATH when its name has no slash, with its output in logFile. The
// argv entries point into the strings of args, which must stay unchanged until the call is over.
pid_t spawn(const std::vector<std::string>& args, const std::string& logFile) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The order matters: descriptor 1 is opened on the log first, then copied to 2, so both
    // streams share one file offset and do not overwrite each other.
    posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno. A pid of -1 marks the failure
    // for stop.
    if (::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void stop(pid_t pid) {
    // kill gives 0 and negative ids a wider meaning: -1 would signal every process this user may
    // signal, so a failed spawn must end here.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Waiting reaps the child and ensures that it has ended before the caller goes on to remove
    // its directory.
    int st;
    ::waitpid(pid, &st, 0);
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The slash-separated name with empty kinds.
CosNaming::Name name(const std::string& slashSeparated) {
    safeName n(NameFromString(slashSeparated.c_str(), '/'));
    return *n();
}

// Waits until the root answers (the server may still be starting).
CosNaming::NamingContext_ptr rootFrom(CORBA::ORB_ptr orb, const std::string& ref) {
    // 500 tries with 10 ms between them give a server about 5 seconds, plus the time of the calls
    // themselves.
    for (int i = 0; i < 500; ++i) {
        try {
            CORBA::Object_var obj = orb->string_to_object(ref.c_str());
            CosNaming::NamingContext_var ctx = CosNaming::NamingContext::_narrow(obj);
            if (!CORBA::is_nil(ctx)) {
                CosNaming::BindingList_var bl;
                CosNaming::BindingIterator_var bi;
                // Asking for 0 bindings is a cheap call that the server has to answer. Existing
                // bindings are then reachable only through the iterator, which lives in the server
                // and is destroyed to free it there.
                ctx->list(0, bl, bi);
                if (!CORBA::is_nil(bi)) bi->destroy();
                // _retn gives the reference to the caller, who must release it; main does so by
                // storing it in a _var.
                return ctx._retn();
            }
        } catch (const CORBA::Exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return CosNaming::NamingContext::_nil();
}

// CPU seconds (user + system) the process used so far.
double cpuSeconds(pid_t pid) {
    std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself contain spaces or ')', so only the
    // last ')' ends it reliably.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    // Skipping ") " makes fields[0] the process state, the third field of the line. User and
    // system time, fields 14 and 15, are therefore fields[11] and fields[12].
    std::size_t pos = close + 2;
    while (pos < stat.size()) {
        std::size_t sp = stat.find(' ', pos);
        fields.push_back(stat.substr(pos, sp - pos));
        if (sp == std::string::npos) break;
        pos = sp + 1;
    }
    if (fields.size() < 13) return 0;
    // Both times are in clock ticks: at 100 ticks per second, 150 + 50 ticks give 2.0 seconds.
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / sysconf(_SC_CLK_TCK);
}

// Sums over several rounds. The call count is a double so that the divisions in main keep their
// fractions.
struct Rate { double calls = 0, seconds = 0, serverCpu = 0; };

// Resolves for about the given time and adds the round to total. Server CPU is the difference of
// two readings around the loop, so the warm-up calls are not charged to it.
double resolveRate(CosNaming::NamingContext_ptr root, double seconds, pid_t server, Rate& total) {
    CosNaming::Name n = name("WAS/svc");
    for (int i = 0; i < 200; ++i) CORBA::Object_var o = root->resolve(n);   // warm up
    long calls = 0;
    double cpu0 = cpuSeconds(server);
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto begin = Clock::now();
    while (Clock::now() < end) {
        // The clock is read once per 100 calls to keep its cost out of the rate. The loop may run
        // past the end time, which is why the rate uses the measured duration and not the
        // requested one.
        for (int i = 0; i < 100; ++i) CORBA::Object_var o = root->resolve(n);
        calls += 100;
    }
    double took = std::chrono::duration<double>(Clock::now() - begin).count();
    total.calls += calls;
    total.seconds += took;
    total.serverCpu += cpuSeconds(server) - cpu0;
    return calls / took;
}

// Time per bind of one naming service: around each mark, and all binds together.
struct BindSeries {
    std::vector<double> perMark;   // microseconds per bind, average of the window before the mark
    double totalSeconds = 0;
};

// Binds WAS/b0 .. WAS/b<count-1> in every root, one bind per root in turn, so that all see
// the same load of a shared machine.
std::vector<BindSeries> bindTimes(const std::vector<CosNaming::NamingContext_ptr>& roots, int count,
                                  const std::vector<int>& marks, CORBA::Object_ptr obj) {
    // A mark below this window would average fewer binds than it divides by, so marks must be at
    // least 100.
    const int window = 100;
    std::vector<BindSeries> out(roots.size());
    for (BindSeries& s : out) s.perMark.assign(marks.size(), 0.0);
    for (int i = 0; i < count; ++i) {
        // The name is built outside the timed section. It must be new in every root, because bind
        // raises an exception for a name already bound.
        CosNaming::Name n = name("WAS/b" + std::to_string(i));
        for (std::size_t r = 0; r < roots.size(); ++r) {
            Clock::time_point start = Clock::now();
            roots[r]->bind(n, obj);
            double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            out[r].totalSeconds += us / 1e6;
            // Mark 1000 covers i = 900 to 999, and each of these binds adds a hundredth of its
            // time, which makes the sum the mean.
            for (std::size_t m = 0; m < marks.size(); ++m)
                if (i >= marks[m] - window && i < marks[m]) out[r].perMark[m] += us / window;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    int bindings = argc > 2 ? std::atoi(argv[2]) : 10000;
    // The smallest mark is 100 and needs that many binds to fill its window.
    if (seconds <= 0 || bindings < 100) {
        std::fprintf(stderr, "usage: naming_bench [seconds>0] [bindings>=100]\n");
        return 2;
    }
    char tmpl[] = "/tmp/zeb-naming-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;
    // Each naming test server works two levels below its own root: <root>/https-x/config.
    for (const std::string& root : {dir, dir + "/nosync"}) {
        ::mkdir(root.c_str(), 0775);
        ::mkdir((root + "/zeb").c_str(), 0775);
        ::mkdir((root + "/https-x").c_str(), 0775);
        ::mkdir((root + "/https-x/config").c_str(), 0775);
    }
    ::mkdir((dir + "/omninames").c_str(), 0775);

    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminator, so the string is built from the returned length. The fallback
    // "./x" makes the directory "." after the cut at the last slash.
    std::string binDir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("./x");
    binDir = binDir.substr(0, binDir.rfind('/'));

    int ourPort = freePort(), omniPort = freePort(), unsyncedPort = freePort();
    pid_t ours = spawn({binDir + "/naming_test_server", dir + "/https-x/config", "bench",
                        std::to_string(ourPort), dir + "/root.ior"},
                       dir + "/ours.log");
    pid_t unsynced = spawn({binDir + "/naming_test_server", dir + "/nosync/https-x/config", "bench",
                            std::to_string(unsyncedPort), dir + "/nosync/root.ior", "nosync"},
                           dir + "/nosync.log");
    pid_t omni = spawn({"omniNames", "-start", "-logdir", dir + "/omninames", "-ORBendPoint",
                        "giop:tcp:127.0.0.1:" + std::to_string(omniPort)},
                       dir + "/omninames.log");
    int rc = 0;
    try {
        // The count passed to orbinit leaves out the closing null pointer. The time limit is in
        // milliseconds, so a call that hangs fails after 20 seconds.
        const char* orbArgs[] = {"naming_bench", "-ORBclientCallTimeOutPeriod", "20000", nullptr};
        CORBA::ORB_ptr orb = orbinit(3, const_cast<char**>(orbArgs));
        // Polls until the server has written its reference to the file, for about 5 seconds. After
        // that it returns whatever was read last and leaves the failure to show in rootFrom.
        auto published = [&](const std::string& file) {
            std::string ref;
            for (int i = 0; i < 500 && ref.rfind("IOR:", 0) != 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ref = readText(file);
            }
            return ref;
        };
        CosNaming::NamingContext_var ourRoot = rootFrom(orb, published(dir + "/root.ior"));
        CosNaming::NamingContext_var unsyncedRoot = rootFrom(orb, published(dir + "/nosync/root.ior"));
        // omniNames needs no reference file: its root is reachable under the well-known key
        // NameService at the chosen port.
        CosNaming::NamingContext_var omniRoot =
            rootFrom(orb, "corbaloc::127.0.0.1:" + std::to_string(omniPort) + "/NameService");
        if (CORBA::is_nil(ourRoot) || CORBA::is_nil(unsyncedRoot) || CORBA::is_nil(omniRoot)) {
            std::fprintf(stderr, "a naming service did not start (logs in %s)\n", dir.c_str());
            // This return bypasses the stops at the end of main, so the servers are stopped here.
            // The directory stays, since the message points to the logs in it.
            stop(ours);
            stop(unsynced);
            stop(omni);
            return 1;
        }
        // Only omniNames has the WAS context created here; the binds below rely on the other two
        // servers having one already.
        CosNaming::NamingContext_var omniWas = omniRoot->bind_new_context(name("WAS"));
        ourRoot->bind(name("WAS/svc"), ourRoot);
        // Both services store the same object under the name, so their resolve calls return the
        // same reference.
        omniRoot->bind(name("WAS/svc"), ourRoot);

        std::printf("resolve WAS/svc, one client thread, %.1f s each, alternating four times\n", seconds);
        Rate oursTotal, omniTotal;
        // With 3 seconds per service each turn lasts 0.75 s, and a slow phase of the machine is
        // likelier to touch both services.
        for (int round = 0; round < 4; ++round) {
            resolveRate(ourRoot, seconds / 4, ours, oursTotal);
            resolveRate(omniRoot, seconds / 4, omni, omniTotal);
        }
        // Dividing total calls by total time weights each round by its length, unlike a mean of
        // the four rates.
        double oursRate = oursTotal.calls / oursTotal.seconds, omniRate = omniTotal.calls / omniTotal.seconds;
        std::printf("  this naming service: %10.0f calls/s, server CPU %.1f us/call\n", oursRate,
                    1e6 * oursTotal.serverCpu / oursTotal.calls);
        std::printf("  omniNames:           %10.0f calls/s, server CPU %.1f us/call\n", omniRate,
                    1e6 * omniTotal.serverCpu / omniTotal.calls);
        std::printf("  ratio (this / omniNames): %.2f\n", oursRate / omniRate);

        // The marks follow the number of bindings: 5000 gives 100, 1000, 5000; 500 gives 100, 500,
        // because 1000 lies beyond the run; 100 gives a single mark.
        std::vector<int> marks = {100, 1000};
        if (bindings >= 10000) marks.push_back(10000);
        if (bindings != 1000 && bindings != 10000) marks.push_back(bindings);
        marks.erase(std::remove_if(marks.begin(), marks.end(), [&](int m) { return m > bindings; }), marks.end());
        std::sort(marks.begin(), marks.end());
        // unique drops only neighbouring duplicates, so the sort must come first.
        marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
        std::printf("\ntime per bind (average of the 100 binds before each mark; one bind per service in turn),\n"
                    "whole store rewritten per change\n");
        // The order of the roots fixes the order of the results, which are picked out by index
        // below.
        std::vector<BindSeries> series =
            bindTimes({ourRoot.in(), unsyncedRoot.in(), omniRoot.in()}, bindings, marks, ourRoot);
        const BindSeries& synced = series[0];
        const BindSeries& plain = series[1];
        const BindSeries& omniSeries = series[2];
        // Zeroed so that a store file that cannot be examined is reported with 0 bytes.
        struct stat st{};
        ::stat((dir + "/zeb/NameService/bench.sav").c_str(), &st);
        std::printf("  %10s %18s %22s %18s %20s\n", "bindings", "this (us/bind)", "without fsync (us/bind)",
                    "fsync cost (us)", "omniNames (us/bind)");
        for (std::size_t i = 0; i < marks.size(); ++i)
            std::printf("  %10d %18.1f %22.1f %18.1f %20.1f\n", marks[i], synced.perMark[i], plain.perMark[i],
                        synced.perMark[i] - plain.perMark[i], omniSeries.perMark[i]);
        std::printf("  total for %d binds: this %.2f s, without fsync %.2f s, omniNames %.2f s; store file %lld bytes\n",
                    bindings, synced.totalSeconds, plain.totalSeconds, omniSeries.totalSeconds,
                    static_cast<long long>(st.st_size));
    } catch (const CORBA::Exception& e) {
        std::fprintf(stderr, "CORBA exception: %s\n", e._name());
        rc = 1;
    }
    // Reached after success and after an exception alike, and before the removal, so that no
    // server still writes into the directory.
    stop(ours);
    stop(unsynced);
    stop(omni);
    std::string rm = "rm -rf '" + dir + "'";
    // A failed removal does not alter the exit code of the benchmark.
    if (std::system(rm.c_str()) != 0) {}
    return rc;
}
