// Configuration writers of a server installation: a server instance's drevin.conf,
// obj.conf, default ACL, document root, key and certificate files; the Java and
// web-publishing files of an instance; the administration server's drevin.conf,
// obj.conf, ACL files, deny page and server list. ROOT is the record's server root, INST
// "https-" followed by its server id, ADM "https-admserv".
//
// Every configuration file goes to DIR/config, beside a cluster filter file FILE.clfilter,
// and a copy to DIR/conf_bk is registered with the backup tree. Writers answer 0 or a
// message (the convention of instconf.h) and stop at their first failure; files written
// before it stay.
#ifndef ZEB_INSTALLER_CONF_WRITERS_H
#define ZEB_INSTALLER_CONF_WRITERS_H

#include "adm_bk.h"
#include "instconf.h"

// Server instance.
const char* create_drevin(server_config_s* cf, ADM_bkTree* tree);
const char* create_obj(server_config_s* cf, ADM_bkTree* tree);
// Makes the document root when missing and, unless it holds home.html or index.html,
// copies the starter files listed in ROOT/bin/https/install/misc/docs.lst into it.
const char* make_homepage(const char* serverRoot, server_config_s* cf);
const char* copy_homepage_file(const char* serverRoot, server_config_s* cf, const char* name);
const char* create_keys(const char* serverRoot, server_config_s* cf);
const char* create_certs(const char* serverRoot, server_config_s* cf);

// Java servlet component of an instance.
// ROOT/INST/conf_bk/backups.conf opened writable, or null.
ADM_bkTree* getBackupTree(server_config_s* cf);
const char* createJavaConfig(server_config_s* cf);
const char* create_jvm(const char* serverRoot, server_config_s* cf, ADM_bkTree* tree);
const char* create_servlets(const char* serverRoot, server_config_s* cf, ADM_bkTree* tree);
const char* create_rules(server_config_s* cf, ADM_bkTree* tree);
// The Java runtime directory: jdk_dir + "/jre" when jdk_dir is not empty, else jre_dir.
// The text lives in a per-thread buffer of any length, overwritten by the next call.
const char* get_olhsjre(server_config_s* cf);
// The server's Java class path (the jars under ROOT/bin/https/jar); same buffer rule.
const char* get_olhsclasspath(server_config_s* cf);

// Web-publishing component of an instance.
const char* create_folvane_conf(const char* serverRoot, server_config_s* cf, ADM_bkTree* tree);
const char* createFolvaneConfig(server_config_s* cf);

// Administration server.
const char* create_admin_drevin(const char* serverRoot, server_config_s* cf, ADM_bkTree* tree);
const char* create_admin_obj(const char* serverRoot, server_config_s* cf, ADM_bkTree* tree);
// Writes the "Permission Denied" page; failures print a warning.
void create_admin_denymsg(const char* path);
// Sets the line key:value of ROOT/https-admserv/config/servers.lst (replacing lines of
// that key, else appending); answers the key. The list stays as it was when it cannot be
// rewritten, and a warning is printed.
const char* update_servers_lst(const char* serverRoot, const char* key, const char* value);

// Host-name pattern of the administration server's admdns check (default "*").
extern const char* adminHostPattern;

#endif
