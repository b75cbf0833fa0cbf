// Backup scenarios on a temporary server root: after each, every file under the root and
// backups.conf are compared byte for byte with what the scenario must leave.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <ftw.h>
#include <sys/stat.h>

#include "adm_bk.h"
#include "bk_test_util.hpp"

using insttest::BackupInstance;
using insttest::readFile;

namespace {

using Files = std::map<std::string, std::string>;

// The callback that nftw calls has no argument for user data, so filesUnder hands it the map
// through this pointer. It is set only while a walk runs.
Files* collected = nullptr;
// Length of the root path without a closing slash; collect skips one character more. With the root
// "/tmp/x" (6), "/tmp/x/committed/obj.conf" is cut at 7 and gives the key "committed/obj.conf".
size_t rootLength = 0;

int collect(const char* path, const struct stat*, int type, struct FTW*)
{
    // Directories are passed over, and so are symbolic links, which FTW_PHYS reports as links
    // instead of following them.
    if (type == FTW_F)
        (*collected)[path + rootLength + 1] = readFile(path);
    // Any other value would end the walk early and leave files out of the comparison.
    return 0;
}

// Every regular file under the root (relative path -> bytes), backups.conf left out.
Files filesUnder(const std::string& root)
{
    Files files;
    collected = &files;
    rootLength = root.size();
    nftw(root.c_str(), collect, 16, FTW_PHYS);
    // The map is a local of this call, so the pointer must not outlive the walk.
    collected = nullptr;
    // The description holds clock times and, in places, the root path, so the test compares it
    // separately, as normalised text.
    files.erase("https-x/conf_bk/backups.conf");
    return files;
}

// Tag times taken from the clock (at or after start) read as "NOW"; in expected texts,
// "ROOT" stands for the server root.
std::string normalised(const std::string& conf, time_t start)
{
    std::string out;
    size_t at = 0;
    while (at < conf.size()) {
        size_t end = conf.find('\n', at);
        // One past the line break, or the end of the text for a last line without one, so each
        // round moves forward and the loop ends.
        end = end == std::string::npos ? conf.size() : end + 1;
        std::string line = conf.substr(at, end - at);
        size_t digits = line.find_first_not_of("0123456789");
        // Tag lines start with their time, while file records here start with a name and give
        // digits == 0. The digits are checked first because std::stol throws when there are none.
        // "900000000:obj.conf/1::" is older than start and stays as it is; a tag made during the
        // test becomes "NOW:obj.conf/2::edit".
        if (digits > 0 && digits != std::string::npos && line[digits] == ':' &&
            std::stol(line.substr(0, digits)) >= start)
            line = "NOW" + line.substr(digits);
        out += line;
        at = end;
    }
    return out;
}

// First line of a saved file. Options such as MaxTags=2 follow it directly, then an empty line,
// the file records, another empty line and the tags.
const std::string header = "backups.conf:Version 4.0\n";
// The record up to its version; each scenario appends "version:mtime:target".
const std::string objRecord = "obj.conf:https-x/config/obj.conf:";
const std::string magnusRecord = "magnus.conf:https-x/config/magnus.conf:";

void add(ADM_bkTree* tree, const char* path, const char* target, const char* description)
{
    // A failed ASSERT returns from this helper only, so the calling scenario carries on with its
    // next step. The null name lets the library take the backup name from the last part of the
    // path.
    ASSERT_EQ(instADM_bk_addFile(tree, nullptr, path, target, description), 0) << path;
}

// Both files registered, then two hand-made tags: obj.conf at 2 (900001000), then
// obj.conf at 3 and magnus.conf at 2 (900002000). The live files are then edited.
void threeTags(BackupInstance& inst, ADM_bkTree* tree)
{
    // Registering a file makes its copy 1 and a tag at the file's modification time. These two
    // calls therefore account for the tags 900000000 (obj.conf alone) and 900000100 (both files).
    add(tree, "https-x/config/obj.conf", nullptr, nullptr);
    add(tree, "https-x/config/magnus.conf", nullptr, nullptr);
    inst.setFile("obj.conf", "obj v2\n", 900000500);
    // Files are addressed by their order of registration: 0 is obj.conf, 1 is magnus.conf. Backing
    // up one file raises its version but makes no tag; the tag below records the versions current
    // at that moment, here obj.conf/2 and magnus.conf/1.
    ASSERT_EQ(instADM_bk_backupFile(tree, 0, 900000500), 0);
    instADM_bk_addTag(tree, 900001000, "second");
    inst.setFile("obj.conf", "obj v3\n", 900001500);
    inst.setFile("magnus.conf", "magnus v2\n", 900001600);
    ASSERT_EQ(instADM_bk_backupFile(tree, 0, 900001500), 0);
    ASSERT_EQ(instADM_bk_backupFile(tree, 1, 900001600), 0);
    instADM_bk_addTag(tree, 900002000, "third");
    // These texts are never backed up, so a live file that still reads "edited" after a restore
    // was not touched by it.
    inst.setFile("obj.conf", "obj edited\n", 900003000);
    inst.setFile("magnus.conf", "magnus edited\n", 900003000);
}

// Copies are named by backup name and version. A restore only reads them, so every restore
// scenario expects this same set.
const Files threeTagCopies = {
    {"https-x/conf_bk/obj.conf.1", "obj v1\n"},       {"https-x/conf_bk/obj.conf.2", "obj v2\n"},
    {"https-x/conf_bk/obj.conf.3", "obj v3\n"},       {"https-x/conf_bk/magnus.conf.1", "magnus v1\n"},
    {"https-x/conf_bk/magnus.conf.2", "magnus v2\n"},
};

// A record holds the latest version and its modification time, while each tag lists the version of
// every file registered by then. Restoring to an older tag does not set the record's version back,
// so this text holds after every restore.
const std::string threeTagConf = header + "\n" +
                                 objRecord + "3:900001500:\n" +
                                 magnusRecord + "2:900001600:\n"
                                 "\n"
                                 "900000000:obj.conf/1::\n"
                                 "900000100:obj.conf/1:magnus.conf/1::\n"
                                 "900001000:obj.conf/2:magnus.conf/1::second\n"
                                 "900002000:obj.conf/3:magnus.conf/2::third\n"
                                 "--EOF--\n";

// The first map is taken by value, so the shared constants stay unchanged. An entry in more
// replaces one with the same path.
Files with(Files files, const Files& more)
{
    for (const auto& f : more)
        files[f.first] = f.second;
    return files;
}

// Restores to time t after threeTags; answers what the restore answered.
std::function<void(BackupInstance&, ADM_bkTree*)> restoreAt(long t, int answer)
{
    // Captured by value, because the steps run long after restoreAt has returned.
    return [t, answer](BackupInstance& inst, ADM_bkTree* tree) {
        threeTags(inst, tree);
        // The newest tag at or before t is restored: 900001999 gives tag 900001000, and 900000500
        // gives tag 900000100. A time before the first tag uses that first tag, which names only
        // obj.conf, so magnus.conf keeps its edit. A time after the last tag changes no file.
        EXPECT_EQ(instADM_bk_restoreToTime(tree, t, nullptr, nullptr, nullptr), answer);
    };
}

// The steps run on an open, writable tree. The files and conf members are checked after the tree
// is closed, with conf written in terms of NOW and ROOT.
struct Scenario {
    std::string name;
    std::function<void(BackupInstance&, ADM_bkTree*)> steps;
    Files files;
    std::string conf;
};

TEST(BackupScenarios, FilesAfterEachScenario)
{
    // Used only to learn the block size of a backup directory; each scenario builds its own
    // instance.
    BackupInstance probe;
    struct stat dirStat;
    ASSERT_EQ(stat(probe.backups().c_str(), &dirStat), 0);
    // A quota of two blocks: small copies take one block each.
    const long quota = (2 * dirStat.st_blksize) / 1024;
    // With blocks of 4096 bytes the quota is 8192 / 1024 = 8 KB. Blocks under 512 bytes would
    // round it down to 0, the value of a tree without a quota.
    ASSERT_GT(quota, 0);

    const Files live = {{"https-x/config/obj.conf", "obj v1\n"}, {"https-x/config/magnus.conf", "magnus v1\n"}};
    const Files edited = {{"https-x/config/obj.conf", "obj edited\n"},
                          {"https-x/config/magnus.conf", "magnus edited\n"}};

    const Scenario scenarios[] = {
        {"add one file",
         [](BackupInstance&, ADM_bkTree* tree) { add(tree, "https-x/config/obj.conf", nullptr, "installed"); },
         with(live, {{"https-x/conf_bk/obj.conf.1", "obj v1\n"}}),
         header + "\n" + objRecord + "1:900000000:\n\n900000000:obj.conf/1::installed\n--EOF--\n"},

        {"add two files, one of them twice",
         [](BackupInstance& inst, ADM_bkTree* tree) {
             add(tree, "https-x/config/obj.conf", nullptr, nullptr);
             // The path is stored as given, hence ROOT in the expected record. The target is only
             // noted here: no committed file appears until a commit.
             add(tree, (inst.root() + "/https-x/config/magnus.conf").c_str(), "committed/magnus.conf", "m");
             // A path that is already registered is answered with 0 and changes nothing, so
             // "ignored" shows up in no tag.
             add(tree, "https-x/config/obj.conf", nullptr, "ignored");
         },
         with(live, {{"https-x/conf_bk/obj.conf.1", "obj v1\n"}, {"https-x/conf_bk/magnus.conf.1", "magnus v1\n"}}),
         header + "\n" + objRecord + "1:900000000:\n"
                         "magnus.conf:ROOT/https-x/config/magnus.conf:1:900000100:committed/magnus.conf\n\n"
                         "900000000:obj.conf/1::\n900000100:obj.conf/1:magnus.conf/1::m\n--EOF--\n"},

        {"back up twice",
         [](BackupInstance& inst, ADM_bkTree* tree) {
             add(tree, "https-x/config/obj.conf", nullptr, nullptr);
             inst.setFile("obj.conf", "obj v2\n", 900000500);
             // The tag gets the clock's time, but the record gets the modification time of the
             // source, such as 900000600 after the second backup.
             EXPECT_EQ(instADM_bk_doBackups(tree, "edit"), 0);
             inst.setFile("obj.conf", "obj v3\n", 900000600);
             EXPECT_EQ(instADM_bk_doBackups(tree, nullptr), 0);
         },
         {{"https-x/config/obj.conf", "obj v3\n"}, {"https-x/config/magnus.conf", "magnus v1\n"},
          {"https-x/conf_bk/obj.conf.1", "obj v1\n"}, {"https-x/conf_bk/obj.conf.2", "obj v2\n"},
          {"https-x/conf_bk/obj.conf.3", "obj v3\n"}},
         header + "\n" + objRecord + "3:900000600:\n\n"
                         "900000000:obj.conf/1::\nNOW:obj.conf/2::edit\nNOW:obj.conf/3::\n--EOF--\n"},

        {"tag by hand",
         [](BackupInstance& inst, ADM_bkTree* tree) {
             add(tree, "https-x/config/obj.conf", nullptr, nullptr);
             add(tree, "https-x/config/magnus.conf", nullptr, nullptr);
             inst.setFile("magnus.conf", "magnus v2\n", 900000700);
             EXPECT_EQ(instADM_bk_backupFile(tree, 1, 900000700), 0);
             instADM_bk_addTag(tree, 900000800, "by hand");
         },
         {{"https-x/config/obj.conf", "obj v1\n"}, {"https-x/config/magnus.conf", "magnus v2\n"},
          {"https-x/conf_bk/obj.conf.1", "obj v1\n"}, {"https-x/conf_bk/magnus.conf.1", "magnus v1\n"},
          {"https-x/conf_bk/magnus.conf.2", "magnus v2\n"}},
         header + "\n" + objRecord + "1:900000000:\n" + magnusRecord + "2:900000700:\n\n"
                         "900000000:obj.conf/1::\n900000100:obj.conf/1:magnus.conf/1::\n"
                         "900000800:obj.conf/1:magnus.conf/2::by hand\n--EOF--\n"},

        {"expire by tag count",
         [](BackupInstance& inst, ADM_bkTree* tree) {
             // No step calls instADM_bk_expire. The third tag exceeds the limit, so the tag
             // 900000000 goes, and obj.conf.1 with it, since the oldest remaining tag names
             // version 2.
             instADM_bk_setMaxTags(tree, 2);
             add(tree, "https-x/config/obj.conf", nullptr, nullptr);
             inst.setFile("obj.conf", "obj v2\n", 900000500);
             EXPECT_EQ(instADM_bk_doBackups(tree, nullptr), 0);
             inst.setFile("obj.conf", "obj v3\n", 900000600);
             EXPECT_EQ(instADM_bk_doBackups(tree, nullptr), 0);
         },
         {{"https-x/config/obj.conf", "obj v3\n"}, {"https-x/config/magnus.conf", "magnus v1\n"},
          {"https-x/conf_bk/obj.conf.2", "obj v2\n"}, {"https-x/conf_bk/obj.conf.3", "obj v3\n"}},
         header + "MaxTags=2\n\n" + objRecord + "3:900000600:\n\nNOW:obj.conf/2::\nNOW:obj.conf/3::\n--EOF--\n"},

        {"expire by quota",
         [quota](BackupInstance& inst, ADM_bkTree* tree) {
             instADM_bk_setQuota(tree, quota);
             add(tree, "https-x/config/obj.conf", nullptr, nullptr);
             inst.setFile("obj.conf", "obj v2\n", 900000500);
             EXPECT_EQ(instADM_bk_doBackups(tree, "two"), 0);
             EXPECT_EQ(tree->ntags, 2); // two copies fit
             inst.setFile("obj.conf", "obj v3\n", 900000600);
             EXPECT_EQ(instADM_bk_doBackups(tree, "three"), 0);
             // Checked while the tree is still open: the backup itself makes room. Three copies
             // would take 12 KB with 4096-byte blocks, so the oldest is dropped and two remain,
             // exactly the quota of 8.
             EXPECT_EQ(bk_usageKB(tree), quota);
         },
         {{"https-x/config/obj.conf", "obj v3\n"}, {"https-x/config/magnus.conf", "magnus v1\n"},
          {"https-x/conf_bk/obj.conf.2", "obj v2\n"}, {"https-x/conf_bk/obj.conf.3", "obj v3\n"}},
         header + "DiskQuota=" + std::to_string(quota) + "\n\n" + objRecord +
             "3:900000600:\n\nNOW:obj.conf/2::two\nNOW:obj.conf/3::three\n--EOF--\n"},

        {"restore to a tag's time", restoreAt(900001000, 0),
         with(threeTagCopies, {{"https-x/config/obj.conf", "obj v2\n"}, {"https-x/config/magnus.conf", "magnus v1\n"}}),
         threeTagConf},

        {"restore to a time between two tags", restoreAt(900001999, 0),
         with(threeTagCopies, {{"https-x/config/obj.conf", "obj v2\n"}, {"https-x/config/magnus.conf", "magnus v1\n"}}),
         threeTagConf},

        {"restore to a time two tags back", restoreAt(900000500, 0),
         with(threeTagCopies, {{"https-x/config/obj.conf", "obj v1\n"}, {"https-x/config/magnus.conf", "magnus v1\n"}}),
         threeTagConf},

        {"restore to the last tag's time", restoreAt(900002000, 0),
         with(threeTagCopies, {{"https-x/config/obj.conf", "obj v3\n"}, {"https-x/config/magnus.conf", "magnus v2\n"}}),
         threeTagConf},

        {"restore to a time before the first tag", restoreAt(5, 0),
         with(threeTagCopies, {{"https-x/config/obj.conf", "obj v1\n"}, {"https-x/config/magnus.conf", "magnus edited\n"}}),
         threeTagConf},

        {"restore to a time after the last tag", restoreAt(900002001, 0), with(threeTagCopies, edited), threeTagConf},

        {"commit",
         [](BackupInstance& inst, ADM_bkTree* tree) {
             // The target is relative to the server root, and its directory has to exist before
             // the commit.
             mkdir((inst.root() + "/committed").c_str(), 0755);
             add(tree, "https-x/config/obj.conf", "committed/obj.conf", nullptr);
             EXPECT_EQ(instADM_commitBackups(tree), 0);
         },
         with(live, {{"https-x/conf_bk/obj.conf.1", "obj v1\n"}, {"committed/obj.conf", "obj v1\n"}}),
         header + "\n" + objRecord + "1:900000000:committed/obj.conf\n\n900000000:obj.conf/1::\n--EOF--\n"},
    };

    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        BackupInstance inst;
        // Taken before the tree is opened, so that no clock-made tag can be older than start.
        time_t start = time(nullptr);
        ADM_bkTree* tree = inst.open();
        ASSERT_NE(tree, nullptr);
        s.steps(inst, tree);
        // Closing writes the changed description, so it must come before the comparisons.
        instADM_bk_done(tree);
        EXPECT_EQ(filesUnder(inst.root()), s.files);
        std::string conf = s.conf;
        // The search starts again from the front after each replacement, so the root path itself
        // must not contain "ROOT".
        for (size_t at; (at = conf.find("ROOT")) != std::string::npos;)
            conf.replace(at, 4, inst.root());
        EXPECT_EQ(normalised(readFile(inst.conf()), start), conf);
    }
}

} // namespace
