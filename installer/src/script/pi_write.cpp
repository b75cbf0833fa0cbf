// Writer of sectioned name/value files. A regular file is replaced whole (replaceFile), so
// readers never see a half-written file. Anything else (a FIFO, a device, a descriptor
// alias such as /dev/stdout) is opened and truncated in place: replacing it would turn it
// into a regular file.
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "replace_file.h"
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
    if (path) {
        if (isDescriptorAlias(path))
            return writeFileInPlace(tree, path);
        // A link is followed only where nobody else can have planted it.
        std::string target;
        if (replaceTarget(path, true, target) != 0)
            return -1;
        struct stat st;
        if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return writeFileInPlace(tree, target.c_str());
        ReplaceOptions options;
        options.inPlaceWhenFolderIsClosed = true;
        return replaceFile(target, [tree](FILE* out) { return writeTree(tree, out); }, options) == 0 ? 0 : -1;
    }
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
