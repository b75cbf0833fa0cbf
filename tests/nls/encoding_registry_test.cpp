// TEncodingRegistry: the built-in converters and aliases, name normalisation, the
// registry files (format, precedence, the chain of files, ownership and permission
// checks, malformed records) and enumeration.
#include "EncodingConverter.h"
#include "TEncodingConverter.h"
#include "convert/TEncodingRegistry.h"
#include "registry_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using nls_registry_test::DataDirectory;

// Sets up a data directory for each test, writes registry files into it, and checks what a fresh
// TEncodingRegistry makes of them through its counts, lookups and the converters it creates. Files
// and their modes must be in place before readRegistry is called, because Initialize reads them
// there. Expected counts are the built-in ones plus what the test's own records add. Looking up an
// unknown name adds an alias, so the place of an alias count among the lookups matters.
const char kUCS2[] = "ISO-10646-UCS-2";
// Comes to 67, the alias count of a registry without files. The other tests build on it, so it has
// to change along with the built-in lists.
const unsigned kBuiltinAliases = 14 * 2 + 39;

// A registry over dir's converter directory, read as the library reads it.
std::unique_ptr<TEncodingRegistry> readRegistry(const DataDirectory& dir)
{
    // This is set on the class and not on the registry object, so each call replaces the directory
    // used by the test before.
    EncodingConverter::setDataDirectory(dir.root().c_str());
    auto registry = std::make_unique<TEncodingRegistry>();
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
    // in a function that returns one. The registry is handed back even when this fails.
    EXPECT_EQ(registry->Initialize(dir.conv().c_str()), NLS_SUCCESS);
    return registry;
}

// A record has five fields: source, target, library, converter entry and detector entry, with "#"
// in the last place when there is no detector. Only the names vary here, so a test can put the
// ROT13 converter in front of an existing encoding.
std::string rot13Line(const char* source = "X-TEST-ROT13", const char* target = kUCS2)
{
    return std::string(source) + " " + target + " nlstestconv NewRot13ToUnicodeConverter #\n";
}

// Converts ASCII text with a converter that answers UCS-2, back to ASCII.
std::string toAscii(TEncodingConverter* c, const std::string& text)
{
    // The fixed buffer limits this helper to short texts, as each character takes two bytes. The
    // status is not looked at: a failed conversion shows up as missing text in the caller's
    // comparison.
    unsigned char out[256];
    unsigned written = 0, consumed = 0;
    c->Convert(out, &written, sizeof out, reinterpret_cast<const unsigned char*>(text.data()),
               static_cast<unsigned>(text.size()), &consumed);
    std::string s;
    // Takes whole units only; an odd last byte would be left out. The copy through memcpy avoids
    // reading a short from a byte buffer that may not be aligned for it.
    for (unsigned i = 0; i + 1 < written; i += 2) {
        unsigned short u;
        std::memcpy(&u, out + i, 2);
        s.push_back(static_cast<char>(u));
    }
    // The helper takes over the converter, so the caller must not use or release it afterwards.
    c->ReleaseEncodingConverter();
    return s;
}

TEST(EncodingRegistry, WithoutFilesHoldsTheBuiltInConvertersAndAliases)
{
    DataDirectory dir;
    auto r = readRegistry(dir);
    EXPECT_EQ(r->GetStatus(), NLS_SUCCESS);
    EXPECT_EQ(r->EncodingCount(), 14u);
    EXPECT_EQ(r->AliasCount(), kBuiltinAliases);
    EXPECT_EQ(r->EnumerateEncodingConverters("*", "*"), 14u);
    for (unsigned i = 0; i < TEncodingRegistry::fStaticEntryListLength; ++i) {
        const NLS_StaticConverterEntry& e = TEncodingRegistry::fStaticEntryList[i];
        TEncodingEntry* entry = r->FindEncodingEntry(e.source, e.target);
        // Fatal, because the next lines dereference the entry.
        ASSERT_NE(entry, nullptr) << e.entryPoint;
        // Built-in entries carry this marker where a record from a file has its library name.
        EXPECT_STREQ(entry->library(), "@@staticconvertersINTERNAL@@");
        EXPECT_STREQ(entry->detectorEntry(), "#");
        TEncodingConverter* c = r->CreateEncodingConverter(e.source, e.target);
        ASSERT_NE(c, nullptr) << e.entryPoint;
        EXPECT_EQ(c->GetStatus(), NLS_SUCCESS) << e.entryPoint;
        c->ReleaseEncodingConverter();
    }
}

