// Table-driven conversion: the contract (terminator, counts, status), its edge cases,
// and that nothing is ever written past the caller's buffer.
#include "test_converters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nlstest {
namespace {

using U = std::vector<unsigned short>;

struct ToCase {
    const char* encoding;
    std::string src;
    U expected;
    unsigned consumed;
    int status;
};

TEST(TableConvertTest, ToUnicodeEdgeCases)
{
    const ToCase cases[] = {
        {"Shift_JIS", "A\x82\xA0", {0x41, 0x3042}, 3, NLS_SUCCESS},
        {"Shift_JIS", "A\x82", {0x41}, 1, NLS_PARTIAL},  // lead cut by the end
        {"Shift_JIS",
         "\x80"
         "A\xA0\xFD\xFE\xFF",
         {0xFFFD, 0x41, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD},
         6,
         NLS_SUCCESS},
        {"Shift_JIS", "\x81\x20", {0xFFFD, 0x20}, 2, NLS_SUCCESS},  // only the lead skipped
        {"Shift_JIS", "\x81\x5F", {0x5C}, 2, NLS_SUCCESS},
        {"ISO-8859-2", "\x01\x1F\x7F", {0x01, 0x1F, 0xFFFD}, 3, NLS_SUCCESS},
        {"ISO-8859-2", std::string("AB\0CD", 5), {0x41, 0x42}, 2, NLS_PARTIAL},
        {"ISO-8859-2", std::string("\0A", 2), {}, 0, NLS_PARTIAL},
        {"EUC-JP",
         "\x5C\x8E\xB1\xB0\xA1\x8F\xB0\xA1",
         {0x5C, 0xFF71, 0x4E9C, 0x4E02},
         8,
         NLS_SUCCESS},
        {"EUC-JP", "\x8F\xB0", {}, 0, NLS_PARTIAL},  // JIS X 0212 cut
        // Known limits: two-byte EUC clears the high bits unchecked, and 0x8E followed
        // by an ASCII byte reads that byte through the JIS X 0201 table.
        {"EUC-JP", "\xB0\x21\x8E\x41", {0x4E9C, 0x41}, 4, NLS_SUCCESS},
        {"MACINTOSH", "\xBD\xDB", {0x2126, 0x00A4}, 2, NLS_SUCCESS},
        {"EUC-KR", "\xB0\xA1\xB0\xA2\xC8\xFE", {0xAC00, 0xAC01, 0xD79D}, 6, NLS_SUCCESS},
        {"EUC-CN", "\xA1\xAC", {0x2225}, 2, NLS_SUCCESS},
    };
    for (const ToCase& c : cases) {
        ConverterPtr conv = toUnicode(c.encoding);
        const Converted r = convert(*conv, c.src);
        EXPECT_EQ(r.status, c.status) << c.encoding << " " << testing::PrintToString(c.src);
        EXPECT_EQ(units(r.bytes), c.expected) << c.encoding << " " << testing::PrintToString(c.src);
        EXPECT_EQ(r.consumed, c.consumed) << c.encoding;
    }
}

struct FromCase {
    const char* encoding;
    U src;
    std::string expected;
};

TEST(TableConvertTest, FromUnicodeEdgeCases)
{
    const FromCase cases[] = {
        {"EUC-JP", {0x00A5, 0xFF71, 0x4E9C, 0x4E02}, "\x5C\x8E\xB1\xB0\xA1\x8F\xB0\xA1"},
        {"EUC-JP", {0x005C, 0xFF3C}, "\x5C\xA1\xC0"},
        {"Shift_JIS", {0x005C, 0xFF3C, 0x3042}, "\x5C?\x82\xA0"},
        {"Shift_JIS", {0x0001, 0x0020, 0x0085, 0xD800}, "\x01\x20??"},  // up to 0x20 passes
        {"MACINTOSH", {0x2126, 0x00A4, 0x20AC}, "\xBD\xDB?"},
        {"ISO-8859-1", {0x00E9, 0x0080}, "\xE9?"},
        {"EUC-KR", {0x3400, 0xAC00, 0xD79D}, "?\xB0\xA1\xC8\xFE"},
        // Latin-1 letters have no byte of their own in these encodings (0xE9 is a lead
        // byte there), while ASCII goes through their ISO 8859-1 slot.
        {"BIG5", {'c', 'a', 'f', 0x00E9}, "caf?"},
        {"EUC-TW", {'c', 'a', 'f', 0x00E9}, "caf?"},
        {"EUC-KR", {'c', 'a', 'f', 0x00E9, 0x00B0}, "caf?\xA1\xC6"},
        {"EUC-CN", {'c', 'a', 0x00F1, 0x00E9}, "ca?\xA8\xA6"},
    };
    for (const FromCase& c : cases) {
        ConverterPtr conv = fromUnicode(c.encoding);
        const Converted r = convert(*conv, ucs2(c.src));
        EXPECT_EQ(r.status, NLS_SUCCESS) << c.encoding;
        EXPECT_EQ(r.bytes, c.expected) << c.encoding;
        EXPECT_EQ(r.consumed, c.src.size() * 2) << c.encoding;
    }
}

TEST(TableConvertTest, WritesTheTerminatorAfterTheOutput)
{
    ConverterPtr to = toUnicode("Shift_JIS");
    unsigned char out[16];
    std::fill(out, out + 16, 0xEE);
    unsigned written = 0, consumed = 0;
    ASSERT_EQ(to->Convert(out, &written, 16, reinterpret_cast<const unsigned char*>("AB"), 2,
                          &consumed), NLS_SUCCESS);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[5], 0);
    EXPECT_EQ(out[6], 0xEE);

