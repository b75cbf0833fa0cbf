// ResourceBundle over the fixture files in tests/fixtures/nls/locale30 (Latin-1 and
// UTF-16 with either byte-order mark) and over files written per test: fallback notes,
// typed getters, parser statuses, unsafe locale names, the direct-file constructor, the
// version number and the lock that a parse takes.
#include "ResourceBundle.h"

#include "NLSMutex.h"

#include "resource_test_text.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Opens bundles on directories of small text files and checks the status of each open and the
// values that lookups give. A lookup goes from the requested locale to its parent and on to the
// default locale and the root, and a negative status tells how far the open had to fall back.
// Parsed files and failures are cached for the whole process, so tests that write files do so in
// new directories, which the fixture removes afterwards. The default locale is process-wide as
// well and is set again before each test.
const std::string kFixtures = std::string(NLS_FIXTURES_DIR) + "/locale30/";

// A fresh directory (ending in "/") of its own, so the process-wide caches never mix
// with another test's files.
std::vector<std::string> gDirectories;

std::string freshDirectory()
{
    char templ[] = "/tmp/nls_bundle_XXXXXX";
    // mkdtemp writes the final name into the array, which therefore cannot be a string literal.
    // The list keeps the path without the slash that callers get for appending file names.
    std::string dir = mkdtemp(templ);
    gDirectories.push_back(dir);
    return dir + "/";
}

void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
    // on.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class ResourceBundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int status = 0;
        // Fallback passes through the default locale, so without this the environment of the test
        // run would decide which files are tried.
        Locale::setDefault(Locale("en", "US"), status);
    }
    void TearDown() override
    {
        // Runs also after a failed ASSERT in a test body, so directories do not pile up. Clearing
        // the list keeps the next test from removing them again.
        for (const std::string& dir : gDirectories)
            std::filesystem::remove_all(dir);
        gDirectories.clear();
    }
};

TEST_F(ResourceBundleTest, FallbackNotesOnTheFixtures) {
    struct Case { const char* language; const char* country; int status; const char* localeString; };
    // Status 0 means the locale itself was found, -128 that its parent answered, and -127 that
    // only the default locale or the root did. For de_AT there is no data, so "de" answers with
    // -128.
    const Case cases[] = {
        {"de", "DE", 0, "de_DE"},     // UTF-16 big-endian
        {"de", "AT", -128, "de"},     // Latin-1 parent
        {"ja", "JP", -128, "ja_JP"},  // UTF-16 little-endian parent
        {"fr", "CA", -127, "en"},     // only the root
    };
    for (const Case& c : cases) {
        int status = 0;
        ResourceBundle bundle(U(kFixtures.c_str()), Locale(U(c.language), U(c.country)), status);
        EXPECT_EQ(status, c.status) << c.language << "_" << c.country;
        UnicodeString text;
        // Lookups report in a variable of their own, which leaves the fallback note of the open
        // out of this check.
        int get = 0;
        bundle.getString(U("LocaleString"), text, get);
        EXPECT_EQ(get, 0);
        EXPECT_EQ(narrow(text), c.localeString);
    }
    int status = 0;
    ResourceBundle empty(U(kFixtures.c_str()), Locale(), status);
    EXPECT_EQ(status, 0);  // the real locale is "Default"
}

// A default locale from LANG=de_DE.UTF-8 is de_DE: a locale without data falls back to
// de_DE, not past it to de.
TEST_F(ResourceBundleTest, DefaultLocaleFromACodesetNameFallsBackToItsCountry)
{
    // Drops the default that SetUp stored, so that the next use works it out from the environment
    // set on the following line. LC_ALL outranks LANG, so it must not supply a value.
    Locale::terminateLibrary();
    ScopedEnv all("LC_ALL", nullptr), lang("LANG", "de_DE.UTF-8");
    int status = 0;
    ResourceBundle bundle(U(kFixtures.c_str()), Locale(U("fr")), status);
    EXPECT_EQ(status, -127);
    UnicodeString text;
    int get = 0;
    bundle.getString(U("LocaleString"), text, get);
    EXPECT_EQ(narrow(text), "de_DE");
    // Otherwise the default taken from LANG would outlive this test, although the environment is
    // restored when it ends.
    Locale::terminateLibrary();
}

