// Running a piece of a test as an ordinary user: a forked child drops to "nobody" (as
// setpriv --reuid=nobody --regid=nogroup --clear-groups would) and reports by exit status.
#ifndef ZEB_TESTS_INSTALLER_PRIVILEGES_HPP
#define ZEB_TESTS_INSTALLER_PRIVILEGES_HPP

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "child_process.hpp"

namespace insttest {

struct Account {
    uid_t uid;
    gid_t gid;
};

// The ordinary account the tests use, when the user database has it.
inline bool ordinaryAccount(Account& out)
{
    passwd* pw = getpwnam("nobody");
    if (!pw || pw->pw_uid == 0)
        return false;
    out = {pw->pw_uid, pw->pw_gid};
    return true;
}

// Drops the calling (child) process to the account for good. False when that fails.
inline bool dropTo(const Account& a)
{
    return setgroups(0, nullptr) == 0 && setgid(a.gid) == 0 && setuid(a.uid) == 0 && geteuid() == a.uid;
}

// Runs body in a child process as the account; answers body's result, or -1 when the child
// could not drop its privileges or did not end normally.
inline int runAs(const Account& a, const std::function<int()>& body)
{
    return inChild([&a, &body] { return dropTo(a) ? body() : 255; });
}

} // namespace insttest

#endif
