// The backup tree: reading and writing backups.conf, registering files, copies, tags,
// restoring, expiry and committing, with the faults of the file's readers mended.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "adm_bk.h"
#include "bk_test_util.hpp"
#include "child_process.hpp"
#include "write_faults.hpp"

using insttest::BackupInstance;
using insttest::exists;
using insttest::readFile;
using insttest::writeFile;

namespace {

const char header[] = "backups.conf:Version 4.0\n";

TEST(BackupTree, NewConfFileOpensEmptyAndStaysUnchanged)
{
    BackupInstance inst;
    // The second line break is the empty line that closes the options.
    EXPECT_EQ(readFile(inst.conf()), "backups.conf:Version 3.0\n\n");
    ADM_bkTree* tree = inst.open();
    ASSERT_NE(tree, nullptr);
    // 1 is the state of a writable tree with nothing to save; a read-only tree has 0.
    EXPECT_EQ(tree->state, 1);
    EXPECT_EQ(tree->quota, 0);
    EXPECT_EQ(tree->maxTags, 0);
    EXPECT_EQ(tree->nfiles, 0);
    EXPECT_EQ(tree->ntags, 0);
    EXPECT_STREQ(tree->backupDir, inst.backups().c_str());
    instADM_bk_done(tree);
    // Still 3.0: closing an unchanged tree does not write the file.
    EXPECT_EQ(readFile(inst.conf()), "backups.conf:Version 3.0\n\n");

    // A missing description is an error, not a reason to create one.
    EXPECT_EQ(instADM_bk_initTree("/r", (inst.backups() + "/missing.conf").c_str(), 0, 0), nullptr);
    EXPECT_EQ(instADM_bk_newConfFile((inst.backups() + "/no/such").c_str(), "backups.conf"), ENOENT);
    EXPECT_EQ(instADM_bk_makeBackups((inst.backups() + "/missing.conf").c_str(), "/r", "x"), -1);
}

TEST(BackupTree, BackupDirectoryOfARelativeConfPath)
{
    BackupInstance inst;
    // With a bare file name there is no directory part to cut off, so the backup directory becomes
    // ".", which is only right while the process stays here.
    ASSERT_EQ(chdir(inst.backups().c_str()), 0);
    ADM_bkTree* tree = instADM_bk_initTree(inst.root().c_str(), "backups.conf", 1, 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(tree->backupDir, ".");
    EXPECT_EQ(tree->conf, nullptr); // read-only trees do not keep the file open
    instADM_bk_done(tree);
    // The working directory belongs to the whole process, so later tests must not inherit the
    // temporary one.
    ASSERT_EQ(chdir("/"), 0);
}

TEST(BackupTree, ReadsHandWrittenFile)
{
    BackupInstance inst;
    // Longer than a 4096-byte line buffer would hold; the description must come back whole.
    std::string longDescription(5000, 'd');
    // The first line is not checked, option names match in any case with blanks around "=", and
    // unknown options are passed over. The first empty line ends the options, the second the
    // records; among the tags an empty line is skipped. A record needs name, path, version and
    // time, so "short" is dropped, while "three" is kept without a target. Names that could leave
    // the backup directory are dropped too. "-- end" stops the reading just as "--EOF--" does.
    writeFile(inst.conf(),
              "any header at all\n"
              "diskquota \t= 300\n"
              "MAXTAGS=4\n"
              "Other=7\n"
              "\n"
              "obj.conf:https-x/config/obj.conf:3:900000000:committed/obj.conf\n"
              "abs.conf:/etc/abs.conf:2:900000001:\n"
              "three:https-x/config/three:5:900000002\n"
              "short:only:two\n"
              "../up:https-x/config/obj.conf:1:1:\n"
              "a/b:https-x/config/obj.conf:1:1:\n"
              "..:https-x/config/obj.conf:1:1:\n"
              "\n"
              "900000000:obj.conf/3::\n"
              "900000010:abs.conf/2:nosuch/4:noslash:../up/1:obj.conf/2::a: description\n"
              "900000020:three/5:obj.conf/1:\n"
              "900000030::" + longDescription + "\n"
              "\n"
              "900000040:abs.conf/1::after an empty line\n"
              "-- end\n"
              "900000050:obj.conf/9::never read\n");
    ADM_bkTree* tree = inst.open(1);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->quota, 300);
    EXPECT_EQ(tree->maxTags, 4);

    // Dropped records take no index, so "three" is file 2 and the tags below refer to it by that
    // number.
    ASSERT_EQ(tree->nfiles, 3);
    EXPECT_STREQ(tree->files[0].name, "obj.conf");
    EXPECT_STREQ(tree->files[0].path, "https-x/config/obj.conf");
    // A relative path is joined to the server root; the absolute one below is used unchanged.
    EXPECT_EQ(tree->files[0].fullPath, inst.root() + "/https-x/config/obj.conf");
    EXPECT_EQ(tree->files[0].version, 3);
    EXPECT_EQ(tree->files[0].mtime, 900000000);
    // The target is the last field and keeps its line break in memory.
    EXPECT_STREQ(tree->files[0].commitTarget, "committed/obj.conf\n");
    EXPECT_STREQ(tree->files[1].fullPath, "/etc/abs.conf");
    EXPECT_EQ(tree->files[1].commitTarget, nullptr); // only the newline: none
    EXPECT_STREQ(tree->files[2].name, "three");
    EXPECT_EQ(tree->files[2].mtime, 900000002);
    EXPECT_EQ(tree->files[2].commitTarget, nullptr);
    // Names are matched whole: "obj" is not found although it begins "obj.conf".
    EXPECT_EQ(instADM_bk_findFile(tree, "abs.conf"), 1);
    EXPECT_EQ(instADM_bk_findFile(tree, "../up"), -1);
    EXPECT_EQ(instADM_bk_findFile(tree, "obj"), -1);

    ASSERT_EQ(tree->ntags, 5);
    // The pairs are file index and version, in the order of the tag line and not of the files. In
    // the tag 900000010, "nosuch" and "../up" are not registered and "noslash" has no version, so
    // only abs.conf/2 and obj.conf/2 remain. The description starts after the empty entry and may
    // itself contain a colon.
    struct Expected {
        int time;
        std::vector<std::pair<int, int>> entries;
        std::string description;
    } expected[] = {
        {900000000, {{0, 3}}, "\n"},
        {900000010, {{1, 2}, {0, 2}}, "a: description\n"},
        {900000020, {{2, 5}, {0, 1}}, "\n"},
        {900000030, {}, longDescription + "\n"},
        {900000040, {{1, 1}}, "after an empty line\n"},
    };
    for (int i = 0; i < 5; ++i) {
        const ADM_bkTag& tag = tree->tags[i];
        EXPECT_EQ(tag.time, expected[i].time);
        // Must stop the test on a mismatch, as the loop below indexes the expected entries by the
        // tag's own count.
        ASSERT_EQ(tag.nentries, static_cast<int>(expected[i].entries.size())) << i;
        for (int j = 0; j < tag.nentries; ++j) {
            EXPECT_EQ(tag.entries[j].file, expected[i].entries[j].first) << i;
            EXPECT_EQ(tag.entries[j].version, expected[i].entries[j].second) << i;
        }
        EXPECT_EQ(tag.description, expected[i].description);
    }
    instADM_bk_done(tree);
}

// backups.conf is replaced whole (an older, longer content leaves nothing behind); bytes
// after the end marker, which files written in place by older versions hold, are never read.
TEST(BackupTree, ReplacedWholeAndBytesAfterTheEndAreNeverRead)
{
    BackupInstance inst;
    // Two tags against a limit of one, so expiry shortens the file. If it were overwritten in
    // place, the tail of the old text would remain.
    writeFile(inst.conf(), std::string(header) + "MaxTags=1\n\n"
              "obj.conf:https-x/config/obj.conf:2:900000000:\n\n"
              "900000000:obj.conf/1::first tag with a long description\n"
              "900000001:obj.conf/2::second\n"
              "--EOF--\n");
    ADM_bkTree* tree = inst.open();
    ASSERT_NE(tree, nullptr);
    instADM_bk_expire(tree); // drops the first tag (its copy obj.conf.1 does not exist)
    EXPECT_EQ(instADM_bk_done(tree), 0);
    std::string written = std::string(header) + "MaxTags=1\n\n"
                          "obj.conf:https-x/config/obj.conf:2:900000000:\n\n"
                          "900000001:obj.conf/2::second\n"
                          "--EOF--\n";
    // The whole text is compared, so any leftover bytes would show. The record keeps version 2:
    // expiry removes tags and copies, not versions.
    EXPECT_EQ(readFile(inst.conf()), written);

    // The added line is a well-formed tag, so only the end marker before it can keep it from being
    // read.
    writeFile(inst.conf(), written + "900000050:obj.conf/2::never read\n");
    tree = inst.open(1);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->ntags, 1);
    EXPECT_EQ(tree->tags[0].time, 900000001);
    instADM_bk_done(tree);
}