TEST(EncodingRegistry, NormalisesThroughOneAliasStepAndLearnsUnknownNames)
{
    DataDirectory dir;
    auto r = readRegistry(dir);
    EXPECT_STREQ(r->NormalizeEncodingName("LATIN1"), "ISO_8859-1:1987");
    EXPECT_STREQ(r->NormalizeEncodingName("utf-8"), "UTF-8");
    EXPECT_STREQ(r->NormalizeEncodingName("EUC-JP"), "Extended_UNIX_Code_Packed_Format_for_Japanese");
    EXPECT_STREQ(r->NormalizeEncodingName(nullptr), "");
    // Taken after the lookups of known names; from here each new name must add exactly one alias.
    const unsigned before = r->AliasCount();
    EXPECT_STREQ(r->NormalizeEncodingName("X-Known-Nowhere"), "X-Known-Nowhere");
    EXPECT_EQ(r->AliasCount(), before + 1);
    // The name learned above is found whatever its case and comes back in the spelling first used,
    // so the count stays.
    EXPECT_STREQ(r->NormalizeEncodingName("x-known-NOWHERE"), "X-Known-Nowhere");
    EXPECT_EQ(r->AliasCount(), before + 1);
    // A name over 63 characters is kept cut to 63, and found so: its alias is added once
    // (it was added on every use, 1,000 aliases for 1,000 uses).
    const std::string longName(80, 'q');
    for (int use = 0; use < 1000; ++use)
        EXPECT_EQ(std::string(r->NormalizeEncodingName(longName.c_str())), std::string(63, 'q'));
    // The two are X-Known-Nowhere and the 63-character name. The 70-character name below is cut to
    // the same 63 and therefore adds nothing.
    EXPECT_EQ(r->AliasCount(), before + 2);
    EXPECT_EQ(std::string(r->NormalizeEncodingName(std::string(70, 'q').c_str())),
              std::string(63, 'q'));
    EXPECT_EQ(r->AliasCount(), before + 2);
    // Being known as an alias does not make a name convertible: no converter starts from it, so
    // the result is null and the status tells why.
    EXPECT_EQ(r->CreateEncodingConverter("X-Known-Nowhere", kUCS2), nullptr);
    EXPECT_EQ(r->GetStatus(), NLS_NO_ROUTE);
}

