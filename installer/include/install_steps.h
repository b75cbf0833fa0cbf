// Install steps of the server family's components besides the gateway (zebsetup.h): the
// administration server with the server core, a server instance, the administration
// server's Java environment, the Java servlet and web-publishing components, and a
// registration-only step. Each decides from the record's installed, selected and
// instance_only flags whether it has anything to do, answers 0 or a message and stops at
// its first failure. MISC is ROOT/bin/https/install/misc, which the server installation
// supplies with templates and scripts.
#ifndef ZEB_INSTALLER_INSTALL_STEPS_H
#define ZEB_INSTALLER_INSTALL_STEPS_H

#include "instconf.h"

constexpr int INST_COMPONENT_SVRCORE = 0;
constexpr int INST_COMPONENT_JRE = 1;
constexpr int INST_COMPONENT_JAVA = 3;
constexpr int INST_COMPONENT_FOLVANE = 5;

// Administration server (ROOT/https-admserv) when the server core is not installed yet.
// Refuses a null administrator id or an empty password before writing anything.
const char* installAdmin(server_config_s* cf);
// A server instance ROOT/https-ID; with instance_only also the installed Java,
// web-publishing and gateway components for it.
const char* installServer(server_config_s* cf);
// The administration server's Java environment fragment ROOT/https-admserv/start-jre.
const char* installJC(server_config_s* cf);
// Applies component 3 (Java) or 5 (web publishing) to every instance of the server root.
const char* addConfig(server_config_s* cf, int component);
const char* installJava(server_config_s* cf);
const char* installFolvane(server_config_s* cf);
// Registers a component that needs nothing else.
const char* installDummy(server_config_s* cf, int component);

// Writes the start, stop and restart scripts (through MISC/makeScript) and the rotate
// script of a server directory.
const char* make_server_scripts(server_config_s* cf, const char* serverDir);

#endif