// backups.conf survives a write that is cut short: killed or failing at any byte, or on a
// full disk, it holds the earlier description or the new one whole, and a failed write is
// answered with its errno (a killed write leaves only a hidden work file).
TEST(BackupTree, CutWriteOrFullDiskKeepsTheDescription)
{
    BackupInstance inst;
    const std::string before = std::string(header) + "\nobj.conf:https-x/config/obj.conf:1:900000000:\n\n"
                                                     "900000000:obj.conf/1::first\n--EOF--\n";
    // The change: tags enough for several writes of the stream's buffer (a block, 4096 here).
    auto change = [&inst] {
        ADM_bkTree* tree = inst.open();
        // 250 stands apart from 0 and from the errno values that closing the tree may answer.
        if (!tree)
            return 250;
        // Each line takes 81 bytes: 22 for "900000001:obj.conf/1::", 58 for the description and
        // the line break. 300 of them make 24300 bytes, above the 16384 required below.
        for (int i = 1; i <= 300; ++i)
            instADM_bk_addTag(tree, 900000000 + i, "a tag whose description makes the file need several writes");
        return instADM_bk_done(tree);
    };
    writeFile(inst.conf(), before);
    // One run without a limit comes first: it shows that the change succeeds and gives the size of
    // the complete new file, which the cut writes are measured against.
    ASSERT_EQ(insttest::withSizeLimit(RLIM_INFINITY, insttest::Cut::Failed, change), 0);
    size_t newSize = readFile(inst.conf()).size();
    ASSERT_GT(newSize, 4u * 4096);
    insttest::expectCutWritesKeepTheFile(inst.conf(), before, newSize, 1021, change);
}

