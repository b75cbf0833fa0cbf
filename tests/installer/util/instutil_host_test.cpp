// Installation utilities: settings of a server root, the system version, host, domain and
// address guesses, and the free-port probes.
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "InstUtil.hpp"
#include "child_process.hpp"
#include "held_port.hpp"

namespace {

const std::string FIXTURES = ZEB_INSTUTIL_FIXTURES;

std::string text(const OLString& s)
{
    return s.chars() ? s.chars() : "";
}

// Points the resolver file elsewhere for the life of the object.
class ResolverFile {
public:
    explicit ResolverFile(const std::string& path) : saved_(PATH_RESCONF), path_(path) { PATH_RESCONF = path_.c_str(); }
    ~ResolverFile() { PATH_RESCONF = saved_; }

private:
    const char* saved_;
    std::string path_;
};

// Runs body in a child with a UTS namespace of its own (host and domain names it may set).
// Answers body's result, or -1 when the namespace cannot be made here.
int inOwnUtsNamespace(const std::function<int()>& body)
{
    return insttest::inChild([&body] { return unshare(CLONE_NEWUTS) == 0 ? body() : 255; });
}

} // namespace

TEST(InstUtilSettings, GettersTable)
{
    struct Case {
        const char* root;
        const char* host;
        const char* user;
        const char* group;
        const char* pwd;
    } cases[] = {
        {"root", "admin.example.test", "webowner", "webgroup", "{SHA}fixturehash="},
        {"nokeys", "", "", "", ""},
        {"emptyfiles", "", "", "", ""},
        {"no-such-root", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        std::string root = FIXTURES + "/" + c.root;
        EXPECT_EQ(text(InstUtil::getDefaultHostName(root.c_str())), c.host);
        EXPECT_EQ(text(InstUtil::getDefaultUser(root.c_str())), c.user);
        EXPECT_EQ(text(InstUtil::getDefaultGroup(root.c_str())), c.group);
        EXPECT_EQ(text(InstUtil::getAdmPwd(root.c_str())), c.pwd);
    }
    // Unknown stands as an empty string without storage; a null root is unknown too.
    EXPECT_EQ(InstUtil::getDefaultUser((FIXTURES + "/nokeys").c_str()).chars(), nullptr);
    EXPECT_EQ(InstUtil::getDefaultHostName(nullptr).chars(), nullptr);
    EXPECT_EQ(InstUtil::getAdmPwd(nullptr).chars(), nullptr);
}

TEST(InstUtilSettings, FileNamesAreTheGlobals)
{
    EXPECT_STREQ(DEFAULT_ADMINCONF, "admin-serv/config/ol-admin.conf");
    EXPECT_STREQ(DEFAULT_VXUSERCONF, "shared/config/vxusers.conf");
    EXPECT_STREQ(PATH_RESCONF, "/etc/resolv.conf");
    // The getters read the file the global names.
    const char* saved = DEFAULT_VXUSERCONF;
    DEFAULT_VXUSERCONF = "admin-serv/config/ol-admin.conf";
    EXPECT_EQ(text(InstUtil::getDefaultUser((FIXTURES + "/root").c_str())), "");
    DEFAULT_VXUSERCONF = "shared/config/../config/vxusers.conf";
    EXPECT_EQ(text(InstUtil::getDefaultUser((FIXTURES + "/root").c_str())), "webowner");
    DEFAULT_VXUSERCONF = saved;
}

TEST(InstUtilSystem, SysVersionIsUnameNameAndRelease)
{
    utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(text(InstUtil::getSysVersion()), std::string(u.sysname) + u.release);
    // And what the uname program prints for the two.
    std::string shell = insttest::commandOutput("printf %s%s \"$(uname -s)\" \"$(uname -r)\"");
    EXPECT_EQ(text(InstUtil::getSysVersion()), shell);
}

TEST(InstUtilSystem, SelfUserAndCurrentDir)
{
    EXPECT_EQ(text(InstUtil::getSelfUserID()), insttest::commandOutput("id -un | tr -d '\\n'"));
    char* cwd = getcwd(nullptr, 0);
    EXPECT_EQ(text(InstUtil::getCurrentDir()), cwd);
    free(cwd);
}

TEST(InstUtilHost, DomainFromResolverFiles)
{
    struct Case {
        const char* file;
        const char* domain;
    } cases[] = {
        {"domain.conf", "corp.example.test"},
        {"dotted.conf", "dotted.test"},          // any case, leading "." dropped, first word
        {"twodomains.conf", "first.example.test"}, // the first domain line
        {"spaced.conf", "spaced.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ResolverFile resolver(FIXTURES + "/resolv/" + c.file);
        EXPECT_EQ(text(InstUtil::guessDomain()), c.domain);
    }
}

// Without a domain line the system's domain name answers; Linux says "(none)" when there is
// none, which is no domain (else the host guess would be "host.(none)").
TEST(InstUtilHost, DomainFromTheSystem)
{
    struct Case {
        const char* file;
        const char* systemDomain;
        const char* domain;
    } cases[] = {
        {"nodomain.conf", "sys.example.test", "sys.example.test"},
        {"tab.conf", ".lead.example.test", "lead.example.test"},
        {"no-such-file", "sys.example.test", "sys.example.test"},
        {"nodomain.conf", "(none)", ""},
        {"nodomain.conf", "", ""},
        {"domain.conf", "sys.example.test", "corp.example.test"},
    };
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.systemDomain);
        ResolverFile resolver(FIXTURES + "/resolv/" + c.file);
        std::string expected = c.domain;
        int rc = inOwnUtsNamespace([&c, &expected] {
            if (setdomainname(c.systemDomain, strlen(c.systemDomain)) != 0)
                return 255;
            return text(InstUtil::guessDomain()) == expected ? 0 : 1;
        });
        if (rc == -1)
            GTEST_SKIP() << "no UTS namespace can be made here (needs the superuser)";
        EXPECT_EQ(rc, 0);
        ++tried;
    }
    EXPECT_EQ(tried, 6);
}

