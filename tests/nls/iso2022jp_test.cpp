// ISO-2022-JP converters: escape sequences and states, the consumed counts, small
// outputs, and round trips against glibc's iconv on a Japanese corpus.
#include "tables/ISO2022JPConverters.h"
#include "reference.h"
#include "test_converters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nlstest {
namespace {

using U = std::vector<unsigned short>;

struct Decoder {
    TISO2022JPToUnicodeEncodingConverter conv;
    Converted run(const std::string& src, unsigned cap = 0) { return convert(conv, src, cap); }
};

struct Encoder {
    TUnicodeToISO2022JPEncodingConverter conv;
    Converted run(const U& src, unsigned cap = 0) { return convert(conv, ucs2(src), cap); }
};

struct DecodeCase {
    std::string src;
    U expected;
    unsigned consumed;
    int status;
};

TEST(ISO2022JPDecoderTest, EscapeSequencesAndStates)
{
    const DecodeCase cases[] = {
        {"\x1B$B\x30\x21\x1B(B", {0x4E9C}, 8, NLS_SUCCESS},
        {"\x1B(I\x31", {0xFF71}, 4, NLS_SUCCESS},
        {"\x1B$(D\x30\x21\x1B(BA", {0x4E02, 'A'}, 10, NLS_SUCCESS},  // JIS X 0212 0x3021
        {"\x1B$(D\x22\x2F\x30\x21\x0A", {0x02D8, 0x4E02, 0x0A}, 9, NLS_SUCCESS},
        {"\x1B$(D\x21\x21", {0xFFFD}, 6, NLS_SUCCESS},  // no JIS X 0212 entry
        {"\x1B$B\x30\x21\x1B$(D\x30\x21\x1B$B\x30\x21", {0x4E9C, 0x4E02, 0x4E9C}, 16, NLS_SUCCESS},
        {"\x1B$@\x30\x21\x1B(J\x5C", {0x4E9C, 0x5C}, 9, NLS_SUCCESS},
        {"\x1B$ZA", {'$', 'Z', 'A'}, 4, NLS_SUCCESS},                     // only the ESC is dropped
        {"\x1B$B\x30\x21\x0A\x41", {0x4E9C, 0x0A, 'A'}, 7, NLS_SUCCESS},  // line feed: ASCII
        {"\x1B$B\x30\x21\x10\x41", {0x4E9C, 0x10, 'A'}, 7, NLS_SUCCESS},
        // A carriage return in a JIS X 0208 run is the first byte of a pair: 0x0D 0x0A
        // become Shift_JIS 0x77 0x29.
        {"\x1B$B\x30\x21\x0D\x0A", {0x4E9C, 'w', ')'}, 7, NLS_SUCCESS},
    };
    for (const DecodeCase& c : cases) {
        Decoder d;
        const Converted r = d.run(c.src);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.src);
        EXPECT_EQ(units(r.bytes), c.expected) << testing::PrintToString(c.src);
        EXPECT_EQ(r.consumed, c.consumed) << testing::PrintToString(c.src);
    }
}

// An invalid escape sequence, or one or a pair cut by the end of the source, ends the
// call before it with -1302; the text before it is converted (it was dropped).
TEST(ISO2022JPDecoderTest, InvalidOrCutSequencesEndTheCallBeforeThem)
{
    struct Case {
        std::string src;
        U expected;
        unsigned consumed;
        bool assertLine;
    } cases[] = {
        {"A\x1B(Z", {'A'}, 1, false}, {"A\x1B$(X", {'A'}, 1, false},
        {"A\x1B)B", {'A'}, 1, false}, {"A\x1B$", {'A'}, 1, true},
        {"A\x1B$(", {'A'}, 1, true},  {"\x1B$B\x30\x21\x30", {0x4E9C}, 5, true},
        {"\x1B(Z", {}, 0, false},     {"\x1B$(D\x30", {}, 4, true},
    };
    for (const Case& c : cases) {
        Decoder d;
        testing::internal::CaptureStderr();
        const Converted r = d.run(c.src);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.status, NLS_INVALID_INPUT) << testing::PrintToString(c.src);
        EXPECT_EQ(units(r.bytes), c.expected) << testing::PrintToString(c.src);
        EXPECT_EQ(r.consumed, c.consumed) << testing::PrintToString(c.src);
        EXPECT_EQ(err.find("file jisde\a") != std::string::npos, c.assertLine)
            << testing::PrintToString(c.src);
    }
}