// Paths are stored as registered and read back the same; what the format cannot hold (":"
// splits the fields, a line break ends the record) is refused, and backup names follow
// bk_safeName.
TEST(BackupTree, PathsRoundTrip)
{
    BackupInstance inst;
    // A blank and "=" are allowed in a path: "=" has a meaning only among the options.
    std::string absolute = inst.config() + "/abs olute=1.conf";
    writeFile(absolute, "a\n");
    // The order of the rows matters. The fourth path leads to the same file as the first but is
    // spelled differently; paths are compared as text, so it counts as a new file, and as
    // "obj.conf" is taken it becomes "obj.conf.1". "obj..conf" passes because only the exact name
    // ".." is refused.
    struct Row {
        const char* name;
        std::string path;
        int answer;
        const char* backupName; // as stored when accepted
    } rows[] = {
        {nullptr, "https-x/config/obj.conf", 0, "obj.conf"},
        {nullptr, absolute, 0, "abs olute=1.conf"},
        {"obj..conf", "https-x/config/magnus.conf", 0, "obj..conf"},
        {nullptr, "https-x/config/../config/./obj.conf", 0, "obj.conf.1"},
        {nullptr, "https-x/config/obj.conf:12:30:00", EINVAL, nullptr},
        {nullptr, "https-x/config/a\rb", EINVAL, nullptr},
        {nullptr, "https-x/config/a\nb", EINVAL, nullptr},
        {"", "https-x/config/obj.conf", EINVAL, nullptr},
        {".", "https-x/config/obj.conf", EINVAL, nullptr},
        {"..", "https-x/config/obj.conf", EINVAL, nullptr},
        {"a/b", "https-x/config/obj.conf", EINVAL, nullptr},
        {"a\rb", "https-x/config/obj.conf", EINVAL, nullptr},
    };
    // These files exist, so the EINVAL below comes from the characters in their paths and not from
    // a missing file, which would give ENOENT.
    for (const char* file : {"obj.conf:12:30:00", "a\rb", "a\nb"})
        inst.setFile(file, "x\n", 900000300);
    ADM_bkTree* tree = inst.open();
    ASSERT_NE(tree, nullptr);
    // Accepted rows in order of registration, which is also the order of the records, so index i
    // means the same file in both.
    std::vector<const Row*> accepted;
    for (const Row& r : rows) {
        EXPECT_EQ(instADM_bk_addFile(tree, r.name, r.path.c_str(), nullptr, nullptr), r.answer) << r.path;
        if (r.answer == 0)
            accepted.push_back(&r);
    }
    ASSERT_EQ(instADM_bk_done(tree), 0);

    // Opened again so that the checks see what was parsed from the file, not what the first tree
    // held in memory.
    tree = inst.open(1);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->nfiles, static_cast<int>(accepted.size()));
    for (size_t i = 0; i < accepted.size(); ++i) {
        EXPECT_STREQ(tree->files[i].name, accepted[i]->backupName);
        EXPECT_EQ(tree->files[i].path, accepted[i]->path);
        EXPECT_EQ(tree->files[i].version, 1);
    }
    instADM_bk_done(tree);

    // "a:b" passes here although ":" separates the fields: registering turns the colon into "_"
    // instead of refusing the name. "..." is an ordinary file name.
    for (const char* name : {"obj.conf", "obj..conf", "a.b", "...", "a b", "a:b"})
        EXPECT_TRUE(bk_safeName(name)) << name;
    for (const char* name : {"", ".", "..", "a/b", "/", "a\nb", "a\rb"})
        EXPECT_FALSE(bk_safeName(name)) << name;
    EXPECT_FALSE(bk_safeName(nullptr));
}