TEST_F(ResourceBundleTest, LookupsFallBackThroughTheSlots) {
    int status = 0;
    ResourceBundle bundle(U(kFixtures.c_str()), Locale(U("de"), U("DE")), status);
    UnicodeString text;
    bundle.getString(U("ShortCountry"), text, status);
    EXPECT_EQ(narrow(text), "DEU");  // de_DE itself
    bundle.getString(U("ShortLanguage"), text, status);
    EXPECT_EQ(narrow(text), "deu");  // from de
    EXPECT_EQ(status, 0);
    bundle.getTaggedArrayItem(U("Countries"), U("AT"), text, status);
    // Checked before units are read by index. The ten units are one for each letter of the German
    // name, whose first letter is a single Latin-1 byte.
    ASSERT_EQ(text.length(), 10);
    EXPECT_EQ(text.unitAt(0), 0x00D6);  // Latin-1 byte as written
    bundle.getTaggedArrayItem(U("Languages"), U("fr"), text, status);
    EXPECT_EQ(text.unitAt(5), 0x00F6);  // \u00f6 escape
    bundle.get2dArrayItem(U("Patterns"), 1, 1, text, status);
    EXPECT_EQ(narrow(text), "d MMMM yyyy");  // only in the root
    EXPECT_EQ(status, 0);
    bundle.getString(U("NoSuchTag"), text, status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(narrow(text), "d MMMM yyyy");  // unchanged

    // A status of its own, because the one above now holds 2 from the missing tag.
    int ja = 0;
    ResourceBundle japanese(U(kFixtures.c_str()), Locale(U("ja")), ja);
    japanese.getTaggedArrayItem(U("Languages"), U("ja"), text, ja);
    ASSERT_EQ(text.length(), 3);
    // If the bytes of the UTF-16 file were read in the wrong order, this unit would be 0xE565.
    EXPECT_EQ(text.unitAt(0), 0x65E5);
    EXPECT_EQ(text.unitAt(2), 0x8A9E);
}

TEST_F(ResourceBundleTest, TypedGetters) {
    int status = 0;
    ResourceBundle bundle(U(kFixtures.c_str()), Locale(U("de")), status);
    int count = 0;
    // The array is not deleted here, unlike the tagged arrays further down, which are handed over
    // to the caller.
    const UnicodeString* days = bundle.getStringArray(U("DayNames"), count, status);
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(narrow(days[2]), "Dienstag");
    UnicodeString text;
    bundle.getArrayItem(U("DayNames"), 1, text, status);
    EXPECT_EQ(narrow(text), "Montag");

    // Four ways to miss, each with its own status so that none can hide another: an index below 0,
    // a string array read as one string, column 2 of a table with columns 0 and 1, and a tagged
    // array read as a plain one. Each counts as a missing resource, status 2.
    int s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    bundle.getArrayItem(U("DayNames"), -1, text, s1);
    bundle.getString(U("DayNames"), text, s2);
    bundle.get2dArrayItem(U("Patterns"), 0, 2, text, s3);
    EXPECT_EQ(bundle.getStringArray(U("Languages"), count, s4), nullptr);
    EXPECT_EQ(s1, 2);
    EXPECT_EQ(s2, 2);
    EXPECT_EQ(s3, 2);
    EXPECT_EQ(s4, 2);

    int rows = 0, columns = 0;
    status = 0;
    const UnicodeString** patterns = bundle.get2dArray(U("Patterns"), rows, columns, status);
    ASSERT_NE(patterns, nullptr);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(narrow(patterns[0][1]), "d/M/yy");

    // The getter allocates both arrays and the caller deletes them with delete[]. They run in
    // parallel: looking up tags[i] has to give items[i]. The order of the tags is not laid down
    // here.
    UnicodeString *tags = nullptr, *items = nullptr;
    int n = 0;
    bundle.getTaggedArray(U("Languages"), tags, items, n, status);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; ++i) {
        UnicodeString same;
        int s = 0;
        bundle.getTaggedArrayItem(U("Languages"), tags[i], same, s);
        EXPECT_EQ(same, items[i]) << narrow(tags[i]);
    }
    delete[] tags;
    delete[] items;

    EXPECT_STREQ(bundle.getVersionNumber(), "1.0");
    int de = 0;
    ResourceBundle germany(U(kFixtures.c_str()), Locale(U("de"), U("DE")), de);
    EXPECT_STREQ(germany.getVersionNumber(), "1.2");
    // Compares the pointers and not the text, so repeated calls have to return the same stored
    // string.
    EXPECT_EQ(germany.getVersionNumber(), germany.getVersionNumber());
}

