// Rewriting obj.conf on disk: mode kept, links followed, nothing left behind, nothing
// written on failure, and concurrent editors serialised by the lock.
#include "conf_file.hpp"

#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Edits configuration files in temporary folders through edit_conf_file, which hands the parsed
// file to a callback and writes the result back only if the callback reports a change. The tests
// compare what is on disk before and after: bytes, mode, owner, inode and folder contents. Two
// tests fork, one so that a reader that hangs can be killed, the other to have several processes
// edit one file at once. kConf is the usual starting text; its comment line shows whether lines
// the edit did not touch survive.
const char *const kConf = "# keep me\n<Object name=\"default\">\nService fn=\"send-file\"\n</Object>\n";

// Returns the entries without "." and "..", or an empty list if the folder cannot be opened. The
// order is whatever readdir gives, so compare whole lists only where one entry is expected.
std::vector<std::string> list_dir(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(ConfFile, RewriteKeepsModeAndLeavesNoTemporaryFile)
{
    zebtest::TempDir dir("adminconf");
    std::string path = dir.file("obj.conf");
    // 0640 differs from what a newly created file commonly gets, such as 0644 under umask 022, so
    // a rewrite that forgot to copy the mode would show.
    zebtest::writeFile(path, kConf, 0640);
    EXPECT_TRUE(vorpalix::edit_conf_file(path, [](vorpalix::ObjConf &c) { return c.add_object("x"); }));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(zebtest::readFile(path), std::string(kConf) + "\n<Object name=\"x\">\n</Object>\n");
    // The whole folder is compared, so a temporary or lock file left beside obj.conf fails the
    // test.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"obj.conf"});
}

TEST(ConfFile, RewriteKeepsTheOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give the file another owner";
    zebtest::TempDir dir("adminconf");
    std::string path = dir.file("obj.conf");
    zebtest::writeFile(path, kConf, 0640);
    // The test runs as root here, so a replacement file whose owner was not set would belong to
    // uid 0.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(vorpalix::edit_conf_file(path, [](vorpalix::ObjConf &c) { return c.add_object("x"); }));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ConfFile, UnchangedOrFailedEditsWriteNothing)
{
    zebtest::TempDir dir("adminconf");
    std::string path = dir.file("obj.conf");
    zebtest::writeFile(path, kConf, 0600);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // kConf already has this object, so the callback returns false and edit_conf_file passes that
    // on.
    EXPECT_FALSE(vorpalix::edit_conf_file(path, [](vorpalix::ObjConf &c) { return c.add_object("default"); }));
    EXPECT_THROW(vorpalix::edit_conf_file(path,
                                          [](vorpalix::ObjConf &c) {
                                              // This first change succeeds in memory and the next
                                              // one throws. Nothing of it may reach the disk, or a
                                              // failed edit would leave half its work behind.
                                              c.add_object("y");
                                              return c.add_object("bad\nname");
                                          }),
                 vorpalix::ConfError);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The same inode shows that the file was not replaced, even by one with equal bytes; the next
    // check covers writing in place.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(zebtest::readFile(path), kConf);
    // A missing file is an error and is not treated as an empty one, although the callback reports
    // a change.
    EXPECT_THROW(vorpalix::edit_conf_file(dir.file("missing.conf"), [](vorpalix::ObjConf &) { return true; }),
                 vorpalix::ConfError);
}

TEST(ConfFile, FollowsASymbolicLinkToTheRealFile)
{
    zebtest::TempDir dir("adminconf");
    zebtest::makeDirs(dir.file("real"));
    zebtest::writeFile(dir.file("real/obj.conf"), kConf);
    // The target is relative to the folder holding the link, not to the working directory.
    ASSERT_EQ(symlink("real/obj.conf", dir.file("obj.conf").c_str()), 0);
    vorpalix::edit_conf_file(dir.file("obj.conf"), [](vorpalix::ObjConf &c) { return c.add_object("x"); });
    struct stat st;
    ASSERT_EQ(lstat(dir.file("obj.conf").c_str(), &st), 0);
    // lstat looks at the link itself. Renaming a new file over the given path would have turned
    // the link into a regular file and left the real one unchanged.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(zebtest::readFile(dir.file("real/obj.conf")).find("<Object name=\"x\">"), std::string::npos);
}

// Only a regular file is read, and a link only where nobody else can have planted it: a
// FIFO (which would wait for a writer) and a link to /dev/zero (which never ends) are
// refused at once, before the lock, and a link in a folder others can write is not
// followed. Each case runs in a child with an alarm, so a reader that waits fails the row.
TEST(ConfFile, RefusesWhatIsNotARegularFileOrAPlantedLink)
{
    struct Row {
        const char *title;
        std::function<void(const std::string &dir)> make; // makes dir/obj.conf
        mode_t folderMode;
        // Text that must occur in the error message, so a row refused for some other reason fails.
        const char *reason;
    } rows[] = {
        {"FIFO", [](const std::string &d) { mkfifo((d + "/obj.conf").c_str(), 0644); }, 0755, "is not a regular file"},
        {"link to /dev/zero", [](const std::string &d) { symlink("/dev/zero", (d + "/obj.conf").c_str()); }, 0755,
         "/dev/zero is not a regular file"},
        {"folder", [](const std::string &d) { mkdir((d + "/obj.conf").c_str(), 0755); }, 0755, "is not a regular file"},
        {"link in a folder others can write",
         [](const std::string &d) {
             // Lands beside the config folder, as real.conf in the temporary directory, where the
             // last check of the loop reads it.
             zebtest::writeFile(d + "/../real.conf", kConf);
             symlink("../real.conf", (d + "/obj.conf").c_str());
         },
         0777, "will not follow the symbolic link"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        zebtest::TempDir dir("adminconf");
        std::string folder = dir.file("config");
        zebtest::makeDirs(folder);
        row.make(folder);
        // chmod sets the mode exactly, while a mode given at creation is cut by the umask and 0777
        // could lose its write bits for others.
        ASSERT_EQ(chmod(folder.c_str(), row.folderMode), 0);
        std::string path = folder + "/obj.conf";
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipefd[0]);
            // SIGALRM kills a child that is still waiting after 10 seconds; WIFEXITED is then
            // false and the row fails without hanging the run.
            alarm(10);
            // Stays in place if the edit does not throw, and contains none of the expected
            // reasons.
            std::string what = "accepted";
            try {
                vorpalix::edit_conf_file(path, [](vorpalix::ObjConf &c) { return c.add_object("x"); });
            } catch (const vorpalix::ConfError &e) {
                what = e.what();
            }
            ssize_t n = write(pipefd[1], what.data(), what.size());
            // _exit ends the child without returning into the test runner or running exit handlers
            // copied from the parent.
            _exit(n == static_cast<ssize_t>(what.size()) ? 0 : 1);
        }
        // The parent's copy of the write end has to be closed, or the read loop below would never
        // see end of file.
        close(pipefd[1]);
        std::string what;
        char buf[512];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
            what.append(buf, static_cast<std::size_t>(n));
        close(pipefd[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "the reader waited or read without end";
        EXPECT_NE(what.find(row.reason), std::string::npos) << what;
        // This row's link has a real target, which a refused edit must leave as it was.
        if (std::string(row.title) == "link in a folder others can write") {
            EXPECT_EQ(zebtest::readFile(dir.file("real.conf")), kConf);
        }
    }
}

// An edit reads, changes and writes back the whole file. Without the lock two processes could
// start from the same text, and the later write would drop the earlier change.
TEST(ConfFile, ConcurrentEditorsLoseNoChange)
{
    zebtest::TempDir dir("adminconf");
    std::string path = dir.file("obj.conf");
    zebtest::writeFile(path, kConf);
    const int writers = 8, each = 10;
    std::vector<pid_t> kids;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < each; ++i) {
                // Process 3 in round 7 adds "o3_7", so no two edits ask for the same name and all
                // 80 must show up.
                std::string name = "o" + std::to_string(w) + "_" + std::to_string(i);
                vorpalix::edit_conf_file(path, [&](vorpalix::ObjConf &c) { return c.add_object(name); });
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    vorpalix::ObjConf conf(zebtest::readFile(path));
    // Exactly one of each: zero means a lost change, two a repeated one.
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < each; ++i)
            EXPECT_EQ(conf.objects_named("o" + std::to_string(w) + "_" + std::to_string(i)).size(), 1u);
}

} // namespace