// A record or a tag entry with a version below 1 was never written by this library (a file
// cut short, say): the reader skips it.
TEST(BackupTree, VersionsBelowOneAreSkipped)
{
    BackupInstance inst;
    writeFile(inst.conf(), std::string(header) + "\n"
              "zero.conf:https-x/config/zero.conf:0:900000000:\n"
              "minus.conf:https-x/config/minus.conf:-3:900000000:\n"
              "obj.conf:https-x/config/obj.conf:2:900000000:\n\n"
              "900000000:zero.conf/1:obj.conf/0:obj.conf/-1:obj.conf/2::\n"
              "900000001:obj.conf/\n"
              "--EOF--\n");
    // Both bad records are dropped, which makes obj.conf file 0. In the first tag zero.conf/1 then
    // names no known file and the versions 0 and -1 are skipped, leaving obj.conf/2 alone.
    ADM_bkTree* tree = inst.open(1);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->nfiles, 1);
    EXPECT_STREQ(tree->files[0].name, "obj.conf");
    ASSERT_EQ(tree->ntags, 2);
    ASSERT_EQ(tree->tags[0].nentries, 1);
    EXPECT_EQ(tree->tags[0].entries[0].file, 0);
    EXPECT_EQ(tree->tags[0].entries[0].version, 2);
    // "obj.conf/" has no digits and gives no valid version. The entry goes, but the tag stays,
    // empty.
    EXPECT_EQ(tree->tags[1].nentries, 0);
    instADM_bk_done(tree);
}

TEST(BackupTree, RegisteringFiles)
{
    BackupInstance inst;
    ADM_bkTree* tree = inst.open();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/config/obj.conf", nullptr, "first"), 0);
    // Known by its path: the answer is 0, but neither a record nor a tag is added.
    EXPECT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/config/obj.conf", nullptr, "again"), 0);
    EXPECT_EQ(tree->nfiles, 1);
    EXPECT_EQ(tree->ntags, 1);

    // Another obj.conf gets obj.conf.1, a name with ":" gets "_".
    mkdir((inst.root() + "/https-y").c_str(), 0755);
    std::string other = inst.root() + "/https-y/obj.conf";
    writeFile(other, "other\n");
    EXPECT_EQ(instADM_bk_addFile(tree, nullptr, other.c_str(), nullptr, nullptr), 0);
    EXPECT_STREQ(tree->files[1].name, "obj.conf.1");
    EXPECT_STREQ(tree->files[1].fullPath, other.c_str());
    // Version 1 of the backup name "obj.conf.1", so it cannot overwrite obj.conf.1, the first copy
    // of "obj.conf".
    EXPECT_EQ(readFile(inst.backups() + "/obj.conf.1.1"), "other\n");
    inst.setFile("ab", "colon\n", 900000200);
    // The line break in the description would end the tag line, so it is stored as a blank, as
    // "two lines" below shows.
    EXPECT_EQ(instADM_bk_addFile(tree, "a:b", "https-x/config/ab", "target", "two\nlines"), 0);
    EXPECT_STREQ(tree->files[2].name, "a_b");
    EXPECT_STREQ(tree->files[2].commitTarget, "target\n");
    EXPECT_EQ(readFile(inst.backups() + "/a_b.1"), "colon\n");
    // "a:b" becomes "a_b" before the search for a free name, hence "a_b.1". An empty target counts
    // as none, and an empty description is stored like a null one, as a bare line break.
    EXPECT_EQ(instADM_bk_addFile(tree, "a:b", "https-x/config/magnus.conf", "", ""), 0);
    EXPECT_STREQ(tree->files[3].name, "a_b.1");
    EXPECT_EQ(tree->files[3].commitTarget, nullptr);
    EXPECT_STREQ(tree->tags[1].description, "\n");
    EXPECT_STREQ(tree->tags[2].description, "two lines\n");
    EXPECT_STREQ(tree->tags[3].description, "\n");
    // A tag covers every file registered so far, not just the new one.
    EXPECT_EQ(tree->tags[3].nentries, 4);

    struct Refused {
        const char* name;
        const char* path;
        int answer;
    } refused[] = {
        {nullptr, "https-x/config/missing", ENOENT},
        {"../escape", "https-x/config/obj.conf", EINVAL},
        {"sub/name", "https-x/config/obj.conf", EINVAL},
        {"..", "https-x/config/obj.conf", EINVAL},
        {"line\nbreak", "https-x/config/obj.conf", EINVAL},
        {nullptr, "https-x/config/new\nline", EINVAL},
        {nullptr, "https-x/config/new\rline", EINVAL},
        {nullptr, "https-x/config/obj.conf:12:30:00", EINVAL},
        {"", "https-x/config/obj.conf", EINVAL},
        {".", "https-x/config/obj.conf", EINVAL},
    };
    // The files must exist, or ENOENT could hide whether the characters are refused.
    for (const char* name : {"new\nline", "new\rline", "obj.conf:12:30:00"})
        inst.setFile(name, "x\n", 900000300);
    for (const Refused& r : refused)
        EXPECT_EQ(instADM_bk_addFile(tree, r.name, r.path, nullptr, nullptr), r.answer) << r.path;
    // A refused call leaves no record behind.
    EXPECT_EQ(tree->nfiles, 4);
    instADM_bk_done(tree);

    // Read back.
    tree = inst.open(1);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->nfiles, 4);
    EXPECT_STREQ(tree->files[2].path, "https-x/config/ab");
    EXPECT_EQ(tree->files[2].version, 1);
    EXPECT_EQ(tree->files[2].mtime, 900000200);
    EXPECT_STREQ(tree->files[2].commitTarget, "target\n");
    EXPECT_EQ(tree->tags[3].nentries, 4);
    // A read-only tree refuses new files and backups, each call with its own kind of answer:
    // EACCES here, -1 from the two below.
    EXPECT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/config/magnus.conf", nullptr, nullptr), EACCES);
    EXPECT_EQ(instADM_bk_backupFile(tree, 0, 1), -1);
    EXPECT_EQ(instADM_bk_doBackups(tree, "x"), -1);
    // The limit changes in memory only. The state stays 0, so closing the tree saves nothing.
    instADM_bk_setMaxTags(tree, 1);
    EXPECT_EQ(tree->maxTags, 1);
    EXPECT_EQ(tree->state, 0);
    instADM_bk_expire(tree); // ignored
    // With the limit at 1, a writable tree would have lost three of its four tags.
    EXPECT_EQ(tree->ntags, 4);
    instADM_bk_done(tree);
    EXPECT_NE(readFile(inst.conf()).find("\na_b:https-x/config/ab:1:900000200:target\n"), std::string::npos);
}

