// Expiry of old numbered copies, by disk quota and by number of tags.
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "backup/bk_internal.h"

namespace {

bool writable(const ADM_bkTree* tree)
{
    return tree && tree->state > 0;
}

// Drops the count oldest tags. A copy that one of them names is deleted when the oldest
// tag that stays names another version of the same file; a file that tag does not name
// keeps its copies.
void dropOldest(ADM_bkTree* tree, int count)
{
    const ADM_bkTag& kept = tree->tags[count];
    for (int i = count - 1; i >= 0; --i) {
        const ADM_bkTag& tag = tree->tags[i];
        for (int j = 0; j < tag.nentries; ++j) {
            const ADM_bkTagEntry& entry = tag.entries[j];
            int keptVersion = bk_versionIn(kept, entry.file);
            if (keptVersion != 0 && keptVersion != entry.version)
                unlink(bk_copyPath(tree, entry.file, entry.version).c_str());
        }
    }
    for (int i = 0; i < count; ++i) {
        free(tree->tags[i].entries);
        free(tree->tags[i].description);
    }
    memmove(tree->tags, tree->tags + count, (tree->ntags - count) * sizeof(ADM_bkTag));
    tree->ntags -= count;
    ++tree->state;
}

} // namespace

int bk_usageKB(ADM_bkTree* tree)
{
    if (!tree)
        return 0;
    std::vector<int> counted(static_cast<size_t>(tree->nfiles), 0);
    long long bytes = 0;
    for (int i = 0; i < tree->ntags; ++i) {
        const ADM_bkTag& tag = tree->tags[i];
        for (int j = 0; j < tag.nentries; ++j) {
            const ADM_bkTagEntry& entry = tag.entries[j];
            if (entry.version == counted[entry.file])
                continue;
            struct stat st;
            if (stat(bk_copyPath(tree, entry.file, entry.version).c_str(), &st) == 0) {
                long long block = st.st_blksize > 0 ? st.st_blksize : 1;
                bytes += (st.st_size + block - 1) / block * block;
            }
            counted[entry.file] = entry.version;
        }
    }
    return static_cast<int>((bytes + 1023) / 1024);
}

void bk_expireByQuota(ADM_bkTree* tree)
{
    if (!writable(tree) || tree->quota <= 0)
        return;
    while (tree->ntags >= 2 && bk_usageKB(tree) > tree->quota)
        dropOldest(tree, 1);
}

void bk_expireByTags(ADM_bkTree* tree)
{
    if (!writable(tree) || tree->maxTags <= 0 || tree->ntags <= tree->maxTags)
        return;
    dropOldest(tree, tree->ntags - tree->maxTags);
}

void instADM_bk_expire(ADM_bkTree* tree)
{
    if (!writable(tree))
        return;
    if (tree->quota != 0)
        bk_expireByQuota(tree);
    if (tree->maxTags != 0)
        bk_expireByTags(tree);
}
