// Writes cut short, for the tests of files that must survive them: a child process whose
// files may not grow past a limit (a write past it kills the child, as a process killed at
// that write, or fails with EFBIG), a small file system that is full (a tmpfs mounted by
// the superuser in a mount namespace of the child's own), and the check that a file's
// replacement survives both.
#ifndef ZEB_TESTS_INSTALLER_WRITE_FAULTS_HPP
#define ZEB_TESTS_INSTALLER_WRITE_FAULTS_HPP

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_util.hpp"

namespace insttest {

enum class Cut { Killed, Failed };

// withSizeLimit's answer when the child was killed at a write.
constexpr int KILLED_AT_WRITE = 1000;
// onFullTmpfs's answer when no file system could be mounted.
constexpr int NO_TMPFS = 77;

// Runs body in a child process whose files may not grow past limit bytes. Answers body's
// result (0 to 254), KILLED_AT_WRITE when a write killed the child, or -1.
inline int withSizeLimit(rlim_t limit, Cut cut, const std::function<int()>& body)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        signal(SIGXFSZ, cut == Cut::Killed ? SIG_DFL : SIG_IGN);
        rlimit size{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0)
            _exit(255);
        _exit(body() & 0xff);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        return KILLED_AT_WRITE;
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

// Fills the file system that holds dir: a file grows there until a write fails.
inline bool fillUp(const std::string& dir)
{
    int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char block[512] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    bool full = errno == ENOSPC;
    close(fd);
    return full;
}

// Runs body in a child process, as the superuser, with a tmpfs of the given size mounted on
// dir (in a mount namespace of the child's own, so it goes away with the child). before
// puts the files body works on into it; then the rest of it is filled up. Answers body's
// result (0 to 254), NO_TMPFS when it could not be set up, or -1.
inline int onFullTmpfs(const std::string& dir, const char* size, const std::function<void()>& before,
                       const std::function<int()>& body)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::string options = std::string("size=") + size;
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("zebtest", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
            _exit(NO_TMPFS);
        before();
        if (!fillUp(dir))
            _exit(NO_TMPFS);
        _exit(body() & 0xff);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Hidden work files ".NAME.*" that a replacement of folder/NAME left, removed once listed.
inline std::string takeWorkFiles(const std::string& path)
{
    std::string folder = path.substr(0, path.rfind('/'));
    std::string prefix = "." + path.substr(path.rfind('/') + 1) + ".";
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::string(e->d_name).compare(0, prefix.size(), prefix) != 0)
                continue;
            found += std::string(e->d_name) + " ";
            unlink((folder + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    return found;
}

// The replacement of file (a writer's change, answering 0 or its errno) cut short every
// way: killed and failing at each limit from 0 in steps below newSize (the size of the new
// text), and on a full tmpfs over the file's folder (skipped without the superuser). Each
// time the earlier text must stay whole and a failure must be answered (EFBIG, ENOSPC)
// without leaving a work file.
inline void expectCutWritesKeepTheFile(const std::string& file, const std::string& before, size_t newSize,
                                       size_t step, const std::function<int()>& change)
{
    for (Cut cut : {Cut::Killed, Cut::Failed}) {
        for (rlim_t limit = 0; limit < newSize; limit += step) {
            SCOPED_TRACE((cut == Cut::Killed ? "killed at byte " : "failed at byte ") + std::to_string(limit));
            writeFile(file, before);
            int rc = withSizeLimit(limit, cut, change);
            EXPECT_EQ(rc, cut == Cut::Killed ? KILLED_AT_WRITE : EFBIG);
            EXPECT_EQ(readFile(file), before);
            std::string left = takeWorkFiles(file);
            if (cut == Cut::Failed) {
                EXPECT_EQ(left, "");
            }
        }
    }
    std::string folder = file.substr(0, file.rfind('/'));
    int rc = onFullTmpfs(folder, "16k", [&] { writeFile(file, before); },
                         [&] {
                             if (change() != ENOSPC)
                                 return 1;
                             if (readFile(file) != before)
                                 return 2;
                             return takeWorkFiles(file).empty() ? 0 : 3;
                         });
    if (rc == NO_TMPFS)
        GTEST_SKIP() << "a full disk needs the superuser and a mount namespace of its own";
    EXPECT_EQ(rc, 0) << "1: the failure was not answered with ENOSPC; 2: the file changed; 3: a work file was left";
}

} // namespace insttest

#endif
