// The name/value configuration object over a tree.
#include <gtest/gtest.h>

#include <string>

#include "NVPair.hpp"
#include "test_util.hpp"

using insttest::readFile;
using insttest::TempDir;
using insttest::writeFile;

namespace {

// "k" and "K" are one name to get and remove. Each remove takes a single entry, so the second
// line's value shows up after the first is gone.
TEST(InstallerNVPair, GetAndRemoveAnswerTheFirst)
{
    TempDir dir;
    writeFile(dir / "f", "k 1\nK 2\n");
    NVPair nv((dir / "f").c_str());
    EXPECT_STREQ(nv.get("k"), "1");
    nv.remove("K");
    EXPECT_STREQ(nv.get("k"), "2");
    EXPECT_EQ(nv.get(nullptr), nullptr);
}

// A file that does not exist is no error for the constructor. The path is still remembered, so
// write() without an argument creates the file there, with no bytes for an empty format 0 tree.
TEST(InstallerNVPair, MissingFileIsEmptyAndWriteCreatesIt)
{
    TempDir dir;
    std::string path = dir / "new.inf";
    NVPair nv(path.c_str());
    EXPECT_TRUE(nv.isEmpty());
    EXPECT_EQ(nv.write(), 0);
    EXPECT_TRUE(insttest::exists(path));
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(nv.write((dir / "no/such/dir/f").c_str()), -1);
}

// The copy has to own its tree, id and file name, since both objects are used and destroyed
// separately.
TEST(InstallerNVPair, CopyKeepsFormatAndFile)
{
    TempDir dir;
    std::string path = dir / "f";
    writeFile(path, "a=1\n");
    auto* original = new NVPair();
    // Set before read, because the format decides how lines are split. It also shows in the output
    // as the [General] line and the "=" separators.
    original->setFormat(1);
    original->read(path.c_str());
    original->id("orig");
    EXPECT_STREQ(original->get("a"), "1");
    {
        // The inner block ends the copy's life while the source object is still needed, so text
        // shared between them would be gone by the write below.
        NVPair copy(*original);
        EXPECT_TRUE(copy.id() == "orig");
        std::string out = dir / "copy";
        ASSERT_EQ(copy.write(out.c_str()), 0);
        EXPECT_EQ(readFile(out), "[General]\na=   1\n");
    }
    // Destroying the copy left the original's file name intact.
    original->set("b", "2");
    // No path is given, so this goes to the file named in read(), replacing "a=1\n" with both
    // values.
    ASSERT_EQ(original->write(), 0);
    EXPECT_EQ(readFile(path), "[General]\na=   1\nb=   2\n");
    delete original;
}

TEST(InstallerNVPair, AssignmentCopiesTreeNotFormat)
{
    NVPair a;
    a.setFormat(2);
    a.set("k", "v");
    a.id("A");
    NVPair b;
    b = a;
    EXPECT_STREQ(b.get("k"), "v");
    EXPECT_TRUE(b.id() == "A");
    // Assigning an object to itself must keep its contents; clearing the target before copying
    // would empty the source too.
    b = b;
    EXPECT_STREQ(b.get("k"), "v");
}

TEST(InstallerNVPair, TypedSettersAndSections)
{
    NVPair nv;
    // Numbers are stored as text: -5L becomes "-5" and 7UL becomes "7".
    nv.set("neg", -5L);
    nv.set("pos", 7UL);
    nv.set("str", OLString("s"));
    EXPECT_STREQ(nv.get("neg"), "-5");
    EXPECT_STREQ(nv.get("pos"), "7");
    EXPECT_STREQ(nv.get("str"), "s");
    EXPECT_EQ(nv.numName(), 3);
    // Names are indexed from 0 in the order they were set, so 1 is "pos" and 3, one past the end,
    // answers null.
    EXPECT_STREQ(nv.name(1), "pos");
    EXPECT_EQ(nv.name(3), nullptr);

    // The first call creates the section and the second finds it again, so the count stays at 1.
    // The null section name after them adds no section.
    nv.set("Halvorn", "ORB_DIR", "/opt/orb");
    nv.set("Halvorn", "Port", 80L);
    nv.set(static_cast<const char*>(nullptr), "x", "y");
    EXPECT_EQ(nv.numSections(), 1);
    NVPair* s = nv.getSection("halvorn");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->get("ORB_DIR"), "/opt/orb");
    EXPECT_STREQ(s->get("Port"), "80");
    // The id is the name as the caller spelled it, "halvorn". Fetched by index below, the same
    // section carries its stored spelling, "Halvorn".
    EXPECT_TRUE(s->id() == "halvorn");
    delete s; // the node stays in the tree
    NVPair* byIndex = nv.getSection(0);
    ASSERT_NE(byIndex, nullptr);
    EXPECT_TRUE(byIndex->id() == "Halvorn");
    delete byIndex;
    EXPECT_EQ(nv.getSection(1), nullptr);
    EXPECT_EQ(nv.getSection("none"), nullptr);
}