TEST(InstUtilHost, HostnameGuess)
{
    struct Case {
        const char* host;
        const char* file;
        const char* systemDomain;
        const char* guess;
    } cases[] = {
        {"vm", "domain.conf", "(none)", "vm.corp.example.test"},
        {"vm", "nodomain.conf", "(none)", "vm"},
        {"vm", "nodomain.conf", "sys.test", "vm.sys.test"},
        {"web.already.test", "domain.conf", "(none)", "web.already.test"}, // a dot: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        ResolverFile resolver(FIXTURES + "/resolv/" + c.file);
        std::string expected = c.guess;
        int rc = inOwnUtsNamespace([&c, &expected] {
            if (sethostname(c.host, strlen(c.host)) != 0 ||
                setdomainname(c.systemDomain, strlen(c.systemDomain)) != 0)
                return 255;
            return text(InstUtil::guessHostname()) == expected ? 0 : 1;
        });
        if (rc == -1)
            GTEST_SKIP() << "no UTS namespace can be made here (needs the superuser)";
        EXPECT_EQ(rc, 0);
    }
    // The machine's own name: completed only when it has no dot.
    char host[257] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    ResolverFile resolver(FIXTURES + "/resolv/domain.conf");
    std::string expected = strchr(host, '.') ? host : std::string(host) + ".corp.example.test";
    EXPECT_EQ(text(InstUtil::guessHostname()), expected);
}