TEST(EncodingRegistry, FileRecordOverridesTheBuiltInConverterAndEnumerationSeesBoth)
{
    DataDirectory dir;
    dir.installLibrary();
    dir.write("encreg.txt", rot13Line("UTF-8"));
    auto r = readRegistry(dir);
    // 14 + 1: the record is added beside the built-in UTF-8 entry and does not replace it, which
    // is why the listing below finds two for the same pair.
    EXPECT_EQ(r->EncodingCount(), 15u);
    TEncodingConverter* c = r->CreateEncodingConverter("utf-8", kUCS2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(toAscii(c, "Hello"), "Uryyb");  // the library's converter, not UTF-8
    const char* sources[4];
    const char* targets[4];
    unsigned count = 0;
    // The 4 is the room in both arrays. Only the first count elements are filled, so the count is
    // asserted before they are read.
    r->ListEncodingConverters("UTF-8", "*", sources, targets, 4, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(targets[0], kUCS2);
    EXPECT_STREQ(targets[1], kUCS2);
}

TEST(EncodingRegistry, ReadsRecordsAcrossLinesSharedLinesAndComments)
{
    DataDirectory dir;
    // Fields are separated by white space of any kind and a record ends with its fifth field, not
    // with its line: A-ONE runs over two lines and B-TWO starts behind its "#". A single slash is
    // enough to start a comment.
    dir.write("encreg.txt",
              "// converters\n"
              "A-ONE ISO-10646-UCS-2\n  lib1 EntryOne #   B-TWO ISO-10646-UCS-2 lib2 EntryTwo DetTwo\n"
              "C-THREE ISO-10646-UCS-2 lib3 EntryThree #   // a trailing comment\n"
              "/ a comment at the end without a line end");
    dir.write("aliasreg.txt", "alias-one A-ONE latin1 A-ONE // comment\n\t/x\n");
    dir.write("javareg.txt", "JavaOne A-ONE\n");
    auto r = readRegistry(dir);
    EXPECT_EQ(r->EncodingCount(), 17u);
    TEncodingEntry* two = r->FindEncodingEntry("B-TWO", kUCS2);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(two->library(), "lib2");
    EXPECT_STREQ(two->converterEntry(), "EntryTwo");
    EXPECT_STREQ(two->detectorEntry(), "DetTwo");
    EXPECT_NE(r->FindEncodingEntry("C-THREE", kUCS2), nullptr);
    // The alias file overrides the built-in alias "latin1".
    EXPECT_STREQ(r->NormalizeEncodingName("ALIAS-ONE"), "A-ONE");
    EXPECT_STREQ(r->NormalizeEncodingName("latin1"), "A-ONE");
    // Java names are matched without regard to case in both directions, and the answer has the
    // spelling of the file.
    EXPECT_STREQ(r->JavaToCanonical("javaone"), "A-ONE");
    EXPECT_STREQ(r->CanonicalToJava("a-one"), "JavaOne");
    // Sources get self aliases from the file, targets do not.
    EXPECT_EQ(r->AliasCount(), kBuiltinAliases + 3 + 2);
}

TEST(EncodingRegistry, WithoutEncregTheOtherFilesAreNotRead)
{
    DataDirectory dir;
    dir.write("aliasreg.txt", "alias-one UTF-8\n");
    dir.write("javareg.txt", "JavaOne UTF-8\n");
    auto r = readRegistry(dir);
    // Both files are well formed, so an unchanged count shows that encreg.txt must be read before
    // the others are considered.
    EXPECT_EQ(r->AliasCount(), kBuiltinAliases);
    // An unknown Java name gives null; unlike NormalizeEncodingName, this lookup does not echo the
    // name.
    EXPECT_EQ(r->JavaToCanonical("JavaOne"), nullptr);
}

TEST(EncodingRegistry, MalformedRecordsAreSkippedNotRegisteredFromStaleBuffers)
{
    DataDirectory dir;
    // One character over the 63 that a name may have. NormalizeEncodingName cuts such a name, but
    // in a file the whole record is dropped.
    const std::string longToken(64, 'L');
    // Only B-TWO is good, hence 14 + 1 entries. It follows a record with an overlong field, so the
    // reader has to find the start of the next record again. The others fail by a library name
    // with a path in it, by one of 56 characters, and by the file ending before the entry name.
    dir.write("encreg.txt", "A-ONE ISO-10646-UCS-2 " + longToken + " Entry #\n" +
                                "B-TWO ISO-10646-UCS-2 lib2 Entry #\n"
                                "C-BAD ISO-10646-UCS-2 ../evil Entry #\n"
                                "D-BAD ISO-10646-UCS-2 sub/dir Entry #\n"
                                "E-BAD ISO-10646-UCS-2 " + std::string(56, 'n') + " Entry #\n"
                                "F-CUT ISO-10646-UCS-2 lib6");
    dir.write("aliasreg.txt", "short-alias B-TWO\n" + std::string(70, 'a') + " B-TWO\nlonely");
    auto r = readRegistry(dir);
    EXPECT_EQ(r->EncodingCount(), 15u);
    EXPECT_EQ(r->AliasCount(), kBuiltinAliases + 1 + 1);  // B-TWO, short-alias
    EXPECT_NE(r->FindEncodingEntry("B-TWO", kUCS2), nullptr);
    EXPECT_EQ(r->FindEncodingEntry("F-CUT", kUCS2), nullptr);
    EXPECT_EQ(r->FindEncodingEntry("C-BAD", kUCS2), nullptr);
    EXPECT_STREQ(r->NormalizeEncodingName("short-alias"), "B-TWO");
    // The lookup of "lonely" must raise this count by one; had the cut record been registered, the
    // name would already be known and the count would stay.
    const unsigned before = r->AliasCount();
    EXPECT_STREQ(r->NormalizeEncodingName("lonely"), "lonely");  // the cut record was dropped
    EXPECT_EQ(r->AliasCount(), before + 1);
}

struct TrustCase {
    const char* name;
    const char* file;     // the file whose mode changes, or "" for the directory
    mode_t mode;
};

class RegistryFileTrust : public testing::TestWithParam<TrustCase> {};

TEST_P(RegistryFileTrust, FilesOpenToOthersAreNotRead)
{
    const TrustCase& c = GetParam();
    DataDirectory dir;
    dir.write("encreg.txt", "A-ONE ISO-10646-UCS-2 lib1 Entry #\n");
    dir.write("aliasreg.txt", "alias-one A-ONE\n");
    // An empty file name selects the directory itself. The mode is changed after the files are
    // written and before the registry reads them.
    const std::string path = *c.file ? dir.conv() + c.file : dir.conv();
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    auto r = readRegistry(dir);
    const bool encregRead = r->EncodingCount() == 15u;
    // If the alias was not read, the call answers "alias-one" itself, never null, so the
    // comparison is simply false.
    const bool aliasRead = std::strcmp(r->NormalizeEncodingName("alias-one"), "A-ONE") == 0;
    // A refused aliasreg.txt costs only the aliases. A refused encreg.txt or directory costs both,
    // since aliases are read only along with encreg.txt.
    if (std::string(c.file) == "aliasreg.txt") {
        EXPECT_TRUE(encregRead);
        EXPECT_FALSE(aliasRead);
    } else {
        EXPECT_FALSE(encregRead);
        EXPECT_FALSE(aliasRead);
    }
    // A refused file is no error: the registry goes on with its built-in entries.
    EXPECT_EQ(r->GetStatus(), NLS_SUCCESS);
}

// Each mode has a write bit for group or others: 0664, 0660 and 0775 for the group, 0646 and 0757
// for others. The last argument turns the case name into the test name, so names must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Modes, RegistryFileTrust,
    testing::Values(TrustCase{"EncregGroupWritable", "encreg.txt", 0664},
                    TrustCase{"EncregOtherWritable", "encreg.txt", 0646},
                    TrustCase{"AliasregGroupWritable", "aliasreg.txt", 0660},
                    TrustCase{"DirectoryOtherWritable", "", 0757},
                    TrustCase{"DirectoryGroupWritable", "", 0775}),
    [](const testing::TestParamInfo<TrustCase>& i) { return std::string(i.param.name); });

TEST(EncodingRegistry, TrustedFilesOfTheEffectiveUserAreRead)
{
    DataDirectory dir;
    dir.write("encreg.txt", "A-ONE ISO-10646-UCS-2 lib1 Entry #\n");
    // Checks the modes the fixture creates. If they were already too open, the refusals tested
    // above would succeed whatever chmod did.
    EXPECT_EQ(DataDirectory::mode(dir.conv()), 0755u);
    EXPECT_EQ(DataDirectory::mode(dir.conv() + "encreg.txt"), 0644u);
    auto r = readRegistry(dir);
    EXPECT_EQ(r->EncodingCount(), 15u);
}

TEST(EncodingRegistry, ModulesRegisterAfterTheFilesAndWin)
{
    DataDirectory dir;
    dir.installLibrary();
    dir.write("encreg.txt", rot13Line("Shift_JIS"));
    auto r = readRegistry(dir);
    TEncodingConverter* before = r->CreateEncodingConverter("Shift_JIS", kUCS2);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(toAscii(before, "abc"), "nop");
    // The entry registered last is preferred: the file's ROT13 record beat the built-in entries,
    // and now the module's six entries beat the file, so "abc" is no longer turned into "nop".
    r->RegisterStaticConverters(_STATICLINK_OLJPN_);
    EXPECT_EQ(r->EncodingCount(), 15u + 6u);
    TEncodingConverter* after = r->CreateEncodingConverter("Shift_JIS", kUCS2);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(toAscii(after, "abc"), "abc");
    r->RegisterStaticConverters(nullptr);  // does nothing
    EXPECT_EQ(r->EncodingCount(), 21u);
}

TEST(EncodingRegistry, DetectorsNeedAnEntryWithAnEmptyTarget)
{
    DataDirectory dir;
    auto r = readRegistry(dir);
    // UTF-8 does have a built-in converter, but that entry names no detector, so there is nothing
    // to create.
    EXPECT_EQ(r->CreateEncodingDetector("UTF-8"), nullptr);
}

}  // namespace
