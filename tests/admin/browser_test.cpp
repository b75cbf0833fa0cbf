// A real browser (headless Chromium) uses the form served by the host server's CGI.
#include "admin_server.hpp"

#include <gtest/gtest.h>

namespace {

zebtest::RunResult runBrowser(const std::string &url, const std::string &screenshot)
{
    std::vector<std::string> args{std::string(ZEB_ADMIN_BROWSER_DIR) + "/switch_gateway.js", url};
    // With an empty screenshot name the script gets the URL as its only argument.
    if (!screenshot.empty())
        args.push_back(screenshot);
    zebtest::Process::Options o;
    o.workdir = ZEB_ADMIN_BROWSER_DIR;
    // env finds node through PATH, so node itself becomes the first argument, followed by the
    // script and its arguments.
    return zebtest::runProgram("/usr/bin/env", [&] {
        std::vector<std::string> a{"node"};
        a.insert(a.end(), args.begin(), args.end());
        return a;
    }(), o, std::chrono::seconds(90));
}

TEST(ZebadminBrowser, ClicksTheOtherButtonAndTheFileChanges)
{
    // Both installed parts are checked before the server starts, so a missing one fails with the
    // command that installs it.
    ASSERT_TRUE(zebtest::fileExists("/usr/bin/chromium")) << "chromium missing: run scripts/install-deps";
    ASSERT_TRUE(zebtest::fileExists(std::string(ZEB_ADMIN_BROWSER_DIR) + "/node_modules/playwright-core/package.json"))
        << "playwright-core missing: run scripts/install-deps (npm ci in tests/admin/browser)";

    admintest::AdminServer server;
    ASSERT_TRUE(server.start()) << server.root().serverOutput();
    // Read before the first click: the second run must bring back exactly this text.
    const std::string initial = server.objConf();
    zebtest::TempDir shots("zebadminshot");

    auto first = runBrowser(server.formUrl(), shots.file("form.png"));
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    // The instance starts with the gateway off, so the first run reports 0 then 1, and the second,
    // which starts from the file the first one left, reports 1 then 0.
    EXPECT_EQ(first.out, "state 0 1\n");
    EXPECT_TRUE(zebtest::fileExists(shots.file("form.png")));
    std::string conf = server.objConf();
    EXPECT_NE(conf.find("<Object name=\"iiopexec\">\nService fn=\"IIOPexec\"\n</Object>\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("Init fn=\"IIOPinit\" LateInit=\"yes\"\n"), std::string::npos) << conf;

    auto second = runBrowser(server.formUrl(), "");
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(second.out, "state 1 0\n");
    EXPECT_EQ(server.objConf(), initial);
}

} // namespace
