// The three text formats: input text -> tree -> written text, and the written text is stable.
#include <gtest/gtest.h>

#include <string>

#include "adm_pi.h"
#include "test_util.hpp"

using insttest::readFile;
using insttest::TempDir;
using insttest::writeFile;

namespace {

// A canonical, readable dump of a tree: one line per entry, sections indented.
void dump(ADM_piTree* node, std::string& out, const std::string& indent)
{
    // The order is fixed: timestamp, values, lists, booleans, sections. Within each kind the
    // entries keep their index order, so comparing dumps also checks order.
    if (node->timestamp)
        out += indent + "stamp [" + node->timestamp + "]\n";
    // Text is quoted and a missing text is a bare null, which keeps an empty value ('') apart from
    // one without text.
    for (int i = 0; i < node->nvalues; ++i)
        out += indent + "value " + node->valueNames[i] + " = " +
               (node->valueTexts[i] ? std::string("'") + node->valueTexts[i] + "'" : "null") + "\n";
    for (int i = 0; i < node->nlists; ++i) {
        out += indent + "list " + node->lists[i].name + " =";
        for (int k = 0; k < node->lists[i].count; ++k)
            out += std::string(" '") + node->lists[i].items[k] + "'";
        out += "\n";
    }
    for (int i = 0; i < node->nbooleans; ++i)
        out += indent + "bool " + node->booleanNames[i] + " = " + (node->booleanValues[i] ? "1" : "0") + "\n";
    for (int i = 0; i < node->nsections; ++i) {
        // The format is printed for sections only. That shows what they took from the root, whose
        // own format does not appear in the dump.
        out += indent + "section " + node->sections[i].name + " (format " +
               std::to_string(node->sections[i].node->format) + ")\n";
        dump(node->sections[i].node, out, indent + "  ");
    }
}

std::string dump(ADM_piTree* tree)
{
    std::string out;
    dump(tree, out, "");
    return out;
}

// One row of the table: input is read in the given format, compared with tree, then written and
// compared with written. The same format is used to read the output back.
struct FormatCase {
    const char* title;
    int format;
    std::string input;
    std::string tree;    // canonical dump
    std::string written; // first write
    // False where the written text means something else when read. A name "#" is accepted from an
    // indented line, but is written in the first column, where "#" starts a comment, so the entry
    // is lost on the second reading.
    bool stable;         // reading the written text gives the same tree
};

std::string longText(size_t n, char c)
{
    return std::string(n, c);
}

// The rows pin down how each format splits a line. Format 0 ends the name at the first blank, "="
// or ":", swallowing blanks around the separator, and "?" marks a boolean: "Server Name = a b"
// gives the name "Server" and the text "Name = a b". Format 1 splits at the first "=" only, so
// there the name is "Server Name". Format 2 splits at the first colon only. In formats 1 and 2 a
// line without the separator is all name, with an empty text.
std::vector<FormatCase> cases()
{
    // Two long lines with different outcomes: a text of 3000 bytes is kept whole, while a line
    // whose name has 1500 bytes is dropped. The "after 1" entry shows that reading goes on
    // correctly behind both.
    const std::string big = longText(3000, 'v');
    const std::string bigName = longText(1500, 'n');
    // Bracket lines are told apart by their words. Five words make a timestamp for the tree or
    // section being read, and a second one there stops reading, so "b 2" is lost. Otherwise the
    // first word names a new section: "[  Sec extra]" opens "Sec". [General] leads back to the
    // root, so values after it land there even when another section came first. Repeated names
    // give separate sections.
    return {
        {"separators in format 0", 0,
         "ServerRoot /opt/srv\nA=1\nB: 2\n  C   =   x y  \nD\t:\tz\n",
         "value ServerRoot = '/opt/srv'\nvalue A = '1'\nvalue B = '2'\nvalue C = 'x y'\nvalue D = 'z'\n",
         "ServerRoot   /opt/srv\nA   1\nB   2\nC   x y\nD   z\n", true},
        {"booleans in format 0", 0, "Debug? TRUE\nOff? no\nOn ? true\n",
         "bool Debug = 1\nbool Off = 0\nbool On = 1\n",
         "Debug?   true\nOff?   false\nOn?   true\n", true},
        {"comments, blank lines and CR LF", 0,
         "# a comment\n\n   \n\t\n#x 1\nk v\r\n  # not a comment\n",
         "value k = 'v'\nvalue # = 'not a comment'\n",
         "k   v\n#   not a comment\n", false},
        {"a name with blanks in format 1", 1, "Server Name = a b\n",
         "value Server Name = 'a b'\n", "[General]\nServer Name=   a b\n", true},
        {"the same line in format 0", 0, "Server Name = a b\n",
         "value Server = 'Name = a b'\n", "Server   Name = a b\n", true},
        {"format 2 splits at the first colon", 2, "Name: x:y\nother = 3\nurl:http://h:80/\n",
         "value Name = 'x:y'\nvalue other = 3 = ''\nvalue url = 'http://h:80/'\n",
         "Name:   x:y\nother = 3:   \nurl:   http://h:80/\n", true},
        {"format 1 keeps separators after the first", 1, "a==b\nc = d=e\nf\n",
         "value a = '=b'\nvalue c = 'd=e'\nvalue f = ''\n",
         "[General]\na=   =b\nc=   d=e\nf=   \n", true},
        {"sections, [General] and key case", 0,
         "[Halvorn]\nORB_DIR /opt/orb\n[General]\nServerRoot /srv\n[halvorn]\nx 1\n",
         "value ServerRoot = '/srv'\nsection Halvorn (format 0)\n  value ORB_DIR = '/opt/orb'\n"
         "section halvorn (format 0)\n  value x = '1'\n",
         "ServerRoot   /srv\n\n[Halvorn]\nORB_DIR   /opt/orb\n\n[halvorn]\nx   1\n", true},
        {"sections take the root's format", 2, "[S]\nk: v\n",
         "section S (format 2)\n  value k = 'v'\n", "\n[S]\nk:   v\n", true},
        {"section name is the first word, text ends at the last bracket", 0,
         "[  Sec extra]ignored\n[a]b]\n[Open section\nk v\n",
         "section Sec (format 0)\nsection a]b (format 0)\nsection Open (format 0)\n  value k = 'v'\n",
         "\n[Sec]\n\n[a]b]\n\n[Open]\nk   v\n", true},
        {"empty brackets and the installation date are ignored", 0,
         "[ ]\n[]\n[(Latest-Installation-Date)]\nk v\n", "value k = 'v'\n", "k   v\n", true},
        {"a section line at the end without a newline", 0, "a 1\n[Last]",
         "value a = '1'\nsection Last (format 0)\n", "a   1\n\n[Last]\n", true},
        {"duplicate keys and sections are kept in order", 0, "a 1\nA 2\n[s]\n[S]\nb 3\n",
         "value a = '1'\nvalue A = '2'\nsection s (format 0)\nsection S (format 0)\n  value b = '3'\n",
         "a   1\nA   2\n\n[s]\n\n[S]\nb   3\n", true},
        {"timestamp of the root; a second one ends reading", 0,
         "[Tue Dec 15 10:22:33 1998]\na 1\n[Wed Dec 16 10:22:33 1998]\nb 2\n",
         "stamp [Tue Dec 15 10:22:33 1998]\nvalue a = '1'\n",
         "[Tue Dec 15 10:22:33 1998]\na   1\n", true},
        {"timestamp of a section", 0, "[S]\n[one two three four five]\nk v\n[T]\n[1 2 3 4 5]\n",
         "section S (format 0)\n  stamp [one two three four five]\n  value k = 'v'\n"
         "section T (format 0)\n  stamp [1 2 3 4 5]\n",
         "\n[S]\n[one two three four five]\nk   v\n\n[T]\n[1 2 3 4 5]\n", true},
        {"timestamp and [General] in format 1", 1, "[a b c d e]\nk=v\n",
         "stamp [a b c d e]\nvalue k = 'v'\n", "[General]\n[a b c d e]\nk=   v\n", true},
        {"lines longer than 1024 bytes", 0, "long " + big + "\n" + bigName + " x\nafter 1\n",
         "value long = '" + big + "'\nvalue after = '1'\n", "long   " + big + "\nafter   1\n", true},
        {"bytes above 127 are not white space", 0, "n\xC3\xA9 v\xA0\n",
         "value n\xC3\xA9 = 'v\xA0'\n", "n\xC3\xA9   v\xA0\n", true},
        {"an empty file", 0, "", "", "", true},
    };
}

// GoogleTest finds this by argument type and prints the title for a failing row; without it the
// struct would be shown as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.title;
}

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

// Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
// that returns a string.
std::string writeTree(ADM_piTree* tree, const TempDir& dir, const char* name)
{
    std::string path = dir / name;
    EXPECT_EQ(ADM_pi_write(tree, path.c_str()), 0);
    return readFile(path);
}

TEST_P(FormatTable, ReadsDumpsAndWrites)
{
    const FormatCase& c = GetParam();
    TempDir dir;
    writeFile(dir / "in", c.input);

    // The reader and the writer are checked separately, first the tree and then the bytes, so a
    // failure tells which of the two is at fault.
    ADM_piTree* tree = ADM_pi_init((dir / "in").c_str(), c.format);
    EXPECT_EQ(dump(tree), c.tree);
    std::string first = writeTree(tree, dir, "out1");
    EXPECT_EQ(first, c.written);
    ADM_pi_done(tree);

    // Read the written text again and write it once more: the same bytes.
    ADM_piTree* again = ADM_pi_init((dir / "out1").c_str(), c.format);
    // The second write has to succeed for unstable rows too; only the comparison with the first
    // round is left out for them.
    std::string second = writeTree(again, dir, "out2");
    if (c.stable) {
        EXPECT_EQ(dump(again), c.tree);
        EXPECT_EQ(second, first);
    }
    ADM_pi_done(again);
}

