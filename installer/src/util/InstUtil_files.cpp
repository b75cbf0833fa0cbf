// Installation utilities: directory and file tests, copying, directory creation, running a
// command line in a directory, and base64.
#include "InstUtil.hpp"
#include "base64.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// execProgram hands this environment unchanged to the shell it spawns.
extern char** environ;

namespace {

// errno after a failed step, never 0 (a failure must not read as success).
int failure()
{
    return errno != 0 ? errno : EIO;
}

} // namespace

bool InstUtil::dirWritable(const char* path)
{
    return path && access(path, W_OK) == 0;
}

// True for whatever stat can reach, directories included; a link whose target is gone counts as
// absent.
bool InstUtil::fileExists(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0;
}

bool InstUtil::dirExists(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A null path or a directory that cannot be opened answers false, just like one with entries, so
// false does not prove that something is inside.
bool InstUtil::dirEmpty(const char* path)
{
    DIR* dir = path ? opendir(path) : nullptr;
    if (!dir)
        return false;
    bool empty = true;
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    return empty;
}

// Takes the target first and answers 0 or an errno value. The source is opened before the target,
// so a missing source does not truncate an existing target.
int InstUtil::copyFile(const char* target, const char* source)
{
    if (!target || !source)
        return EINVAL;
    errno = 0;
    FILE* in = fopen(source, "rb");
    if (!in)
        return failure();
    FILE* out = fopen(target, "wb");
    if (!out) {
        int err = failure();
        fclose(in);
        return err;
    }
    int err = 0;
    char piece[1024];
    for (;;) {
        // Cleared before each read so that failure() reports this call's error and not one left by
        // an earlier call.
        errno = 0;
        size_t got = fread(piece, 1, sizeof piece, in);
        if (got == 0) {
            if (ferror(in))
                err = failure();
            break;
        }
        errno = 0;
        if (fwrite(piece, 1, got, out) != got) {
            err = failure();
            break;
        }
    }
    fclose(in);
    errno = 0;
    // fclose writes out what stdio still buffers, so a full disk may show up only here. An error
    // found earlier is kept.
    if (fclose(out) != 0 && err == 0)
        err = failure();
    return err;
}

// The answer is a literal or points into the per-thread string, so copy it before the same thread
// calls again. "/usr/lib/" loses its last slash and gives "/usr"; "/usr" gives "/" and "usr" gives
// ".".
const char* InstUtil::dirName(const char* path)
{
    thread_local std::string answer;
    if (!path || !path[0] || strcmp(path, ".") == 0 || strcmp(path, "..") == 0)
        return ".";
    if (strcmp(path, "/") == 0)
        return "/";
    answer = path;
    if (answer.back() == '/')
        answer.pop_back();
    size_t slash = answer.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    answer.resize(slash);
    return answer.c_str();
}

// Makes the missing directories from the top down: "/a/b" tries "/a", then "/a/b". Answers -1 for
// an empty path or a failed mkdir, -2 when a prefix exists but is no directory, and -3 when the
// finished path is not writable.
int InstUtil::createDirectory(const char* path, mode_t mode)
{
    if (!path || !path[0])
        return -1;
    std::string whole = path;
    // Starting at 1 keeps a leading slash from giving an empty prefix, and the end of the string
    // counts as a separator so that the last component is made too.
    for (size_t i = 1; i <= whole.size(); ++i) {
        if (i < whole.size() && whole[i] != '/')
            continue;
        std::string prefix = whole.substr(0, i);
        struct stat st;
        if (stat(prefix.c_str(), &st) != 0) {
            if (mkdir(prefix.c_str(), mode) != 0)
                return -1;
        } else if (!S_ISDIR(st.st_mode)) {
            return -2;
        }
    }
    // Directories that already existed keep their mode, so write access is tested separately.
    return access(path, W_OK) == 0 ? 0 : -3;
}

int InstUtil::isServerRoot(const char* dir)
{
    if (!dir)
        return 0;
    return fileExists((std::string(dir) + "/.tavish").c_str()) ? 1 : 0;
}

// One of the four subdirectories is enough.
int InstUtil::isLegacyServerRoot(const char* dir)
{
    if (!dir)
        return 0;
    for (const char* sub : {"/admin-serv", "/admserv", "/setup", "/userdb"})
        if (dirExists((std::string(dir) + sub).c_str()))
            return 1;
    return 0;
}

// Answers the raw wait status, not the exit code: on Linux a command that ends with exit 3 gives
// 768. Decode it with WIFEXITED and WEXITSTATUS; -1 means that the shell was not started or could
// not be waited for.
int InstUtil::execProgram(const char* commandLine, const char* dir)
{
    if (!commandLine)
        return -1;
    // The child changes directory itself; when that fails, spawning fails and nothing runs.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (dir && posix_spawn_file_actions_addchdir_np(&actions, dir) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    const char* argv[] = {"sh", "-c", commandLine, nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the child unreaped and its
    // status unknown.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

// The output is base64 despite the name. A null source or a negative length is encoded as zero
// bytes. The target's size is not passed on, so the caller must provide enough room.
int InstUtil::doUUEncode(const char* source, char* target, int length)
{
    if (!target)
        return 0;
    if (!source)
        length = 0;
    return base64_encode(reinterpret_cast<const unsigned char*>(source),
                         reinterpret_cast<unsigned char*>(target),
                         length > 0 ? static_cast<unsigned>(length) : 0, -1);
}
