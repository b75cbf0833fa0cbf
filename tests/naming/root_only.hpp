// What the tests that need root use: a tmpfs mounted over a folder (a small disk that
// fills up, or turns read-only), and an ordinary user who plants files.
#ifndef ZEB_TESTS_NAMING_ROOT_ONLY_HPP
#define ZEB_TESTS_NAMING_ROOT_ONLY_HPP

#include <sys/types.h>

#include <functional>
#include <string>

namespace namingtest {

// Why root-only steps cannot run here ("not run as root (uid 1000)"), or "" when they can.
std::string whyNotRoot();

// A tmpfs mounted over dir for the object's lifetime (unmounted lazily, so also while a
// process still works in it).
class TmpfsMount {
public:
    TmpfsMount(const std::string& dir, const std::string& options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return _mounted; }
    const std::string& error() const { return _error; }  // why the mount failed
    // Mounts it again with new options ("size=1m"), read-only or writable; false on failure.
    bool remount(const std::string& options, bool readOnly);

private:
    std::string _dir;
    bool _mounted = false;
    std::string _error;
};

// The ordinary user who plants files: nobody (uid 65534 when there is no such entry).
uid_t ordinaryUid();

// Runs fn in a child process as the ordinary user; answers fn's answer, or -1 when the
// child could not become that user or did not end normally. fn must only make system
// calls (the child of a threaded process).
int runAsOrdinaryUser(const std::function<int()>& fn);

// fn looping in a child process as the ordinary user, stopped by its process id when the
// object goes.
class OrdinaryUserLoop {
public:
    explicit OrdinaryUserLoop(const std::function<void()>& step);
    ~OrdinaryUserLoop();
    OrdinaryUserLoop(const OrdinaryUserLoop&) = delete;
    OrdinaryUserLoop& operator=(const OrdinaryUserLoop&) = delete;
    bool running() const { return _pid > 0; }

private:
    pid_t _pid = -1;
};

}  // namespace namingtest

#endif
