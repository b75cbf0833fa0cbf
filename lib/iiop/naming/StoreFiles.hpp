// The naming store's files on disk: reading one safely, writing one under a fresh name,
// and keeping the files start-up rejected. Nothing here follows a link in the store
// folder or waits on a special file.
#ifndef ZEB_NAMING_STOREFILES_HPP
#define ZEB_NAMING_STOREFILES_HPP

#include "common/FreshFile.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace zebnaming {

// The largest store read or written: about 170,000 bindings at some 400 bytes each, far
// beyond what a whole-store rewrite on every change serves well.
const std::size_t kStoreSizeLimit = 64 * 1024 * 1024;

enum class StoreRead {
    missing,     // no such file
    unreadable,  // exists, but could not be opened or read (reason tells why)
    rejected,    // not a regular file, a link, or above the limit (reason tells why)
    read         // data holds the whole file
};

// Reads a store file opened with O_NOFOLLOW|O_NONBLOCK: only a regular file of at most
// limit bytes is read, and never more than limit + 1 bytes, even when it grows.
StoreRead readStoreFile(const std::string& path, std::size_t limit,
                        std::vector<unsigned char>& data, std::string& reason);

// Makes the renames in the folder durable; a failure other than "not supported" is one.
zebfiles::FileFailure syncFolder(const std::string& folder);

// Moves a rejected store file (or link, FIFO, directory) aside to
// <file>.rejected-<UTC time>, keeping the newest 3 of each file; logs either way and
// answers whether it moved.
bool moveRejectedAside(const std::string& path);

// Removes the temporaries of saves that did not complete: FreshFile names made from
// prefix, and the fixed name older versions used. Links are removed, never followed.
void removeStaleTemporaries(const std::string& folder, const std::string& prefix,
                            const std::string& oldName);

}  // namespace zebnaming

#endif
