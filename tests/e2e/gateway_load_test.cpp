// A bounded load test through the gateway: wrk at 64 connections against a service that
// writes a small body. No request may fail, and the server must end cleanly (under the
// sanitizer build that includes LeakSanitizer's check at exit).
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <regex>
#include <string>

using namespace zebtest;

namespace {

// Path of the wrk program, or "" when it is not installed.
std::string wrkPath()
{
    RunResult r = runProgram("/bin/sh", {"-c", "command -v wrk"});
    std::string path = r.out.substr(0, r.out.find('\n'));
    return r.exitCode == 0 ? path : "";
}

}  // namespace

TEST(GatewayLoad, SixtyFourConnectionsWithoutFailures)
{
    const std::string wrk = wrkPath();
    if (wrk.empty())
        GTEST_SKIP() << "wrk is not installed";
    ServerRoot server("load");
    server.setObjConf(gatewayObjConf());
    ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();

    TempDir scratch("gwload");
    Process::Options options;
    options.stdoutPath = scratch.file("svc.out");
    options.stderrPath = scratch.file("svc.err");
    Process svc = Process::spawn(programPath("gateway_test_service"),
                                 {"hello", "127.0.0.1:" + std::to_string(server.port()), "hello"},
                                 options);
    ASSERT_TRUE(waitUntil([&] { return readFile(scratch.file("svc.out")).find("ready") != std::string::npos; }))
        << readFile(scratch.file("svc.err"));
    ASSERT_EQ(httpGet(server.port(), "/iiop/hello").status, 200);

    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/iiop/hello";
    RunResult load = runProgram(wrk, {"-t", "4", "-c", "64", "-d", "3s", "--timeout", "5s", url}, {}, 60s);
    ASSERT_EQ(load.exitCode, 0) << load.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(load.out, m, std::regex(R"((\d+) requests in)"))) << load.out;
    EXPECT_GT(std::stol(m[1]), 0) << load.out;
    EXPECT_EQ(load.out.find("Non-2xx"), std::string::npos) << load.out;
    EXPECT_EQ(load.out.find("Socket errors"), std::string::npos) << load.out;

    svc.stop();
    int status = server.stop(20s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "server status " << status << "\n" << server.serverOutput();
}
