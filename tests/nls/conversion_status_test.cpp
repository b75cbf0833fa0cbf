// Status table: no NLS_ function answers 1 for a conversion that dropped or cut input it
// did not report. Each row converts through NLS_ConvertBuffer and through a stream
// handle (NLS_ConvertStreamBuffer, whose remainder is the unconsumed source); a pair
// that goes through UCS-2 in two stages answers what its first stage answers alone.
#include "NLSEncoding.h"
#include "registry_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nls_registry_test::Session;

// A table of faulty or oversized conversions is run through the one-shot call and through a stream
// handle, and both must give the same status, text and unconsumed count. A second test runs the
// rows with faulty source text into UCS-2 alone and expects the same status, which ties the
// two-stage result to its first stage. A new row in the table is therefore picked up by both
// tests, unless its source is UCS-2 or it sets its own capacity.
const char kUCS2[] = "ISO-10646-UCS-2";
const char kEUCJP[] = "Extended_UNIX_Code_Packed_Format_for_Japanese";
const char kEUCTW[] = "cns11643_1";

// Copies the units in the machine's own byte order. The explicit length is needed because the zero
// bytes inside the units would end a C string: one character gives 4 bytes.
std::string ucs4(const std::u32string& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), 4 * s.size());
}

std::string ucs2(const std::u16string& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), 2 * s.size());
}

struct Row {
    const char* name;
    const char* from;
    const char* to;
    std::string src;
    unsigned cap;     // output bytes; 0: what NLS_GetResultBufferSize says
    int status;       // the answer of every road
    std::string out;  // what is written
    unsigned left;    // source bytes not consumed
};

const std::string kRep = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Invalid input has two outcomes here. Either conversion stops before the fault and leaves it
// unconsumed, or the bad bytes are replaced and count as consumed, so left is 0 and only the
// status tells of the loss.
std::vector<Row> rows()
{
    return {
        {"ISO-2022-JP: escape cut by the end", "ISO-2022-JP", "UTF-8", "a\x1B$", 0,
         NLS_INVALID_INPUT, "a", 2},
        {"ISO-2022-JP: pair cut by the end", "ISO-2022-JP", "UTF-8", "\x1B$B\x30\x21\x30", 0,
         NLS_INVALID_INPUT, "\xE4\xBA\x9C", 1},
        {"ISO-2022-JP: unknown escape", "ISO-2022-JP", "UTF-8", "ab\x1B(Zcd", 0, NLS_INVALID_INPUT,
         "ab", 5},
        {"Shift_JIS: NUL then text", "Shift_JIS", "UTF-8", std::string("ab\0cd", 5), 0, NLS_PARTIAL,
         "ab", 3},
        {"Shift_JIS: pair cut by the end", "Shift_JIS", "UTF-8", "ab\x82", 0, NLS_PARTIAL, "ab", 1},
        {"EUC-JP: JIS X 0212 cut by the end", kEUCJP, "UTF-8", "a\x8F\xB0", 0, NLS_PARTIAL, "a", 2},
        {"EUC-TW: plane 2 cut by the end", kEUCTW, "UTF-8", "a\x8E\xA2\xA1", 0, NLS_PARTIAL, "a",
         3},
        {"UTF-8: sequence cut by the end", "UTF-8", "Shift_JIS", "ab\xE6\x97", 0,
         NLS_UTF8_INCOMPLETE, "ab", 2},
        {"UTF-8: overlong slash", "UTF-8", "Shift_JIS",
         "a\xC0\xAF"
         "b",
         0, NLS_INVALID_INPUT, "a??b", 0},
        {"UTF-8: encoded surrogate", "UTF-8", "UTF-8", "\xED\xA0\x80", 0, NLS_INVALID_INPUT,
         kRep + kRep + kRep, 0},
        {"UTF-7: run open at the end", "UTF-7", "UTF-8", "a+AO", 0, NLS_PARTIAL, "a", 3},
        {"UTF-7: byte above 0x7F", "UTF-7", "UTF-8", "a\xE9z", 0, NLS_INVALID_INPUT, "a\xC3\xA9z",
         0},
        {"escaped Unicode: escape cut by the end", "ESCAPED_UNICODE", "UTF-8", "a\\u00", 0,
         NLS_PARTIAL, "a", 4},
        {"escaped Unicode: high surrogate at the end", "ESCAPED_UNICODE", "UTF-8", "a\\uD83D", 0,
         NLS_PARTIAL, "a", 6},
        {"UCS-4: unit cut by the end", "ISO-10646-UCS-4", "UTF-8", ucs4(U"a") + "\x01", 0,
         NLS_PARTIAL, "a", 1},
        {"UCS-4: above U+10FFFF", "ISO-10646-UCS-4", "UTF-8", ucs4(U"\x110041"), 0,
         NLS_INVALID_INPUT, kRep, 0},
        {"UCS-2: odd byte", kUCS2, "ISO_8859-1:1987", ucs2(u"a") + "b", 0, NLS_PARTIAL, "a", 1},
        {"output too small for the first character", "Shift_JIS", "UTF-8", "\x93\xFA", 2,
         NLS_OUTPUT_FULL, "", 2},
        {"output full after a character", "Shift_JIS", "UTF-8", "\x93\xFA\x96\x7B", 4, NLS_PARTIAL,
         "\xE6\x97\xA5", 2},
    };
}

