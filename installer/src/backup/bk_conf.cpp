// backups.conf: a header line, then the settings, the file records and the tags, each
// section ended by an empty line, and "--EOF--". Anything after the end marker is never
// read (a file written in place by older versions may hold such bytes).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "backup/bk_internal.h"
#include "replace_file.h"

namespace {

// "DiskQuota=N" or "MaxTags=N"; the key ends at the first "=", blanks and tabs before it
// are dropped, case does not count. Other lines are ignored.
void readSetting(ADM_bkTree* tree, const char* line)
{
    const char* eq = strchr(line, '=');
    if (!eq)
        return;
    size_t keyLength = static_cast<size_t>(eq - line);
    while (keyLength > 0 && (line[keyLength - 1] == ' ' || line[keyLength - 1] == '\t'))
        --keyLength;
    std::string key(line, keyLength);
    int value = static_cast<int>(strtol(eq + 1, nullptr, 10));
    if (strcasecmp(key.c_str(), "diskquota") == 0)
        tree->quota = value;
    else if (strcasecmp(key.c_str(), "maxtags") == 0)
        tree->maxTags = value;
}

// Whether text starts with VERSION:MTIME, followed by ":", the newline or the end.
bool numbersFollow(const char* text)
{
    size_t digits = strspn(text, "-0123456789");
    if (digits == 0 || text[digits] != ':')
        return false;
    text += digits + 1;
    digits = strspn(text, "-0123456789");
    return digits > 0 && (text[digits] == ':' || text[digits] == '\n' || text[digits] == 0);
}

// NAME:PATH:VERSION:MTIME:COMMIT-TARGET. Paths with ":" are refused when registered; one
// that older versions stored ends at the first ":" followed by the two numbers. A line with
// fewer than three ":", a version below 1 and a name that could reach outside the backup
// directory are skipped; a target that is only the newline counts as none.
void readFileRecord(ADM_bkTree* tree, char* line)
{
    char* fields[5] = {line, nullptr, nullptr, nullptr, nullptr};
    int nfields = 1;
    char* p = strchr(line, ':');
    if (p) {
        *p = 0;
        fields[nfields++] = p + 1;
        char* pathEnd = p + 1;
        while ((pathEnd = strchr(pathEnd, ':')) && !numbersFollow(pathEnd + 1))
            ++pathEnd;
        p = pathEnd ? pathEnd : p + 1;
        for (; *p && nfields < 5; ++p) {
            if (*p == ':') {
                *p = 0;
                fields[nfields++] = p + 1;
            }
        }
    }
    // Versions start at 1: a lower one is no record this library wrote (a cut file, say).
    if (nfields < 4 || !bk_safeName(fields[0]) || strtol(fields[2], nullptr, 10) < 1)
        return;
    auto* files = static_cast<ADM_bkFile*>(realloc(tree->files, (tree->nfiles + 1) * sizeof(ADM_bkFile)));
    if (!files)
        return;
    tree->files = files;
    ADM_bkFile& file = tree->files[tree->nfiles];
    file.name = strdup(fields[0]);
    file.path = strdup(fields[1]);
    std::string full = fields[1][0] == '/' ? fields[1] : std::string(tree->root) + "/" + fields[1];
    file.fullPath = strdup(full.c_str());
    file.version = static_cast<int>(strtol(fields[2], nullptr, 10));
    file.mtime = static_cast<int>(strtol(fields[3], nullptr, 10));
    const char* target = nfields == 5 ? fields[4] : nullptr;
    file.commitTarget = target && *target && strcmp(target, "\n") != 0 ? bk_lineText(target) : nullptr;
    ++tree->nfiles;
}

// TIME:NAME/VERSION:...::DESCRIPTION. An entry without "/", naming no file record or with
// a version below 1 is skipped; a line without "::" gets the description "\n".
void readTag(ADM_bkTree* tree, const char* line)
{
    char* end = nullptr;
    long time = strtol(line, &end, 10);
    if (end == line || *end != ':')
        return;
    auto* entries = static_cast<ADM_bkTagEntry*>(malloc((strlen(line) / 2 + 1) * sizeof(ADM_bkTagEntry)));
    if (!entries)
        return;
    int nentries = 0;
    const char* description = "\n";
    for (const char* p = end + 1; *p && *p != '\n';) {
        if (*p == ':') {
            description = p + 1;
            break;
        }
        size_t length = strcspn(p, ":\n");
        std::string entry(p, length);
        p += length;
        if (*p == ':')
            ++p;
        size_t slash = entry.rfind('/');
        if (slash == std::string::npos)
            continue;
        int file = instADM_bk_findFile(tree, entry.substr(0, slash).c_str());
        long version = strtol(entry.c_str() + slash + 1, nullptr, 10);
        if (file < 0 || version < 1)
            continue;
        entries[nentries++] = {file, static_cast<int>(version)};
    }
    auto* tags = static_cast<ADM_bkTag*>(realloc(tree->tags, (tree->ntags + 1) * sizeof(ADM_bkTag)));
    char* text = bk_lineText(description);
    if (!tags || !text) {
        if (tags)
            tree->tags = tags;
        free(entries);
        free(text);
        return;
    }
    tree->tags = tags;
    tree->tags[tree->ntags++] = {static_cast<int>(time), nentries, entries, text};
}

} // namespace

void bk_readConf(ADM_bkTree* tree)
{
    char* line = nullptr;
    size_t capacity = 0;
    if (getline(&line, &capacity, tree->conf) >= 0) {
        int section = 0;
        while (getline(&line, &capacity, tree->conf) >= 0) {
            if (section >= 2 && line[0] == '-')
                break;
            if (strcmp(line, "\n") == 0)
                ++section;
            else if (section == 0)
                readSetting(tree, line);
            else if (section == 1)
                readFileRecord(tree, line);
            else
                readTag(tree, line);
        }
    }
    free(line);
}

int instADM_bk_writeConf(ADM_bkTree* tree)
{
    if (!tree || !tree->confPath)
        return EINVAL;
    if (tree->state == 0)
        return EACCES;
    // Replaced whole: a full disk or a write killed part way leaves the previous description.
    ReplaceOptions options;
    options.followLinks = false;
    return replaceFile(
        tree->confPath,
        [tree](FILE* f) {
            fputs("backups.conf:Version 4.0\n", f);
            if (tree->quota != 0)
                fprintf(f, "DiskQuota=%ld\n", static_cast<long>(tree->quota));
            if (tree->maxTags != 0)
                fprintf(f, "MaxTags=%d\n", tree->maxTags);
            fputs("\n", f);
            for (int i = 0; i < tree->nfiles; ++i) {
                const ADM_bkFile& file = tree->files[i];
                fprintf(f, "%s:%s:%d:%ld:%s", file.name, file.path, file.version, static_cast<long>(file.mtime),
                        file.commitTarget ? file.commitTarget : "\n");
            }
            fputs("\n", f);
            for (int i = 0; i < tree->ntags; ++i) {
                const ADM_bkTag& tag = tree->tags[i];
                fprintf(f, "%ld:", static_cast<long>(tag.time));
                for (int j = 0; j < tag.nentries; ++j)
                    fprintf(f, "%s/%d:", tree->files[tag.entries[j].file].name, tag.entries[j].version);
                fprintf(f, ":%s", tag.description);
            }
            fputs("--EOF--\n", f);
            return true;
        },
        options);
}
