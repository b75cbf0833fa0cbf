// The gateway's install step and the checks of its outside input.
#ifndef ZEB_INSTALLER_ZEBSETUP_H
#define ZEB_INSTALLER_ZEBSETUP_H

#include "instconf.h"

// Installs the gateway (component "zeb") for the record: the administration server's
// environment fragment ROOT/https-admserv/start-zeb, as superuser the naming directories
// (ROOT/zeb, ROOT/zeb/NameService opened to all, ROOT/zeb/NameService/<machine name>
// owned by the server user), the package record and the index rebuild.
// Answers 0 (also when the gateway is not selected) or a message.
const char* installZEB(server_config_s* cf);

// The first byte of an ORB directory that would change what the environment fragment does
// when a shell sources it (quotes, "$", backquotes, ";", ":", white space, control bytes
// and other shell metacharacters), or -1 when the directory is safe to write.
int zebUnsafeOrbDirChar(const char* orbDir);

#endif
