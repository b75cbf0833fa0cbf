// The install log: activation, line format and the end of logging.
#include <gtest/gtest.h>

#include <string>

#include "InstallLog.hpp"
#include "test_util.hpp"

using insttest::readFile;
using insttest::TempDir;

namespace {

// Runs InstallLog against files in a private temporary directory and compares their exact text.
// The active log is shared by the whole process, so each test destroys its objects before the next
// one opens a log. Each directory object is declared before the logs in it and so outlives them.
TEST(InstallerLog, LineFormatAndLevels)
{
    TempDir dir;
    std::string path = dir / "install.log";
    {
        InstallLog log(path.c_str());
        EXPECT_EQ(log.isValid(), 1);
        log.logMessage(START, "Halvorn", "Installing %s...", "OHS ZEB Support");
        // The percent sign sits in an argument, not in the format, so it must come out unchanged.
        log.logMessage(FATAL, "Halvorn", "%s.", "100% done [x]");
        log.logMessage(WARN, "Halvorn", "%s", "");
        log.logMessage(SUCCESS, "c", "s");
        log.logMessage(INFO, "c", "i");
    }
    EXPECT_EQ(readFile(path), "\n[Halvorn] Start Installing OHS ZEB Support...\n"
                              "[Halvorn] Fatal 100% done [x].\n"
                              "[Halvorn] Warning \n"
                              "[c] Success s\n[c] Info i\n");
    // A second run appends after an empty line.
    {
        InstallLog log(path.c_str());
        log.logMessage(INFO, "Halvorn", "again");
    }
    // The last 23 bytes are the newline ending the first run, the empty line opening the second,
    // and the 21 bytes of its message line.
    EXPECT_EQ(readFile(path).substr(readFile(path).size() - 23), "\n\n[Halvorn] Info again\n");
}

TEST(InstallerLog, OneActiveLogPerProcess)
{
    TempDir dir;
    std::string first = dir / "first.log";
    std::string second = dir / "second.log";
    auto* a = new InstallLog(first.c_str());
    auto* b = new InstallLog(second.c_str());
    EXPECT_EQ(a->isValid(), 1);
    // The loser of the race for the active log creates no file, yet its messages still reach the
    // first log.
    EXPECT_EQ(b->isValid(), 0);
    EXPECT_FALSE(insttest::exists(second));
    b->logMessage(INFO, "x", "to the first");
    EXPECT_EQ(readFile(first), "\n[x] Info to the first\n");
    // Destroying any object, even the invalid one, ends logging.
    delete b;
    a->logMessage(INFO, "x", "dropped");
    EXPECT_EQ(readFile(first), "\n[x] Info to the first\n");
    delete a;

    InstallLog c(second.c_str());
    EXPECT_EQ(c.isValid(), 1);
}

TEST(InstallerLog, UnopenableLogWritesNothing)
{
    TempDir dir;
    InstallLog log((dir / "no/such/dir/log").c_str());
    EXPECT_EQ(log.isValid(), 0);
    log.logMessage(FATAL, "x", "nothing");
    InstallLog none(nullptr);
    EXPECT_EQ(none.isValid(), 0);
}

TEST(InstallerLog, LongLinesAreCutAndTimeLine)
{
    TempDir dir;
    std::string path = dir / "log";
    {
        InstallLog log(path.c_str());
        log.logMessage(INFO, "Halvorn", "%s", std::string(3000, 'x').c_str());
        log.logTime("Halvorn");
    }
    std::string text = readFile(path);
    size_t firstEnd = text.find('\n', 1);
    // Byte 0 is the opening newline, so the line spans 1 to firstEnd - 1. Its 1023 bytes are the
    // 15 of "[Halvorn] Info " and 1008 of the 3000 x's; the newline comes on top.
    EXPECT_EQ(firstEnd - 1, 1023u);
    std::string last = text.substr(firstEnd + 1);
    // "[Halvorn] Info Log starts Tue Dec 15 10:22:33 1998"
    const std::string head = "[Halvorn] Info Log starts ";
    ASSERT_EQ(last.compare(0, head.size(), head), 0) << last;
    std::string stamp = last.substr(head.size());
    ASSERT_EQ(stamp.size(), 25u) << stamp;
    EXPECT_EQ(stamp[3], ' ');
    EXPECT_EQ(stamp[13], ':');
    EXPECT_EQ(stamp[16], ':');
    EXPECT_EQ(stamp[24], '\n');
}

} // namespace
