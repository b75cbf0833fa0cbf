// Writing a file replaces it whole: mode and owner kept, a failed write leaves the old file.
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NVPair.hpp"
#include "adm_pi.h"
#include "test_util.hpp"

using insttest::readFile;
using insttest::TempDir;
using insttest::writeFile;

namespace {

// Counts the names in dir that do not begin with a dot, which also drops "." and "..". A directory
// that cannot be opened counts as 0.
int entries(const std::string& dir)
{
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

// A format 0 tree with one value, which is written as "ServerRoot   /srv\n". The caller releases
// it with ADM_pi_done.
ADM_piTree* sample()
{
    ADM_piTree* t = ADM_pi_init(nullptr);
    ADM_pi_setValue(t, "ServerRoot", "/srv");
    return t;
}

TEST(InstallerPiWrite, KeepsModeAndOwner)
{
    TempDir dir;
    std::string path = dir / "f.inf";
    writeFile(path, "old 1\n");
    // Set after the file exists, because chmod is not filtered by the umask as a creation mode is.
    chmod(path.c_str(), 0640);
    uid_t uid = getuid();
    gid_t gid = getgid();
    // Only root may give a file away. As root the test uses an owner other than the process
    // itself, so a new file left with the writer's ids would be noticed; otherwise the runner's
    // own ids are expected.
    if (geteuid() == 0) {
        if (passwd* pw = getpwnam("nobody")) {
            ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0);
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
    }
    ADM_piTree* t = sample();
    ASSERT_EQ(ADM_pi_write(t, path.c_str()), 0);
    ADM_pi_done(t);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(readFile(path), "ServerRoot   /srv\n");
    EXPECT_EQ(entries(dir.path()), 1); // no work file left
}

// With no old file to take a mode from, the usual 0666 less the umask applies: 0666 & ~027 = 0640.
TEST(InstallerPiWrite, NewFileGetsUmaskMode)
{
    TempDir dir;
    std::string path = dir / "new";
    mode_t old = umask(027);
    ADM_piTree* t = sample();
    int rc = ADM_pi_write(t, path.c_str());
    // The umask belongs to the whole process, so it is put back before an ASSERT can leave the
    // function.
    umask(old);
    ADM_pi_done(t);
    ASSERT_EQ(rc, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(InstallerPiWrite, MissingDirectoryFails)
{
    TempDir dir;
    ADM_piTree* t = sample();
    EXPECT_EQ(ADM_pi_write(t, (dir / "none/f").c_str()), -1);
    // A null tree fails before anything is created, even though this path could be written; the
    // count of 0 below covers both calls.
    EXPECT_EQ(ADM_pi_write(nullptr, (dir / "f").c_str()), -1);
    ADM_pi_done(t);
    EXPECT_EQ(entries(dir.path()), 0);
}

// Without a path the tree goes to standard output, in the root's format; standard output
// stays open, so the caller's later output still arrives.
TEST(InstallerPiWrite, NullPathWritesToStandardOutput)
{
    // The section added below takes format 1 from this root, hence the "=" after ORB_DIR in the
    // expected text.
    ADM_piTree* t = ADM_pi_init(nullptr, 1);
    ADM_pi_setValue(t, "ServerRoot", "/srv");
    ADM_piTree* s = ADM_pi_addSection(t, "Halvorn");
    ADM_pi_setValue(s, "ORB_DIR", "/opt/orb");
    testing::internal::CaptureStdout();
    int rc = ADM_pi_write(t, nullptr);
    std::fputs("after\n", stdout);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "[General]\nServerRoot=   /srv\n\n[Halvorn]\nORB_DIR=   /opt/orb\nafter\n");
    ADM_pi_done(t);

    // An object that came from no file writes there too.
    NVPair nv;
    nv.set("k", "v");
    testing::internal::CaptureStdout();
    EXPECT_EQ(nv.write(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "k   v\n");
}

// A write that fails half way (the file size limit is hit) leaves the old file untouched.
TEST(InstallerPiWrite, FailedWriteKeepsOldFile)
{
    TempDir dir;
    std::string path = dir / "f";
    writeFile(path, "old 1\n");
    // The size limit and the signal setting hold for a whole process, and an ordinary user cannot
    // raise a hard limit again, so they are confined to a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ kills the process. Ignored, it lets the write fail with an error that
        // ADM_pi_write can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
        ADM_piTree* t = ADM_pi_init(nullptr);
        // 10000 bytes of text against a limit of 100, so the file cannot be completed.
        ADM_pi_setValue(t, "big", std::string(10000, 'x').c_str());
        int rc = ADM_pi_write(t, path.c_str());
        // _exit skips the exit handlers and the stdio buffers inherited from the parent, which
        // would otherwise be output twice. Status 0 means the write answered -1 as wanted.
        _exit(rc == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
    EXPECT_EQ(readFile(path), "old 1\n");
    EXPECT_EQ(entries(dir.path()), 1);
}

// Writing through a link must change the file it points to. Putting a new file in place of the
// given path would turn the link into a regular file and leave the target old.
TEST(InstallerPiWrite, SymbolicLinkStaysALink)
{
    TempDir dir;
    std::string target = dir / "real";
    std::string link = dir / "link";
    writeFile(target, "old 1\n");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ADM_piTree* t = sample();
    ASSERT_EQ(ADM_pi_write(t, link.c_str()), 0);
    ADM_pi_done(t);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the target.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(target), "ServerRoot   /srv\n");
}

} // namespace
