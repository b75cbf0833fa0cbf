// Instance-configuration helpers of the installer: the record of the server instance being
// installed, the component table, the installed-package file, validation of server id,
// user and port, file and directory helpers, ownership changes, small generated scripts,
// the index rebuild and the message convention.
//
// Message convention: a helper that can fail answers 0 on success or a message text.
// Formatted messages live in one static buffer (formatError) that the next formatted
// message overwrites; callers print or copy a message before the next failing call.
// Helpers that change or probe ownership act only when the process is the superuser.
#ifndef ZEB_INSTALLER_INSTCONF_H
#define ZEB_INSTALLER_INSTCONF_H

#include <sys/types.h>

// The components of an installation, in the fixed index order that the install script's
// "Components" list, the installed-package file and the record's flag arrays use.
constexpr int INST_COMPONENT_COUNT = 8;
extern const char* const instComponentNames[INST_COMPONENT_COUNT];
// Index of the gateway ("zeb") in the component table.
constexpr int INST_COMPONENT_ZEB = 7;

// One server instance being installed. The owner zeroes it and calls set_defaults; texts
// are borrowed unless marked owned (malloc) and live as long as the record.
struct server_config_s {
    const char* product_id;
    const char* product_name;
    const char* server_root;
    const char* machine_name;
    char*       server_id; // owned
    const char* bind_addr;
    const char* port;
    int         port_num;
    int         admin_port;
    const char* user;
    const char* admin_uid;
    const char* admin_pwd;
    int         installed[INST_COMPONENT_COUNT];
    int         selected[INST_COMPONENT_COUNT];
    int         instance_only;
    const char* jre_dir;
    const char* jdk_dir;
    const char* orb_dir;
    const char* dns;
    const char* mta_host;
    const char* security;
    const char* cert_file;
    const char* key_file;
    const char* ciphers;
    const char* ssl3_ciphers;
    const char* acl_file;
    char*       doc_root; // owned
    const char* error_log;
    const char* conf_extra;
    const char* ugdir_suffix;
    const char* ugdir_url;
    const char* ugdir_bind_dn;
    const char* ugdir_bind_pwd;
    const char* load_objects;
    const char* root_object;
    const char* init_clf;
    const char* flex_init;
    const char* load_types;
    const char* init_extra;
    const char* icons_pfx;
    const char* px_icons_pfx;
    const char* docroot_line;
    const char* nametrans_extra;
    const char* find_pathinfo;
    const char* find_index;
    const char* pathcheck_extra;
    const char* type_by_ext;
    const char* force_type;
    const char* objecttype_extra;
    const char* imagemap;
    const char* index_common;
    const char* send_file;
    const char* service_extra;
    const char* common_log;
    const char* flex_log;
    const char* addlog_extra;
    const char* default_extra;
    const char* cgi_force_type;
    const char* send_cgi;
    const char* cgi_extra;
    const char* trailing_extra;
};

// Record and installed-package file (ROOT/setup/installed.pkg: eight "%d:" flags).
void set_defaults(const char* serverRoot, const char* machineName, server_config_s* cf);
// Replaces the package file whole (mode and owner kept); on failure answers "Cannot
// register package" with errno set, and the file is as it was.
const char* registerPackage(server_config_s* cf, int component);
// Runs ROOT/bin/https/perl/perl ROOT/bin/https/bin/createIndex -a ROOT, then with -s;
// exit statuses are ignored.
void createIndexList(server_config_s* cf);

// Validation.
const char* sanity_check(server_config_s* cf, int instanceDirForm, int skipFurtherChecks);
const char* httpconf_checkuser(const char* user);
// -1 unknown user; 0 known (and, as superuser, able to own files); -2 refused by the system.
int tryuser(const char* user);
// Binds (and listens on) a TCP socket to probe the port; 0 or -1 with errno from bind.
int trybind(const char* addr, int port);
const char* httpconf_checkport(const char* addr, const char* port);
bool httpconf_numbers(const char* text);
bool httpconf_exists(const char* path);
// Whether text holds a line break (CR or LF), which would start a further line of a
// line-based file. (A NUL ends a C text, so none reaches a file.)
bool holdsLineBreak(const char* text);
// "The %s holds a line break" naming what holds one, or 0 when value holds none.
const char* refuseLineBreak(const char* what, const char* value);

// Files and directories.
int copy_file(const char* source, const char* target, mode_t mode);
const char* httpconf_copy(const char* source, const char* target, mode_t mode);
const char* copy_group_files_using_mode(const char* group, const char* source, const char* target, mode_t mode);
const char* copy_group_files(const char* group, const char* source, const char* target);
const char* copy_group_bins(const char* group, const char* source, const char* target);
int httpconf_mkdir(const char* path, mode_t mode);
const char* httpconf_mkdir_p(const char* path, mode_t mode);
// Writes dir/name as "#!/bin/sh", an empty line and the formatted text, mode 0755.
const char* gen_script(const char* dir, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Rewrites ROOT/setup/Halvorn/Halvorn.inf with "UseLdap=TRUE" in place of UseLdap lines.
void force_useLdap(const char* serverRoot);

// Ownership.
int chown_recursive(const char* path, uid_t uid, gid_t gid);
void chown_docroot(const char* user, const char* dir);
const char* chownlogs(const char* instanceDir, const char* user);
const char* chownacl(const char* serverRoot, const char* serverId, const char* user);
void chownfolvane(const char* serverRoot, const char* user, const char* serverId);

// Messages.
const char* formatError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