TEST(BackupTree, FailedFirstCopyLeavesNoRecord)
{
    BackupInstance inst;
    mkdir((inst.backups() + "/obj.conf.1").c_str(), 0755); // the copy cannot be written
    std::string folder = inst.config() + "/folder";
    mkdir(folder.c_str(), 0755); // registered, but cannot be read as a file
    ADM_bkTree* tree = inst.open();
    ASSERT_NE(tree, nullptr);
    // The record is given up when the first copy fails; otherwise later tags would name a copy
    // that does not exist.
    EXPECT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/config/obj.conf", nullptr, nullptr), EISDIR);
    EXPECT_EQ(instADM_bk_addFile(tree, nullptr, folder.c_str(), nullptr, nullptr), EISDIR);
    EXPECT_FALSE(exists(inst.backups() + "/folder.1"));
    EXPECT_EQ(tree->nfiles, 0);
    EXPECT_EQ(tree->ntags, 0);
    // Undone completely: nothing is left to save, and the file keeps its 3.0 header below.
    EXPECT_EQ(tree->state, 1);
    instADM_bk_done(tree);
    EXPECT_EQ(readFile(inst.conf()), "backups.conf:Version 3.0\n\n");
}

TEST(BackupTree, FailedBackupKeepsThePreviousVersion)
{
    BackupInstance inst;
    ADM_bkTree* tree = inst.open();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/config/obj.conf", nullptr, nullptr), 0);
    ASSERT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/config/magnus.conf", nullptr, nullptr), 0);
    // A directory in the place of the next copy makes the backup of obj.conf fail, while
    // magnus.conf can still be copied.
    mkdir((inst.backups() + "/obj.conf.2").c_str(), 0755);
    // One failed copy does not stop the others, and its error is answered at the end. magnus.conf
    // gets version 2 although it has not changed, because this call copies files whatever their
    // modification time.
    EXPECT_EQ(instADM_bk_doBackups(tree, "partly"), EISDIR);
    EXPECT_EQ(tree->files[0].version, 1);
    EXPECT_EQ(tree->files[0].mtime, 900000000);
    EXPECT_EQ(tree->files[1].version, 2);
    // Two tags from registering and one from the partly failed backup.
    ASSERT_EQ(tree->ntags, 3);
    const ADM_bkTag& tag = tree->tags[2];
    ASSERT_EQ(tag.nentries, 2);
    EXPECT_EQ(tag.entries[0].version, 1); // names a copy that exists
    EXPECT_EQ(tag.entries[1].version, 2);
    EXPECT_TRUE(exists(inst.backups() + "/obj.conf.1"));
    EXPECT_TRUE(exists(inst.backups() + "/magnus.conf.2"));
    // The version is still 1, so this call tries copy 2 again and meets the same directory. An
    // index outside the list is answered with -1.
    EXPECT_EQ(instADM_bk_backupFile(tree, 0, 5), EISDIR);
    EXPECT_EQ(instADM_bk_backupFile(tree, 7, 5), -1);

    // A file that is gone stops the backups at once.
    unlink((inst.config() + "/obj.conf").c_str());
    // Unlike a copy that fails, a missing source ends the run without a tag.
    EXPECT_EQ(instADM_bk_doBackups(tree, "gone"), ENOENT);
    EXPECT_EQ(tree->ntags, 3);
    instADM_bk_done(tree);
}

