// File copying, directory creation, generated scripts and the install-script rewrite.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "instconf.h"

namespace {

// The copy shared by copy_file and httpconf_copy: 0, or the step that failed.
enum class CopyStep { Done, OpenSource, NotRegular, OpenTarget, Read, Write };

// Sets err for each outcome except Done and NotRegular, so callers must not read it for those two.
// The mode counts only when the target is created; an existing target keeps its own.
CopyStep copyRegular(const char* source, const char* target, mode_t mode, int& err)
{
    // The mask applies to the whole process and stays set after the copy. With it, a mode of 0666
    // creates the target as 0644.
    umask(022);
    int in = open(source, O_RDONLY);
    if (in < 0) {
        err = errno;
        return CopyStep::OpenSource;
    }
    struct stat st;
    // Tested on the open descriptor, so the answer is about the very file that will be read, and
    // before the target is opened, so a refused source does not truncate it.
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return CopyStep::NotRegular;
    }
    int out = open(target, O_RDWR | O_CREAT | O_TRUNC, mode);
    if (out < 0) {
        err = errno;
        close(in);
        return CopyStep::OpenTarget;
    }
    CopyStep step = CopyStep::Done;
    char buf[4096];
    // The size taken at the start bounds the copy, so bytes appended meanwhile are left out. A
    // file of 10000 bytes is read as 4096, 4096 and 1808.
    off_t left = st.st_size;
    while (left > 0) {
        size_t want = left < static_cast<off_t>(sizeof buf) ? static_cast<size_t>(left) : sizeof buf;
        ssize_t got = read(in, buf, want);
        if (got < 0) {
            err = errno;
            step = CopyStep::Read;
            break;
        }
        if (got == 0)
            break; // the file ended before its size was reached
        ssize_t put = write(out, buf, static_cast<size_t>(got));
        if (put != got) {
            // A short write sets no errno, so ENOSPC is reported for it.
            err = put < 0 ? errno : ENOSPC;
            step = CopyStep::Write;
            break;
        }
        left -= got;
    }
    close(in);
    // close may report a write error that was delayed until now; an earlier failure keeps its own
    // step and errno.
    if (close(out) != 0 && step == CopyStep::Done) {
        err = errno;
        step = CopyStep::Write;
    }
    return step;
}

} // namespace

// A source that is not a regular file also answers 0, with nothing copied, so 0 alone does not
// prove that the target was written.
int copy_file(const char* source, const char* target, mode_t mode)
{
    int err = 0;
    switch (copyRegular(source, target, mode, err)) {
    case CopyStep::Done:
    case CopyStep::NotRegular:
        return 0;
    default:
        return -1;
    }
}

// Answers null on success, else text in the buffer that formatError reuses: the next formatted
// error overwrites it.
const char* httpconf_copy(const char* source, const char* target, mode_t mode)
{
    int err = 0;
    switch (copyRegular(source, target, mode, err)) {
    case CopyStep::Done:
        return nullptr;
    case CopyStep::OpenSource:
        return formatError("Cannot open %s for reading (%s)", source, strerror(err));
    case CopyStep::NotRegular:
        return formatError("%s is not a regular file", source);
    case CopyStep::OpenTarget:
        return formatError("Cannot open file %s for writing (%s)", target, strerror(err));
    case CopyStep::Read:
        return formatError("Cannot read from file %s (%s)", source, strerror(err));
    case CopyStep::Write:
        return formatError("Error writing to file %s from copy of %s (%s)", target, source, strerror(err));
    }
    return nullptr;
}

const char* copy_group_files_using_mode(const char*, const char*, const char*, mode_t)
{
    return nullptr;
}

const char* copy_group_files(const char* group, const char* source, const char* target)
{
    return copy_group_files_using_mode(group, source, target, 0644);
}

const char* copy_group_bins(const char* group, const char* source, const char* target)
{
    return copy_group_files_using_mode(group, source, target, 0755);
}

// The chmod also reaches a directory that already existed, and gives a new one the full mode that
// the umask may have reduced in mkdir.
int httpconf_mkdir(const char* path, mode_t mode)
{
    if (!httpconf_exists(path) && mkdir(path, mode) != 0)
        return -1;
    chmod(path, mode);
    return 0;
}

const char* httpconf_mkdir_p(const char* path, mode_t mode)
{
    static char message[8192];
    char prefix[1024];
    snprintf(prefix, sizeof prefix, "%s", path ? path : ""); // a longer path is cut
    size_t len = strlen(prefix);
    for (size_t i = 1; i <= len; ++i) {
        if (i < len && prefix[i] != '/')
            continue;
        // The string is ended here for the calls below and mended afterwards, so that the next
        // round sees the longer path.
        char saved = prefix[i];
        prefix[i] = '\0';
        // The existence test comes first so that parents already there keep their mode;
        // httpconf_mkdir would change it.
        if (!httpconf_exists(prefix) && httpconf_mkdir(prefix, mode) != 0) {
            snprintf(message, sizeof message, "mkdir %s failed (%s)", prefix, strerror(errno));
            return message;
        }
        prefix[i] = saved;
    }
    return nullptr;
}

// The format and its arguments become the script's body after the shell line, so a literal percent
// sign in the body must be doubled. An existing script is overwritten.
const char* gen_script(const char* dir, const char* name, const char* format, ...)
{
    std::string path = std::string(dir ? dir : "") + "/" + (name ? name : "");
    FILE* f = fopen(path.c_str(), "w");
    if (!f)
        return formatError("Could not write to %s (%s).", path.c_str(), strerror(errno));
    fputs("#!/bin/sh\n\n", f);
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    // Set explicitly because fopen creates files without execute permission.
    fchmod(fileno(f), 0755);
    if (fclose(f) != 0)
        return formatError("Could not write to %s (%s).", path.c_str(), strerror(errno));
    return nullptr;
}

// Rewrites the file through a work copy: a line with "UseLdap" anywhere in it is replaced whole,
// the others pass unchanged.
void force_useLdap(const char* serverRoot)
{
    std::string script = std::string(serverRoot ? serverRoot : "") + "/setup/Halvorn/Halvorn.inf";
    FILE* in = fopen(script.c_str(), "r");
    if (!in) {
        printWarning("Cannot locate %s\n", script.c_str());
        return;
    }
    // The work file in the shared temporary directory gets a unique name.
    char work[] = "/var/tmp/tmp.inf.XXXXXX";
    int fd = mkstemp(work);
    FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!out) {
        // A valid descriptor here means that fdopen failed, so the descriptor and the empty work
        // file still have to be cleaned up.
        if (fd >= 0) {
            close(fd);
            unlink(work);
        }
        printWarning("Cannot open %s for writing.\n", work);
        fclose(in);
        return;
    }
    char line[1024];
    while (fgets(line, sizeof line, in)) {
        if (strstr(line, "UseLdap"))
            fputs("UseLdap=TRUE\n", out);
        else
            fputs(line, out);
    }
    fclose(in);
    // The script is overwritten only after the work file has closed without error, so a failed
    // flush leaves it as it was.
    bool ok = fclose(out) == 0;
    if (ok)
        copy_file(work, script.c_str(), 0644);
    unlink(work);
}
