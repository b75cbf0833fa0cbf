/*
 * Mounts a tmpfs over a folder and runs a caller's function as an unprivileged user, for tests
 * started as root. The one-shot run and the endless loop both look up the user's ids before
 * fork(), and the child gives up root before it first calls the function. The one-shot run waits
 * for an exit status, while the loop lasts until its object is destroyed.
 */
#include "root_only.hpp"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace namingtest {

namespace {

gid_t ordinaryGid()
{
    const struct passwd* pw = ::getpwnam("nobody");
    return pw ? pw->pw_gid : 65534;
}

// In a new child: becomes the ordinary user; false when it cannot.
bool becomeOrdinaryUser(uid_t uid, gid_t gid)
{
    // Groups go first and the user id last: once setuid() has given up root, the other two calls
    // would be refused.
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

}  // namespace

std::string whyNotRoot()
{
    if (::geteuid() == 0)
        return std::string();
    return "not run as root (uid " + std::to_string(::geteuid()) + ")";
}

TmpfsMount::TmpfsMount(const std::string& dir, const std::string& options) : _dir(dir)
{
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        _error = std::string("mount() of a tmpfs on ") + dir + " failed: " + std::strerror(errno);
        return;
    }
    _mounted = true;
}

TmpfsMount::~TmpfsMount()
{
    if (_mounted)
        ::umount2(_dir.c_str(), MNT_DETACH);
}

bool TmpfsMount::remount(const std::string& options, bool readOnly)
{
    // A remount sets the mount's flags as a whole, so nosuid and nodev have to be repeated or they
    // would be lost.
    unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return _mounted && ::mount("tmpfs", _dir.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

uid_t ordinaryUid()
{
    const struct passwd* pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

int runAsOrdinaryUser(const std::function<int()>& fn)
{
    const uid_t uid = ordinaryUid();
    const gid_t gid = ordinaryGid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (!becomeOrdinaryUser(uid, gid))
            ::_exit(126);
        ::_exit(fn() == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 126)
        return -1;
    return WEXITSTATUS(status);
}

OrdinaryUserLoop::OrdinaryUserLoop(const std::function<void()>& step)
{
    const uid_t uid = ordinaryUid();
    const gid_t gid = ordinaryGid();
    _pid = ::fork();
    if (_pid == 0) {
        // Ends with its parent, should the parent die before stopping it.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || !becomeOrdinaryUser(uid, gid))
            ::_exit(126);
        for (;;)
            step();
    }
}

OrdinaryUserLoop::~OrdinaryUserLoop()
{
    // After a failed fork() _pid is -1, and kill(-1) would signal every process the caller may
    // reach.
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGKILL);
    int status = 0;
    while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace namingtest