// A piece that ends in the middle of an escape sequence or a pair: the call stops before
// it in the state it was read in, so the next call, given the rest of the piece with
// what follows, decodes it in the right character set. The state set earlier in the
// same call used to stay while nothing was counted as consumed: "ab" was then read
// again as a JIS X 0208 pair.
TEST(ISO2022JPDecoderTest, APieceCutInASequenceGoesOnInTheRightState)
{
    const struct {
        std::string first, next;
        U text;
    } rows[] = {
        {"ab\x1B$B\x30", "\x21\x1B(Bcd", {'a', 'b', 0x4E9C, 'c', 'd'}},
        {"ab\x1B$", "B\x30\x21", {'a', 'b', 0x4E9C}},
        {"\x1B$B\x30\x21\x1B(", "Bab", {0x4E9C, 'a', 'b'}},
        {"ab\x1B$(D\x30", "\x21", {'a', 'b', 0x4E02}},
    };
    for (const auto& row : rows) {
        Decoder d;
        testing::internal::CaptureStderr();
        const Converted first = d.run(row.first);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(first.status, NLS_INVALID_INPUT);
        const Converted next = d.run(row.first.substr(first.consumed) + row.next);
        EXPECT_EQ(next.status, NLS_SUCCESS);
        EXPECT_EQ(units(first.bytes + next.bytes), row.text) << testing::PrintToString(row.first);
    }
}

// Bytes in a pair state that are no JIS pair: each pair is read as its own Shift_JIS
// bytes, never joined with the next pair's, and delivered whole. They once made a
// Shift_JIS lead byte that took the next pair's first byte as its trail (so pieces
// decoded otherwise than one call), and into 2 or 3 bytes a pair of two units wrote its
// first unit on every call without consuming anything.
TEST(ISO2022JPDecoderTest, PairsThatAreNoJISCharactersStayOnTheirOwn)
{
    // (0x00, 0x19) is Shift_JIS 0x70 0x97: "p" and a lead byte without its trail.
    const std::string src("\x1B$B\x00\x19\x7A\x7B\x0D\x0A", 9);
    Decoder once;
    const Converted whole = once.run(src);
    EXPECT_EQ(whole.status, NLS_SUCCESS);
    EXPECT_EQ(units(whole.bytes), (U{'p', 0xFFFD, 0xFFFD, 0xFFFD, 'w', ')'}));
    for (size_t piece = 1; piece <= 5; ++piece) {
        Decoder d;
        std::string pending, joined;
        for (size_t at = 0; at < src.size(); at += piece) {
            pending += src.substr(at, piece);
            testing::internal::CaptureStderr();
            const Converted r = d.run(pending);
            testing::internal::GetCapturedStderr();
            joined += r.bytes;
            pending.erase(0, r.consumed);
        }
        EXPECT_EQ(joined, whole.bytes) << "pieces of " << piece;
    }
    // Room for one unit: the pair's two do not fit, and nothing of it is written.
    Decoder small;
    const Converted first = small.run(src, 3);
    EXPECT_EQ(first.bytes, "");
    EXPECT_EQ(first.consumed, 3u);
    EXPECT_EQ(first.status, NLS_PARTIAL);
    EXPECT_EQ(units(small.run(src.substr(3), 4).bytes), (U{'p', 0xFFFD}));
}

TEST(ISO2022JPDecoderTest, StateCarriesOverCallsAndResetLeavesIt)
{
    Decoder d;
    EXPECT_EQ(units(d.run("\x1B$B\x30\x21").bytes), (U{0x4E9C}));
    EXPECT_EQ(units(d.run("\x30\x21").bytes), (U{0x4E9C}));  // still JIS X 0208
    d.conv.Reset();
    EXPECT_EQ(units(d.run("\x30\x21").bytes), (U{0x4E9C}));
    EXPECT_EQ(units(d.run("\x1B(B\x30\x21").bytes), (U{'0', '!'}));
    // A stop at an invalid escape keeps the escapes before it, counted as consumed.
    const Converted stop = d.run("\x1B$B\x1B(Z");
    EXPECT_EQ(stop.status, NLS_INVALID_INPUT);
    EXPECT_EQ(stop.consumed, 3u);
    EXPECT_EQ(units(d.run("\x30\x21").bytes), (U{0x4E9C}));
}

TEST(ISO2022JPDecoderTest, EscapeSequencesAloneGiveMinus1009AndAreTaken)
{
    Decoder d;
    const Converted r = d.run("\x1B$B");
    EXPECT_EQ(r.status, NLS_INVALID_ARGUMENT);
    EXPECT_EQ(r.bytes, "");
    EXPECT_EQ(r.consumed, 3u);
    EXPECT_EQ(units(d.run("\x30\x21").bytes), (U{0x4E9C}));
}

