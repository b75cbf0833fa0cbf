// The backup tree of a server instance: numbered copies of its configuration files in a
// backup directory, described by the file backups.conf in that directory. A file is
// tracked under a backup name (its copies are BACKUPDIR/NAME.N); a tag records which
// version of every file belonged together at one time. All memory comes from the system
// allocator. Single-threaded.
//
// Results: 0 success; errno values from stat, open, read and write; 13 (EACCES) for
// registering with a read-only tree; -1 where noted.
#ifndef ZEB_INSTALLER_ADM_BK_H
#define ZEB_INSTALLER_ADM_BK_H

#include <cstdio>

// One tracked file. The commit target, when there is one, ends with a newline.
struct ADM_bkFile {
    char* name;
    char* path;
    char* fullPath;
    int   version;
    int   mtime;
    char* commitTarget;
};

// One entry of a tag: a file (its index in the tree) and its version.
struct ADM_bkTagEntry {
    int file;
    int version;
};

// One tag. The description ends with a newline ("\n" when none was given).
struct ADM_bkTag {
    int             time;
    int             nentries;
    ADM_bkTagEntry* entries;
    char*           description;
};

// state: 0 read-only, 1 writable; every change adds 1, and backups.conf is written back
// on close when it is above 1. quota in kilobytes and maxTags: 0 = none. confPath: the
// path backups.conf was opened with, where it is written back.
struct ADM_bkTree {
    int         state;
    int         quota;
    int         maxTags;
    char*       root;
    char*       backupDir;
    FILE*       conf;
    int         nfiles;
    ADM_bkFile* files;
    int         ntags;
    ADM_bkTag*  tags;
    char*       confPath;
};

// Opens the tree described by confPath (kept open for a writable tree); relative paths
// are taken from root. Null when confPath cannot be read and updated, or is a symbolic
// link or not a regular file (links in the backup folder are never followed).
ADM_bkTree* instADM_bk_initTree(const char* root, const char* confPath, int readOnly, int unused);
// Writes backups.conf back when a writable tree changed, closes it and frees the tree
// (also when the write failed). 0, or the errno of the failed write.
int instADM_bk_done(ADM_bkTree* tree);
// Replaces backups.conf whole with the description (a new file in the backup folder,
// renamed over it; mode and owner kept). 0, or an errno value with backups.conf as it
// was; 13 (EACCES) for a read-only tree.
int instADM_bk_writeConf(ADM_bkTree* tree);
// Creates or replaces dir/name (whole, never through a link) as an empty description; 0
// or errno.
int instADM_bk_newConfFile(const char* dir, const char* name);

// Registers the file at path (absolute, or relative to the root) under name (null: the
// path's last component), takes its first copy and tags it. 0 also when that path is
// registered already; EINVAL for a name that bk_safeName refuses, or a path holding ":"
// (the file's field separator) or a line break.
int instADM_bk_addFile(ADM_bkTree* tree, const char* name, const char* path,
                       const char* commitTarget, const char* description);
// Appends a tag of every file's current version.
void instADM_bk_addTag(ADM_bkTree* tree, long time, const char* description);
// Index of the file of that backup name, or -1.
int instADM_bk_findFile(ADM_bkTree* tree, const char* name);
// Copies file index as its next version; the version is raised only when the copy was
// made. -1 for a read-only tree or an index outside the tree.
int instADM_bk_backupFile(ADM_bkTree* tree, int index, long mtime);
// Backs up every file, tags the versions and expires old ones. A stat failure answers at
// once; a failed copy is answered (the first) after the others and the tag are made.
int instADM_bk_doBackups(ADM_bkTree* tree, const char* description);
// Opens the tree writable, backs everything up and closes it; -1 when it cannot be opened,
// else the backups' result, or the errno of writing backups.conf.
int instADM_bk_makeBackups(const char* confPath, const char* root, const char* description);
// Copies version of file index back over the file; 0 or errno (EINVAL for a bad index).
int instADM_bk_restoreFile(ADM_bkTree* tree, int index, int version);

// Called for each file restored (or not) by instADM_bk_restoreToTime.
typedef void (*ADM_bkRestoreCallback)(void* user, ADM_bkTree* tree, int file, int version);
// Restores the tag in force at time; 1 when a file could not be restored, else 0.
int instADM_bk_restoreToTime(ADM_bkTree* tree, long time, ADM_bkRestoreCallback onFailure,
                             ADM_bkRestoreCallback onSuccess, void* user);

// Expires copies by quota, then by tag count (writable trees only).
void instADM_bk_expire(ADM_bkTree* tree);
void instADM_bk_setQuota(ADM_bkTree* tree, long kilobytes);
void instADM_bk_setMaxTags(ADM_bkTree* tree, int maxTags);
// Copies every file that has a commit target to it (mode 0644, times from the file's
// last copy); -1 for a null tree or a failed copy.
int instADM_commitBackups(ADM_bkTree* tree);

// Helpers of the tree, offered for its tests and tools.
// Copies the regular file from to to (replaced whole, mode and owner kept; a new file gets
// from's permission bits); 0 or errno (EINVAL when from is not a regular file). A link at
// either path is followed only under the rule of replace_file.h; the tree's own copies
// never follow one inside the backup folder.
int bk_copyFile(const char* from, const char* to);
// Replaces every ":" by "_" in place.
void bk_sanitizeName(char* name);
// Whether a backup name can name copies in the backup folder: not empty, not "." or "..",
// no "/" and no line break ("obj..conf" is fine).
bool bk_safeName(const char* name);
// Disk use of the copies the tags name, in kilobytes.
int bk_usageKB(ADM_bkTree* tree);
void bk_expireByQuota(ADM_bkTree* tree);
void bk_expireByTags(ADM_bkTree* tree);

#endif
