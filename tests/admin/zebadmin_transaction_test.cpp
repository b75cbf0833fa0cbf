// One zebadmin post is one transaction on obj.conf: concurrent posts never leave the
// gateway half switched, and a failure part way leaves the file as it was.
#include "admin_server.hpp"
#include "zebadmin_instance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using admintest::Instance;
using admintest::lines_of;
using admintest::off_conf;
using admintest::on_conf;

const std::string kSuccess = "obj.conf successfully modified";
const std::string kAdded = "obj.conf: ZEB directives added";
const std::string kDeleted = "obj.conf: ZEB directives deleted";

class ZebadminTransaction : public admintest::CgiTest {};

// Sixteen posts at once, eight switching on and eight off in a shuffled order, fifty
// rounds: each round ends exactly on or exactly off, the server accepts the file, and the
// change log tells the switches that happened, alternating, in the order they happened.
TEST_F(ZebadminTransaction, ConcurrentPostsEndExactlyOnOrOff)
{
    // The instance's file without the lines the server would refuse, and the same file
    // switched on by one post alone, for a library root the server can load the gateway
    // from (its name holds a blank, as the default one does).
    std::string off = off_conf();
    for (const char *refused : {"something the server does not know", "Init fn=\"load-types\""}) {
        std::size_t line = off.find(refused);
        ASSERT_NE(line, std::string::npos) << refused;
        off.erase(line, off.find('\n', line) + 1 - line);
    }
    zebtest::TempDir libs("zebadmin-lib");
    const std::string lib_root = libs.file("server root");
    ASSERT_TRUE(admintest::linkLibraryFolder(lib_root));
    std::string on;
    {
        Instance inst;
        inst.set_obj_conf(off);
        ASSERT_EQ(inst.run("POST", "ZEBEnabled=1", lib_root.c_str()).exitCode, 0);
        on = inst.obj_conf();
        ASSERT_NE(on, off);
    }

    const int rounds = 50, posts = 16;
    std::mt19937 rng(16);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Instance inst;
        bool start_on = round % 2 == 1;
        inst.set_obj_conf(start_on ? on : off);

        std::vector<std::string> values;
        for (int i = 0; i < posts; ++i)
            values.push_back(i < posts / 2 ? "1" : "0");
        std::shuffle(values.begin(), values.end(), rng);
        std::vector<zebtest::Process> runs;
        std::vector<std::string> pages;
        for (int i = 0; i < posts; ++i) {
            auto o = inst.options("POST", "ZEBEnabled=" + values[i], lib_root.c_str());
            pages.push_back(inst.root() + "/page" + std::to_string(i));
            o.stdoutPath = pages.back();
            o.stderrPath = pages.back() + ".err";
            runs.push_back(zebtest::Process::spawn(zebtest::programPath("zebadmin"), {}, o));
        }
        for (int i = 0; i < posts; ++i) {
            runs[i].wait(std::chrono::seconds(30));
            EXPECT_EQ(runs[i].exitCode(), 0) << zebtest::readFile(pages[i] + ".err");
            EXPECT_NE(zebtest::readFile(pages[i]).find(kSuccess), std::string::npos) << zebtest::readFile(pages[i]);
        }

        std::string conf = inst.obj_conf();
        bool end_on = conf == on;
        ASSERT_TRUE(end_on || conf == off) << conf;
        auto check = inst.check_with_server();
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

        auto log = lines_of(inst.change_log());
        bool on = start_on;
        for (const auto &line : log) {
            EXPECT_EQ(line.substr(29), on ? kDeleted : kAdded) << inst.change_log();
            on = !on;
        }
        EXPECT_EQ(on, end_on) << inst.change_log();
    }
}

// A library call that fails part way through a post: the file stays byte for byte (and
// is not even rewritten), no change is logged, and the error page says nothing changed.
TEST_F(ZebadminTransaction, FailurePartWayLeavesTheFileAsItWas)
{
    std::string no_default = off_conf();
    no_default.replace(no_default.find("<Object name=\"default\">"), 23, "<Object name=\"other\">");
    struct Case {
        const char *what;
        std::string conf;
        const char *value;
        std::string change_log; // "" = the default; @DIR@ = the instance's folder
        const char *reason;
    };
    const Case cases[] = {
        {"no default object", no_default, "1", "", "does not exist"},
        {"change log folder missing, switching on", off_conf(), "1", "@DIR@/missing/changes", "could not be opened"},
        {"change log folder missing, switching off", on_conf(), "0", "@DIR@/missing/changes", "could not be opened"},
        {"change log is a folder, switching on", off_conf(), "1", "@DIR@", "could not be opened"},
        {"change log is a folder, switching off", on_conf(), "0", "@DIR@", "could not be opened"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Instance inst;
        inst.set_obj_conf(c.conf);
        struct stat before;
        ASSERT_EQ(stat(inst.obj_conf_path().c_str(), &before), 0);
        std::vector<std::string> env;
        if (!c.change_log.empty()) {
            std::string path = c.change_log;
            path.replace(0, 5, inst.root());
            env.push_back("ADM_CHANGE_LOG=" + path);
        }
        auto r = inst.run("POST", std::string("ZEBEnabled=") + c.value, admintest::kLibRoot.c_str(), env);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find("<H2>Error</H2>"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Nothing was changed."), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(kSuccess), std::string::npos) << r.out;
        EXPECT_EQ(inst.obj_conf(), c.conf);
        struct stat after;
        ASSERT_EQ(stat(inst.obj_conf_path().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(inst.change_log(), "");
    }
}

// obj.conf cannot be written when the post is answered (its folder is on a read-only
// mount): the file stays, no change is logged, the page says nothing changed. The
// superuser runs zebadmin in a mount namespace of its own with the folder remounted
// read-only.
TEST_F(ZebadminTransaction, FailedWriteOfTheFileChangesNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the superuser for a private mount namespace";
    Instance inst;
    inst.set_obj_conf(off_conf());
    std::string page = inst.root() + "/page";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string config = inst.config_dir();
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(config.c_str(), config.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, config.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            _exit(77);
        auto r = inst.run("POST", "ZEBEnabled=1");
        zebtest::writeFile(page, r.out);
        _exit(r.exitCode == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace";
    std::string out = zebtest::readFile(page);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "zebadmin did not end with status 1: " << out;
    EXPECT_NE(out.find("could not be written"), std::string::npos) << out;
    EXPECT_NE(out.find("Nothing was changed."), std::string::npos) << out;
    EXPECT_EQ(out.find(kSuccess), std::string::npos) << out;
    EXPECT_EQ(inst.obj_conf(), off_conf());
    EXPECT_EQ(inst.change_log(), "");
}

} // namespace