TEST(ISO2022JPDecoderTest, CountsAsConsumedOnlyWhatWasWritten)
{
    // Capacity 8: at most four Shift_JIS bytes are buffered and the inner converter
    // writes three units before the terminator; the fourth byte stays unconsumed.
    Decoder d;
    Converted r = d.run("ABCDEFGH", 8);
    EXPECT_EQ(units(r.bytes), (U{'A', 'B', 'C'}));
    EXPECT_EQ(r.consumed, 3u);
    EXPECT_EQ(r.status, NLS_PARTIAL);

    // A stop before a katakana byte: the escape before it is taken, and the state is
    // the one that byte was read in, not the one the source was read to.
    Decoder e;
    r = e.run("ABC\x1B(I\x31\x1B(B\x32", 8);
    EXPECT_EQ(units(r.bytes), (U{'A', 'B', 'C'}));
    EXPECT_EQ(r.consumed, 6u);
    r = e.run("\x31\x1B(B\x32");
    EXPECT_EQ(units(r.bytes), (U{0xFF71, '2'}));

    Decoder f;
    r = f.run("\x1B$B\x30\x21\x30\x22\x30\x23", 4);  // room for one unit
    EXPECT_EQ(units(r.bytes), (U{0x4E9C}));
    EXPECT_EQ(r.consumed, 5u);
    r = f.run("\x30\x22\x30\x23", 4);  // the state was kept at JIS X 0208
    EXPECT_EQ(units(r.bytes), (U{0x5516}));
}

TEST(ISO2022JPEncoderTest, EscapesAroundEachCharacterSet)
{
    struct Case {
        U src;
        std::string expected;
    } cases[] = {
        {{0xFF71}, "\x1B(I\x31\x1B(B"},
        {{0x0041, 0x4E9C}, "A\x1B$B\x30\x21\x1B(B"},
        {{0x4E9C, 0x0A, 0x4E9C}, "\x1B$B\x30\x21\x1B(B\x0A\x1B$B\x30\x21\x1B(B"},
        {{0xFF71, 0x4E9C, 0x41}, "\x1B(I\x31\x1B$B\x30\x21\x1B(BA"},
        {{0x00E9, 0x005C}, "?\\"},
    };
    for (const Case& c : cases) {
        Encoder e;
        const Converted r = e.run(c.src);
        EXPECT_EQ(r.status, NLS_SUCCESS);
        EXPECT_EQ(r.bytes, c.expected);
        EXPECT_EQ(r.consumed, c.src.size() * 2);
    }
}

TEST(ISO2022JPEncoderTest, AFullOutputCountsOnlyWrittenUnitsAndKeepsTheState)
{
    Encoder e;
    // 9 bytes of room (one kept for the terminator): "A", ESC $ B and one pair need
    // 1 + 3 + 2 + 3 (closing) bytes; the second pair does not fit.
    Converted r = e.run({0x41, 0x4E9C, 0x5516}, 10);
    EXPECT_EQ(r.status, NLS_PARTIAL);
    EXPECT_EQ(r.bytes, "A\x1B$B\x30\x21");
    EXPECT_EQ(r.consumed, 4u);
    r = e.run({0x5516}, 16);  // continues in JIS X 0208
    EXPECT_EQ(r.bytes, "\x30\x22\x1B(B");

    // A full output right after an escape: an empty source then closes the state.
    Encoder f;
    r = f.run({0x4E9C}, 5);
    EXPECT_EQ(r.bytes, "\x1B$B");
    EXPECT_EQ(r.consumed, 0u);
    unsigned char out[8];
    unsigned written = 0, consumed = 9;
    EXPECT_EQ(f.conv.Convert(out, &written, sizeof out, nullptr, 0, &consumed), NLS_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), "\x1B(B");
    EXPECT_EQ(consumed, 0u);
}

TEST(ISO2022JPConvertersTest, TargetBufferSizes)
{
    unsigned size = 0;
    TUnicodeToISO2022JPEncodingConverter enc;
    enc.TargetBufferSize(nullptr, 4, &size);
    EXPECT_EQ(size, 46u);
    TISO2022JPToUnicodeEncodingConverter dec;
    dec.TargetBufferSize(nullptr, 10, &size);
    EXPECT_EQ(size, 22u);
    EXPECT_EQ(enc.GetStatus(), NLS_SUCCESS);
    EXPECT_EQ(dec.GetStatus(), NLS_SUCCESS);
}