TEST_F(ResourceBundleTest, InstalledLocales) {
    int count = 0;
    const UnicodeString* ids = ResourceBundle::listInstalledLocales(U(kFixtures.c_str()), count);
    // The root's file is in this directory too but is not listed, as it is no locale of its own.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(narrow(ids[0]), "de");
    EXPECT_EQ(narrow(ids[1]), "de_DE");
    EXPECT_EQ(narrow(ids[2]), "ja");
    std::string empty = freshDirectory();
    EXPECT_EQ(ResourceBundle::listInstalledLocales(U(empty.c_str()), count), nullptr);
    // The variable still held 3 from the first call, so this shows that an empty listing resets
    // it.
    EXPECT_EQ(count, 0);
}

TEST_F(ResourceBundleTest, ParserStatuses) {
    struct Case { const char* text; int status; };
    // The accepted texts show that a trailing comma, an empty block and a wholly empty file are
    // fine. The refused ones include a repeated tag, a tag without a value, rows of unequal
    // length, an open quote, and a brace too few or too many.
    const Case cases[] = {
        {"x { a { 1 } b { 2, 3, } c { { p, q } { r, s }, } d { i { 1 } j { 2 } } }", 0},
        {"x { } y { a { 1 } }", 0},
        {"", 0},
        {"x { a { 1 } a { 2 } }", 3},
        {"x { a { } }", 3},
        {"x { a { { p, q } { r } } }", 3},
        {"x { a { \"open } }", 3},
        {"x { a { 1 }", 3},
        {"x { d { i { 1 } i { 2 } } }", 3},
        {"x { a { 1 } } }", 3},
        {"x { a { 1, 2 } 3 }", 3},
    };
    for (const Case& c : cases) {
        // A new directory for each text, since all of them use the name "x.txt" and the cache
        // would otherwise answer with an earlier result.
        std::string dir = freshDirectory();
        writeFile(dir + "x.txt", c.text);
        int status = 0;
        ResourceBundle direct(U(dir.c_str()), U("x"), ".txt", status);
        EXPECT_EQ(status, c.status) << c.text;
        int cached = 0;
        ResourceBundle viaCache(U(dir.c_str()), Locale(U("x")), cached);
        // Syntax errors come through with the same status. The empty text differs: reading the
        // file directly gives 0, but the locale walk finds no table in it and no root beside it,
        // so the open ends with 2. For "x { } y { a { 1 } }" both give 0.
        EXPECT_EQ(cached, c.status == 0 && c.text[0] ? 0 : (c.status ? c.status : 2)) << c.text;
    }
    int missing = 0;
    ResourceBundle none(U(freshDirectory().c_str()), U("x"), ".txt", missing);
    EXPECT_EQ(missing, 2);
}

