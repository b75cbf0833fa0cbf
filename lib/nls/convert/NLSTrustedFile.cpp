// Ownership and permission checks of the converter directory's files.
#include "convert/NLSTrustedFile.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace nls_trust {

bool trustedStat(const struct stat& st)
{
    // Checks the effective user, which matters when the process runs under another identity than
    // the real user.
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return false;
    // Mode 0644 passes; 0664 fails on the group write bit.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool trustedDirectoryOf(const char* path)
{
    // "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".".
    const char* slash = std::strrchr(path, '/');
    std::string dir = !slash ? std::string(".") : slash == path ? std::string("/")
                                                                 : std::string(path, slash);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && trustedStat(st);
}

bool trustedFile(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) && trustedStat(st) &&
           trustedDirectoryOf(path);
}

// Uses fstat on the descriptor, so the file examined is the one being read even if path has since
// been replaced; only the directory check goes by name.
bool trustedOpenFile(int fd, const char* path)
{
    struct stat st;
    return fd >= 0 && path && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && trustedStat(st) &&
           trustedDirectoryOf(path);
}

bool plainFileName(const char* name)
{
    return name && *name && !std::strchr(name, '/') && !std::strstr(name, "..");
}

}  // namespace nls_trust
