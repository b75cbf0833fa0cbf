// Whether the system lets a file be given to an owner and group: the superuser's probe
// shared by the installer's user and group checks.
#ifndef ZEB_INSTALLER_CHOWN_PROBE_H
#define ZEB_INSTALLER_CHOWN_PROBE_H

#include <sys/types.h>

// Makes a probe file with a unique name beginning with prefix in the temporary folder ($TMPDIR
// when it is an absolute path, else /tmp), changes its owner and group through its descriptor
// and removes it. Answers 0 when the change succeeded or no probe file could be made, -1 when
// the system refused the change. Never a predictable path, so a planted link cannot redirect it.
int chown_probe(const char* prefix, uid_t uid, gid_t gid);

#endif
