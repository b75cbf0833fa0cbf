// Start-up, configuration errors, LateInit, shutdown and restart of olhttpd.
#include "serverfixture.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

using namespace zebtest;
using namespace hosttest;

namespace {

// The plug-in adds a line to the marker file when its init function runs and another when its
// restart hook runs. Comparing the whole file therefore checks both how often and in which order
// they ran.
TEST(Lifecycle, RestartHooksRunOnceAtShutdownAndLateInitRunsAfterListening)
{
    ServerRoot sr;
    std::string marker = sr.root() + "/marker";
    sr.addDocument("hello.txt", "hello world\n");
    sr.setObjConf(pluginObjConf("Init fn=\"tp_init\" marker=\"" + marker + "\" LateInit=\"yes\"\n", "", ""));
    ASSERT_TRUE(sr.start()) << sr.serverOutput();
    // Checked before the stop, to show that the hook has not run while the server is up.
    EXPECT_EQ(readFile(marker), "init yes\n");
    EXPECT_EQ(httpGet(sr.port(), "/hello.txt").status, 200);
    int status = sr.stop();
    // The exit code means something only after a normal exit, so an end by a signal fails here
    // first.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(marker), "init yes\nrestart hook\n");
    EXPECT_NE(sr.errorLog().find("shutdown complete"), std::string::npos);
}

TEST(Lifecycle, ShutdownLetsRequestsInProgressFinish)
{
    ServerRoot sr;
    std::string marker = sr.root() + "/marker";
    sr.setObjConf(pluginObjConf("Init fn=\"tp_init\" marker=\"" + marker + "\"\n",
                                "NameTrans fn=\"pfx2dir\" from=\"/slow\" dir=\"/x\" name=\"slow\"\n",
                                "<Object name=\"slow\">\nService fn=\"tp_slow\" sleep=\"800\"\n</Object>\n"));
    ASSERT_TRUE(sr.start()) << sr.serverOutput();
    HttpConnection c(sr.port());
    // An HTTP/1.1 request without "Connection: close" would normally keep its connection. That it
    // is closed after the answer is thus the work of the shutdown.
    ASSERT_TRUE(c.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
    ::usleep(200000);
    // About 200 ms of the 800 ms sleep have passed, so the request is in the Service function when
    // the signal comes and still has some 600 ms to go.
    sr.process().signal(SIGTERM);
    HttpResponse r = c.readResponse(5s);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "slept");
    EXPECT_TRUE(c.peerClosed());
    int status = sr.process().wait(10s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Waiting for the request in progress must not make the hook run a second time.
    EXPECT_EQ(countLines(readFile(marker), "restart hook"), 1);
    // No new connections once stopped.
    HttpConnection late;
    EXPECT_FALSE(late.connect(sr.port(), 200ms));
}

TEST(Lifecycle, RestartSignalStartsANewProcessImage)
{
    ServerRoot sr;
    std::string marker = sr.root() + "/marker";
    sr.addDocument("hello.txt", "hello world\n");
    sr.setObjConf(pluginObjConf("Init fn=\"tp_init\" marker=\"" + marker + "\"\n", "", ""));
    ASSERT_TRUE(sr.start()) << sr.serverOutput();
    // SIGHUP asks for a restart, where SIGTERM in the test above asks for a shutdown.
    sr.process().signal(SIGHUP);
    // The hooks of the first image ran once, then Init ran again in the new image.
    ASSERT_TRUE(waitUntil([&] { return countLines(readFile(marker), "init (none)") == 2; }, 10s))
        << readFile(marker) << sr.serverOutput();
    // "(none)" is written because this Init line has no LateInit parameter. The hook stands
    // between the two init lines, so the old image had finished its clean-up before the new one
    // began.
    EXPECT_EQ(readFile(marker), "init (none)\nrestart hook\ninit (none)\n");
    // An Init without LateInit runs before the server listens, so the second marker line can
    // appear while the port is still closed.
    ASSERT_TRUE(waitForPort(sr.port()));
    EXPECT_EQ(httpGet(sr.port(), "/hello.txt").status, 200);
    // The process started by the fixture is still alive, so the new image runs under the same
    // process and needs no new handle.
    EXPECT_TRUE(sr.process().running());
    sr.stop();
    // Counted after the stop: one hook from the first image at the restart and one from the second
    // at this shutdown.
    EXPECT_EQ(countLines(readFile(marker), "restart hook"), 2);
}

// One broken configuration. An empty objConf or serverConfExtra leaves that part of the fixture's
// configuration as it is, so a row changes only what it is about.
struct BadConfig {
    const char *name;
    std::string objConf;
    std::string serverConfExtra; // "Key value"
    std::string expected;        // text the start-up message must hold
    bool checkFinds = true;      // olhttpd -t reports it too (it runs no Init function)
};

// googletest finds this by the parameter's type, so it has to stay in the same namespace as
// BadConfig. Failures then show the row's name in place of its raw contents.
void PrintTo(const BadConfig &c, std::ostream *os) { *os << c.name; }

// Every row runs through two tests, a real start and a check with -t, so a new row has to be right
// for both.
class MalformedConfig : public ::testing::TestWithParam<BadConfig> {
protected:
    // The row's configuration in sr.
    void configure()
    {
        const BadConfig &c = GetParam();
        if (!c.objConf.empty())
            sr.setObjConf(c.objConf);
        if (!c.serverConfExtra.empty()) {
            // Splits at the first space. "MaxThreads " has it at index 10, which leaves an empty
            // value, and that is how the no_value row gets a setting without one.
            size_t sp = c.serverConfExtra.find(' ');
            sr.setSetting(c.serverConfExtra.substr(0, sp), c.serverConfExtra.substr(sp + 1));
        }
    }
    ServerRoot sr;
};

TEST_P(MalformedConfig, StopsStartUpNamingFileAndLine)
{
    const BadConfig &c = GetParam();
    configure();
    // The start has to fail; the wait then collects the exit status, where 1 means an orderly
    // refusal and not a crash.
    EXPECT_FALSE(sr.start(10s));
    int status = sr.process().wait(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(sr.serverOutput().find(c.expected), std::string::npos) << sr.serverOutput();
}

// olhttpd -t finds what the start would refuse, short of listening and of running Init
// functions; the same message goes to standard error.
TEST_P(MalformedConfig, CheckFindsWhatStartWouldRefuse)
{
    const BadConfig &c = GetParam();
    configure();
    // The server is not started through the fixture here, so the configuration files have to be
    // written explicitly before the program reads them.
    sr.writeConfig();
    RunResult r = runProgram(programPath("olhttpd"), {"-t", "-d", sr.configDir()});
    // Only the failing_init row clears this flag. Its function fails when it is called, which -t
    // does not do, so the check calls that configuration sound and says so on standard output.
    if (c.checkFinds) {
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("is sound"), std::string::npos) << r.out;
    }
}

// A complete default object, so that the bad line put before it is the only fault. It comes last
// in each row that uses it and so does not shift the line number the row expects.
const std::string kObj = "<Object name=\"default\">\nService fn=\"send-file\"\n</Object>\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedConfig,
    ::testing::Values(
        BadConfig{"unterminated", "# comment\n<Object name=\"default\">\nService fn=\"send-file\n</Object>\n", "",
                  "obj.conf:3: unterminated quoted value"},
        BadConfig{"outside", "NameTrans fn=\"pfx2dir\" from=\"/a\" dir=\"/b\"\n" + kObj, "",
                  "obj.conf:1: NameTrans outside an object"},
        BadConfig{"unknown_directive", "<Object name=\"default\">\nFrobnicate fn=\"x\"\n</Object>\n", "",
                  "obj.conf:2: unknown directive"},
        BadConfig{"unclosed", "<Object name=\"default\">\nService fn=\"send-file\"\n", "",
                  "obj.conf:1: object \"default\" is not closed"},
        BadConfig{"no_fn", "<Object name=\"default\">\nService type=\"x\"\n</Object>\n", "",
                  "obj.conf:2: Service without fn"},
        BadConfig{"unknown_function", "\n<Object name=\"default\">\nService fn=\"no-such\"\n</Object>\n", "",
                  "obj.conf:3: unknown function \"no-such\""},
        BadConfig{"missing_library", "Init fn=\"load-modules\" shlib=\"/nonexistent/lib.so\" funcs=\"f\"\n" + kObj, "",
                  "obj.conf:1: Init function \"load-modules\" failed: cannot load /nonexistent/lib.so"},
        BadConfig{"missing_function", "Init fn=\"load-modules\" shlib=\"" + hosttest::pluginPath() + "\" funcs=\"tp_init,nope\"\n" + kObj, "",
                  "obj.conf:1: Init function \"load-modules\" failed: function nope not found"},
        BadConfig{"failing_init", "Init fn=\"load-modules\" shlib=\"" + hosttest::pluginPath() + "\" funcs=\"tp_init_fail\"\n\nInit fn=\"tp_init_fail\"\n" + kObj, "",
                  "obj.conf:3: Init function \"tp_init_fail\" failed", false},
        BadConfig{"unknown_init_function", "Init fn=\"no-such-init\"\n" + kObj, "",
                  "obj.conf:1: unknown function \"no-such-init\""},
        BadConfig{"late_missing_library",
                  "Init fn=\"load-modules\" shlib=\"/nonexistent/late.so\" funcs=\"f\" "
                  "LateInit=\"yes\"\n" + kObj,
                  "", "obj.conf:1: Init function \"load-modules\" failed: cannot load /nonexistent/late.so"},
        BadConfig{"function_of_a_late_module",
                  "Init fn=\"tp_init\"\nInit fn=\"load-modules\" shlib=\"" + hosttest::pluginPath() +
                      "\" funcs=\"tp_init\" LateInit=\"yes\"\n" + kObj,
                  "", "obj.conf:1: unknown function \"tp_init\""},
        BadConfig{"bad_address", "", "Address localhost",
                  "listen address \"localhost\" is not an IPv4 address"},
        BadConfig{"bad_port", "", "Port abc", "server.conf:2: bad value \"abc\" for Port"},
        BadConfig{"no_value", "", "MaxThreads ", "server.conf:9: setting \"MaxThreads\" has no value"}),
    [](const ::testing::TestParamInfo<BadConfig> &i) { return std::string(i.param.name); });

TEST(Lifecycle, CheckLoadsModulesButRunsNoInitFunction)
{
    ServerRoot sr;
    std::string marker = sr.root() + "/marker";
    // One early and one late Init share the marker file, so its absence below shows that neither
    // was called, although the plug-in library itself was loaded.
    sr.setObjConf(pluginObjConf("Init fn=\"tp_init\" marker=\"" + marker + "\"\n"
                                "Init fn=\"tp_init\" marker=\"" + marker + "\" LateInit=\"yes\"\n",
                                "", ""));
    sr.writeConfig();
    RunResult r = runProgram(programPath("olhttpd"), {"-t", "-d", sr.configDir()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The whole output is compared, so any extra line on standard output fails the test.
    EXPECT_EQ(r.out, "olhttpd: configuration in " + sr.configDir() + " is sound\n");
    EXPECT_FALSE(fileExists(marker)) << readFile(marker);

    // The gateway's configuration as installed: its library loads, IIOPinit does not run.
    ServerRoot gateway;
    gateway.setObjConf(gatewayObjConf());
    gateway.writeConfig();
    r = runProgram(programPath("olhttpd"), {"-t", "-d", gateway.configDir()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST(Lifecycle, PortInUseStopsStartUp)
{
    // The first server stays up to the end of the test and holds the port that the second is told
    // to use.
    ServerRoot first;
    ASSERT_TRUE(first.start());
    ServerRoot second;
    second.setSetting("Port", std::to_string(first.port()));
    // The configuration is sound, so this failure comes only when the second server tries to bind.
    EXPECT_FALSE(second.start(5s));
    int status = second.process().wait(10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The failing call, the address and the errno text, on standard error and in the log.
    const std::string line = "bind() to 127.0.0.1:" + std::to_string(first.port()) +
                             " failed: " + std::strerror(EADDRINUSE);
    EXPECT_NE(second.serverOutput().find(line), std::string::npos) << second.serverOutput();
    // The log entry carries the same text with "start-up failed: " in front of it.
    EXPECT_NE(second.errorLog().find("start-up failed: " + line), std::string::npos)
        << second.errorLog();
}

TEST(Lifecycle, ServerRunsInTheInstanceConfigFolder)
{
    // The relative naming folder of the gateway is reachable from the working folder.
    ServerRoot sr;
    // The path is relative on purpose. The config folder lies two levels below the server root, so
    // ../../zeb is found under sr.root() only if the server works from that folder.
    sr.setObjConf("<Object name=\"default\">\nNameTrans fn=\"document-root\" root=\"../../zeb/NameService\"\n"
                  "Service fn=\"send-file\"\n</Object>\n");
    writeFile(sr.root() + "/zeb/NameService/probe.txt", "in the naming folder\n");
    ASSERT_TRUE(sr.start()) << sr.serverOutput();
    // The body is compared, because it proves which folder the file was read from.
    EXPECT_EQ(httpGet(sr.port(), "/probe.txt").body, "in the naming folder\n");
}

} // namespace

namespace {

TEST(Lifecycle, MultiProcessModeRunsLateInitInEachWorker)
{
    ServerRoot sr;
    std::string marker = sr.root() + "/marker";
    // Two worker processes. Each runs the late Init for itself, so the counts below are two where
    // the first test of this file sees one.
    sr.setSetting("MaxProcs", "2");
    sr.addDocument("hello.txt", "hello world\n");
    sr.setObjConf(pluginObjConf("Init fn=\"tp_init\" marker=\"" + marker + "\" LateInit=\"yes\"\n", "", ""));
    ASSERT_TRUE(sr.start()) << sr.serverOutput();
    // The start may return as soon as one worker answers, so the test waits until both have
    // written their line.
    ASSERT_TRUE(waitUntil([&] { return countLines(readFile(marker), "init yes") == 2; }));
    // Several requests in a row, each of which has to succeed whichever worker takes it.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(httpGet(sr.port(), "/hello.txt").status, 200);
    EXPECT_NE(sr.errorLog().find("multi-process=1"), std::string::npos) << sr.errorLog();
    int status = sr.stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Read after the stop, when each worker has run its own restart hook.
    EXPECT_EQ(countLines(readFile(marker), "restart hook"), 2);
}

} // namespace