TEST(InstallerNVPair, Lists)
{
    NVPair nv;
    nv.set("Components", "svrcore, jre zeb");
    // Asking inList about a plain value converts it: the text is split at commas and blanks into
    // svrcore, jre and zeb, and the value itself disappears. Code that still needs the text must
    // call get first.
    EXPECT_TRUE(nv.inList("components", "ZEB"));
    EXPECT_FALSE(nv.inList("components", "jdk"));
    EXPECT_EQ(nv.get("Components"), nullptr); // the value became a list
    EXPECT_EQ(nv.numListItems("Components"), 3);
    EXPECT_TRUE(nv.listExists("Components"));
    EXPECT_STREQ(nv.getListItem("Components", 2), "zeb");
    EXPECT_EQ(nv.getListItem("Components", 3), nullptr);
    EXPECT_EQ(nv.getListItem("Components", -1), nullptr);

    // The array ends with a null pointer. "JRE" matches the existing "jre" without regard to case
    // and is skipped, so only "jdk" is appended and the list grows from 3 to 4.
    const char* more[] = {"jdk", "JRE", nullptr};
    nv.add("Components", more);
    // The answer is a null-terminated array that the caller hands back to freeListItems, which
    // also accepts null.
    char** all = nv.getListItems("Components");
    ASSERT_NE(all, nullptr);
    std::string joined;
    for (char** p = all; *p; ++p)
        joined += std::string(*p) + ";";
    EXPECT_EQ(joined, "svrcore;jre;zeb;jdk;");
    NVPair::freeListItems(all);
    NVPair::freeListItems(nullptr);

    nv.delListItem("Components", "JRE");
    EXPECT_EQ(nv.numListItems("Components"), 3);
    nv.delList("Components");
    EXPECT_FALSE(nv.listExists("Components"));
    EXPECT_EQ(nv.getListItems("Components"), nullptr);
    EXPECT_FALSE(nv.inList(nullptr, "x"));

    // With three names, add creates both the section and the list in it when they are missing.
    nv.add("S", "L", "item");
    NVPair* s = nv.getSection("S");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->inList("L", "ITEM"));
    delete s;
}

TEST(InstallerNVPair, AddSectionReplacesOrMerges)
{
    NVPair nv;
    nv.set("Sec", "old", "1");
    nv.set("Other", "o", "1");
    NVPair src;
    src.set("k", "v");
    src.add("L", "a");
    src.setFormat(0);
    // "sec" matches "Sec", so the old section goes with its contents and the new one takes the
    // spelling given here. "Other" moves to index 0 and "sec" follows at 1.
    nv.addSection("sec", &src); // replaces, appended last
    ASSERT_EQ(nv.numSections(), 2);
    EXPECT_STREQ(ADM_pi_sectName(nv.tree(), 1), "sec");
    NVPair* s = nv.getSection("SEC");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->get("old"), nullptr);
    EXPECT_STREQ(s->get("k"), "v");
    delete s;

    // Copying the object into a section of itself.
    nv.addSection("Self", &nv);
    // The source is also the tree that receives the section, so the call has to end with exactly
    // one section more, 2 becoming 3.
    EXPECT_EQ(nv.numSections(), 3);

    NVPair merged;
    merged.set("k", "old");
    merged.add("L", "b");
    // Without a section name the source is merged into the object itself: "k" is overwritten,
    // while list "L" keeps "b" and gains "a". A null source, below, is accepted.
    merged.addSection(nullptr, &src);
    EXPECT_STREQ(merged.get("k"), "v");
    EXPECT_EQ(merged.numListItems("L"), 2);
    merged.addSection(nullptr, nullptr);
}

TEST(InstallerNVPair, ClearReadAndStamp)
{
    TempDir dir;
    writeFile(dir / "f", "a: 1\n");
    NVPair nv;
    // Format 2 splits a line at its colon, so it has to be set before the file is read.
    nv.setFormat(2);
    nv.read((dir / "f").c_str());
    EXPECT_STREQ(nv.get("a"), "1");
    nv.stampTime();
    ASSERT_NE(nv.timeStamp(), nullptr);
    EXPECT_EQ(strlen(nv.timeStamp()), 15u);
    EXPECT_FALSE(nv.isEmpty());
    nv.clear();
    EXPECT_TRUE(nv.isEmpty());
    // Nothing is left to rename after clear(); the call only has to return.
    nv.rename("x", "y");
}

} // namespace
