// The IOR file: its path under the naming store's folder, and each write replacing the
// earlier contents whole.
#include "plugin/NameServiceIOR.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The path is relative, so the file's place depends on the process's working directory.
TEST(IORFile, PathIsArchiveFolderServerIdAndSuffix)
{
    EXPECT_EQ(gateway::nameServiceIORPath("srv-a"), "../../zeb/NameService/srv-a.IOR");
}

TEST(IORFile, ShortReferenceOverLongerOneLeavesExactlyTheShortOne)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char dir[] = "/tmp/iorfileXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/srv-a.IOR";
    // The mask belongs to the whole process; it is fixed so that the expected mode is known, then
    // put back.
    const mode_t saved = umask(022);
    ASSERT_TRUE(gateway::writeIORFile(path, "IOR:0123456789abcdef0123456789abcdef"));
    umask(saved);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // 0666 less the file-creation mask
    // Without truncation the tail of the longer reference would remain after these 8 characters.
    ASSERT_TRUE(gateway::writeIORFile(path, "IOR:00ff"));
    EXPECT_EQ(readAll(path), "IOR:00ff");
    // A missing folder is reported as failure, not created.
    EXPECT_FALSE(gateway::writeIORFile(std::string(dir) + "/missing/srv-a.IOR", "IOR:00"));
    // The file goes first, as rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(dir);
}