TEST(ISO2022JPConvertersTest, NeverWriteOutsideTheBufferForCapacities0To9)
{
    const std::string jis = "A\x1B$B\x30\x21\x30\x22\x1B(I\x31\x1B(BZ";
    const std::string u = ucs2({0x41, 0x4E9C, 0xFF71, 0x42, 0x5516});
    for (int dir = 0; dir < 2; ++dir) {
        for (unsigned cap = 0; cap <= 9; ++cap) {
            std::unique_ptr<TEncodingConverter> c;
            if (dir == 0)
                c.reset(new TISO2022JPToUnicodeEncodingConverter);
            else
                c.reset(new TUnicodeToISO2022JPEncodingConverter);
            const std::string& src = dir == 0 ? jis : u;
            std::vector<unsigned char> buf(cap + 8, 0xEE);
            unsigned written = 0, consumed = 0;
            const int status = c->Convert(buf.data(), &written, cap,
                                          reinterpret_cast<const unsigned char*>(src.data()),
                                          static_cast<unsigned>(src.size()), &consumed);
            for (unsigned i = cap; i < buf.size(); ++i)
                ASSERT_EQ(buf[i], 0xEE) << "direction " << dir << " capacity " << cap;
            if (cap == 0)
                EXPECT_EQ(status, NLS_INVALID_ARGUMENT);
            else
                EXPECT_LE(written, cap);
        }
    }
}

// ---------------------------------------------------------------- corpus and iconv

// Lines of ASCII words and every JIS X 0208 character (except 0x2140, which these
// tables read as U+005C), as UCS-2 units.
U japaneseCorpus()
{
    std::vector<std::string> pairs;
    for (int row = 0xA1; row <= 0xFE; ++row)
        for (int cell = 0xA1; cell <= 0xFE; ++cell)
            if (row != 0xA1 || cell != 0xC0)
                pairs.push_back({static_cast<char>(row), static_cast<char>(cell)});
    const auto decoded = referenceDecode({Reference::Iconv, "EUC-JP"}, pairs);
    U text;
    const char* words[] = {"Tokyo ", "2026-12-18 ", "(test) ", "a+b=c ", "\\path "};
    size_t i = 0;
    for (const auto& kv : decoded) {  // in code order
        if (i % 37 == 0) {
            for (const char* w = words[i / 37 % 5]; *w; ++w)
                text.push_back(static_cast<unsigned char>(*w));
        }
        text.push_back(kv.second);
        if (i % 50 == 49)
            text.push_back('\n');
        ++i;
    }
    text.push_back('\n');
    return text;
}

TEST(ISO2022JPRoundTripTest, AgreesWithIconvOnAJapaneseCorpus)
{
    const U text = japaneseCorpus();
    ASSERT_GT(text.size(), 6000u);
    const std::string src = ucs2(text);

    Encoder e;
    const Converted ours = e.run(text, static_cast<unsigned>(src.size() * 4 + 16));
    ASSERT_EQ(ours.status, NLS_SUCCESS);
    const std::string theirs = iconvAll("ISO-2022-JP", kHostUCS2, src);
    EXPECT_EQ(ours.bytes, theirs);
    EXPECT_EQ(iconvAll(kHostUCS2, "ISO-2022-JP", ours.bytes), src);

    Decoder d;
    const Converted back = d.run(theirs, static_cast<unsigned>(theirs.size() * 2 + 2));
    EXPECT_EQ(back.status, NLS_SUCCESS);
    EXPECT_EQ(back.consumed, theirs.size());
    EXPECT_EQ(units(back.bytes), text);
}

TEST(ISO2022JPRoundTripTest, ChunkedCallsGiveTheSameTextAsOneCall)
{
    const U text = japaneseCorpus();
    const std::string jis = iconvAll("ISO-2022-JP", kHostUCS2, ucs2(text));
    const std::string whole = ucs2(text);
    for (unsigned cap = 2; cap <= 64; ++cap) {
        Decoder d;
        std::string got;
        unsigned off = 0;
        while (off < jis.size()) {
            const Converted r = d.run(jis.substr(off), cap);
            ASSERT_TRUE(r.status == NLS_SUCCESS || r.status == NLS_PARTIAL ||
                        (r.status == NLS_INVALID_ARGUMENT && off + r.consumed == jis.size()))
                << "capacity " << cap << " status " << r.status;
            ASSERT_GT(r.consumed, 0u) << "no progress at capacity " << cap << " offset " << off;
            got += r.bytes;
            off += r.consumed;
        }
        ASSERT_EQ(got, whole) << "decoder, capacity " << cap;

        Encoder e;
        std::string bytes;
        off = 0;
        while (off < whole.size()) {
            const Converted r = convert(e.conv, whole.substr(off), cap + 6);
            // A unit may wait for the next call after its escape sequence was written.
            ASSERT_TRUE(r.consumed > 0 || !r.bytes.empty()) << "no progress at " << cap + 6;
            bytes += r.bytes;
            off += r.consumed;
        }
        ASSERT_EQ(bytes, jis) << "encoder, capacity " << cap + 6;
    }
}

}  // namespace
}  // namespace nlstest