    ConverterPtr from = fromUnicode("Shift_JIS");
    std::fill(out, out + 16, 0xEE);
    const std::string src = ucs2({0x3042});
    ASSERT_EQ(from->Convert(out, &written, 16, reinterpret_cast<const unsigned char*>(src.data()),
                            2, &consumed), NLS_SUCCESS);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0xEE);
}

TEST(TableConvertTest, FromUnicodeIntoSmallOutputsKeepsAByteForTheTerminator)
{
    ConverterPtr from = fromUnicode("Shift_JIS");
    const std::string src = ucs2({0x3042});
    // Three bytes: the pair and the terminator fit.
    Converted r = convert(*from, src, 3);
    EXPECT_EQ(r.bytes, "\x82\xA0");
    // Two bytes: the pair does not fit and waits, unconsumed, for a larger output.
    r = convert(*from, src, 2);
    EXPECT_EQ(r.bytes, "");
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(r.status, NLS_PARTIAL);
    // One byte: only the terminator; nothing consumed.
    r = convert(*from, src, 1);
    EXPECT_EQ(r.bytes, "");
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(r.status, NLS_PARTIAL);
    // An odd source length: the last byte is not a unit and stays unconsumed.
    r = convert(*from, src + "A", 8);
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_EQ(r.status, NLS_PARTIAL);
}

// A character whose bytes do not fit the output is held back, unconsumed, with status
// 2: "ab" and a double-byte character into 4 bytes (3 and the terminator) gives "ab",
// and the next call from the consumed count goes on with that character. It was "?"
// and counted as consumed: "ab" and three kanji in 4-byte pieces became "ab?", kanji, "?".
TEST(TableConvertTest, ACharacterThatDoesNotFitWaitsForTheNextCall)
{
    const std::vector<unsigned short> text = {'a', 'b', 0x4E2D, 0x65E5, 0x4E00};
    for (const char* encoding : {"Shift_JIS", "EUC-JP", "BIG5", "EUC-CN", "EUC-KR", "EUC-TW"}) {
        SCOPED_TRACE(encoding);
        ConverterPtr once = fromUnicode(encoding);
        const std::string whole = convert(*once, ucs2(text)).bytes;
        ConverterPtr from = fromUnicode(encoding);
        const Converted first = convert(*from, ucs2(text), 4);
        EXPECT_EQ(first.bytes, "ab");
        EXPECT_EQ(first.consumed, 4u);
        EXPECT_EQ(first.status, NLS_PARTIAL);
        std::string joined;
        std::string rest = ucs2(text);
        for (int calls = 0; !rest.empty() && calls < 20; ++calls) {
            const Converted r = convert(*from, rest, 4);
            joined += r.bytes;
            rest.erase(0, r.consumed);
        }
        EXPECT_EQ(joined, whole);
        EXPECT_EQ(whole.find('?'), std::string::npos);
    }
}

// A character cut by the end of the source stays unconsumed (status 2), so a caller
// that passes it on with the next piece decodes what one call decodes; only a lead
// byte that the next bytes cannot complete is U+FFFD.
TEST(TableConvertTest, ACharacterCutByTheEndOfTheSourceWaitsForTheNextPiece)
{
    const ToCase cases[] = {
        {"Shift_JIS", "a\x93", {'a'}, 1, NLS_PARTIAL},
        {"EUC-JP", "a\xC6", {'a'}, 1, NLS_PARTIAL},
        {"EUC-JP", "a\x8E", {'a'}, 1, NLS_PARTIAL},
        {"EUC-JP", "a\x8F\xB0", {'a'}, 1, NLS_PARTIAL},
        {"BIG5", "a\xA4", {'a'}, 1, NLS_PARTIAL},
        {"BIG5", "a\x80", {'a', 0xFFFD}, 2, NLS_SUCCESS},  // no Big5 lead byte
        {"EUC-TW", "a\x8E\xA2\xA1", {'a'}, 1, NLS_PARTIAL},
        {"EUC-TW", "a\x8E\xA1", {'a', 0xFFFD}, 2, NLS_PARTIAL},  // 0x8E 0xA1: no plane 1
        {"EUC-KR", "a\xB0", {'a'}, 1, NLS_PARTIAL},
        {"EUC-CN", "a\xC8", {'a'}, 1, NLS_PARTIAL},
    };
    for (const ToCase& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + testing::PrintToString(c.src));
        ConverterPtr conv = toUnicode(c.encoding);
        const Converted r = convert(*conv, c.src);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(units(r.bytes), c.expected);
        EXPECT_EQ(r.consumed, c.consumed);
    }
    // Fed in pieces of 1 to 5 bytes, a text decodes as in one call.
    const std::string sjis = "ab\x93\xFA\x96\x7B\x8C\xEA\x83\x41\xB1z";
    ConverterPtr once = toUnicode("Shift_JIS");
    const std::string whole = convert(*once, sjis).bytes;
    for (size_t piece = 1; piece <= 5; ++piece) {
        ConverterPtr conv = toUnicode("Shift_JIS");
        std::string pending, joined;
        for (size_t at = 0; at < sjis.size(); at += piece) {
            pending += sjis.substr(at, piece);
            const Converted r = convert(*conv, pending);
            joined += r.bytes;
            pending.erase(0, r.consumed);
        }
        EXPECT_EQ(joined, whole) << "pieces of " << piece;
        EXPECT_EQ(pending, "") << "pieces of " << piece;
    }
}

