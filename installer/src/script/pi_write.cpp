// Writer of sectioned name/value files. A regular file is replaced whole through a new file
// in the same directory that is renamed into place, so readers never see a half-written
// file. Anything else (a FIFO, a device, a descriptor alias such as /dev/stdout) is
// opened and truncated in place: replacing it would turn it into a regular file.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "script/pi_internal.h"

namespace {

// Name followed by its separator and three blanks, per entry kind and format.
const char* valuePattern(int format)
{
    return format == 1 ? "%s=   " : format == 2 ? "%s:   " : "%s   ";
}
const char* listPattern(int format)
{
    return format == 1 ? "%s=   " : "%s:   ";
}
const char* booleanPattern(int format)
{
    return format == 1 ? "%s=   " : format == 2 ? "%s:   " : "%s?   ";
}

// The file the text really goes to: a symbolic link is followed so that the link stays.
std::string targetPath(const char* path)
{
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(path, nullptr)) {
            std::string out = real;
            free(real);
            return out;
        }
    }
    return path;
}

mode_t currentUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The whole tree in the root's format; in format 1 root values follow a "[General]" line.
bool writeTree(ADM_piTree* tree, FILE* out)
{
    if (tree->format == 1 && tree->nvalues > 0)
        fputs("[General]\n", out);
    return pi_writeNode(tree, out, tree->format);
}

// The path names one of the process's own descriptors: /dev/stdout, /dev/stderr,
// /dev/fd/N or /proc/self/fd/N. Through such a path a rename would replace whatever the
// descriptor leads to (a redirected standard output's file, say).
bool isDescriptorAlias(const char* path)
{
    if (strcmp(path, "/dev/stdout") == 0 || strcmp(path, "/dev/stderr") == 0)
        return true;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        size_t n = strlen(prefix);
        if (strncmp(path, prefix, n) == 0 && path[n] && strspn(path + n, "0123456789") == strlen(path + n))
            return true;
    }
    return false;
}

// The path is a descriptor alias, or exists and is not a regular file.
bool writeInPlace(const char* path)
{
    if (isDescriptorAlias(path))
        return true;
    struct stat st;
    return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

// Opens the path itself ("w": created or truncated) and writes the tree into it.
int writeFileInPlace(ADM_piTree* tree, const char* path)
{
    FILE* out = fopen(path, "w");
    if (!out)
        return -1;
    bool ok = writeTree(tree, out);
    ok = fflush(out) == 0 && ok;
    return fclose(out) == 0 && ok ? 0 : -1;
}

// Writes the tree into a new file beside the target and renames it over the target. In a
// directory the writer may not add files to, the file itself (which may be writable) gets
// the text in place.
int replaceFile(ADM_piTree* tree, const char* path)
{
    std::string target = targetPath(path);
    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? writeFileInPlace(tree, target.c_str()) : -1;

    // Keep the old file's mode and owner; a new file gets what fopen("w") would give it.
    struct stat old;
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        fchmod(fd, old.st_mode & 07777);
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only the superuser can give a file away; the new file stays the writer's.
        }
    } else {
        fchmod(fd, 0666 & ~currentUmask());
    }

    FILE* out = fdopen(fd, "w");
    if (!out) {
        close(fd);
        unlink(temp.c_str());
        return -1;
    }
    bool ok = writeTree(tree, out);
    ok = fflush(out) == 0 && ok;
    ok = fsync(fileno(out)) == 0 && ok;
    ok = fclose(out) == 0 && ok;
    if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return -1;
    }
    return 0;
}

} // namespace

bool pi_writeNode(ADM_piTree* node, FILE* stream, int format)
{
    if (node->timestamp)
        fprintf(stream, "[%s]\n", node->timestamp);
    for (int i = 0; i < node->nvalues; ++i) {
        fprintf(stream, valuePattern(format), node->valueNames[i]);
        if (node->valueTexts[i])
            fputs(node->valueTexts[i], stream);
        fputc('\n', stream);
    }
    for (int i = 0; i < node->nlists; ++i) {
        const ADM_piList& list = node->lists[i];
        fprintf(stream, listPattern(format), list.name);
        bool first = true;
        for (int k = 0; k < list.count; ++k) {
            if (!list.items[k])
                continue;
            fprintf(stream, first ? "%s" : ",%s", list.items[k]);
            first = false;
        }
        fputc('\n', stream);
    }
    for (int i = 0; i < node->nbooleans; ++i) {
        fprintf(stream, booleanPattern(format), node->booleanNames[i]);
        fputs(node->booleanValues[i] ? "true" : "false", stream);
        fputc('\n', stream);
    }
    for (int i = 0; i < node->nsections; ++i) {
        fprintf(stream, "\n%c%s%c\n", '[', node->sections[i].name, ']');
        pi_writeNode(node->sections[i].node, stream, format);
    }
    return ferror(stream) == 0;
}

int ADM_pi_write(ADM_piTree* tree, const char* path)
{
    if (!tree)
        return -1;
    if (path)
        return writeInPlace(path) ? writeFileInPlace(tree, path) : replaceFile(tree, path);
    // Standard output stays open for the caller's later output.
    bool ok = writeTree(tree, stdout);
    return fflush(stdout) == 0 && ok ? 0 : -1;
}

void get_gmtime(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    if (strftime(buffer, size, "%Y%m%d%H%M%SZ", &tm) == 0)
        buffer[0] = '\0';
}
