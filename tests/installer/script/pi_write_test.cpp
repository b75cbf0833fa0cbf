// Writing a file replaces it whole: mode and owner kept, a failed write leaves the old file.
// What is not a regular file (a FIFO, a device, a descriptor alias) is written in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NVPair.hpp"
#include "adm_pi.h"
#include "child_process.hpp"
#include "privileges.hpp"
#include "test_util.hpp"

using insttest::inChild;
using insttest::readFile;
using insttest::TempDir;
using insttest::writeFile;

namespace {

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
    chmod(path.c_str(), 0640);
    uid_t uid = getuid();
    gid_t gid = getgid();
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
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(readFile(path), "ServerRoot   /srv\n");
    EXPECT_EQ(entries(dir.path()), 1); // no work file left
}

TEST(InstallerPiWrite, NewFileGetsUmaskMode)
{
    TempDir dir;
    std::string path = dir / "new";
    mode_t old = umask(027);
    ADM_piTree* t = sample();
    int rc = ADM_pi_write(t, path.c_str());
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
    EXPECT_EQ(ADM_pi_write(nullptr, (dir / "f").c_str()), -1);
    ADM_pi_done(t);
    EXPECT_EQ(entries(dir.path()), 0);
}

// Without a path the tree goes to standard output, in the root's format; standard output
// stays open, so the caller's later output still arrives.
TEST(InstallerPiWrite, NullPathWritesToStandardOutput)
{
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
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
        ADM_piTree* t = ADM_pi_init(nullptr);
        ADM_pi_setValue(t, "big", std::string(10000, 'x').c_str());
        int rc = ADM_pi_write(t, path.c_str());
        _exit(rc == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
    EXPECT_EQ(readFile(path), "old 1\n");
    EXPECT_EQ(entries(dir.path()), 1);
}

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
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(target), "ServerRoot   /srv\n");
}

// A link in a folder that others can write may have been planted: it is not followed, the
// write is refused and the file it leads to stays as it was.
TEST(InstallerPiWrite, LinkInAFolderOthersCanWriteIsNotFollowed)
{
    TempDir dir;
    std::string target = dir / "real";
    std::string open = dir / "open";
    writeFile(target, "old 1\n");
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    std::string link = open + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ADM_piTree* t = sample();
    EXPECT_EQ(ADM_pi_write(t, link.c_str()), -1);
    ADM_pi_done(t);
    EXPECT_EQ(readFile(target), "old 1\n");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

const char* const SAMPLE_TEXT = "ServerRoot   /srv\n";

int writeSample(const char* path)
{
    ADM_piTree* t = sample();
    int rc = ADM_pi_write(t, path);
    ADM_pi_done(t);
    return rc;
}

ino_t inodeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A reader at the other end gets the text; the FIFO stays a FIFO. The reader is open
// before the write (so the writer's open does not wait) and reads what is there after it.
TEST(InstallerPiWrite, FifoIsWrittenInPlace)
{
    TempDir dir;
    std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int rc = writeSample(fifo.c_str());
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(reader, buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    close(reader);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got, SAMPLE_TEXT);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entries(dir.path()), 1);
}

// /dev/null stays the device, also for the superuser, who may replace files in /dev. The
// superuser's run happens in a mount namespace of its own with a private /dev, so that a
// writer that got it wrong cannot harm the machine's /dev/null.
TEST(InstallerPiWrite, DeviceIsWrittenInPlace)
{
    const int SKIP = 77;
    int rc = inChild([&] {
        if (geteuid() == 0) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("zebtest", "/dev", "tmpfs", 0, "mode=0755") != 0 ||
                mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0)
                return SKIP;
        }
        if (writeSample("/dev/null") != 0)
            return 1;
        struct stat st;
        if (lstat("/dev/null", &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != makedev(1, 3))
            return 2;
        return 0;
    });
    if (rc == SKIP)
        GTEST_SKIP() << "no private mount namespace for the superuser's /dev";
    EXPECT_EQ(rc, 0) << "1: the write failed; 2: /dev/null is no longer the device";
}

// Standard output or error redirected to a file, written through its descriptor alias:
// the text arrives in that very file (nothing replaced, nothing left beside it).
TEST(InstallerPiWrite, DescriptorAliasWritesToTheRedirectedFile)
{
    struct Case {
        const char* path;
        int fd;
    };
    const Case cases[] = {{"/dev/stdout", 1}, {"/dev/stderr", 2}, {"/dev/fd/1", 1}, {"/proc/self/fd/2", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir dir;
        std::string out = dir / "out";
        writeFile(out, "");
        ino_t before = inodeOf(out);
        int rc = inChild([&] {
            int fd = open(out.c_str(), O_WRONLY);
            if (fd < 0 || dup2(fd, c.fd) != c.fd)
                return 3;
            return writeSample(c.path) == 0 ? 0 : 1;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(inodeOf(out), before);
        EXPECT_EQ(readFile(out), SAMPLE_TEXT);
        EXPECT_EQ(entries(dir.path()), 1);
    }
}

// An ordinary user who may write the file but not its folder: the text goes into the
// file in place (the write does not fail for want of a temporary file).
TEST(InstallerPiWrite, WritableFileInReadOnlyFolder)
{
    const int SKIP = 77;
    TempDir base;
    std::string dir = base / "ro";
    std::string path = dir + "/f.inf";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    writeFile(path, "old 1\n");
    ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
    ino_t before = inodeOf(path);
    auto body = [&] {
        if (access(dir.c_str(), W_OK) == 0 || access(path.c_str(), W_OK) != 0)
            return SKIP;
        return writeSample(path.c_str()) == 0 ? 0 : 1;
    };
    int rc;
    if (geteuid() == 0) {
        insttest::Account nobody;
        if (!insttest::ordinaryAccount(nobody))
            GTEST_SKIP() << "the account nobody is missing";
        ASSERT_EQ(chown(path.c_str(), nobody.uid, nobody.gid), 0);
        rc = insttest::runAs(nobody, body);
    } else {
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        rc = inChild(body);
        chmod(dir.c_str(), 0755);
    }
    if (rc == SKIP || rc == -1)
        GTEST_SKIP() << "the ordinary user cannot reach " << dir << " (" << rc << ")";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readFile(path), SAMPLE_TEXT);
    EXPECT_EQ(inodeOf(path), before);
    EXPECT_EQ(entries(dir), 1);
}

} // namespace
