// The gateway's install step and the checks of its outside input.
#ifndef ZEB_INSTALLER_ZEBSETUP_H
#define ZEB_INSTALLER_ZEBSETUP_H

#include "instconf.h"

class InstallLog;

// The install log's component name of the gateway's installation.
constexpr const char* ZEB_LOG_COMPONENT = "Halvorn";

// Installs the gateway (component "zeb") for the record: the administration server's
// environment fragment ROOT/https-admserv/start-zeb, as superuser the naming directories
// (ROOT/zeb left as installed but never writable by group or others, ROOT/zeb/NameService
// and ROOT/zeb/NameService/<machine name> owned by the server user at 0755), the package
// record and the index rebuild. A naming directory that cannot be prepared is a Warning
// line in log (on standard error without a log) and does not fail the step.
// Answers 0 (also when the gateway is not selected) or a message.
const char* installZEB(server_config_s* cf, InstallLog* log = nullptr);

// The first byte of an ORB directory that would change what the environment fragment does
// when a shell sources it (quotes, "$", backquotes, ";", ":", white space, control bytes
// and other shell metacharacters), or -1 when the directory is safe to write.
int zebUnsafeOrbDirChar(const char* orbDir);

#endif
