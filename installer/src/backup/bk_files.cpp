// Registering files with the backup tree, taking numbered copies, restoring them and
// committing files to their targets.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "backup/bk_internal.h"
#include "replace_file.h"
#include "util/descriptor.h"

namespace {

// Takes the name by value, so the in-place edit changes this copy and the caller's string stays as
// it was.
std::string sanitized(std::string name)
{
    bk_sanitizeName(&name[0]);
    return name;
}

// File indexes run from 0 to nfiles - 1; a null tree has none, so callers need no null check of
// their own.
bool validFile(const ADM_bkTree* tree, int index)
{
    return tree && index >= 0 && index < tree->nfiles;
}

// Whether path lies directly in the tree's backup folder, where links are never followed.
// When either folder cannot be looked at, it counts as lying there.
bool inBackupDir(const ADM_bkTree* tree, const std::string& path)
{
    struct stat folder, backups;
    if (stat(folderOf(path).c_str(), &folder) != 0 || stat(tree->backupDir, &backups) != 0)
        return true;
    // Device and inode are compared instead of the path text, so another spelling of the backup
    // folder, or a link leading to it, still counts as the same folder.
    return folder.st_dev == backups.st_dev && folder.st_ino == backups.st_ino;
}

// Copies one regular file through replaceFile, so a failed read or write leaves the target as it
// was. Answers 0 or an errno value. newFileMode matters just for a target that does not exist yet;
// a negative one stands for the source's permission bits.
int copyUnderLinkRule(const std::string& from, bool followFrom, const std::string& to, bool followTo,
                      int newFileMode)
{
    Descriptor in(openUnderLinkRule(from, followFrom));
    if (in.get() < 0)
        return errno;
    struct stat st;
    // The type is checked on the opened descriptor, not on the path, so the file tested is the one
    // that is read.
    if (fstat(in.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return notRegularFileError(st.st_mode);
    ReplaceOptions options;
    options.followLinks = followTo;
    // With -1 and a source of mode 0640, a new target gets 0640 less the umask; an existing target
    // keeps its own bits because options.mode stays -1.
    options.newFileMode = newFileMode >= 0 ? static_cast<mode_t>(newFileMode) : st.st_mode & 0777;
    return replaceFile(
        to,
        [&in](FILE* out) {
            char block[1024];
            for (;;) {
                ssize_t got = read(in.get(), block, sizeof block);
                if (got < 0 && errno == EINTR)
                    continue;
                // Zero is the end of the file and makes the text whole; a negative result is a
                // read error, and false makes replaceFile drop the partial text.
                if (got <= 0)
                    return got == 0;
                if (fwrite(block, 1, static_cast<size_t>(got), out) != static_cast<size_t>(got))
                    return false;
            }
        },
        options);
}

} // namespace

// Decides the link rule for each side separately: a numbered copy is never reached through a link,
// while the live file may be, if its folder permits it.
int bk_copy(const ADM_bkTree* tree, const std::string& from, const std::string& to, int newFileMode)
{
    return copyUnderLinkRule(from, !inBackupDir(tree, from), to, !inBackupDir(tree, to), newFileMode);
}

// Replaces ":" because it separates the fields of a record and the entries of a tag in
// backups.conf. Other characters, "/" included, are left for bk_safeName to judge.
void bk_sanitizeName(char* name)
{
    for (char* p = name; p && *p; ++p)
        if (*p == ':')
            *p = '_';
}

int bk_copyFile(const char* from, const char* to)
{
    return copyUnderLinkRule(from ? from : "", true, to ? to : "", true, -1);
}

// Answers 0 also when the same path is already registered under the name; no second copy or tag is
// made then. The path is compared as given, so a relative and an absolute spelling of one file
// become two records.
int instADM_bk_addFile(ADM_bkTree* tree, const char* name, const char* path, const char* commitTarget,
                       const char* description)
{
    if (!tree || !path)
        return EINVAL;
    std::string full = path[0] == '/' ? path : std::string(tree->root) + "/" + path;
    if (tree->state == 0)
        return EACCES;
    struct stat st;
    if (stat(full.c_str(), &st) != 0)
        return errno;
    // The record is one line, and its fields are split at ":".
    if (strpbrk(path, ":\n\r"))
        return EINVAL;
    std::string base = name ? name : (strrchr(path, '/') ? strrchr(path, '/') + 1 : path);
    std::string backupName = sanitized(base);
    if (!bk_safeName(backupName.c_str()))
        return EINVAL;
    // A name taken by another path gets a number added to the original base, not to the last
    // attempt: "obj.conf", then "obj.conf.1", then "obj.conf.2".
    for (int n = 1;; ++n) {
        int existing = instADM_bk_findFile(tree, backupName.c_str());
        if (existing < 0)
            break;
        if (strcmp(tree->files[existing].path, path) == 0)
            return 0;
        backupName = sanitized(base + "." + std::to_string(n));
    }

    std::string copy = std::string(tree->backupDir) + "/" + backupName + ".1";
    if (int err = bk_copy(tree, full, copy))
        return err;
    struct stat copied;
    if (stat(copy.c_str(), &copied) != 0)
        return errno;
    auto* files = static_cast<ADM_bkFile*>(realloc(tree->files, (tree->nfiles + 1) * sizeof(ADM_bkFile)));
    if (!files) {
        // Without a record nothing would refer to the copy just made, so it is removed.
        unlink(copy.c_str());
        return ENOMEM;
    }
    tree->files = files;
    bool hasTarget = commitTarget && *commitTarget && strcmp(commitTarget, "\n") != 0;
    // Version 1 matches the ".1" suffix of the copy made above; later copies count up from it.
    tree->files[tree->nfiles++] = {strdup(backupName.c_str()), strdup(path), strdup(full.c_str()), 1,
                                   static_cast<int>(st.st_mtime),
                                   hasTarget ? bk_lineText(commitTarget) : nullptr};
    ++tree->state;
    // The tag carries the file's own modification time, unlike instADM_bk_doBackups, which tags
    // with the current time.
    instADM_bk_addTag(tree, st.st_mtime, description);
    return 0;
}

int instADM_bk_backupFile(ADM_bkTree* tree, int index, long mtime)
{
    if (!validFile(tree, index) || tree->state == 0)
        return -1;
    ADM_bkFile& file = tree->files[index];
    int next = file.version + 1;
    // The record moves on only after the copy succeeds: at version 3 a failed copy to version 4
    // leaves the record at 3, which still exists.
    if (int err = bk_copy(tree, file.fullPath, bk_copyPath(tree, index, next)))
        return err;
    file.version = next;
    file.mtime = static_cast<int>(mtime);
    ++tree->state;
    return 0;
}

// A failed copy is remembered and the loop goes on, the first error being the answer; a file that
// cannot be looked up ends the run at once, before the tag and the expiry.
int instADM_bk_doBackups(ADM_bkTree* tree, const char* description)
{
    if (!tree || tree->state == 0)
        return -1;
    int firstError = 0;
    for (int i = 0; i < tree->nfiles; ++i) {
        struct stat st;
        if (stat(tree->files[i].fullPath, &st) != 0)
            return errno;
        int err = instADM_bk_backupFile(tree, i, st.st_mtime);
        if (err != 0 && firstError == 0)
            firstError = err;
    }
    if (tree->nfiles > 0)
        instADM_bk_addTag(tree, time(nullptr), description);
    // Expiry follows the tag, so the copies just taken count towards the quota and the tag limit.
    instADM_bk_expire(tree);
    return firstError;
}

int instADM_bk_makeBackups(const char* confPath, const char* root, const char* description)
{
    ADM_bkTree* tree = instADM_bk_initTree(root, confPath, 0, 1);
    if (!tree)
        return -1;
    int result = instADM_bk_doBackups(tree, description);
    int written = instADM_bk_done(tree);
    // An error from the backups takes precedence over one from closing the tree, which is done in
    // either case.
    return result != 0 ? result : written;
}

// Leaves the record's version and the tree's state alone, so it also works on a tree with state 0.
int instADM_bk_restoreFile(ADM_bkTree* tree, int index, int version)
{
    if (!validFile(tree, index) || version < 1)
        return EINVAL;
    return bk_copy(tree, bk_copyPath(tree, index, version), tree->files[index].fullPath);
}

// Tags are expected oldest first. With tags at 100, 200 and 300, time 250 picks 200, 300 picks 300
// and 50 picks 100; 350 lies after the last tag, so nothing is restored and the answer is 0. A
// failed file does not stop the others; the answer is then 1.
int instADM_bk_restoreToTime(ADM_bkTree* tree, long time, ADM_bkRestoreCallback onFailure,
                             ADM_bkRestoreCallback onSuccess, void* user)
{
    if (!tree || tree->ntags == 0 || tree->tags[tree->ntags - 1].time < time)
        return 0;
    // The latest tag at or before the time; the first tag when all are later.
    int chosen = tree->ntags - 1;
    if (tree->tags[chosen].time != time) {
        chosen = tree->ntags - 2;
        while (chosen > 0 && tree->tags[chosen].time > time)
            --chosen;
        // With a single tag later than the time, the search starts at -1 and is brought back to 0.
        if (chosen < 0)
            chosen = 0;
    }
    int failed = 0;
    const ADM_bkTag& tag = tree->tags[chosen];
    for (int i = 0; i < tag.nentries; ++i) {
        const ADM_bkTagEntry& entry = tag.entries[i];
        if (instADM_bk_restoreFile(tree, entry.file, entry.version) != 0) {
            failed = 1;
            if (onFailure)
                onFailure(user, tree, entry.file, entry.version);
        } else if (onSuccess) {
            onSuccess(user, tree, entry.file, entry.version);
        }
    }
    return failed;
}

// Stops with -1 at the first failed copy; targets written before it stay. Files without a target
// are passed over.
int instADM_commitBackups(ADM_bkTree* tree)
{
    if (!tree)
        return -1;
    for (int i = 0; i < tree->nfiles; ++i) {
        const ADM_bkFile& file = tree->files[i];
        if (!file.commitTarget)
            continue;
        std::string target = file.commitTarget[0] == '/' ? file.commitTarget
                                                         : std::string(tree->root) + "/" + file.commitTarget;
        // A stored target keeps the newline that ends its line in backups.conf, which must not
        // become part of the path.
        if (!target.empty() && target.back() == '\n')
            target.pop_back();
        // As httpconf_copy: a new target gets 0644 under the umask 022.
        umask(022);
        if (bk_copy(tree, file.fullPath, target, 0644) != 0)
            return -1;
        // The target gets the modification time held in the record, not the time of the commit.
        struct utimbuf times = {file.mtime, file.mtime};
        utime(target.c_str(), &times);
    }
    return 0;
}
