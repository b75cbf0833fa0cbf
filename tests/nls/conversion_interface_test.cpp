// The conversion interface: the NLS_ functions, EncodingConverter, two-stage conversion,
// EncondingConverterList, detection and NLSMutex installation, with the registry files
// and the test converter library found through OL_NLS_DATADIRECTORY.
#include "EncodingConverter.h"
#include "NLSEncoding.h"
#include "NLSMutex.h"
#include "convert/TEncodingRegistry.h"
#include "registry_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

using nls_registry_test::DataDirectory;
using nls_registry_test::Session;

// Each test starts the library, mostly through a Session object bound to a data directory, then
// calls the NLS_ functions or EncodingConverter and compares status, byte count and bytes. The
// registry is process-wide state, so a test must end with the library shut down before the next
// one starts it; the tests without a Session call NLS_EncTerminate themselves. Data flows from
// source bytes through one converter, or two joined by UCS-2, into a caller's buffer, and whatever
// was not consumed stays with the converter as a remainder. Several tests loop over that
// remainder, so the consumed count and the delivered text are checked against each other.
const char kUCS2[] = "ISO-10646-UCS-2";
const char kEUCJP[] = "Extended_UNIX_Code_Packed_Format_for_Japanese";

// One-shot conversion through NLS_ConvertBuffer.
std::string convertBuffer(const char* from, const char* to, const std::string& in, int* status)
{
    // Eight output bytes for each input byte plus 16 leaves ample room, so the status tells about
    // the text and not about the buffer: 12 input bytes get 112.
    std::vector<unsigned char> out(in.size() * 8 + 16);
    // Starts at a value no call here should leave behind, so an expected empty result also proves
    // that a failing call stored 0.
    unsigned written = 99;
    *status = NLS_ConvertBuffer(from, to, reinterpret_cast<const unsigned char*>(in.data()),
                                static_cast<unsigned>(in.size()), out.data(),
                                static_cast<unsigned>(out.size()), &written);
    // Takes exactly the reported count, so a terminator written after the text does not become
    // part of the result.
    return std::string(out.begin(), out.begin() + written);
}

// Sets OL_NLS_DATADIRECTORY for one test.
class Environment {
public:
    // Must be built before the library starts, since the directory is looked up then. Declared
    // ahead of a Session, it is also destroyed after it.
    explicit Environment(const std::string& value) { setenv("OL_NLS_DATADIRECTORY", value.c_str(), 1); }
    // Leaves the variable unset, so that a later test does not inherit a directory that has since
    // been removed.
    ~Environment() { unsetenv("OL_NLS_DATADIRECTORY"); }
};

TEST(ConversionInterface, CountsWithoutFilesAndTheDataDirectory)
{
    // The directory does not exist, which is not an error: the library starts with what is built
    // in.
    Session s(nls_registry_test::emptyDirectory());
    EXPECT_STREQ(EncodingConverter::getDataDirectory(), "/nonexistent-nls-data/conv30/");
    TEncodingRegistry* r = EncodingConverter::getEncodingRegistry();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->EncodingCount(), 14u);
    // 28 + 39 = 67 aliases in all; a change to the built-in tables has to change this sum too.
    EXPECT_EQ(r->AliasCount(), 14u * 2 + 39);
    // The setter returns the path with conv30/ appended. A separator is added just when the
    // argument lacks one, so "dir" and "dir/" agree, and an empty or null argument means the
    // current directory.
    EXPECT_STREQ(EncodingConverter::setDataDirectory("dir"), "dir/conv30/");
    EXPECT_STREQ(EncodingConverter::setDataDirectory("dir/"), "dir/conv30/");
    EXPECT_STREQ(EncodingConverter::setDataDirectory(""), "./conv30/");
    EXPECT_STREQ(EncodingConverter::setDataDirectory(nullptr), "./conv30/");
}