TEST(BackupTree, CopiesKeepTheSourcePermissions)
{
    BackupInstance inst;
    chmod((inst.config() + "/obj.conf").c_str(), 0600);
    ADM_bkTree* tree = inst.open();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/config/obj.conf", nullptr, nullptr), 0);
    struct stat st;
    ASSERT_EQ(stat((inst.backups() + "/obj.conf.1").c_str(), &st), 0);
    // Nobody but the owner may read the copy, just as with the source; a backup must not open a
    // private file to others.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    instADM_bk_done(tree);
    EXPECT_EQ(bk_copyFile((inst.config() + "/none").c_str(), (inst.backups() + "/none").c_str()), ENOENT);

    // A writable array, since the name is changed in place; every colon is replaced, not just the
    // first.
    char name[] = "a:b:c";
    bk_sanitizeName(name);
    EXPECT_STREQ(name, "a_b_c");
}

// Tags whose entries are not in file order, and names that would reach outside the
// backup directory: restore and expiry go by each entry's own file.
TEST(BackupTree, RestoreAndExpiryFollowTheEntrysFile)
{
    BackupInstance inst;
    std::string b = inst.backups();
    // Each copy has its own text, so the restored file shows which version it came from.
    writeFile(b + "/obj.conf.1", "obj 1\n");
    writeFile(b + "/obj.conf.2", "obj 2\n");
    writeFile(b + "/magnus.conf.1", "magnus 1\n");
    writeFile(b + "/magnus.conf.2", "magnus 2\n");
    // The place that the backup name "../victim" with version 1 would reach from conf_bk. It must
    // survive the expiry.
    writeFile(inst.root() + "/https-x/victim.1", "outside\n");
    // The two tags list the files in opposite orders. Comparing entries by position would set
    // magnus.conf/1 against obj.conf/1 and find the versions equal.
    writeFile(inst.conf(), std::string(header) + "MaxTags=1\n\n"
              "obj.conf:https-x/config/obj.conf:2:900000000:\n"
              "magnus.conf:https-x/config/magnus.conf:2:900000000:\n"
              "../victim:https-x/config/obj.conf:2:900000000:\n\n"
              "100:magnus.conf/1:obj.conf/2:../victim/1::\n"
              "200:obj.conf/1:magnus.conf/2:../victim/2::\n"
              "--EOF--\n");
    ADM_bkTree* tree = inst.open();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->nfiles, 2);
    std::vector<std::pair<int, int>> restored;
    // A lambda without captures converts to the plain function pointer the library takes, so the
    // vector has to travel through the user pointer.
    auto onSuccess = [](void* user, ADM_bkTree*, int file, int version) {
        static_cast<std::vector<std::pair<int, int>>*>(user)->push_back({file, version});
    };
    EXPECT_EQ(instADM_bk_restoreToTime(tree, 100, nullptr, onSuccess, &restored), 0);
    // Reported in the order of the tag's entries: magnus.conf (file 1) at version 1, then obj.conf
    // (file 0) at version 2.
    EXPECT_EQ(restored, (std::vector<std::pair<int, int>>{{1, 1}, {0, 2}}));
    EXPECT_EQ(readFile(inst.config() + "/obj.conf"), "obj 2\n");
    EXPECT_EQ(readFile(inst.config() + "/magnus.conf"), "magnus 1\n");

    instADM_bk_expire(tree); // drops tag 100: magnus.conf.1 and obj.conf.2 differ from tag 200
    EXPECT_EQ(tree->ntags, 1);
    EXPECT_FALSE(exists(b + "/magnus.conf.1"));
    EXPECT_FALSE(exists(b + "/obj.conf.2"));
    // Tag 200 still names this copy and magnus.conf.2, so both stay.
    EXPECT_TRUE(exists(b + "/obj.conf.1"));
    EXPECT_TRUE(exists(b + "/magnus.conf.2"));
    EXPECT_EQ(readFile(inst.root() + "/https-x/victim.1"), "outside\n");
    instADM_bk_done(tree);
    // The "../victim" record and its entries were dropped on reading, so saving the tree removes
    // them from the file as well.
    std::string written = std::string(header) + "MaxTags=1\n\n"
                          "obj.conf:https-x/config/obj.conf:2:900000000:\n"
                          "magnus.conf:https-x/config/magnus.conf:2:900000000:\n\n"
                          "200:obj.conf/1:magnus.conf/2::\n"
                          "--EOF--\n";
    EXPECT_EQ(readFile(inst.conf()).substr(0, written.size()), written);
}

