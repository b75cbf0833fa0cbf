// Replacing the files the installer writes. The new text goes to a new file in the same
// folder, created under a fresh name with O_CREAT|O_EXCL (nothing planted there is written
// through), flushed, synced and renamed over the old file: a reader, and a writer killed
// part way, see the old file or the new one whole, never a part of either.
//
// Symbolic links: a link at the path is followed (the link stays, the file it leads to is
// replaced) only when the folder holding the link can be written by its owner alone and
// that owner is the superuser or the writing user, so that nobody else can have planted
// it. Anywhere else, and wherever the caller never follows links (the backup folder), the
// write is refused with ELOOP and nothing is changed.
#ifndef ZEB_INSTALLER_REPLACE_FILE_H
#define ZEB_INSTALLER_REPLACE_FILE_H

#include <cstdio>
#include <functional>
#include <string>
#include <sys/types.h>

struct ReplaceOptions {
    // False: a link at the path is never followed.
    bool followLinks = true;
    // The new file's permission bits whatever the old file had; -1: the old file's bits.
    int mode = -1;
    // The permission bits of a file that did not exist, less the umask.
    mode_t newFileMode = 0666;
    // Given to the new file when the superuser writes; -1: the old file's owner and group
    // (a file that did not exist stays the writer's).
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    // When the writer may not add a file to the folder (EACCES, EPERM) but may write the
    // file itself, the file is written in place instead.
    bool inPlaceWhenFolderIsClosed = false;
};

// Whether a link found in the folder dir may be followed (the rule above).
bool linkFolderTrusted(const std::string& dir);

// The folder part of path: "." for a bare name, "/" at the top.
std::string folderOf(const std::string& path);

// The file a write to path replaces: path itself, or the file a link that may be followed
// leads to. 0, ELOOP for a link that may not be followed, or the errno of the lookup.
int replaceTarget(const std::string& path, bool followLinks, std::string& target);

// Opens path for reading under the link rule: O_NOFOLLOW wherever a link may not be
// followed, so a link there fails with ELOOP; O_NONBLOCK, so a FIFO does not wait for a
// writer (the caller checks what it opened). -1 with errno on failure.
int openUnderLinkRule(const std::string& path, bool followLinks);

// Reads the whole of the regular file at path under the link rule into text. 0, or an
// errno value (ENOENT when there is no file; notRegularFileError for what is not one).
int readUnderLinkRule(const std::string& path, bool followLinks, std::string& text);

// The errno value for a file of that mode found where a regular file must be: EISDIR for a
// directory, else EINVAL.
int notRegularFileError(mode_t mode);

// Puts the text that body writes in place of path (body answers false when its text is
// not whole). An existing path must be a regular file (else notRegularFileError). Answers 0 or an
// errno value; on failure path is as it was and no temporary file is left.
int replaceFile(const std::string& path, const std::function<bool(FILE*)>& body,
                const ReplaceOptions& options = ReplaceOptions());
int replaceFileText(const std::string& path, const std::string& text,
                    const ReplaceOptions& options = ReplaceOptions());

#endif
