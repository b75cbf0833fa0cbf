/*
 * Loads a store file into memory whole or says why it could not, and tends its folder: flushing
 * it, renaming refused files aside and deleting leftovers. Reading opens first and then judges the
 * open descriptor, so the checks and the bytes concern the same file. Moving a file aside also
 * prunes the older copies of that same file. Both clean-ups list matching names first and unlink
 * afterwards, and a failed deletion is at most logged.
 */
#include "naming/StoreFiles.hpp"

#include "naming/NameSrv.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zebnaming {

namespace {

// Rejected copies kept per store file (<id>.sav.rejected-*, <id>.bak.rejected-*).
const std::size_t kRejectedKept = 3;

// Closes a descriptor when it goes.
class OpenFile {
public:
    explicit OpenFile(int fd) : _fd(fd) {}
    ~OpenFile()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

// Reads errno itself, so it has to run before another call can overwrite the value left by the
// failed one.
std::string failedCall(const char* call)
{
    return std::string(call) + " failed: " + std::strerror(errno);
}

const char* fileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

std::string tooBig(std::size_t limit)
{
    return "more than the limit of " + std::to_string(limit) + " bytes";
}

// "20261218T002022.123456Z": UTC with microseconds, so names sort by time.
std::string rejectionStamp()
{
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    struct tm tm;
    ::gmtime_r(&tv.tv_sec, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%S", &tm);
    char usec[16];
    // The zero padding keeps text order equal to time order: 1500 microseconds gives ".001500Z",
    // which sorts before ".123456Z", while an unpadded ".1500Z" would sort after it.
    std::snprintf(usec, sizeof usec, ".%06ldZ", static_cast<long>(tv.tv_usec));
    return std::string(buf) + usec;
}

// Names in folder for which keep() holds; empty when the folder cannot be read.
template <class Keep>
std::vector<std::string> namesIn(const std::string& folder, Keep keep)
{
    // The list is complete and the folder closed before the caller sees it, so deleting entries
    // cannot disturb the scan. Names come in whatever order readdir() gives them.
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return names;
    while (struct dirent* e = ::readdir(d))
        if (keep(std::string(e->d_name)))
            names.push_back(e->d_name);
    ::closedir(d);
    return names;
}

// Deletes the oldest rejected copies of one store file beyond the few kept.
void pruneRejected(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names = namesIn(
        folder, [&](const std::string& n) { return n.compare(0, prefix.size(), prefix) == 0; });
    if (names.size() <= kRejectedKept)
        return;
    std::sort(names.begin(), names.end());
    // Names sort oldest first, so the deletions stop three from the end: with 5 names, i takes 0
    // and 1 and the last 3 stay. Adding to i avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + kRejectedKept < names.size(); ++i) {
        const std::string path = folder + "/" + names[i];
        // A rejected directory is not emptied: it stays for whoever put it there.
        if (::unlink(path.c_str()) != 0 && errno != EISDIR && errno != EPERM)
            OLNamingLog(3, ("IIOPinit could not delete old rejected name service store " + path +
                            ": " + failedCall("unlink()"))
                               .c_str());
    }
}

}  // namespace

StoreRead readStoreFile(const std::string& path, std::size_t limit,
                        std::vector<unsigned char>& data, std::string& reason)
{
    // Emptied first, so an early return never leaves bytes of a previous read in data.
    data.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    OpenFile fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return StoreRead::missing;
        // With O_NOFOLLOW, a link as the last part of the path makes open() fail with ELOOP.
        if (errno == ELOOP) {
            reason = "a symbolic link";
            return StoreRead::rejected;
        }
        if (errno == ENXIO) {  // a socket, or a device without its driver
            reason = "not a regular file";
            return StoreRead::rejected;
        }
        reason = failedCall("open()");
        return StoreRead::unreadable;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        reason = failedCall("fstat()");
        return StoreRead::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = fileKind(st.st_mode);
        return StoreRead::rejected;
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        reason = std::to_string(st.st_size) + " bytes, " + tooBig(limit);
        return StoreRead::rejected;
    }
    // The spare byte lets an unchanged file end without another resize: 100 bytes fill 100 of 101,
    // and the next read() has room to return 0. With a full buffer the end could not be told from
    // more data.
    data.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    // One byte more than the file had: a file that grows meanwhile is seen to.
    for (;;) {
        // A full buffer means the file grew after fstat(). Capping the doubling at limit + 1 lets
        // a file of exactly limit bytes pass, while filling that last byte proves it is over.
        if (done == data.size()) {
            if (data.size() > limit) {
                reason = "grew to " + tooBig(limit) + " while read";
                data.clear();
                return StoreRead::rejected;
            }
            data.resize(std::min(limit + 1, data.size() * 2));
        }
        ssize_t n = ::read(fd.get(), data.data() + done, data.size() - done);
        if (n < 0) {
            // A signal arrived before any byte was read; done is unchanged, so the same read is
            // repeated.
            if (errno == EINTR)
                continue;
            reason = failedCall("read()");
            data.clear();
            return StoreRead::unreadable;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // Cuts off the unused tail, which also covers a file that shrank after fstat().
    data.resize(done);
    return StoreRead::read;
}

zebfiles::FileFailure syncFolder(const std::string& folder)
{
    zebfiles::FileFailure failure;
    OpenFile fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        failure.call = "open()";
    } else if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        failure.call = "fsync()";
    } else {
        return failure;
    }
    failure.path = folder;
    // Saved before fd is destroyed, since its close() may change errno.
    failure.error = errno;
    return failure;
}

bool moveRejectedAside(const std::string& path)
{
    const std::string base = path + ".rejected-" + rejectionStamp();
    std::string target = base;
    struct stat st;
    // rename() would replace an existing file, so a taken name gets "-1", then "-2" and so on.
    // lstat() also counts a dangling link as taken.
    for (int n = 1; ::lstat(target.c_str(), &st) == 0; ++n)
        target = base + "-" + std::to_string(n);
    if (::rename(path.c_str(), target.c_str()) != 0) {
        std::string line = "IIOPinit could not move rejected name service store " + path +
                           " aside: " + std::strerror(errno);
        OLNamingLog(3, line.c_str());
        return false;
    }
    std::string line = "IIOPinit moved rejected name service store " + path + " to " + target;
    OLNamingLog(3, line.c_str());
    const std::size_t slash = path.rfind('/');
    // The prefix carries the file's own name, so copies of other store files in the folder do not
    // count towards this one's three. A failed pruning does not change the answer, as the move
    // itself succeeded.
    pruneRejected(path.substr(0, slash), path.substr(slash + 1) + ".rejected-");
    return true;
}

void removeStaleTemporaries(const std::string& folder, const std::string& prefix,
                            const std::string& oldName)
{
    for (const std::string& name : namesIn(folder, [&](const std::string& n) {
             return n == oldName || zebfiles::isFreshName(n, prefix);
         })) {
        const std::string path = folder + "/" + name;
        // A file that is already gone needs no message, and a directory of that name is left in
        // place silently.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR)
            OLNamingLog(3, ("IIOPinit could not delete unfinished name service store " + path +
                            ": " + failedCall("unlink()"))
                               .c_str());
    }
}

}  // namespace zebnaming