// A hand-made tag is saved; expiry keeps the copies of a file that the oldest staying
// tag does not name.
TEST(BackupTree, TagsAloneAreSavedAndUnnamedFilesKeepTheirCopies)
{
    BackupInstance inst;
    std::string b = inst.backups();
    for (const char* copy : {"obj.conf.1", "obj.conf.2", "magnus.conf.1"})
        writeFile(b + "/" + copy, copy);
    std::string records = "obj.conf:https-x/config/obj.conf:2:900000000:\n"
                          "magnus.conf:https-x/config/magnus.conf:1:900000000:\n\n";
    // The second tag leaves out magnus.conf, although a record for it exists.
    writeFile(inst.conf(), std::string(header) + "\n" + records + "1:obj.conf/1:magnus.conf/1::\n2:obj.conf/2::\n--EOF--\n");
    ADM_bkTree* tree = inst.open();
    ASSERT_NE(tree, nullptr);
    // The new tag takes the current version of each registered file, so magnus.conf appears again
    // even though the tag before it lacks it.
    instADM_bk_addTag(tree, 3, "hand");
    instADM_bk_done(tree);
    EXPECT_EQ(readFile(inst.conf()), std::string(header) + "\n" + records +
              "1:obj.conf/1:magnus.conf/1::\n2:obj.conf/2::\n3:obj.conf/2:magnus.conf/1::hand\n--EOF--\n");

    // The same records and tags again, now with room for one tag only.
    writeFile(inst.conf(), std::string(header) + "MaxTags=1\n\n" + records + "1:obj.conf/1:magnus.conf/1::\n2:obj.conf/2::\n--EOF--\n");
    tree = inst.open();
    ASSERT_NE(tree, nullptr);
    // Tag 1 goes. Tag 2 names another version of obj.conf, so obj.conf.1 is deleted. It says
    // nothing about magnus.conf, whose only copy would be lost if silence counted as a difference.
    instADM_bk_expire(tree);
    EXPECT_EQ(tree->ntags, 1);
    instADM_bk_done(tree);
    EXPECT_FALSE(exists(b + "/obj.conf.1"));
    EXPECT_TRUE(exists(b + "/obj.conf.2"));
    EXPECT_TRUE(exists(b + "/magnus.conf.1"));
}

