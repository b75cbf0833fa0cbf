// The object configuration file on disk.
#pragma once

#include "objconf.hpp"

#include <functional>
#include <string>
#include <sys/types.h>

namespace vorpalix {

// The file held for editing: an exclusive lock on its directory is taken when the object
// is made and kept until it dies, so that what is read and written through it is one
// step for every other editor. A symbolic link is followed to the real file only in a
// folder that its owner alone can write, that owner being the superuser or this process's
// user; the real file must be a regular file (a FIFO or a device is refused).
class LockedConfFile {
public:
    // Locks and reads the file; throws ConfError (nothing locked) on failure, also for a
    // link that may not be followed and for what is not a regular file.
    explicit LockedConfFile(const std::string &path);
    ~LockedConfFile();
    LockedConfFile(const LockedConfFile &) = delete;
    LockedConfFile &operator=(const LockedConfFile &) = delete;

    // The file's bytes as read when it was locked.
    const std::string &contents() const { return contents_; }

    // Writes bytes to a temporary file in the same directory with the old file's mode and
    // owner and renames it over the file, so a reader sees either the old or the new file.
    // Throws ConfError (the file as it was) on failure.
    void replace(const std::string &bytes);

private:
    std::string real_;
    std::string dir_;
    int dir_fd_ = -1;
    mode_t mode_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string contents_;
};

// Locks the file, passes its model to edit and, when edit answers true, replaces the file
// with the new contents. Answers whether the file was rewritten; throws ConfError (nothing
// written) on failure.
bool edit_conf_file(const std::string &path, const std::function<bool(ObjConf &)> &edit);

} // namespace vorpalix
