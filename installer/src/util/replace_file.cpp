// Whole-file replacement through a fresh file in the same folder, and the rule for
// following symbolic links that every writer of the installer shares.
#include "replace_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "util/descriptor.h"

namespace {

// The mask can only be read by setting it, so it is 0 for a moment. Files that another thread
// creates in that moment would get no masking.
mode_t currentUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The errno of a failed stdio call, or EIO when the library left none.
int streamError()
{
    return errno != 0 ? errno : EIO;
}

// Clears errno so that streamError cannot report an old error, and checks ferror because the body
// may have overlooked a failed write.
bool writeBody(FILE* out, const std::function<bool(FILE*)>& body)
{
    errno = 0;
    bool ok = body(out);
    return ok && ferror(out) == 0;
}

// Opens the file itself ("w": created or truncated) and writes body into it.
int writeInPlace(const std::string& path, const std::function<bool(FILE*)>& body)
{
    FILE* out = fopen(path.c_str(), "w");
    if (!out)
        return errno;
    int err = 0;
    if (!writeBody(out, body) || fflush(out) != 0)
        err = streamError();
    if (fclose(out) != 0 && err == 0)
        err = streamError();
    return err;
}

} // namespace

// "/etc/a" gives "/etc", "/a" gives "/" and "a" gives ".".
std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int notRegularFileError(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

// The folder must belong to root or the effective user and be closed to writes by group and
// others, so that no other ordinary user could have placed the link there. A shared /tmp with mode
// 1777 fails on the write bits.
bool linkFolderTrusted(const std::string& dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return false;
    return st.st_uid == 0 || st.st_uid == geteuid();
}

// Sets target only when it answers 0. A path that does not exist passes as it is, so that a new
// file can be made there.
int replaceTarget(const std::string& path, bool followLinks, std::string& target)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        target = path;
        return 0;
    }
    if (!followLinks || !linkFolderTrusted(folderOf(path)))
        return ELOOP;
    // realpath resolves the whole chain and needs an existing end, so a dangling link fails here
    // with ENOENT.
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return errno;
    target = real;
    free(real);
    return 0;
}

int openUnderLinkRule(const std::string& path, bool followLinks)
{
    bool follow = followLinks && linkFolderTrusted(folderOf(path));
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. O_NOFOLLOW concerns only
    // the last component: a link there fails with ELOOP, while links among the parent folders are
    // still followed.
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

int readUnderLinkRule(const std::string& path, bool followLinks, std::string& text)
{
    text.clear();
    Descriptor in(openUnderLinkRule(path, followLinks));
    int fd = in.get();
    if (fd < 0)
        return errno;
    int err = 0;
    struct stat st;
    // An error from these checks also keeps the read loop from starting.
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = notRegularFileError(st.st_mode);
    char block[4096];
    while (err == 0) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            err = errno;
        if (got <= 0)
            break;
        text.append(block, static_cast<size_t>(got));
    }
    return err;
}

// Writes the new content to a temporary file, gives it its mode and owner, and renames it over the
// target as the last step, so a failure before that leaves the old file whole. The in-place
// fallback is the exception. Answers 0 or an errno value.
int replaceFile(const std::string& path, const std::function<bool(FILE*)>& body, const ReplaceOptions& options)
{
    std::string target;
    if (int err = replaceTarget(path, options.followLinks, target))
        return err;

    // The old file's mode and owner; lstat, since the target is no link (unless one was
    // planted since, which the rename then replaces without writing through it).
    struct stat old;
    bool exists = lstat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return errno;
    if (exists && S_ISLNK(old.st_mode))
        return ELOOP;
    if (exists && !S_ISREG(old.st_mode))
        return notRegularFileError(old.st_mode);

    std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    // "/etc/a.conf" gives "/etc/.a.conf." plus six random characters. The same folder is used
    // because rename cannot cross file systems.
    std::string pattern = folderOf(target) + "/." + base + ".XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // For an existing file in a folder that takes no new entries. Writing in place truncates
        // the file first, so a failure here can lose the old content.
        if (options.inPlaceWhenFolderIsClosed && exists && (err == EACCES || err == EPERM))
            return writeInPlace(target, body);
        return err;
    }

    int err = 0;
    // An explicit mode wins, then the old file's bits, then the default less the umask: 0666 under
    // 022 gives 0644. The mask is applied by hand because fchmod ignores it.
    mode_t mode = options.mode >= 0 ? static_cast<mode_t>(options.mode)
                  : exists          ? old.st_mode & 07777
                                    : options.newFileMode & ~currentUmask() & 07777;
    if (fchmod(fd, mode) != 0)
        err = errno;
    // An id of -1 means not given: the old file's owner is kept, or the caller's used for a new
    // file.
    uid_t uid = options.uid != static_cast<uid_t>(-1) ? options.uid : exists ? old.st_uid : geteuid();
    gid_t gid = options.gid != static_cast<gid_t>(-1) ? options.gid : exists ? old.st_gid : getegid();
    if (err == 0 && (uid != geteuid() || gid != getegid()) && fchown(fd, uid, gid) != 0 && geteuid() == 0)
        err = errno; // an ordinary writer cannot give a file away: it stays the writer's

    FILE* out = err == 0 ? fdopen(fd, "w") : nullptr;
    if (!out) {
        if (err == 0)
            err = errno;
        // fdopen takes over the descriptor only when it succeeds, so here it must be closed
        // directly.
        close(fd);
        unlink(temp.data());
        return err;
    }
    if (!writeBody(out, body) || fflush(out) != 0)
        err = streamError();
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (err == 0 && fsync(fileno(out)) != 0)
        err = errno;
    if (fclose(out) != 0 && err == 0)
        err = streamError();
    if (err == 0 && rename(temp.data(), target.c_str()) != 0)
        err = errno;
    if (err != 0)
        unlink(temp.data());
    return err;
}

int replaceFileText(const std::string& path, const std::string& text, const ReplaceOptions& options)
{
    // Comparing the count with the size lets an empty text succeed, since 0 equals 0.
    return replaceFile(path, [&text](FILE* out) { return fwrite(text.data(), 1, text.size(), out) == text.size(); },
                       options);
}