const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

unsigned capacity(const Row& r)
{
    // Using the library's own estimate for most rows also checks that its size is large enough for
    // faulty text.
    return r.cap ? r.cap
                 : NLS_GetResultBufferSize(bytes(r.src), static_cast<unsigned>(r.src.size()),
                                           r.from, r.to);
}

TEST(ConversionStatus, NoFunctionAnswersSuccessForInputItDidNotConvert)
{
    Session s(nls_registry_test::emptyDirectory(), true);
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.name);
        const unsigned cap = capacity(r);
        // A size of 0 would mean an unknown pair, and the calls below would then fail for their
        // arguments and not for the text.
        ASSERT_GT(cap, 0u);
        std::vector<unsigned char> out(cap);
        unsigned written = 0;
        EXPECT_EQ(NLS_ConvertBuffer(r.from, r.to, bytes(r.src), static_cast<unsigned>(r.src.size()),
                                    out.data(), cap, &written),
                  r.status);
        EXPECT_EQ(std::string(out.begin(), out.begin() + written), r.out);

        // A new handle for each row, so no shift state or remainder from the row before can change
        // the answer.
        EncodingConverter* c = nullptr;
        ASSERT_EQ(NLS_NewEncodingConverter(r.from, r.to, &c), NLS_SUCCESS);
        written = 0;
        EXPECT_EQ(NLS_ConvertStreamBuffer(c, bytes(r.src), static_cast<unsigned>(r.src.size()),
                                          out.data(), cap, &written),
                  r.status);
        EXPECT_EQ(std::string(out.begin(), out.begin() + written), r.out);
        unsigned overflow = 0;
        NLS_GetConversionOverflowSize(c, &overflow);
        // The overflow size is 7 for each unconsumed source byte, which makes it a check on left:
        // the unknown escape row leaves 5 bytes and must give 35.
        EXPECT_EQ(overflow, 7 * r.left);
        NLS_DeleteEncodingConverter(c);
    }
}

// What the source encoding's own converter answers for a row's text, the two stages
// answer too (rows whose fault lies in the source).
TEST(ConversionStatus, TwoStagesAnswerWhatTheirFirstStageAnswers)
{
    Session s(nls_registry_test::emptyDirectory(), true);
    for (const Row& r : rows()) {
        // Rows with a set capacity fail because of the output and not the source, and UCS-2 as a
        // source has no first stage to compare. Wrapping one side in a string compares the text
        // and not the pointers.
        if (r.cap || r.from == std::string(kUCS2))
            continue;
        SCOPED_TRACE(r.name);
        // Ample room keeps a full output from hiding the status of the source: 5 source bytes get
        // 56.
        std::vector<unsigned char> out(8 * r.src.size() + 16);
        unsigned written = 0;
        EXPECT_EQ(
            NLS_ConvertBuffer(r.from, kUCS2, bytes(r.src), static_cast<unsigned>(r.src.size()),
                              out.data(), static_cast<unsigned>(out.size()), &written),
            r.status);
    }
}

}  // namespace
