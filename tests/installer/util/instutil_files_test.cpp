// Installation utilities: directory tests, dirName, createDirectory, copyFile, server-root
// tests, execProgram and base64.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "InstUtil.hpp"
#include "child_process.hpp"
#include "privileges.hpp"
#include "test_util.hpp"

using insttest::TempDir;
using insttest::readFile;
using insttest::writeFile;

namespace {

// Changes the working directory for the life of the object.
class WorkingDir {
public:
    explicit WorkingDir(const std::string& dir) : saved_(getcwd(nullptr, 0))
    {
        if (chdir(dir.c_str()) != 0)
            throw std::runtime_error("chdir failed");
    }
    ~WorkingDir()
    {
        int rc = chdir(saved_); // back where the test was; nothing to do when that fails
        (void)rc;
        free(saved_);
    }

private:
    char* saved_;
};

std::string cwd()
{
    char* dir = getcwd(nullptr, 0);
    std::string answer = dir ? dir : "";
    free(dir);
    return answer;
}

} // namespace

TEST(InstUtilFiles, DirNameTable)
{
    struct Case {
        const char* path;
        const char* dir;
    } cases[] = {
        {"", "."},       {".", "."},         {"..", "."},       {"/", "/"},
        {"abc", "."},    {"a/b/", "a"},      {"/a", "/"},       {"a/b/c", "a/b"},
        {"/a/b", "/a"},  {"a/", "."},        {"/a/", "/"},      {"//", "/"},
        {"a/b//", "a/b"}, {"./x", "."},      {"../x/y", "../x"}, {"/usr/lib/", "/usr"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(InstUtil::dirName(c.path), c.dir) << "path \"" << c.path << "\"";
    EXPECT_STREQ(InstUtil::dirName(nullptr), ".");
    // A path longer than 1023 bytes keeps its whole directory part.
    std::string longDir = "/" + std::string(1500, 'd');
    EXPECT_EQ(InstUtil::dirName((longDir + "/file").c_str()), longDir);
}

TEST(InstUtilFiles, CreateDirectoryCodes)
{
    TempDir dir;
    writeFile(dir / "plain", "x");
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    mkdir((dir / "have").c_str(), 0755);
    struct Case {
        std::string path;
        int code;
        bool made;
    } cases[] = {
        {dir / "new", 0, true},
        {dir / "a/b/c", 0, true},
        {dir / "trail/ing/", 0, true},
        {dir / "dou//ble", 0, true},
        {dir / "have", 0, true},
        {dir.path(), 0, true},
        {dir / "plain/sub", -2, false}, // below a regular file
        {dir / "plain", -2, false},
        {dir / "dangling/sub", -1, false}, // a prefix that cannot be made
        {dir / (std::string(300, 'n') + "/sub"), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(dir.path().size()));
        EXPECT_EQ(InstUtil::createDirectory(c.path.c_str(), 0755), c.code);
        EXPECT_EQ(InstUtil::dirExists(c.path.c_str()), c.made);
    }
    EXPECT_EQ(InstUtil::createDirectory(nullptr, 0755), -1);
    EXPECT_EQ(InstUtil::createDirectory("", 0755), -1);
    // Relative paths start from the working directory.
    {
        WorkingDir in(dir.path());
        EXPECT_EQ(InstUtil::createDirectory("rel/one", 0700), 0);
    }
    struct stat st;
    ASSERT_EQ(stat((dir / "rel/one").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// -3: the directory exists but is not writable; -1: the parent refuses the new directory.
TEST(InstUtilFiles, CreateDirectoryUnwritable)
{
    TempDir dir;
    std::string locked = dir / "locked";
    mkdir(locked.c_str(), 0555);
    chmod(dir.path().c_str(), 0755);
    auto check = [&locked] {
        return InstUtil::createDirectory(locked.c_str(), 0755) == -3 &&
                       InstUtil::createDirectory((locked + "/sub").c_str(), 0755) == -1
                   ? 0
                   : 1;
    };
    if (geteuid() != 0) {
        EXPECT_EQ(check(), 0);
        return;
    }
    insttest::Account nobody;
    if (!insttest::ordinaryAccount(nobody))
        GTEST_SKIP() << "no ordinary account to drop to";
    EXPECT_EQ(insttest::runAs(nobody, check), 0);
}

TEST(InstUtilFiles, DirectoryTests)
{
    TempDir dir;
    std::string empty = dir / "empty", full = dir / "full", file = dir / "file";
    mkdir(empty.c_str(), 0755);
    mkdir(full.c_str(), 0755);
    writeFile(full + "/.hidden", "");
    writeFile(file, "x");
    struct Case {
        std::string path;
        bool exists, isDir, empty;
    } cases[] = {
        {empty, true, true, true},
        {full, true, true, false},
        {file, true, false, false},       // not a directory: not empty
        {dir / "missing", false, false, false}, // cannot be opened: not empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(InstUtil::fileExists(c.path.c_str()), c.exists);
        EXPECT_EQ(InstUtil::dirExists(c.path.c_str()), c.isDir);
        EXPECT_EQ(InstUtil::dirEmpty(c.path.c_str()), c.empty);
    }
    EXPECT_TRUE(InstUtil::dirWritable(dir.path().c_str()));
    EXPECT_FALSE(InstUtil::dirWritable((dir / "missing").c_str()));
    EXPECT_FALSE(InstUtil::fileExists(nullptr));
    EXPECT_FALSE(InstUtil::dirExists(nullptr));
    EXPECT_FALSE(InstUtil::dirEmpty(nullptr));
    EXPECT_FALSE(InstUtil::dirWritable(nullptr));
}

TEST(InstUtilFiles, ServerRootTests)
{
    TempDir dir;
    struct Case {
        const char* make; // a directory, or a file when it ends in "!"
        int serverRoot;
        int legacy;
    } cases[] = {
        {"", 0, 0},
        {".tavish!", 1, 0},
        {".tavish", 1, 0}, // the marker need only exist
        {"setup", 0, 1},
        {"admin-serv", 0, 1},
        {"admserv", 0, 1},
        {"userdb", 0, 1},
        {"setup!", 0, 0}, // a file named setup is no legacy root
        {"other", 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        std::string root = dir / std::to_string(n++);
        mkdir(root.c_str(), 0755);
        std::string name = c.make;
        if (!name.empty() && name.back() == '!')
            writeFile(root + "/" + name.substr(0, name.size() - 1), "");
        else if (!name.empty())
            mkdir((root + "/" + name).c_str(), 0755);
        EXPECT_EQ(InstUtil::isServerRoot(root.c_str()), c.serverRoot);
        EXPECT_EQ(InstUtil::isLegacyServerRoot(root.c_str()), c.legacy);
    }
    EXPECT_EQ(InstUtil::isServerRoot(nullptr), 0);
    EXPECT_EQ(InstUtil::isLegacyServerRoot(nullptr), 0);
}

TEST(InstUtilFiles, CopyFile)
{
    TempDir dir;
    std::string data;
    for (int i = 0; i < 5000; ++i)
        data += static_cast<char>(i * 7);
    for (size_t size : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(1025), data.size()}) {
        SCOPED_TRACE(size);
        writeFile(dir / "src", data.substr(0, size));
        writeFile(dir / "dst", "old and longer content that must go");
        EXPECT_EQ(InstUtil::copyFile((dir / "dst").c_str(), (dir / "src").c_str()), 0);
        EXPECT_EQ(readFile(dir / "dst"), data.substr(0, size));
    }
}

// Failures answer errno, never 0: an open failure, a read error of the source and a target
// whose writes fail only when it is closed (the stream's buffer hides them until then).
TEST(InstUtilFiles, CopyFileFailures)
{
    TempDir dir;
    writeFile(dir / "src", "some bytes\n");
    struct Case {
        std::string target;
        std::string source;
        int err;
    } cases[] = {
        {dir / "dst", dir / "missing", ENOENT},
        {dir / "no/dir/dst", dir / "src", ENOENT},
        {dir / "dst2", dir.path(), EISDIR}, // a directory opens as a stream but cannot be read
        {"/dev/full", dir / "src", ENOSPC},  // short copy found at close
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " <- " + c.source);
        EXPECT_EQ(InstUtil::copyFile(c.target.c_str(), c.source.c_str()), c.err);
    }
    EXPECT_FALSE(insttest::exists(dir / "dst")); // the source is opened first
    EXPECT_EQ(InstUtil::copyFile(nullptr, (dir / "src").c_str()), EINVAL);
    EXPECT_EQ(InstUtil::copyFile((dir / "dst").c_str(), nullptr), EINVAL);
}

TEST(InstUtilFiles, GetCurrentDirHasNoLengthLimit)
{
    TempDir dir;
    std::string deep = dir.path();
    for (int i = 0; i < 6; ++i) {
        deep += "/" + std::string(120, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_GT(deep.size(), 511u);
    WorkingDir in(deep);
    OLString here = InstUtil::getCurrentDir();
    ASSERT_NE(here.chars(), nullptr);
    EXPECT_EQ(std::string(here.chars()), cwd());
}

// The answer is system()'s wait status for the same command line; the command runs in the
// directory given, or the caller's without one; the caller's directory never changes.
TEST(InstUtilExec, StatusLikeSystem)
{
    TempDir dir;
    WorkingDir in(dir.path());
    for (const char* command : {"true", "exit 3", "false", "kill -TERM $$", "exit 255", "no-such-command-zeb 2>/dev/null"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(InstUtil::execProgram(command, nullptr), system(command));
        EXPECT_EQ(InstUtil::execProgram(command, "/"), system(command));
    }
    int status = InstUtil::execProgram("exit 7", nullptr);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    status = InstUtil::execProgram("kill -KILL $$", nullptr);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(InstUtilExec, RunsInTheDirectory)
{
    TempDir dir;
    mkdir((dir / "work").c_str(), 0755);
    WorkingDir in(dir.path());
    std::string before = cwd();
    EXPECT_EQ(InstUtil::execProgram("pwd > here.txt; echo \"$0 $1\" > args.txt", (dir / "work").c_str()), 0);
    EXPECT_EQ(cwd(), before);
    EXPECT_EQ(readFile(dir / "work/here.txt"), dir / "work" + "\n");
    EXPECT_FALSE(insttest::exists(dir / "here.txt"));
    // Without a directory: the caller's.
    EXPECT_EQ(InstUtil::execProgram("pwd > here.txt", nullptr), 0);
    EXPECT_EQ(readFile(dir / "here.txt"), before + "\n");
    // The command line is the shell's: quoting, redirection and expansion as with system().
    EXPECT_EQ(InstUtil::execProgram("X='a b'; printf '%s|' $X \"$X\" > q.txt", "work"), 0);
    EXPECT_EQ(readFile(dir / "work/q.txt"), "a|b|a b|");
}

// A directory that cannot be entered: nothing runs anywhere and the answer is -1.
TEST(InstUtilExec, FailedChangeOfDirectoryRunsNothing)
{
    TempDir dir;
    writeFile(dir / "file", "");
    WorkingDir in(dir.path());
    std::string before = cwd();
    for (std::string target : {dir / "missing", dir / "file", std::string("")}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(InstUtil::execProgram("touch ran.txt", target.c_str()), -1);
        EXPECT_EQ(cwd(), before);
        EXPECT_FALSE(insttest::exists(dir / "ran.txt"));
    }
    EXPECT_EQ(InstUtil::execProgram(nullptr, nullptr), -1);
}

TEST(InstUtilEncode, MatchesBase64)
{
    TempDir dir;
    std::vector<std::string> inputs = {"", "M", "Ma", "Man", "Many", "Many ", "Many h",
                                       std::string("\0", 1), std::string("\0\0\0\0", 4),
                                       "\x80", "\xff", "\xff\xfe", "\xfb\xff\xbf", "user:p\xe4ssw\xf6rd"};
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    inputs.push_back(all);
    inputs.push_back(all.substr(100) + all);
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in.size());
        writeFile(dir / "in", in);
        std::string expected = insttest::commandOutput("base64 -w0 < '" + (dir / "in") + "'");
        std::vector<char> out(4 * ((in.size() + 2) / 3) + 1, '#');
        int n = InstUtil::doUUEncode(in.data(), out.data(), static_cast<int>(in.size()));
        EXPECT_EQ(n, static_cast<int>(expected.size()));
        EXPECT_EQ(n % 4, 0);
        EXPECT_EQ(out.data(), expected); // terminated right after the characters
    }
    char one[5];
    EXPECT_EQ(InstUtil::doUUEncode("\xc3", one, 1), 4);
    EXPECT_STREQ(one, "ww==");
}