TEST(InstUtilHost, IpAddress)
{
    EXPECT_EQ(text(InstUtil::getHostIpAddress("localhost")), "127.0.0.1");
    EXPECT_EQ(text(InstUtil::getHostIpAddress("127.0.0.2")), "127.0.0.2");
    EXPECT_EQ(InstUtil::getHostIpAddress("no-such-host.invalid").chars(), nullptr);
    // A null name asks about the guessed host name, here the machine's name in a namespace
    // where it is "localhost" and the resolver file gives no domain.
    ResolverFile resolver(FIXTURES + "/resolv/nodomain.conf");
    int rc = inOwnUtsNamespace([] {
        if (sethostname("localhost", 9) != 0 || setdomainname("(none)", 6) != 0)
            return 255;
        return text(InstUtil::getHostIpAddress(nullptr)) == "127.0.0.1" ? 0 : 1;
    });
    if (rc == -1)
        GTEST_SKIP() << "no UTS namespace can be made here (needs the superuser)";
    EXPECT_EQ(rc, 0);
}

// The probe answers false for a port the test holds on 127.0.0.1 and true once it is let go.
TEST(InstUtilPorts, HeldPortIsNotAvailable)
{
    insttest::HeldPort held;
    int port = held.port();
    EXPECT_FALSE(InstUtil::portAvailable(port));
    held.release();
    EXPECT_TRUE(InstUtil::portAvailable(port));
    EXPECT_FALSE(InstUtil::portAvailable(-1));
    EXPECT_FALSE(InstUtil::portAvailable(65536));
}

TEST(InstUtilPorts, GuessedPortIsFreeAndInRange)
{
    for (int i = 0; i < 5; ++i) {
        int port = InstUtil::guessPort();
        EXPECT_GE(port, 1024);
        EXPECT_LE(port, 65534);
        EXPECT_TRUE(InstUtil::portAvailable(port)) << port;
    }
}

// Without sockets the guess gives up at once and answers 0 (no endless loop).
TEST(InstUtilPorts, GuessWithoutSocketsAnswersZero)
{
    int rc = insttest::inChild([] {
        rlimit none{3, 3}; // standard input, output and error only
        if (setrlimit(RLIMIT_NOFILE, &none) != 0)
            return 255;
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        return InstUtil::guessPort() == 0 && !InstUtil::portAvailable(8080) ? 0 : 1;
    });
    ASSERT_NE(rc, -1) << "the child could not limit its descriptors";
    EXPECT_EQ(rc, 0);
}

namespace {

// Takes the ports from first to last (bound, not listening) in a forked holder that waits
// until it is killed. Answers the holder's pid, or -1.
pid_t holdPorts(int first, int last)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        char ok = 1;
        for (int port = first; port <= last && ok; ++port) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(static_cast<uint16_t>(port));
            sa.sin_addr.s_addr = htonl(INADDR_ANY);
            ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        }
        if (write(ready[1], &ok, 1) != 1 || !ok)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char ok = 0;
    if (pid > 0 && (read(ready[0], &ok, 1) != 1 || !ok)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    close(ready[0]);
    return pid;
}

} // namespace

// With every port it may draw taken, the guess stops after its bounded draws and answers 0.
// The ports are taken in a network namespace of the test's own, so nothing else is disturbed,
// by holders of up to 16000 ports each (a process may not have descriptors for all).
TEST(InstUtilPorts, GuessWithEveryPortTakenAnswersZero)
{
    int rc = insttest::inChild([] {
        if (unshare(CLONE_NEWNET) != 0)
            return 255;
        std::vector<pid_t> holders;
        bool held = true;
        for (int first = 1024; first <= 65534 && held; first += 16000) {
            pid_t pid = holdPorts(first, std::min(first + 15999, 65534));
            held = pid > 0;
            if (held)
                holders.push_back(pid);
        }
        int answer = held ? (InstUtil::guessPort() == 0 && InstUtil::portAvailable(80) ? 0 : 1) : 255;
        for (pid_t pid : holders) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return answer;
    });
    if (rc == -1)
        GTEST_SKIP() << "no network namespace, or not enough descriptors, to take every port here";
    EXPECT_EQ(rc, 0);
}
