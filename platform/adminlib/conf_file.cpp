// The object configuration file held under its lock, and rewritten atomically.
#include "conf_file.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vorpalix {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

[[noreturn]] void io_error(const std::string &what, const std::string &path, int err)
{
    throw ConfError(what + " " + path + ": " + std::strerror(err));
}

std::string read_all(int fd, const std::string &path)
{
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            io_error("cannot read", path, errno);
        }
        if (n == 0)
            return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

void write_all(int fd, const std::string &bytes, const std::string &path)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            io_error("cannot write", path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string dir_of(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A link is followed only in a folder that its owner alone can write, that owner being the
// superuser or this process's user: nobody else can have planted it there.
bool link_folder_trusted(const std::string &dir)
{
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !(st.st_mode & (S_IWGRP | S_IWOTH)) &&
           (st.st_uid == 0 || st.st_uid == ::geteuid());
}

// The file the path names, following a symbolic link where the rule above allows it, so
// that the rename replaces the real file and not the link.
std::string real_path(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !link_folder_trusted(dir_of(path)))
        throw ConfError("will not follow the symbolic link " + path + " in a folder others can write");
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        io_error("cannot find", path, errno);
    return real.get();
}

// Only a regular file is read: a FIFO would wait for a writer and a device such as
// /dev/zero never ends, either while the lock is held.
void require_regular(const struct stat &st, const std::string &path)
{
    if (!S_ISREG(st.st_mode))
        throw ConfError(path + " is not a regular file");
}

// Removes a temporary file unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(std::string pattern) : path_(std::move(pattern))
    {
        std::vector<char> name(path_.begin(), path_.end());
        name.push_back('\0');
        int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            io_error("cannot create a temporary file in", dir_of(path_), errno);
        path_ = name.data();
        fd_ = std::make_unique<Fd>(fd);
    }
    ~TempFile()
    {
        if (!kept_)
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    int fd() const { return fd_->get(); }
    const std::string &path() const { return path_; }
    void close()
    {
        int fd = fd_->release();
        if (::close(fd) != 0)
            io_error("cannot write", path_, errno);
    }
    void keep() { kept_ = true; }

private:
    std::string path_;
    std::unique_ptr<Fd> fd_;
    bool kept_ = false;
};

} // namespace

LockedConfFile::LockedConfFile(const std::string &path)
    : real_(real_path(path)), dir_(dir_of(real_))
{
    struct stat st;
    if (::stat(real_.c_str(), &st) != 0)
        io_error("cannot open", real_, errno);
    require_regular(st, real_);

    // The lock is on the directory, since the rename gives the file a new inode.
    Fd dir_fd(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() < 0)
        io_error("cannot open", dir_, errno);
    while (::flock(dir_fd.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            io_error("cannot lock", dir_, errno);

    // What was checked may have been replaced since: O_NOFOLLOW and O_NONBLOCK, and the
    // check again on what was opened.
    Fd in(::open(real_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0)
        io_error("cannot open", real_, errno);
    if (::fstat(in.get(), &st) != 0)
        io_error("cannot read", real_, errno);
    require_regular(st, real_);
    contents_ = read_all(in.get(), real_);
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
    dir_fd_ = dir_fd.release();
}

LockedConfFile::~LockedConfFile()
{
    if (dir_fd_ >= 0)
        ::close(dir_fd_); // releases the lock
}

void LockedConfFile::replace(const std::string &bytes)
{
    std::string base = real_.substr(dir_.size() == 1 ? 1 : dir_.size() + 1);
    TempFile tmp(dir_ + "/." + base + ".XXXXXX");
    write_all(tmp.fd(), bytes, tmp.path());
    if (::fchmod(tmp.fd(), mode_) != 0)
        io_error("cannot set the mode of", tmp.path(), errno);
    if ((uid_ != ::geteuid() || gid_ != ::getegid()) && ::fchown(tmp.fd(), uid_, gid_) != 0)
        io_error("cannot keep the owner of", real_, errno);
    if (::fsync(tmp.fd()) != 0)
        io_error("cannot write", tmp.path(), errno);
    tmp.close();
    if (::rename(tmp.path().c_str(), real_.c_str()) != 0)
        io_error("cannot replace", real_, errno);
    tmp.keep();
    ::fsync(dir_fd_);
    contents_ = bytes;
}

bool edit_conf_file(const std::string &path, const std::function<bool(ObjConf &)> &edit)
{
    LockedConfFile file(path);
    ObjConf conf(file.contents());
    if (!edit(conf))
        return false;
    file.replace(conf.bytes());
    return true;
}

} // namespace vorpalix
