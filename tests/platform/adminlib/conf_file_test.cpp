// Rewriting obj.conf on disk: mode kept, links followed, nothing left behind, nothing
// written on failure, and concurrent editors serialised by the lock.
#include "conf_file.hpp"

#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *const kConf = "# keep me\n<Object name=\"default\">\nService fn=\"send-file\"\n</Object>\n";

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
    zebtest::writeFile(path, kConf, 0640);
    EXPECT_TRUE(vorpalix::edit_conf_file(path, [](vorpalix::ObjConf &c) { return c.add_object("x"); }));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(zebtest::readFile(path), std::string(kConf) + "\n<Object name=\"x\">\n</Object>\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"obj.conf"});
}

TEST(ConfFile, RewriteKeepsTheOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give the file another owner";
    zebtest::TempDir dir("adminconf");
    std::string path = dir.file("obj.conf");
    zebtest::writeFile(path, kConf, 0640);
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
    EXPECT_FALSE(vorpalix::edit_conf_file(path, [](vorpalix::ObjConf &c) { return c.add_object("default"); }));
    EXPECT_THROW(vorpalix::edit_conf_file(path,
                                          [](vorpalix::ObjConf &c) {
                                              c.add_object("y");
                                              return c.add_object("bad\nname");
                                          }),
                 vorpalix::ConfError);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(zebtest::readFile(path), kConf);
    EXPECT_THROW(vorpalix::edit_conf_file(dir.file("missing.conf"), [](vorpalix::ObjConf &) { return true; }),
                 vorpalix::ConfError);
}

TEST(ConfFile, FollowsASymbolicLinkToTheRealFile)
{
    zebtest::TempDir dir("adminconf");
    zebtest::makeDirs(dir.file("real"));
    zebtest::writeFile(dir.file("real/obj.conf"), kConf);
    ASSERT_EQ(symlink("real/obj.conf", dir.file("obj.conf").c_str()), 0);
    vorpalix::edit_conf_file(dir.file("obj.conf"), [](vorpalix::ObjConf &c) { return c.add_object("x"); });
    struct stat st;
    ASSERT_EQ(lstat(dir.file("obj.conf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(zebtest::readFile(dir.file("real/obj.conf")).find("<Object name=\"x\">"), std::string::npos);
}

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
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < each; ++i)
            EXPECT_EQ(conf.objects_named("o" + std::to_string(w) + "_" + std::to_string(i)).size(), 1u);
}

} // namespace
