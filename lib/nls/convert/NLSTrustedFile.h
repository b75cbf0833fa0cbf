// Checks that a file the encoding library reads or loads from its converter directory
// is under the control of the superuser or of the process itself: the file and its
// directory are owned by root or by the effective user and are writable by neither
// group nor others.
#ifndef NLS_NLSTRUSTEDFILE_H
#define NLS_NLSTRUSTEDFILE_H

#include <sys/stat.h>

namespace nls_trust {

// Owner root or the effective user, no group or other write bit.
bool trustedStat(const struct stat& st);
// The directory holding path (the part before its last '/', "." without one).
bool trustedDirectoryOf(const char* path);
// A regular file at path, trusted, in a trusted directory.
bool trustedFile(const char* path);
// The open file fd (read from path), trusted, in a trusted directory.
bool trustedOpenFile(int fd, const char* path);
// A plain file name: not empty, no '/', not "." or "..", no "..".
bool plainFileName(const char* name);

}  // namespace nls_trust

#endif
