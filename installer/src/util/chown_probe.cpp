/*
 * Tries the ownership change on a throwaway file, which is closed and unlinked before the saved
 * result becomes the answer.
 */
#include "util/chown_probe.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

int chown_probe(const char* prefix, uid_t uid, gid_t gid)
{
    const char* tmp = getenv("TMPDIR");
    std::string probe = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkstemp writes the unique name into the string, which unlink needs later.
    int fd = mkstemp(&probe[0]);
    if (fd < 0)
        return 0;
    int rc = fchown(fd, uid, gid);
    close(fd);
    unlink(probe.c_str());
    return rc != 0 ? -1 : 0;
}
