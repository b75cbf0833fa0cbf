// What the configuration writers share: paths, the write-copy-register sequence of a
// configuration file, the generated ACL with its working copy, and the directive lines
// that an instance and the administration server write alike.
#ifndef ZEB_INSTALLER_WRITER_SKELETON_H
#define ZEB_INSTALLER_WRITER_SKELETON_H

#include <cstdio>
#include <functional>
#include <string>

#include "adm_bk.h"
#include "instconf.h"

namespace confw {

extern const char ADMIN_DIR[]; // "https-admserv"

std::string text(const char* s);
bool nonEmpty(const char* s);
std::string serverRoot(const server_config_s* cf);
std::string instanceDir(const server_config_s* cf); // "https-" + server id

// One configuration file FILE of the server directory DIR (INST or ADM).
struct ConfSpec {
    std::string root;
    std::string dir;
    const char* file;
    const char* filter;      // "filterdrevin", ...; null: no cluster filter file
    bool period;             // the open-failure messages end with "."
    bool filterPeriod;       // the filter file's open-failure message ends with "."
    const char* addFailure;  // message when the backup registration fails
};

// Writes ROOT/DIR/config/FILE.clfilter (when a filter is named), then ROOT/DIR/config/FILE
// with body, copies it to ROOT/DIR/conf_bk/FILE (0644) and registers the copy with the
// tree (commit target DIR/config/FILE).
const char* writeConfigFile(const ConfSpec& spec, ADM_bkTree* tree, const std::function<void(FILE*)>& body);

// Replaces path whole with what body writes (replaceFile: mode and owner kept; a link is
// followed only under its rule, never when followLinks is false); "Cannot write to %s (%s)"
// (with a final period when asked) when it cannot be written.
const char* writeTextFile(const std::string& path, bool period, const std::function<void(FILE*)>& body,
                          bool followLinks = true);

// Copies ROOT/bin/https/install/misc/mime.types to ROOT/DIR/config and ROOT/DIR/conf_bk
// (0644) and registers the copy; "Could not create backup for mime.types" when refused.
const char* installMimeTypes(const std::string& root, const std::string& dir, ADM_bkTree* tree);

// The generated ACL ROOT/httpacl/generated.NAME.acl: written with body when it does not
// exist (failures print warnings), its working copy genwork.NAME.acl made from it when
// missing and registered with the tree (result ignored). Answers the generated path.
std::string writeGeneratedAcl(const std::string& root, const std::string& name, ADM_bkTree* tree,
                              const char* mkdirWarning, const std::function<void(FILE*)>& body);

// drevin.conf lines shared by an instance and the administration server.
void writeErrorLog(FILE* f, const server_config_s* cf, const std::string& root, const std::string& dir);
// MtaHost, DNS, Certfile, Keyfile, Security, Ciphers, SSL3Ciphers.
void writeServerDirectives(FILE* f, const server_config_s* cf);
// obj.conf's log initialisation (init_clf, flex_init or the default flex-init line).
void writeLogInit(FILE* f, const server_config_s* cf, const std::string& root, const std::string& dir);
// Writes s as it stands when it is set.
void writeExtra(FILE* f, const char* s);
// Writes prefix, field and a newline when the field is set, else the fallback line.
void writeOr(FILE* f, const std::string& prefix, const char* field, const std::string& fallback);

// Runs configure with the tree (null: "Cannot create backup tree.") and closes the tree
// after it, also when configure failed: what was registered is kept, nothing leaks. When
// configure succeeded but backups.conf cannot be written: "Cannot write to %s (%s)".
const char* withBackupTree(ADM_bkTree* tree, const std::function<const char*(ADM_bkTree*)>& configure);

// The first of the record's values that are written as one line or as part of one (all
// but the *_extra texts and docroot_line, which are written as they stand) holding a line
// break, and serverRoot when given, as "The %s holds a line break"; 0 when none does.
const char* refuseRecordLineBreaks(const server_config_s* cf, const char* serverRoot = nullptr);

// The first byte of value that a shell would read specially (the set zebsetup uses for
// the ORB directory), as a message naming what holds it; 0 when value is safe.
const char* refuseShellText(const char* what, const char* value);

} // namespace confw

#endif