INSTANTIATE_TEST_SUITE_P(Installer, FormatTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             // GoogleTest requires parameter names that are unique and made of
                             // letters, digits and underscores, so row titles must still differ
                             // after this conversion.
                             return insttest::camelTitle(info.param.title);
                         });

// Lists and booleans written in formats 1 and 2 read back as values.
TEST(InstallerPiFormat, ListsAndBooleansReadBackAsValues)
{
    // These formats have one separator for everything, so the kind of an entry is not recorded.
    // For format 1 the file is "[General]\nk=   v\nL=   a,b\nFlag=   true\n", and reading it gives
    // three plain values, the list as the single text 'a,b'.
    for (int format : {1, 2}) {
        TempDir dir;
        ADM_piTree* tree = ADM_pi_init(nullptr, format);
        ADM_pi_setValue(tree, "k", "v");
        ADM_pi_setCapability(tree, "L", "a");
        ADM_pi_setCapability(tree, "L", "b");
        // Given as "TRUE", but written in lower case, since the tree keeps only a truth value.
        ADM_pi_setBoolean(tree, "Flag", "TRUE");
        std::string path = dir / "f";
        ASSERT_EQ(ADM_pi_write(tree, path.c_str()), 0);
        const char* sep = format == 1 ? "=" : ":";
        std::string expected = std::string(format == 1 ? "[General]\n" : "") + "k" + sep + "   v\nL" +
                               sep + "   a,b\nFlag" + sep + "   true\n";
        EXPECT_EQ(readFile(path), expected);
        ADM_pi_done(tree);

        ADM_piTree* back = ADM_pi_init(path.c_str(), format);
        EXPECT_EQ(dump(back), "value k = 'v'\nvalue L = 'a,b'\nvalue Flag = 'true'\n");
        ADM_pi_done(back);
    }
}

// Format 0 writes lists with ":" and booleans with "?", so both come back typed where they can.
TEST(InstallerPiFormat, Format0WritesListsAndBooleans)
{
    TempDir dir;
    ADM_piTree* tree = ADM_pi_init(nullptr, 0);
    ADM_pi_setCapability(tree, "Components", "svrcore");
    ADM_pi_setCapability(tree, "Components", "zeb");
    ADM_pi_setBoolean(tree, "Debug", "false");
    // Set last yet written first: the writer puts out values, then lists, then booleans, whatever
    // the order of the calls. An empty text leaves the name followed by the three blanks.
    ADM_pi_setValue(tree, "Empty", "");
    std::string path = dir / "f";
    ASSERT_EQ(ADM_pi_write(tree, path.c_str()), 0);
    EXPECT_EQ(readFile(path), "Empty   \nComponents:   svrcore,zeb\nDebug?   false\n");
    ADM_pi_done(tree);
}

// A file that cannot be found is not an error: the caller gets an empty tree in the requested
// format, to be released as usual. Without a format argument it is 0.
TEST(InstallerPiFormat, MissingFileGivesEmptyTree)
{
    TempDir dir;
    ADM_piTree* tree = ADM_pi_init((dir / "absent").c_str(), 1);
    EXPECT_EQ(tree->format, 1);
    EXPECT_EQ(dump(tree), "");
    ADM_pi_done(tree);
    tree = ADM_pi_init(nullptr);
    EXPECT_EQ(tree->format, 0);
    ADM_pi_done(tree);
}

TEST(InstallerPiFormat, GmtimeHasFixedShape)
{
    char buf[64];
    get_gmtime(buf, sizeof buf);
    // Fourteen digits and a "Z" make 15 characters. ASSERT stops here on a shorter text, so the
    // index 14 below stays inside it.
    ASSERT_EQ(strlen(buf), 15u);
    EXPECT_EQ(buf[14], 'Z');
    // The cast is needed because isdigit is undefined for negative values, which a plain char can
    // hold.
    for (int i = 0; i < 14; ++i)
        EXPECT_TRUE(isdigit(static_cast<unsigned char>(buf[i]))) << buf;
}

} // namespace
