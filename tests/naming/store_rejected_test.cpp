// Store files that start-up rejects are kept: moved aside under a name no rotation touches,
// named in the log, a few at most; a rejected file never takes the place of the good .bak.
#include "naming_fixture.hpp"

#include "naming/StoreFiles.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace namingtest;

namespace {

// The file a "moved rejected name service store <from> to <to>" line names as <to>.
std::string movedTo(const std::string& from) {
    // The head ends with " to ", so what follows it in the line is the whole target path. The
    // first matching line counts, and an empty string means that no move was logged.
    const std::string head = "IIOPinit moved rejected name service store " + from + " to ";
    for (const LogLine& l : logLines())
        if (l.degree == 3 && l.text.rfind(head, 0) == 0) return l.text.substr(head.size());
    return std::string();
}

std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (struct dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir() gives no useful order. Sorting lets a test compare the files by position.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

class StoreRejectedTest : public NamingTest {
protected:
    std::string folder() const { return root_ + "/zeb/NameService"; }
    // The path as the service logs it, relative to its working directory. The tests also open
    // moved files by it, so they depend on that same directory.
    std::string relative(const char* suffix) const { return "../../zeb/NameService/" + serverId_ + "." + suffix; }
};

// Damages .sav once with a good .bak beside it and once without, then follows the rejected copy
// through start-up, two further changes and another restart.
TEST_F(StoreRejectedTest, FlippedBitInSavIsKeptAfterStartAndFirstChange) {
    for (bool withBak : {true, false}) {
        SCOPED_TRACE(withBak ? "with .bak" : "without .bak");
        OLContextList::resetForTesting();
        // The prefix also matches rejected copies of the previous round, which would otherwise
        // count towards the number kept.
        for (const std::string& f : filesStartingWith(folder(), serverId_ + "."))
            ::unlink((folder() + "/" + f).c_str());
        CosNaming::NamingContext_var root = start();
        root->bind(N({{"first", ""}}), root);
        // Each save turns the former .sav into .bak, so the second bind leaves the store with
        // "first" alone there.
        root->bind(N({{"second", ""}}), root);   // .bak holds "first" only
        if (!withBak) ::unlink(storePath("bak").c_str());
        std::vector<unsigned char> damaged = readBytes(storePath("sav"));
        // One flipped bit leaves the size as it was, so the damage shows only in the content.
        damaged[damaged.size() / 2] ^= 0x01;
        writeBytes(storePath("sav"), damaged);
        // Compared only in the round that has a .bak.
        const std::vector<unsigned char> goodBak = readBytes(storePath("bak"));

        root = restart();
        EXPECT_TRUE(loggedContaining(3, "rejected name service store " + relative("sav")));
        const std::string aside = movedTo(relative("sav"));
        // rfind() with position 0 tests for a prefix. An empty path, when no move was logged,
        // fails here and ends the test before the path is read.
        ASSERT_EQ(aside.rfind(relative("sav") + ".rejected-", 0), 0u) << aside;
        EXPECT_EQ(readBytes(aside), damaged);   // after start-up (three saves without .bak)
        EXPECT_FALSE(exists(storePath("new")));
        if (withBak) {
            EXPECT_TRUE(logged(6, "IIOPinit restored name service from " + relative("bak")));
            CORBA::Object_var first = root->resolve(N({{"first", ""}}));
            // Start-up from .bak must leave that file alone, as it is the only good store at this
            // point.
            EXPECT_EQ(readBytes(storePath("bak")), goodBak);
        } else {
            EXPECT_TRUE(logged(6, "IIOPinit creating new empty name service"));
            EXPECT_EQ(OLContextList::TheContexts()->entries(), 2u);   // root and WAS made again
        }

        root->bind(N({{"third", ""}}), root);   // the first change
        EXPECT_EQ(readBytes(aside), damaged);
        if (withBak) {
            EXPECT_EQ(readBytes(storePath("bak")), goodBak);   // not replaced by a rejected file
        }
        // This .sav is the first one written by a change after start-up. The next save has to
        // rotate it into .bak, which shows that normal rotation has resumed.
        std::vector<unsigned char> afterFirst = readBytes(storePath("sav"));
        root->bind(N({{"fourth", ""}}), root);
        EXPECT_EQ(readBytes(storePath("bak")), afterFirst);
        EXPECT_EQ(readBytes(aside), damaged);

        // The store in use holds every change since start-up.
        root = restart();
        // resolve() raises NotFound for a missing name, so the call itself is the check.
        CORBA::Object_var third = root->resolve(N({{"third", ""}}));
        CORBA::Object_var fourth = root->resolve(N({{"fourth", ""}}));
    }
}

// With both files bad there is nothing to restore, and each must be moved aside under its own
// name. Their contents differ, ten bytes of "x" against a store short of its last byte, so a
// mix-up of the two would show.
TEST_F(StoreRejectedTest, RejectedBakIsKeptToo) {
    CosNaming::NamingContext_var root = start();
    root->bind(N({{"x", ""}}), root);
    const std::vector<unsigned char> sav(10, 'x');
    std::vector<unsigned char> bak = readBytes(storePath("bak"));
    bak.pop_back();
    writeBytes(storePath("sav"), sav);
    writeBytes(storePath("bak"), bak);
    root = restart();
    EXPECT_TRUE(logged(6, "IIOPinit creating new empty name service"));
    EXPECT_EQ(readBytes(movedTo(relative("sav"))), sav);
    EXPECT_EQ(readBytes(movedTo(relative("bak"))), bak);
}

// Five rounds plant "garbage 0" to "garbage 4", and each restart rejects one.
TEST_F(StoreRejectedTest, AtMostThreeRejectedCopiesTheNewestKept) {
    CosNaming::NamingContext_var root = start();
    for (int i = 0; i < 5; ++i) {
        const std::string text = "garbage " + std::to_string(i);
        writeBytes(storePath("sav"), std::vector<unsigned char>(text.begin(), text.end()));
        root = restart();
        ASSERT_FALSE(movedTo(relative("sav")).empty());
    }
    std::vector<std::string> kept = filesStartingWith(folder(), serverId_ + ".sav.rejected-");
    ASSERT_EQ(kept.size(), 3u);
    // The copies left must be those of rounds 2, 3 and 4, oldest first. This relies on the
    // rejected names sorting in the order they were made.
    for (int i = 0; i < 3; ++i) {
        const std::string text = "garbage " + std::to_string(i + 2);
        EXPECT_EQ(readBytes(folder() + "/" + kept[i]), std::vector<unsigned char>(text.begin(), text.end()));
    }
}

TEST_F(StoreRejectedTest, RejectedSavThatCannotMoveNeverReplacesTheBak) {
    // The rejected copy's name would exceed the file-name limit, so it cannot move aside.
    serverId_ = std::string(240, 's');
    // relative() builds on serverId_ while the service uses its own setting, so both change
    // together, and before start().
    zebnaming::OLNamingSetServerId(serverId_.c_str());
    CosNaming::NamingContext_var root = start();
    root->bind(N({{"first", ""}}), root);
    root->bind(N({{"second", ""}}), root);
    writeBytes(storePath("sav"), std::vector<unsigned char>(50, 'z'));
    const std::vector<unsigned char> goodBak = readBytes(storePath("bak"));
    root = restart();
    EXPECT_TRUE(loggedContaining(3, "IIOPinit could not move rejected name service store " + relative("sav")));
    CORBA::Object_var first = root->resolve(N({{"first", ""}}));
    root->bind(N({{"third", ""}}), root);
    // The rejected file still stands as .sav when this save begins. Rotating it as usual would put
    // the fifty bytes of "z" over the good .bak.
    EXPECT_EQ(readBytes(storePath("bak")), goodBak);
    root->bind(N({{"fourth", ""}}), root);   // from now on the rotation is the usual one
    EXPECT_NE(readBytes(storePath("bak")), goodBak);
    root = restart();
    CORBA::Object_var third = root->resolve(N({{"third", ""}}));
}

// Plants something other than a readable store in place of .sav. Each time start-up must name the
// reason, move the thing itself aside and restore from .bak.
TEST_F(StoreRejectedTest, OnlyARegularFileWithinTheLimitIsRead)
{
    const std::string outside = root_ + "/outside.sav";
    struct Row {
        const char* what;
        std::string reason;
        mode_t type;  // of what is moved aside
        // Creates the obstacle at the given path and answers 0 on success, as the system calls do.
        std::function<int(const std::string&)> plant;
    };
    const Row rows[] = {
        {"FIFO", "a FIFO", S_IFIFO, [](const std::string& p) { return ::mkfifo(p.c_str(), 0666); }},
        {"link to /dev/zero", "a symbolic link", S_IFLNK,
         [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()); }},
        {"link to a complete store", "a symbolic link", S_IFLNK,
         [&](const std::string& p) { return ::symlink(outside.c_str(), p.c_str()); }},
        {"directory", "a directory", S_IFDIR,
         [](const std::string& p) { return ::mkdir(p.c_str(), 0755); }},
        {"file above the limit",
         std::to_string(zebnaming::kStoreSizeLimit + 1) + " bytes, more than the limit of " +
             std::to_string(zebnaming::kStoreSizeLimit) + " bytes",
         S_IFREG,
         [](const std::string& p) {
             // truncate() needs an existing file, so an empty one is written first. Growing it to
             // one byte above the limit takes up almost no disk space.
             writeBytes(p, {});
             return ::truncate(p.c_str(),
                               static_cast<off_t>(zebnaming::kStoreSizeLimit + 1));  // sparse
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OLContextList::resetForTesting();
        // An earlier round may have left a directory among these files, which unlink() would not
        // remove.
        for (const std::string& f : filesStartingWith(folder(), serverId_ + "."))
            ASSERT_EQ(std::system(("rm -rf '" + folder() + "/" + f + "'").c_str()), 0);
        CosNaming::NamingContext_var root = start();
        root->bind(N({{"first", ""}}), root);
        root->bind(N({{"second", ""}}), root);  // .bak holds "first" only
        const std::vector<unsigned char> store = readBytes(storePath("sav"));
        // A complete store that also holds "second". If start-up followed the link to it, the file
        // would load without complaint and "second" would resolve.
        writeBytes(outside, store);
        ASSERT_EQ(::unlink(storePath("sav").c_str()), 0);
        ASSERT_EQ(row.plant(storePath("sav")), 0) << std::strerror(errno);

        root = restart();  // neither waits on the FIFO nor reads /dev/zero without end
        EXPECT_TRUE(logged(
            3, "IIOPinit rejected name service store " + relative("sav") + ": " + row.reason));
        EXPECT_TRUE(logged(6, "IIOPinit restored name service from " + relative("bak")));
        CORBA::Object_var first = root->resolve(N({{"first", ""}}));
        // "second" is missing from .bak, so its absence proves which file was restored.
        EXPECT_THROW(root->resolve(N({{"second", ""}})), CosNaming::NamingContext::NotFound);
        const std::string aside = movedTo(relative("sav"));
        struct stat st;
        // lstat() looks at the link itself. stat() would follow it and report the type of its
        // target.
        ASSERT_EQ(::lstat(aside.c_str(), &st), 0) << aside;
        EXPECT_EQ(st.st_mode & S_IFMT, row.type);

        root->bind(N({{"third", ""}}), root);  // saved beside, not through, what was planted
        // A save that wrote through the planted link would have changed this file.
        EXPECT_EQ(readBytes(outside), store);
        root = restart();
        CORBA::Object_var third = root->resolve(N({{"third", ""}}));
    }
}
