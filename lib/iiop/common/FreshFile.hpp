// A file written beside its final path under a fresh name, then renamed into place: a
// reader sees the old contents or the new ones, never half of them, and nothing is ever
// written through a file or link that another user planted in the folder.
#ifndef ZEB_IIOP_FRESHFILE_HPP
#define ZEB_IIOP_FRESHFILE_HPP

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace zebfiles {

// The system call that failed, on which path, and its errno.
struct FileFailure {
    const char* call = nullptr;  // "open()", "write()", "fsync()", "close()", "rename()"
    std::string path;
    int error = 0;
    explicit operator bool() const { return call != nullptr; }
    // "write() of <path> failed: No space left on device"
    std::string describe() const;
};

class FreshFile {
public:
    // Creates prefix + 8 random characters with O_CREAT|O_EXCL|O_NOFOLLOW and mode (less
    // the umask); a name that exists already, a planted link included, is never opened: another
    // name is drawn. failure() tells when no file could be made.
    FreshFile(const std::string& prefix, mode_t mode);
    ~FreshFile();  // closes it, and removes it unless it was renamed into place
    FreshFile(const FreshFile&) = delete;
    FreshFile& operator=(const FreshFile&) = delete;

    // Each answers false after a failure (this one or an earlier one), kept in failure().
    bool write(const void* data, std::size_t size);
    bool sync();  // fsync
    bool close();
    bool renameOver(const std::string& target);  // closes first; replaces target itself

    const FileFailure& failure() const { return _failure; }
    const std::string& path() const { return _path; }

private:
    bool fail(const char* call, const std::string& path, int error);
    std::string _path;
    int _fd = -1;
    bool _placed = false;
    FileFailure _failure;
};

// True when name is prefix followed by a suffix as FreshFile draws them.
bool isFreshName(const std::string& name, const std::string& prefix);

}  // namespace zebfiles

#endif