TEST_F(ResourceBundleTest, BlocksOfAParentFileAndTheSyntaxErrorSlot) {
    std::string dir = freshDirectory();
    writeFile(dir + "fr.txt", "fr { a { fr } } fr_CA { a { ca } }");
    writeFile(dir + "default.txt", "Default { a { root } b { rootb } }");
    int status = 0;
    // There is no fr_CA.txt, but fr.txt holds a block of that name. That counts as an exact find,
    // so the status is 0 and not -128.
    ResourceBundle canada(U(dir.c_str()), Locale(U("fr"), U("CA")), status);
    EXPECT_EQ(status, 0);
    UnicodeString text;
    canada.getString(U("a"), text, status);
    EXPECT_EQ(narrow(text), "ca");
    canada.getString(U("b"), text, status);
    // Block fr_CA has no "b" and neither has fr, so the lookup goes on to the root.
    EXPECT_EQ(narrow(text), "rootb");

    std::string broken = freshDirectory();
    writeFile(broken + "fr.txt", "fr { a { 1 } a { 2 } }");
    writeFile(broken + "default.txt", "Default { a { root } }");
    int bad = 0;
    ResourceBundle b(U(broken.c_str()), Locale(U("fr")), bad);
    EXPECT_EQ(bad, 3);
    int again = 0;
    ResourceBundle c(U(broken.c_str()), Locale(U("fr")), again);
    EXPECT_EQ(again, 3);  // not parsed twice, but its failure is answered again
    int get = 0;
    c.getString(U("a"), text, get);
    EXPECT_EQ(narrow(text), "root");  // the slot stays empty; lookups go on to the root
}

// Every bundle whose walk reaches a broken file answers as the first one did: the blocks
// of a file that failed to parse are not kept, and its status is remembered. Each file
// of the walk is parsed on its own status, so an earlier file that gave no table does
// not keep the next one from being parsed.
TEST_F(ResourceBundleTest, EveryOpenAnswersTheSame)
{
    struct File {
        const char* name;
        const char* text;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        const char* language;
        const char* country;
        int status;
        const char* a;  // getString("a") afterwards
    };
    // In the second case the fr_CA block is complete, yet it is dropped because the same file
    // fails later, so "a" comes from the root. In the last two cases fr_CA.txt parses but holds
    // nothing for the locale, so the walk goes on to fr.txt and reports -128.
    const Case cases[] = {
        {"duplicate tag", {{"fr.txt", "fr { a { 1 } a { 2 } }"}}, "fr", "", 3, "root"},
        {"error after a complete block",
         {{"fr.txt", "fr_CA { a { ca } } fr { a { 1 } a { 2 } }"}},
         "fr",
         "CA",
         3,
         "root"},
        {"end inside a block", {{"fr.txt", "fr { a { 1 }"}}, "fr", "CA", 3, "root"},
        {"empty file before its parent",
         {{"fr_CA.txt", ""}, {"fr.txt", "fr { a { fr } }"}},
         "fr",
         "CA",
         -128,
         "fr"},
        {"file without the locale before its parent",
         {{"fr_CA.txt", "xx { a { xx } }"}, {"fr.txt", "fr { a { fr } }"}},
         "fr",
         "CA",
         -128,
         "fr"},
    };
    for (const Case& c : cases) {
        std::string dir = freshDirectory();
        writeFile(dir + "default.txt", "Default { a { root } }");
        for (const File& f : c.files)
            writeFile(dir + f.name, f.text);
        // The first open parses the files, and the later ones meet what the caches kept. Status
        // and text must not show the difference.
        for (int open = 0; open < 3; ++open) {
            int status = 0;
            ResourceBundle bundle(U(dir.c_str()), Locale(U(c.language), U(c.country)), status);
            EXPECT_EQ(status, c.status) << c.what << ", open " << open;
            UnicodeString text;
            int get = 0;
            bundle.getString(U("a"), text, get);
            EXPECT_EQ(narrow(text), c.a) << c.what << ", open " << open;
        }
    }
}

// Locale names narrowed to 8 bits must stay one file inside the resource directory.
TEST_F(ResourceBundleTest, UnsafeLocaleNamesAnswerAsMissingFiles) {
    std::string outer = freshDirectory();
    std::string dir = outer + "locale30/";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // The file lies one level above the resource directory. Its blocks are named so that a lookup
    // that got there would find data and not answer 2.
    writeFile(outer + "secret.txt", "Default { a { leaked } } ../secret { a { leaked } }");
    // Cut to 8 bits, 0x012F becomes 0x2F, which is '/', so a check made on the 16-bit units alone
    // would miss it.
    const unsigned short slashNarrowing[] = {0x012F, 's', 0};
    // Here 0x0100 becomes a zero byte, which would end the narrowed name after "a".
    const unsigned short zeroLow[] = {'a', 0x0100, 'b', 0};
    const UnicodeString names[] = {U("../secret"), U("a/b"), UnicodeString(slashNarrowing),
                                   UnicodeString(zeroLow), U("..")};
    for (const UnicodeString& name : names) {
        int status = 0;
        // This constructor takes the name as it is, while the one below gets it by way of a
        // Locale. Both paths have to refuse it.
        ResourceBundle direct(U(dir.c_str()), name, ".txt", status);
        EXPECT_EQ(status, 2) << narrow(name);
        int viaLocale = 0;
        ResourceBundle bundle(U(dir.c_str()), Locale(name), viaLocale);
        EXPECT_EQ(viaLocale, 2) << narrow(name);
    }
}

