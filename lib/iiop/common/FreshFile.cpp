/*
 * Creates a uniquely named file, takes its contents, and either renames it over a target or
 * removes it on destruction. The constructor opens the file, write and sync act on that
 * descriptor, and renameOver closes it before the rename. The first failure is stored in _failure;
 * write, sync, close and renameOver then return false without another system call, so a caller may
 * run the whole sequence and test only the last result.
 */
#include "common/FreshFile.hpp"

#include "common/SystemRandom.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zebfiles {

namespace {

const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::size_t kLetterCount = sizeof kLetters - 1;
const std::size_t kSuffixLength = 8;
// Random bytes at or above this largest multiple of the letter count are drawn again, so
// that every letter is equally likely.
const unsigned kAcceptedBelow = 256 / kLetterCount * kLetterCount;

std::string randomSuffix()
{
    std::string out;
    while (out.size() < kSuffixLength) {
        unsigned char bytes[kSuffixLength];
        gateway::systemRandom(bytes, sizeof bytes);
        for (std::size_t i = 0; i < sizeof bytes && out.size() < kSuffixLength; ++i)
            if (bytes[i] < kAcceptedBelow)
                out += kLetters[bytes[i] % kLetterCount];
    }
    return out;
}

}  // namespace

bool isFreshName(const std::string& name, const std::string& prefix)
{
    // The length test comes first, so the letter search covers exactly the 8 suffix characters:
    // with prefix "a." the name "a.Ab3dEf9Z" passes, "a.Ab3" does not.
    return name.size() == prefix.size() + kSuffixLength &&
           name.compare(0, prefix.size(), prefix) == 0 &&
           name.find_first_not_of(kLetters, prefix.size()) == std::string::npos;
}

std::string FileFailure::describe() const
{
    if (!call)
        return std::string();
    return std::string(call) + " of " + path + " failed: " + std::strerror(error);
}

FreshFile::FreshFile(const std::string& prefix, mode_t mode)
{
    // Names that exist already are skipped; a hundred taken in a row means someone fills
    // the folder on purpose.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix + randomSuffix();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            _fd = fd;
            _path = path;
            return;
        }
        // Only a taken name or an interrupted open is worth another draw; other errors would
        // repeat for every name.
        if (errno != EEXIST && errno != EINTR) {
            fail("open()", path, errno);
            return;
        }
    }
    fail("open()", prefix + "*", EEXIST);
}

FreshFile::~FreshFile()
{
    if (_fd >= 0)
        ::close(_fd);
    // _path is set only after a successful open, so a file this object did not create is never
    // unlinked.
    if (!_placed && !_path.empty())
        ::unlink(_path.c_str());
}

bool FreshFile::fail(const char* call, const std::string& path, int error)
{
    _failure.call = call;
    _failure.path = path;
    _failure.error = error;
    return false;
}

bool FreshFile::write(const void* data, std::size_t size)
{
    if (_failure)
        return false;
    const char* p = static_cast<const char*>(data);
    // write(2) may take fewer bytes than asked, so the rest is offered again from where it
    // stopped.
    while (size > 0) {
        ssize_t n = ::write(_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("write()", _path, errno);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FreshFile::sync()
{
    if (_failure)
        return false;
    if (::fsync(_fd) != 0)
        return fail("fsync()", _path, errno);
    return true;
}

bool FreshFile::close()
{
    if (_failure)
        return false;
    if (_fd < 0)
        return true;
    int fd = _fd;
    // Cleared before the call, so the destructor cannot close the same number again after a
    // failure.
    _fd = -1;
    // A failed close may be the first report of a write that did not reach the disk.
    if (::close(fd) != 0)
        return fail("close()", _path, errno);
    return true;
}

bool FreshFile::renameOver(const std::string& target)
{
    if (!close())
        return false;
    if (::rename(_path.c_str(), target.c_str()) != 0)
        return fail("rename()", _path + " to " + target, errno);
    // From here the destructor leaves the file alone; after a failed rename it still removes it.
    _placed = true;
    return true;
}

}  // namespace zebfiles