TEST(TableConvertTest, NeverWritesPastTheBufferForAnyCapacity)
{
    const std::string sjis = "A\x82\xA0\xB1" "BC";
    const std::string u = ucs2({0x41, 0x3042, 0xFF71, 0x42});
    for (int dir = 0; dir < 2; ++dir) {
        ConverterPtr c = dir == 0 ? toUnicode("Shift_JIS") : fromUnicode("Shift_JIS");
        const std::string& src = dir == 0 ? sjis : u;
        for (unsigned cap = 0; cap <= 16; ++cap) {
            std::vector<unsigned char> buf(cap + 8, 0xEE);
            unsigned written = 12345, consumed = 12345;
            const int status = c->Convert(buf.data(), &written, cap,
                                          reinterpret_cast<const unsigned char*>(src.data()),
                                          static_cast<unsigned>(src.size()), &consumed);
            for (unsigned i = cap; i < buf.size(); ++i)
                ASSERT_EQ(buf[i], 0xEE) << "direction " << dir << " capacity " << cap;
            if (cap == 0) {
                EXPECT_EQ(status, NLS_INVALID_ARGUMENT);
                continue;
            }
            EXPECT_LE(written, cap);
            EXPECT_LE(consumed, src.size());
            if (dir == 0) {
                EXPECT_EQ(written % 2, 0u);
            }
        }
    }
}

TEST(TableConvertTest, InvalidArgumentsAnswerMinus1009WithoutTouchingAnything)
{
    for (int dir = 0; dir < 2; ++dir) {
        ConverterPtr c = dir == 0 ? toUnicode("EUC-JP") : fromUnicode("EUC-JP");
        unsigned char out[8], src[2] = {'A', 0};
        unsigned written = 7, consumed = 7;
        EXPECT_EQ(c->Convert(nullptr, &written, 8, src, 2, &consumed), NLS_INVALID_ARGUMENT);
        EXPECT_EQ(c->Convert(out, nullptr, 8, src, 2, &consumed), NLS_INVALID_ARGUMENT);
        EXPECT_EQ(c->Convert(out, &written, 0, src, 2, &consumed), NLS_INVALID_ARGUMENT);
        EXPECT_EQ(c->Convert(out, &written, 8, nullptr, 2, &consumed), NLS_INVALID_ARGUMENT);
        EXPECT_EQ(c->Convert(out, &written, 8, src, 0, &consumed), NLS_INVALID_ARGUMENT);
        EXPECT_EQ(c->Convert(out, &written, 8, src, 2, nullptr), NLS_INVALID_ARGUMENT);
        EXPECT_EQ(written, 7u);
        EXPECT_EQ(consumed, 7u);
    }
}

TEST(TableConvertTest, StopsWhenTheOutputIsFullAndReportsWhatItUsed)
{
    ConverterPtr to = toUnicode("Shift_JIS");
    // Capacity 6: two units and the terminator.
    Converted r = convert(*to, "AB\x82\xA0" "C", 6);
    EXPECT_EQ(units(r.bytes), (U{0x41, 0x42}));
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_EQ(r.status, NLS_PARTIAL);
    // An odd capacity counts as the even one below it.
    r = convert(*to, "ABC", 5);
    EXPECT_EQ(units(r.bytes), (U{0x41}));
    EXPECT_EQ(r.consumed, 1u);
}

TEST(TableConvertTest, TargetBufferSizeUsesMaximumBytesPerUnit)
{
    unsigned size = 0;
    toUnicode("Shift_JIS")->TargetBufferSize(nullptr, 10, &size);
    EXPECT_EQ(size, 22u);
    fromUnicode("MACINTOSH")->TargetBufferSize(nullptr, 10, &size);
    EXPECT_EQ(size, 12u);
}

}  // namespace
}  // namespace nlstest