TEST(BackupTree, RestoreFailuresAreReported)
{
    BackupInstance inst;
    ADM_bkTree* tree = inst.open();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/config/obj.conf", nullptr, nullptr), 0);
    ASSERT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/config/magnus.conf", nullptr, nullptr), 0);
    // Makes one entry of the last tag impossible to restore, while the other stays possible.
    unlink((inst.backups() + "/obj.conf.1").c_str());
    // Without a failure callback the failure is still answered.
    EXPECT_EQ(instADM_bk_restoreToTime(tree, 900000100, nullptr, nullptr, nullptr), 1);
    std::vector<std::pair<int, int>> failed;
    auto onFailure = [](void* user, ADM_bkTree*, int file, int version) {
        static_cast<std::vector<std::pair<int, int>>*>(user)->push_back({file, version});
    };
    EXPECT_EQ(instADM_bk_restoreToTime(tree, 900000100, onFailure, nullptr, &failed), 1);
    // Only the entry that failed is reported, with its file index and version.
    EXPECT_EQ(failed, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(instADM_bk_restoreFile(tree, 0, 1), ENOENT);
    // Two files are registered, so index 2 is just past the end; the next call shows that versions
    // start at 1.
    EXPECT_EQ(instADM_bk_restoreFile(tree, 2, 1), EINVAL);
    EXPECT_EQ(instADM_bk_restoreFile(tree, 1, 0), EINVAL);
    EXPECT_EQ(instADM_bk_restoreFile(tree, 1, 1), 0);
    instADM_bk_done(tree);

    // A write that fails is answered (the file size limit is hit) and leaves the file as it
    // was; a device in place of the file is refused, never written.
    writeFile(inst.backups() + "/obj.conf.9", std::string(4096, 'x'));
    writeFile(inst.conf(), std::string(header) + "\nobj.conf:https-x/config/obj.conf:9:900000000:\n"
              "full:/dev/full:1:900000000:\n\n900000000:obj.conf/9:full/1::\n--EOF--\n");
    // The copy exists, so a refusal can only come from the device named as the file's path.
    writeFile(inst.backups() + "/full.1", "does not fit\n");
    // Restoring writes the live files and not the description, so a read-only tree is enough.
    tree = inst.open(1);
    ASSERT_NE(tree, nullptr);
    // Run in a child process, as the lowered limit and the ignored signal would otherwise affect
    // the tests that follow.
    int rc = insttest::inChild([tree] {
        // By default this signal kills the process at the limit. When it is ignored, the write
        // fails with EFBIG, which the restore can answer.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        return instADM_bk_restoreFile(tree, 0, 9);
    });
    EXPECT_EQ(rc, EFBIG);
    // The old text is complete, which rules out a restore that truncates the live file before
    // writing.
    EXPECT_EQ(readFile(inst.config() + "/obj.conf"), "obj v1\n");
    EXPECT_EQ(instADM_bk_restoreFile(tree, 1, 1), EINVAL);
    // obj.conf can be restored here, but the device still fails, so the whole restore answers 1.
    EXPECT_EQ(instADM_bk_restoreToTime(tree, 900000000, nullptr, nullptr, nullptr), 1);
    instADM_bk_done(tree);
}

TEST(BackupTree, UsageCountsEachVersionOnce)
{
    BackupInstance inst;
    struct stat dirStat;
    ASSERT_EQ(stat(inst.backups().c_str(), &dirStat), 0);
    long long block = dirStat.st_blksize;
    std::string b = inst.backups();
    writeFile(b + "/obj.conf.1", std::string(10, 'a'));
    // One byte over a block, so this copy takes two. With the ten bytes of the first copy, which
    // take one, the total is three blocks.
    writeFile(b + "/obj.conf.2", std::string(block + 1, 'b'));
    writeFile(inst.conf(), std::string(header) + "\n"
              "obj.conf:https-x/config/obj.conf:3:900000000:\n\n"
              "1:obj.conf/1::\n2:obj.conf/1::\n3:obj.conf/2::\n4:obj.conf/3::\n--EOF--\n");
    ADM_bkTree* tree = inst.open(1);
    // The first copy is named by two tags but counted once. With 4096-byte blocks this is (12288 +
    // 1023) / 1024 = 12 KB; the added 1023 rounds a part of a kilobyte up.
    ASSERT_NE(tree, nullptr);
    // obj.conf.3 is missing and counts nothing.
    EXPECT_EQ(bk_usageKB(tree), static_cast<int>((3 * block + 1023) / 1024));
    instADM_bk_done(tree);
}

TEST(BackupTree, Committing)
{
    BackupInstance inst;
    // Both targets lie in this directory; the second is given as an absolute path with a line
    // break at its end, which must not become part of the file name.
    mkdir((inst.root() + "/committed").c_str(), 0755);
    ADM_bkTree* tree = inst.open();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(instADM_commitBackups(nullptr), -1);
    ASSERT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/config/obj.conf", "committed/obj.conf", nullptr), 0);
    ASSERT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/config/magnus.conf",
                                 (inst.root() + "/committed/magnus.conf\n").c_str(), nullptr), 0);
    // The source is private, yet the committed file below has mode 0644: a commit sets its own
    // permissions, while a backup copy follows its source.
    chmod((inst.config() + "/magnus.conf").c_str(), 0600);
    EXPECT_EQ(instADM_commitBackups(tree), 0);
    struct stat st;
    ASSERT_EQ(stat((inst.root() + "/committed/obj.conf").c_str(), &st), 0);
    // The committed file carries the source's modification time, not the time of the commit; its
    // access time is set to the same value.
    EXPECT_EQ(st.st_mtime, 900000000);
    EXPECT_EQ(st.st_atime, 900000000);
    EXPECT_EQ(readFile(inst.root() + "/committed/obj.conf"), "obj v1\n");
    ASSERT_EQ(stat((inst.root() + "/committed/magnus.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_mtime, 900000100);
    instADM_bk_done(tree);
    EXPECT_NE(readFile(inst.conf()).find("obj.conf:https-x/config/obj.conf:1:900000000:committed/obj.conf\n"),
              std::string::npos);

    // A target the copy cannot reach fails the commit.
    writeFile(inst.conf(), std::string(header) + "\n"
              "obj.conf:https-x/config/obj.conf:1:900000000:nowhere/obj.conf\n\n--EOF--\n");
    // Committing works from a read-only tree too, so the -1 comes from the missing directory
    // "nowhere".
    tree = inst.open(1);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(instADM_commitBackups(tree), -1);
    instADM_bk_done(tree);
}

} // namespace
