// The backup tree's life: opening, closing, settings, file lookup and tags.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/bk_internal.h"
#include "replace_file.h"

namespace {

// Null text becomes an empty string, so a null result here means only that memory was short.
char* copyText(const char* text)
{
    return strdup(text ? text : "");
}

// state is 0 for a read-only tree, 1 for a writable tree without changes, and higher once
// something changed. A read-only tree stays at 0, so its changes are never written out.
void changed(ADM_bkTree* tree)
{
    if (tree->state > 0)
        ++tree->state;
}

// backups.conf opened for reading and updating ("r+"). Never through a link (it lives in
// the backup folder) and never a FIFO or device, which could make the reader wait or read
// without end.
FILE* openConf(const char* confPath)
{
    int fd = open(confPath, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    // The checks run on the open descriptor, not on the path, so the file tested is the file that
    // will be read. O_NONBLOCK was needed only to keep open from waiting on a FIFO and is taken
    // off again here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it. On failure it still belongs
    // to this function.
    FILE* conf = fdopen(fd, "r+");
    if (!conf)
        close(fd);
    return conf;
}

} // namespace

std::string bk_copyPath(const ADM_bkTree* tree, int file, int version)
{
    return std::string(tree->backupDir) + "/" + tree->files[file].name + "." + std::to_string(version);
}

char* bk_lineText(const char* text)
{
    size_t length = text ? strlen(text) : 0;
    // Two extra bytes: one for a newline that may have to be added, one for the terminator.
    auto* line = static_cast<char*>(malloc(length + 2));
    if (!line)
        return nullptr;
    // A newline in the last place is kept, the others become blanks: "a\nb\n" gives "a b\n", and
    // "a\nb" gives "a b" here and its newline below.
    for (size_t i = 0; i < length; ++i)
        line[i] = text[i] == '\n' && i + 1 < length ? ' ' : text[i];
    if (length == 0 || line[length - 1] != '\n')
        line[length++] = '\n';
    line[length] = 0;
    return line;
}

// Accepts a name only if it can stand as one path component and on one line of text: a slash would
// lead to another folder, and a line break would split a record.
bool bk_safeName(const char* name)
{
    return name && *name && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && !strpbrk(name, "/\n\r");
}

int bk_versionIn(const ADM_bkTag& tag, int file)
{
    for (int i = 0; i < tag.nentries; ++i)
        if (tag.entries[i].file == file)
            return tag.entries[i].version;
    return 0;
}

// Opens an existing backups.conf and does not create one; instADM_bk_newConfFile does that. The
// caller ends the tree with instADM_bk_done, which frees it.
ADM_bkTree* instADM_bk_initTree(const char* root, const char* confPath, int readOnly, int)
{
    struct stat st;
    if (!confPath || stat(confPath, &st) != 0)
        return nullptr;
    FILE* conf = openConf(confPath);
    if (!conf)
        return nullptr;
    auto* tree = static_cast<ADM_bkTree*>(calloc(1, sizeof(ADM_bkTree)));
    if (!tree) {
        fclose(conf);
        return nullptr;
    }
    tree->confPath = strdup(confPath);
    tree->state = readOnly ? 0 : 1;
    tree->root = copyText(root);
    const char* slash = strrchr(confPath, '/');
    // The backup folder is whatever precedes the last slash: "/a/b/backups.conf" gives "/a/b", and
    // a bare "backups.conf" gives ".".
    tree->backupDir = slash ? strndup(confPath, static_cast<size_t>(slash - confPath)) : strdup(".");
    tree->conf = conf;
    bk_readConf(tree);
    // A read-only tree needs the stream only for loading. The null pointer keeps later code from
    // using a closed stream.
    if (readOnly) {
        fclose(tree->conf);
        tree->conf = nullptr;
    }
    return tree;
}

// Writes pending changes, then frees the tree and all it holds even when the write fails; the
// result is the write's error, or 0. The pointer is dead afterwards in either case.
int instADM_bk_done(ADM_bkTree* tree)
{
    if (!tree)
        return 0;
    int err = 0;
    if (tree->state > 0 && tree->conf) {
        // A tree opened for writing starts at 1, so one instADM_bk_setQuota makes it 2 and causes
        // a write, while an untouched tree leaves the file alone.
        if (tree->state > 1)
            err = instADM_bk_writeConf(tree);
        fclose(tree->conf);
    }
    for (int i = 0; i < tree->nfiles; ++i) {
        free(tree->files[i].name);
        free(tree->files[i].path);
        free(tree->files[i].fullPath);
        free(tree->files[i].commitTarget);
    }
    for (int i = 0; i < tree->ntags; ++i) {
        free(tree->tags[i].entries);
        free(tree->tags[i].description);
    }
    free(tree->files);
    free(tree->tags);
    free(tree->root);
    free(tree->backupDir);
    free(tree->confPath);
    free(tree);
    return err;
}

int instADM_bk_newConfFile(const char* dir, const char* name)
{
    std::string path = std::string(dir ? dir : "") + "/" + (name ? name : "");
    ReplaceOptions options;
    // In line with openConf, which refuses a backups.conf that is itself a link.
    options.followLinks = false;
    return replaceFileText(path, "backups.conf:Version 3.0\n\n", options);
}

void instADM_bk_setQuota(ADM_bkTree* tree, long kilobytes)
{
    if (!tree)
        return;
    tree->quota = static_cast<int>(kilobytes);
    changed(tree);
}

void instADM_bk_setMaxTags(ADM_bkTree* tree, int maxTags)
{
    if (!tree)
        return;
    tree->maxTags = maxTags;
    changed(tree);
}

// The result is an index into tree->files, the same number that bk_copyPath and the tag entries
// use for a file; -1 means no match or a null argument.
int instADM_bk_findFile(ADM_bkTree* tree, const char* name)
{
    if (!tree || !name)
        return -1;
    for (int i = 0; i < tree->nfiles; ++i)
        if (strcmp(tree->files[i].name, name) == 0)
            return i;
    return -1;
}

// Records the current version of each file under a new tag. The numbers are copied, so later
// version changes leave the tag as it was.
void instADM_bk_addTag(ADM_bkTree* tree, long time, const char* description)
{
    if (!tree)
        return;
    auto* tags = static_cast<ADM_bkTag*>(realloc(tree->tags, (tree->ntags + 1) * sizeof(ADM_bkTag)));
    if (!tags)
        return;
    // Stored at once, since realloc may have freed the old array. ntags grows only at the end, so
    // a failure below leaves just an unused slot.
    tree->tags = tags;
    ADM_bkTag tag;
    tag.time = static_cast<int>(time);
    tag.nentries = tree->nfiles;
    // The extra element keeps the size above zero in a tree without files, where malloc(0) could
    // return null and look like a failure.
    tag.entries = static_cast<ADM_bkTagEntry*>(malloc((tree->nfiles + 1) * sizeof(ADM_bkTagEntry)));
    tag.description = bk_lineText(description);
    if (!tag.entries || !tag.description) {
        free(tag.entries);
        free(tag.description);
        return;
    }
    for (int i = 0; i < tree->nfiles; ++i)
        tag.entries[i] = {i, tree->files[i].version};
    tree->tags[tree->ntags++] = tag;
    changed(tree);
}