// A lock that cannot be taken twice by one thread: a parse must not take it again.
struct PlainLock {
    std::mutex mutex;
    // A default-constructed id belongs to no running thread and so marks the lock as free.
    std::thread::id owner;
    bool reentered = false;
    // Counts the nested takes that were not passed on to the mutex, so that each can be matched by
    // one release.
    int depth = 0;
    int takes = 0;
};

void lockPlain(void* handle)
{
    PlainLock* l = static_cast<PlainLock*>(handle);
    // Locking a std::mutex again on the thread that holds it is undefined and may hang. The second
    // take is noted instead, so the test can fail with a message.
    if (l->owner == std::this_thread::get_id()) {
        l->reentered = true;
        ++l->depth;
        return;
    }
    l->mutex.lock();
    l->owner = std::this_thread::get_id();
    ++l->takes;
}

void unlockPlain(void* handle)
{
    PlainLock* l = static_cast<PlainLock*>(handle);
    // Nested takes are undone first: after two locks, the first unlock lowers depth from 1 to 0
    // and the second releases the mutex.
    if (l->depth > 0) {
        --l->depth;
        return;
    }
    // Cleared while the mutex is still held; done after the unlock, it could wipe out the id of
    // the next owner.
    l->owner = std::thread::id();
    l->mutex.unlock();
}

TEST_F(ResourceBundleTest, ParseTakesTheLockOnce) {
    PlainLock lock;
    MutexImplementation impl{&lock, lockPlain, unlockPlain};
    std::string dir = freshDirectory();
    // Two blocks in one file, so that a parse storing several tables runs under the lock.
    writeFile(dir + "default.txt", "Default { a { 1 } } Other { b { 2 } }");
    NLSMutex::SetImplementation(&impl);
    int status = 0;
    {
        // The inner scope ends the bundle's life before the implementation is released, so locking
        // done in its destructor still goes through this lock.
        ResourceBundle bundle(U(dir.c_str()), Locale(U("xx")), status);
        UnicodeString text;
        bundle.getString(U("a"), text, status);
        EXPECT_EQ(narrow(text), "1");
    }
    NLSMutex::ReleaseImplementation();
    // An open that finds just the root leaves a negative note, so 0 here means that the successful
    // getString replaced it.
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(lock.reentered);
    // Without this, the check for a second take would also pass if the lock were not used at all.
    EXPECT_GT(lock.takes, 0);
}

TEST_F(ResourceBundleTest, DirectFileConstructorReadsOnlyItsFile) {
    std::string dir = freshDirectory();
    // The blocks are searched in file order whatever their names: "a" is in the first two and the
    // first wins, while "b" comes from the second. The tag "c" exists only in the fifth block and
    // in the default file, so finding it would show that one of them was used.
    writeFile(dir + "coll.res", "one { a { 1 } } two { a { 2 } b { 2b } } three { } four { } five { c { 5 } }");
    writeFile(dir + "default.res", "Default { c { root } }");
    int status = 0;
    ResourceBundle direct(U(dir.c_str()), U("coll"), ".res", status);
    EXPECT_EQ(status, 0);
    UnicodeString text;
    direct.getString(U("a"), text, status);
    EXPECT_EQ(narrow(text), "1");
    direct.getString(U("b"), text, status);
    EXPECT_EQ(narrow(text), "2b");
    direct.getString(U("c"), text, status);
    EXPECT_EQ(status, 2);  // the fifth block is dropped and nothing falls back
}

}  // namespace