TEST(ConversionInterface, TestLibraryIsFoundThroughTheEnvironmentAndItsRemovalIsReported)
{
    DataDirectory dir;
    dir.installLibrary();
    // Both lines name the same library, but the second names an entry point it does not have. That
    // separates a library that cannot be loaded from one that loads and lacks the function.
    dir.write("encreg.txt", "X-TEST-ROT13 ISO-10646-UCS-2 nlstestconv NewRot13ToUnicodeConverter #\n"
                            "X-TEST-NOENTRY ISO-10646-UCS-2 nlstestconv NoSuchEntryPoint #\n");
    EXPECT_EQ(DataDirectory::mode(dir.conv()), 0755u);
    EXPECT_EQ(DataDirectory::mode(dir.root()), 0755u);
    // Set once for both sessions below. They pass a null directory, which leaves the environment
    // variable as the source of the path.
    Environment env(dir.root());
    {
        Session s(nullptr);
        int status = 0;
        // The file registers the way to UCS-2 only, so this runs in two stages: the test converter
        // turns H into U and e into r, and a built-in converter writes UTF-8. The lower-case name
        // shows that lookup ignores case.
        EXPECT_EQ(convertBuffer("x-test-rot13", "UTF-8", "Hello, World", &status), "Uryyb, Jbeyq");
        EXPECT_EQ(status, NLS_SUCCESS);

        EncodingConverter* c = nullptr;
        // The caller gets the general answer, no route, and a null handle. The precise cause is
        // kept in the registry and in its linker, which the next checks read.
        EXPECT_EQ(NLS_NewEncodingConverter("X-TEST-NOENTRY", kUCS2, &c), NLS_NO_ROUTE);
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(EncodingConverter::getEncodingRegistry()->GetStatus(), NLS_ENTRY_POINT_MISSING);
        EXPECT_EQ(EncodingConverter::getEncodingRegistry()->Linker()->GetStatus(),
                  NLS_ENTRY_POINT_MISSING);
    }
    // Removed between the sessions, so the second one starts anew and has to look for the library
    // again while encreg.txt still names it.
    ASSERT_EQ(unlink((dir.conv() + "libnlstestconv30.so").c_str()), 0);
    {
        Session s(nullptr);
        EncodingConverter* c = nullptr;
        EXPECT_EQ(NLS_NewEncodingConverter("X-TEST-ROT13", kUCS2, &c), NLS_NO_ROUTE);
        EXPECT_EQ(c, nullptr);
        TEncodingRegistry* r = EncodingConverter::getEncodingRegistry();
        EXPECT_EQ(r->GetStatus(), NLS_LIBRARY_LOAD_FAILED);
        EXPECT_EQ(r->Linker()->GetStatus(), NLS_LIBRARY_LOAD_FAILED);
        // The same load failure has another answer when the target is not UCS-2: the pair needs
        // two stages, and the status says which one could not be built.
        EXPECT_EQ(NLS_NewEncodingConverter("X-TEST-ROT13", "UTF-8", &c), NLS_FIRST_STAGE_FAILED);
    }
}

