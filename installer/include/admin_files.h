// The administration server's own small files (ol-admin.conf, admpw, servers.lst, the logs
// directory) and the user-directory switch files (dbswitch.conf lines, the local
// directory's lcache.conf), with the text helpers they need. Unlike the instance helpers,
// the file functions answer 1 for success and 0 for failure. ADMDIR below is
// ROOT/https-admserv.
#ifndef ZEB_INSTALLER_ADMIN_FILES_H
#define ZEB_INSTALLER_ADMIN_FILES_H

#include <cstdio>

// Copies source into target with each backslash made "/", and terminates the target
// (which holds the source's length + 1). A null or empty source gives an empty target.
// Answers 0.
int ConvertNtSlashesToUnix(const char* source, char* target);
// A new text (malloc) of the text's characters without blanks, each "," made "|", put in
// parentheses when the text held a ","; "a, b" gives "(a|b)". Null for a null text.
char* make_shexp(const char* text);

// Does nothing; answers 1.
int CreateAdminAdmpwFile();
// Copies the first line (up to 1023 bytes) of DIR/admpw to ADMDIR/config/admpw (replaced
// whole, mode 0600); 0 when DIR/admpw cannot be opened or the copy cannot be written.
int CopyAdminAdmpwFile(const char* serverRoot, const char* dir);
// Writes ADMDIR/config/ol-admin.conf (replaced whole); hosts and addresses are comma
// lists, written as shell expressions when not empty; a null backups text writes
// "Backups 10". 0, with nothing written, when a value holds a line break.
int CreateAdminOlAdminConfFile(const char* serverRoot, const char* serverName, const char* port,
                               const char* user, const char* hosts, const char* addresses,
                               const char* backups);
// Adds the product line to ADMDIR/config/servers.lst unless a line equals it already
// (ending a last line that lacks its newline first); the list is replaced whole, mode and
// owner kept, through a link only under the rule of replace_file.h.
int CreateAdminServersLstFile(const char* serverRoot);
// Creates ADMDIR/logs and its missing parents (mode 0755).
int CreateAdminLogsDirectory(const char* serverRoot);

// Appends source to the end of target's text, escaped for an LDAP URL: "-", ".", "/",
// digits, "@", letters and "_" stay, every other byte becomes "%XX". target must hold
// three bytes for every source byte beyond its current text, and the zero byte.
void escape_ldap_uri(char* target, const char* source);
// Base64 of length bytes into target, followed by a zero byte; answers the characters
// written (a multiple of 4). target holds 4 * ((length + 2) / 3) + 1 bytes.
int do_uuencode(const unsigned char* source, unsigned char* target, int length);

// Creates ROOT/userdb/ldap/{config,db} and writes ROOT/userdb/ldap/config/lcache.conf;
// 0 for a root holding a line break.
int CreateLdapDefaultSwitch(const char* serverRoot);
// Writes the default directory lines of dbswitch.conf into the caller's open file; nothing
// when the directory URL or the bind name holds a line break.
void CreateDbswitch(const char* serverRoot, FILE* file, const char* directoryUrl, const char* suffix,
                    const char* bindName, const char* bindPassword);

#endif