TEST(ConversionInterface, NameServices)
{
    DataDirectory dir;
    // Holds a comment and no entries, so the encodings used below do not come from this file.
    dir.write("encreg.txt", "// none\n");
    dir.write("aliasreg.txt", "sjis Shift_JIS\n");
    dir.write("javareg.txt", "SJIS Shift_JIS\nUTF8 UTF-8\n");
    Session s(dir.root().c_str(), true);
    // A null name is answered with the wildcard "*" by all three name functions, not with a null
    // pointer.
    EXPECT_STREQ(NLS_GetNormalizedEncodingName(nullptr), "*");
    EXPECT_STREQ(NLS_GetEncodingNameFromJava(nullptr), "*");
    EXPECT_STREQ(NLS_GetJavaEncodingName(nullptr), "*");
    EXPECT_STREQ(NLS_GetNormalizedEncodingName("utf-8"), "UTF-8");
    EXPECT_STREQ(NLS_GetNormalizedEncodingName("SJIS"), "Shift_JIS");
    // An unknown encoding name comes back as given, so a non-null answer here does not prove that
    // the encoding exists. The Java lookups differ: they answer null for a name they do not know.
    EXPECT_STREQ(NLS_GetNormalizedEncodingName("X-Unheard-Of"), "X-Unheard-Of");
    EXPECT_STREQ(NLS_GetEncodingNameFromJava("sjis"), "Shift_JIS");
    EXPECT_STREQ(NLS_GetJavaEncodingName("shift_jis"), "SJIS");
    EXPECT_EQ(NLS_GetJavaEncodingName("utf_8"), nullptr);  // the name as given, not normalised
    EXPECT_EQ(NLS_GetEncodingNameFromJava("NoSuchJava"), nullptr);

    EncodingConverter* c = nullptr;
    EXPECT_EQ(NLS_NewEncodingConverter("X-Unheard-Of", kUCS2, &c), NLS_NO_ROUTE);
    // A null source name and a null place for the handle are argument errors, told apart from a
    // well-formed name that has no converter.
    EXPECT_EQ(NLS_NewEncodingConverter(nullptr, kUCS2, &c), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(NLS_NewEncodingConverter("UTF-8", kUCS2, nullptr), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(NLS_EncodingConverterExists("Shift_JIS", "UTF-8"), 1);
    EXPECT_EQ(NLS_EncodingConverterExists("X-Unheard-Of", "UTF-8"), 0);
}

TEST(ConversionInterface, EdgeCasesOfBuildingConverters)
{
    Session s(nls_registry_test::emptyDirectory());
    // Equal names after normalisation still give a working converter for UTF-8. The text is 10
    // bytes long (2 + 2 + 2 + 1 + 3) and must come out byte for byte.
    EncodingConverter same("UTF-8", "utf-8");
    EXPECT_EQ(same.status(), NLS_SUCCESS);
    EXPECT_STREQ(same.sourceName(), "UTF-8");
    unsigned char out[64];
    const std::string text = "gr\xC3\xBC\xC3\x9F \xE6\x97\xA5";
    EXPECT_EQ(same.convert(reinterpret_cast<const unsigned char*>(text.data()),
                           static_cast<unsigned>(text.size()), out, sizeof out),
              text.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), text.size()), text);

    // UCS-2 to itself has no route, unlike UTF-8 to itself. The object can still be used: convert
    // writes nothing, returns 0 and changes the status from no route to no converter.
    EncodingConverter ucs2(kUCS2, kUCS2);
    EXPECT_EQ(ucs2.status(), NLS_NO_ROUTE);
    EXPECT_EQ(ucs2.convert(out, 2, out, sizeof out), 0u);
    EXPECT_EQ(ucs2.status(), NLS_NO_CONVERTER);

    int status = 0;
    EXPECT_EQ(convertBuffer("X-Unheard-Of", "UTF-8", "abc", &status), "");
    EXPECT_EQ(status, NLS_NO_CONVERTER);
    // Preset to 7 to show that an argument error stores 0. An output capacity of 0 counts as such
    // an error even though the pointer is valid.
    unsigned written = 7;
    EXPECT_EQ(NLS_ConvertBuffer("UTF-8", "latin1", out, 1, out, 0, &written), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(NLS_ConvertBuffer(nullptr, "latin1", out, 1, out, 4, &written), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(NLS_DeleteEncodingConverter(nullptr), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(NLS_ResetEncodingConverter(nullptr), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(NLS_RegisterStaticLibrary(nullptr), NLS_INVALID_ARGUMENT);
    // Two stages: the second stage's size for the first stage's most UCS-2 (10 bytes of
    // UTF-8 make at most 20 bytes of UCS-2, which make at most 20 Latin-1 bytes).
    EXPECT_EQ(EncodingConverter::resultBufferSize(out, 10, "UTF-8", "latin1"), (10u * 2 + 2) + 2);
    // Zero is the failure answer, so a caller has to test for it before allocating a buffer of
    // that size.
    EXPECT_EQ(NLS_GetResultBufferSize(out, 10, "X-Unheard-Of", "latin1"), 0u);
    EXPECT_EQ(same.intermidiateCSIDForUnicodeConversion(515), 260);
    EXPECT_EQ(same.intermidiateCSIDForUnicodeConversion(525), 1292);
    EXPECT_EQ(same.intermidiateCSIDForUnicodeConversion(2), 0);
    // The length counts 16-bit units up to the zero unit, which is not included: 0x41 and 0x3042
    // make 2.
    const unsigned short units[] = {0x41, 0x3042, 0};
    EXPECT_EQ(same.unicodeStringLength(units), 2u);
}

TEST(ConversionInterface, DirectRegistrationWinsOverTheRouteThroughUCS2)
{
    DataDirectory dir;
    dir.installLibrary();
    // A direct "Shift_JIS" -> "UTF-8" registration (made of the test library's converter).
    dir.write("encreg.txt", "Shift_JIS UTF-8 nlstestconv NewRot13ToUnicodeConverter #\n");
    Session s(dir.root().c_str(), true);
    EncodingConverter direct("Shift_JIS", "UTF-8");
    ASSERT_EQ(direct.status(), NLS_SUCCESS);
    unsigned char out[32];
    // The result tells the two ways apart. The registered converter turns "a" into the single
    // UCS-2 unit for "n", 2 bytes with 'n' first, while Shift_JIS through UCS-2 would give the one
    // byte "a".
    EXPECT_EQ(direct.convert(reinterpret_cast<const unsigned char*>("a"), 1, out, sizeof out), 2u);
    EXPECT_EQ(out[0], 'n');
}

TEST(ConversionInterface, StreamRemainderAndOverflow)
{
    // The second argument brings in more encodings: the counts in this file are 14 without it and
    // 48 with it, both with no registry files.
    Session s(nls_registry_test::emptyDirectory(), true);
    EncodingConverter* c = nullptr;
    ASSERT_EQ(NLS_NewEncodingConverter("Shift_JIS", "UTF-8", &c), NLS_SUCCESS);
    const std::string sjis = "ab\x93\xfa\x96\x7b\x8c\xea";  // ab + three kanji
    unsigned char out[64];
    unsigned written = 0;
    // Room for "ab", one kanji and the terminator only.
    int status = NLS_ConvertStreamBuffer(c, reinterpret_cast<const unsigned char*>(sjis.data()),
                                         static_cast<unsigned>(sjis.size()), out, 6, &written);
    // The 6 bytes hold "ab" (2), one kanji (3) and the terminator (1). That consumes 4 of the 8
    // source bytes, and the other 4 become the remainder.
    EXPECT_EQ(status, NLS_PARTIAL);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), "ab\xE6\x97\xA5");
    unsigned size = 0;
    EXPECT_EQ(NLS_GetConversionOverflowSize(c, &size), NLS_SUCCESS);
    // The overflow size is an upper bound for buffers, 7 bytes for each unconsumed source byte.
    // The 4 bytes left give 28, although the two kanji need only 6 bytes of text.
    EXPECT_EQ(size, 7u * 4);
    // Draining converts the kept source bytes and clears them, so the size asked for next is 0.
    EXPECT_EQ(NLS_ConverterGetOverflow(c, out, sizeof out, &written), NLS_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), "\xE6\x9C\xAC\xE8\xAA\x9E");
    EXPECT_EQ(NLS_GetConversionOverflowSize(c, &size), NLS_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(NLS_ConverterGetOverflow(c, nullptr, 4, &written), NLS_INVALID_ARGUMENT);
    EXPECT_EQ(written, 0u);

    // A second convert without draining replaces the remainder.
    NLS_ConvertStreamBuffer(c, reinterpret_cast<const unsigned char*>(sjis.data()),
                            static_cast<unsigned>(sjis.size()), out, 6, &written);
    // The buffer has 3 bytes for a 5-byte source. If the old 4 bytes were still kept, the size
    // checked below would count them as well.
    NLS_ConvertStreamBuffer(c, reinterpret_cast<const unsigned char*>("xyz\x8c\xea"), 5, out, 3, &written);
    ASSERT_GE(written, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), std::string("xyz").substr(0, written));
    NLS_GetConversionOverflowSize(c, &size);
    // Each of x, y and z is one byte on both sides, so the bytes written equal the bytes consumed:
    // 2 written leave 3, which gives 21.
    EXPECT_EQ(size, 7u * (5 - written));
    // Reset drops the remainder and keeps the handle, which is still used and then deleted below.
    EXPECT_EQ(NLS_ResetEncodingConverter(c), NLS_SUCCESS);
    NLS_GetConversionOverflowSize(c, &size);
    EXPECT_EQ(size, 0u);

    // Preset to 5 so that the 0 expected below must have been stored by the call. With nothing
    // held, the copy succeeds and reports no bytes.
    unsigned copied = 5;
    EXPECT_EQ(NLS_GetConversionRemSize(c, &size), NLS_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(NLS_GetConversionRem(c, out, sizeof out, &copied), NLS_SUCCESS);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(NLS_DeleteEncodingConverter(c), NLS_SUCCESS);
}

// Converting in output pieces of every small size, going on from the consumed count,
// gives the text of one call: nothing counted as consumed was left undelivered. Below
// the size of the largest character's output the pieces stop early, but what they
// delivered is still the start of the text.
struct PieceCase {
    const char* from;
    const char* to;
    std::string text;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter, so a failure
// shows the pair and not the raw bytes of the struct.
void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.from << " -> " << c.to; }

class TwoStagePieces : public testing::TestWithParam<PieceCase> {};

TEST_P(TwoStagePieces, PiecesJoinToTheOneCallText)
{
    const PieceCase& p = GetParam();
    Session s(nls_registry_test::emptyDirectory(), true);
    int status = 0;
    // The reference text comes from one call with ample room, and it must be complete before the
    // pieces can be compared with it.
    const std::string whole = convertBuffer(p.from, p.to, p.text, &status);
    ASSERT_EQ(status, NLS_SUCCESS);
    ASSERT_FALSE(whole.empty());
    for (unsigned cap = 1; cap <= 24; ++cap) {
        // A new converter for each capacity, so no remainder or shift state is carried over from
        // the capacity before.
        EncodingConverter c(p.from, p.to);
        ASSERT_EQ(c.status(), NLS_SUCCESS);
        std::string joined;
        const unsigned char* src = reinterpret_cast<const unsigned char*>(p.text.data());
        unsigned left = static_cast<unsigned>(p.text.size());
        std::vector<unsigned char> out(cap);
        for (int round = 0; left > 0; ++round) {
            // Ends the test if calls stop making progress; the texts are far shorter than 200
            // bytes, and a working loop needs far fewer rounds.
            ASSERT_LT(round, 200) << "capacity " << cap;
            const unsigned written = c.convert(src, left, out.data(), cap);
            const int converted = c.status();
            joined.append(reinterpret_cast<char*>(out.data()), written);
            // The remainder is counted in source bytes, so it says directly where the next call
            // has to start. It has to be read before that call replaces it.
            const unsigned rest = c.remainderSize();
            if (converted == NLS_SUCCESS) {
                // Success is allowed only when the whole source was consumed, which also ends the
                // loop because left becomes 0.
                EXPECT_EQ(rest, 0u) << "capacity " << cap;
            } else if (rest == left && written == 0) {
                // The next character's output does not fit at all: said so, once.
                EXPECT_EQ(converted, NLS_OUTPUT_FULL) << "capacity " << cap;
                break;
            } else {
                EXPECT_EQ(converted, NLS_PARTIAL) << "capacity " << cap;
            }
            // With the 16-byte Shift_JIS text and a capacity of 6, the first call writes "ab" and
            // one kanji and leaves 12, so src moves on by 4. Passing the kept bytes again does not
            // double them, since a new convert replaces the remainder.
            src += left - rest;
            left = rest;
        }
        // From 10 bytes on, all pairs must finish. ISO-2022-JP is the widest case: a two-byte
        // character with a three-byte escape on each side takes 8 bytes before any terminator.
        if (cap >= 10) {
            EXPECT_EQ(joined, whole) << "capacity " << cap;
        } else {
            EXPECT_EQ(joined, whole.substr(0, joined.size())) << "capacity " << cap;
        }
    }
}

// The pairs cover two-byte and one-byte characters, shift states on the source side and on the
// target side, a character that takes two UCS-2 units, and a plain single-byte set.
INSTANTIATE_TEST_SUITE_P(
    Pairs, TwoStagePieces,
    testing::Values(PieceCase{"Shift_JIS", "UTF-8", "ab\x93\xfa\x96\x7b\x8c\xea xyz \x83\x41\xb1"},
                    PieceCase{"ISO-2022-JP", "UTF-8", "a\x1b$B$\"$$\x1b(Bz\x1b$BF|\x1b(B!"},
                    PieceCase{"UTF-8", kEUCJP, "x\xE6\x97\xA5\xE6\x9C\xAC\xC3\xA9yz"},
                    PieceCase{"UTF-8", "UTF-8", "\xF0\x9F\x98\x80 ok \xE6\x97\xA5"},
                    PieceCase{"ISO_8859-2:1987", "UTF-8", "Za\xbf\xf3\xb3\xe6 g\xea\xb6l\xb1"},
                    PieceCase{"UTF-8", "ISO-2022-JP", "a\xE6\x97\xA5z\xE3\x81\x82"}),
    [](const testing::TestParamInfo<PieceCase>& i) {
        std::string n = std::string(i.param.from) + "_to_" + i.param.to;
        // GoogleTest allows only letters, digits and underscores here, and the names must differ:
        // "ISO_8859-2:1987_to_UTF-8" becomes "ISO_8859_2_1987_to_UTF_8". The cast is needed
        // because isalnum is undefined for negative char values.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(ConversionInterface, TwoStageIntoATooSmallBufferAnswersPartial)
{
    Session s(nls_registry_test::emptyDirectory(), true);
    unsigned char out[4];
    unsigned written = 0;
    const std::string sjis = "\x93\xfa\x96\x7b";
    EXPECT_EQ(NLS_ConvertBuffer("Shift_JIS", "UTF-8", reinterpret_cast<const unsigned char*>(sjis.data()),
                                4, out, sizeof out, &written),
              NLS_PARTIAL);
    // One kanji takes 3 bytes and the terminator the fourth. The second kanji does not fit, so the
    // call is partial and not full: something was delivered.
    EXPECT_EQ(written, 3u);
}

// When the output is smaller than a held-back character's output, a call neither wrote
// part of it again nor consumed nothing for ever: every call consumes, writes new
// output, or answers -1303 (UTF-8 "a", U+1F600, "b" to Shift_JIS into 2 bytes repeated
// "?" on every call, and a caller's drain loop ran out of memory).
TEST(ConversionInterface, TwoStagesIntoATinyOutputNeverRepeatThemselves)
{
    Session s(nls_registry_test::emptyDirectory(), true);
    const std::string text =
        "a\xF0\x9F\x98\x80"
        "b\xE6\x97\xA5";
    const struct {
        const char* to;
        unsigned cap;
        std::string joined;  // what the calls deliver before they stop
        bool complete;
    } rows[] = {
        {"Shift_JIS", 2, "a??b", false},  // the kanji needs 3 bytes with the terminator
        {"Shift_JIS", 3, "a??b\x93\xFA", true},
        {"Shift_JIS", 1, "", false},
        {"UTF-8", 3, "a", false},  // the pair needs 4 bytes
        {"UTF-8", 4,
         "a\xF0\x9F\x98\x80"
         "b\xE6\x97\xA5",
         true},
        {"ISO_8859-1:1987", 2, "a??b?", true},  // one character a call
        {"ISO_8859-1:1987", 1, "", false},      // none with its terminator
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.to) + " into " + std::to_string(row.cap));
        // One handle serves all calls of a row, so whatever it holds back from one call is still
        // there in the next.
        EncodingConverter* c = nullptr;
        ASSERT_EQ(NLS_NewEncodingConverter("UTF-8", row.to, &c), NLS_SUCCESS);
        std::string pending = text, joined;
        std::vector<unsigned char> out(row.cap);
        int status = 0;
        for (int call = 0; call < 50 && !pending.empty(); ++call) {
            unsigned written = 0, overflow = 0;
            status = NLS_ConvertStreamBuffer(
                c, reinterpret_cast<const unsigned char*>(pending.data()),
                static_cast<unsigned>(pending.size()), out.data(), row.cap, &written);
            joined.append(reinterpret_cast<char*>(out.data()), written);
            NLS_GetConversionOverflowSize(c, &overflow);
            // Dividing by 7 turns the overflow size back into source bytes. With 9 bytes pending
            // and an overflow of 56, 8 stay and 1 was used.
            const size_t used = pending.size() - overflow / 7;
            pending.erase(0, used);
            // A call may write without consuming, or consume without writing, and the loop goes
            // on. Only a call that does neither can never get further.
            if (used == 0 && written == 0)
                break;
        }
        EXPECT_EQ(joined, row.joined);
        EXPECT_EQ(pending.empty(), row.complete);
        if (!row.complete) {
            // An incomplete row has to stop because the output is too small, not because the 50
            // calls ran out.
            EXPECT_EQ(status, NLS_OUTPUT_FULL);
        }
        NLS_DeleteEncodingConverter(c);
    }
}

// NLS_GetResultBufferSize holds a whole conversion, for two stages too: 10 Latin-1 bytes
// to UCS-4 were offered 42 bytes (the second stage's size for 10 bytes of UCS-2) and
// need 44.
TEST(ConversionInterface, ResultBufferSizeHoldsAWholeConversion)
{
    Session s(nls_registry_test::emptyDirectory(), true);
    const char* names[] = {"ISO_8859-1:1987",
                           "UTF-8",
                           "UNICODE-1-1-UTF-7",
                           "IMAP-MODIFIED-UTF-7",
                           "ESCAPED_UNICODE",
                           "ISO-10646-UCS-4",
                           "Shift_JIS",
                           kEUCJP,
                           "ISO-2022-JP",
                           "Big5",
                           "GB2312",
                           "KS_C_5601-1987",
                           "cns11643_1",
                           "x-mac-roman",
                           "ISO_8859-2:1987"};
    // The characters are chosen to strain the size estimate: ones that many of the sets lack, a
    // surrogate pair, and "+", "&" and the backslash, which UTF-7, its IMAP form and escaped
    // Unicode have to write specially. It has 13 units, so 26 bytes of UCS-2.
    const std::u16string text = u"a\u00E9\u65E5\uAC00\u4E2D\U0001F600+&\\~\u0142z";
    int cases = 0;
    for (const char* from : names) {
        EncodingConverter toSource(kUCS2, from);
        std::vector<unsigned char> buffer(256);
        // Both arguments are evaluated before the constructor reads the buffer, so the copy holds
        // the converted bytes whichever argument comes first.
        const std::string source(
            reinterpret_cast<const char*>(buffer.data()),
            toSource.convert(reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<unsigned>(2 * text.size()), buffer.data(), 256));
        for (const char* to : names) {
            if (std::string(from) == to)
                continue;
            // Every prefix is tried, so the source is also cut inside characters and escapes,
            // where the estimate and the remainder are hardest to get right.
            for (size_t length = 1; length <= source.size(); ++length) {
                const unsigned char* src = reinterpret_cast<const unsigned char*>(source.data());
                const unsigned size =
                    NLS_GetResultBufferSize(src, static_cast<unsigned>(length), from, to);
                // Into that size the call does what it does with room to spare (a cut
                // character at the end stays in the remainder either way).
                EncodingConverter exact(from, to), roomy(from, to);
                // An empty vector may give a null pointer, so one byte is kept for a size of 0.
                // The call is still told the real size.
                std::vector<unsigned char> out(size ? size : 1), more(4096);
                const unsigned written =
                    exact.convert(src, static_cast<unsigned>(length), out.data(), size);
                const unsigned wanted =
                    roomy.convert(src, static_cast<unsigned>(length), more.data(), 4096);
                // Status, count and remainder must all match. A plain comparison in place of three
                // macros lets one message carry the pair, the length and the sizes.
                if (exact.status() != roomy.status() || written != wanted ||
                    exact.remainderSize() != roomy.remainderSize()) {
                    ADD_FAILURE() << from << " -> " << to << ", " << length << " bytes: size "
                                  << size << " gives status " << exact.status() << " and "
                                  << written << " bytes, " << wanted << " needed";
                }
                ++cases;
            }
        }
    }
    // Guards against an empty run: a source that failed to convert has no prefixes and would pass
    // unseen. The 15 names make 210 ordered pairs, so this asks for a little over 7 lengths a
    // pair.
    EXPECT_GT(cases, 1500);
}

TEST(ConversionInterface, Enumerations)
{
    Session s(nls_registry_test::emptyDirectory(), true);
    TEncodingRegistry* r = EncodingConverter::getEncodingRegistry();
    EncondingConverterList* all = nullptr;
    ASSERT_EQ(NLS_NewEncodingConverterEnumeration("*", "*", &all), NLS_SUCCESS);
    unsigned count = 0;
    EXPECT_EQ(NLS_CountEncodingConverters(all, &count), NLS_SUCCESS);
    EXPECT_EQ(count, r->EncodingCount());
    EXPECT_EQ(count, 14u + 20 + 6 + 8);
    char from[64], to[64];
    EXPECT_EQ(NLS_GetEncodingConverterListItem(all, count - 1, from, to), NLS_SUCCESS);
    // Valid indexes end at count - 1. One past the end fails and also empties both names, so the
    // pair from the call before is not left in them.
    EXPECT_EQ(NLS_GetEncodingConverterListItem(all, count, from, to), NLS_INVALID_ARGUMENT);
    EXPECT_STREQ(from, "");
    EXPECT_STREQ(to, "");
    NLS_DeleteEncodingConverterEnumeration(all);

    EncondingConverterList* route = nullptr;
    // A pair that runs through UCS-2 is listed as one entry, under the normalised names of its two
    // ends and not as two stages.
    ASSERT_EQ(NLS_NewEncodingConverterEnumeration("shift_jis", "utf-8", &route), NLS_SUCCESS);
    NLS_CountEncodingConverters(route, &count);
    ASSERT_EQ(count, 1u);
    NLS_GetEncodingConverterListItem(route, 0, from, to);
    EXPECT_STREQ(from, "Shift_JIS");
    EXPECT_STREQ(to, "UTF-8");
    NLS_DeleteEncodingConverterEnumeration(route);

    EncondingConverterList* toUcs2 = nullptr;
    // A null source name matches like "*". The 24 converters into UCS-2 are half of the 48 counted
    // above.
    NLS_NewEncodingConverterEnumeration(nullptr, kUCS2, &toUcs2);
    NLS_CountEncodingConverters(toUcs2, &count);
    EXPECT_EQ(count, 7u + 10 + 3 + 4);
    NLS_DeleteEncodingConverterEnumeration(toUcs2);
    EXPECT_EQ(NLS_CountEncodingConverters(nullptr, &count), NLS_INVALID_ARGUMENT);
}

TEST(ConversionInterface, Detection)
{
    Session s(nls_registry_test::emptyDirectory());
    struct Row {
        std::string text;
        const char* name;
        unsigned score;
        int status;
    } rows[] = {
        {"caf\xC3\xA9 \xE6\x97\xA5", "UTF-8", 2, NLS_SUCCESS},
        {"\x93\xfa\x96\x7b\x8c\xea", "Shift_JIS", 1, NLS_SUCCESS},
        {"\xc6\xfc\xcb\xdc\xb8\xec", kEUCJP, 1, NLS_SUCCESS},
        {"a\x1b$B$\"\x1b(B", "ISO-2022-JP", 1, NLS_SUCCESS},
        {"\xFF\xFF\x01", nullptr, 0, NLS_NOT_DETECTED},
    };
    for (const Row& row : rows) {
        // The 77 is checked again afterwards to show that detection leaves the reserved field
        // alone, and the count starts at 9 so that a stored 0 or 1 can be seen.
        _NLS_AUTO_DETECT_RESULT result{nullptr, 0, 77, 5};
        unsigned count = 9;
        EXPECT_EQ(NLS_DetectEncodingForBuffer(row.text.data(), static_cast<unsigned>(row.text.size()),
                                              &result, 1, &count),
                  row.status);
        if (row.name) {
            EXPECT_EQ(count, 1u);
            EXPECT_STREQ(result.encoding, row.name);
            // The score is not a number of characters: three kanji in Shift_JIS or EUC score 1,
            // while two non-ASCII characters in UTF-8 score 2.
            EXPECT_EQ(result.score, row.score);
            EXPECT_EQ(result.invalid, 0);
            EXPECT_EQ(result.reserved, 77u);
        } else {
            EXPECT_EQ(count, 0u);
        }
    }
    _NLS_AUTO_DETECT_RESULT result{nullptr, 0, 0, 1};
    unsigned count = 0;
    // These two bytes also open the Shift_JIS row above, but through this function the answer is
    // ISO_8859-1:1987.
    EXPECT_EQ(NLS_DetectEncodingForUCS2("\x93\xfa", 2, &result, 1, &count), NLS_SUCCESS);
    EXPECT_STREQ(result.encoding, "ISO_8859-1:1987");
    EXPECT_EQ(result.score, 1u);
    EXPECT_EQ(result.invalid, 0);
    EXPECT_EQ(count, 1u);
}

struct LockCounter {
    int locks = 0;
    int unlocks = 0;
    // Locks held at the moment. The highest value it reaches is kept in deepest, so a lock taken
    // while already held shows as 2.
    int depth = 0;
    int deepest = 0;
};

TEST(ConversionInterface, InstalledLockGuardsRegistryChangesAndIsReleasedAtTermination)
{
    LockCounter counter;
    // The callbacks capture nothing and reach the counter through the handle given here, so the
    // counter must live as long as the library can lock.
    MutexImplementation impl{&counter,
                             [](void* h) {
                                 LockCounter* c = static_cast<LockCounter*>(h);
                                 ++c->locks;
                                 // The depth is raised before the comparison, so the first lock
                                 // already records 1.
                                 c->deepest = std::max(c->deepest, ++c->depth);
                             },
                             [](void* h) {
                                 LockCounter* c = static_cast<LockCounter*>(h);
                                 ++c->unlocks;
                                 --c->depth;
                             }};
    DataDirectory dir;
    dir.write("encreg.txt", "// empty\n");
    NLS_EncInitialize(&impl, dir.root().c_str());
    EXPECT_EQ(counter.locks, 2);  // construction, reading the files
    NLS_GetNormalizedEncodingName("utf-8");
    EXPECT_EQ(counter.locks, 2);  // a known name needs no lock
    NLS_GetNormalizedEncodingName("X-New-Name");
    // A name not seen before takes the lock once, even though the caller only asked for its normal
    // form.
    EXPECT_EQ(counter.locks, 3);
    EXPECT_EQ(counter.unlocks, counter.locks);
    EXPECT_EQ(counter.deepest, 1);
    // The implementation and its counter are local to this test, so the library must let go of
    // them here; a mutex that still called them after the test would use dead objects.
    NLS_EncTerminate();
    NLSMutex after;  // no implementation any more
    EXPECT_EQ(counter.locks, 3);
}

TEST(ConversionInterface, RepeatedInitialisationKeepsEarlierConvertersUsable)
{
    NLS_EncInitialize(nullptr, nls_registry_test::emptyDirectory());
    EncodingConverter* c = nullptr;
    ASSERT_EQ(NLS_NewEncodingConverter("latin1", "UTF-8", &c), NLS_SUCCESS);
    // Initialises again with no termination between, while a converter from the first start is
    // still alive. Both its conversion and its source name must survive the change.
    NLS_EncInitialize(nullptr, nls_registry_test::emptyDirectory());
    unsigned char out[8];
    unsigned written = 0;
    EXPECT_EQ(NLS_ConvertStreamBuffer(c, reinterpret_cast<const unsigned char*>("\xE9"), 1, out,
                                      sizeof out, &written),
              NLS_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), "\xC3\xA9");
    EXPECT_STREQ(c->sourceName(), "ISO_8859-1:1987");
    // The converter is deleted while the library is still running, and one termination ends both
    // starts.
    NLS_DeleteEncodingConverter(c);
    NLS_EncTerminate();
}

TEST(ConversionInterface, OperationsStartTheLibraryWhenNeeded)
{
    // Holds only if no earlier test left the library running, so this also checks their cleanup.
    ASSERT_EQ(EncodingConverter::getEncodingRegistry(), nullptr);
    Environment env(nls_registry_test::emptyDirectory());
    // No one has initialised the library, so this call starts it by itself, with the directory
    // from the environment. There is no Session to end it, hence the explicit termination below.
    EXPECT_EQ(NLS_EncodingConverterExists("UTF-8", "latin1"), 1);
    EXPECT_NE(EncodingConverter::getEncodingRegistry(), nullptr);
    NLS_EncTerminate();
    EXPECT_EQ(EncodingConverter::getEncodingRegistry(), nullptr);
}

}  // namespace
