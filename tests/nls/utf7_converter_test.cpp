// UTF-7 and IMAP modified UTF-7 <-> UCS-2: the characters written directly, run
// opening and closing, invalid input, and how a run goes on after a full output.
#include "algorithmic/ModifiedUTF7Converters.h"
#include "algorithmic/UTF7Converters.h"
#include "converter_support.h"

#include <thread>

using namespace nls_test;

namespace {

TEST(UnicodeToUTF7Test, WritesOptionalCharactersDirectlyAndEndsARunWithoutDash)
{
    TUnicodeToUTF7Converter c;
    const Case cases[] = {
        {"plus", ucs2(u"+"), 100, 1, bytes("+-"), 2, true},
        {"A+B", ucs2(u"A+B"), 100, 1, bytes("A+-B"), 6, true},
        {"run ends with the source", ucs2(u"\u00E9"), 100, 1, bytes("+AOk"), 2, true},
        {"dash before a base64 character", ucs2(u"\u00E9a"), 100, 1, bytes("+AOk-a"), 4, true},
        {"dash before a dash", ucs2(u"\u00E9-"), 100, 1, bytes("+AOk--"), 4, true},
        {"no dash before a period", ucs2(u"\u00E9."), 100, 1, bytes("+AOk."), 4, true},
        {"plus inside a run is base64", ucs2(u"\u00E9+"), 100, 1, bytes("+AOkAKw"), 4, true},
        {"two units share a character", ucs2(u"\u00E9\u00E9"), 100, 1, bytes("+AOkA6Q"), 4, true},
        {"optional direct characters", ucs2(u"!\"#$%&*;<=>@[]^_`{|}"), 100, 1,
         bytes("!\"#$%&*;<=>@[]^_`{|}"), 40, true},
        {"white space", ucs2(u" \t\r\n\b"), 100, 1, bytes(" \t\r\n\b"), 10, true},
        {"backslash and tilde are shifted", ucs2(u"\\~"), 100, 1, bytes("+AFwAfg"), 4, true},
        {"NUL is shifted", ucs2(std::u16string(1, u'\0')), 100, 1, bytes("+AAA"), 2, true},
        {"odd byte left over", concat(ucs2(u"a"), {0x62}), 100, 1, bytes("a"), 2, true},
    };
    for (const Case& k : cases) {
        expectCase(c, k, 1);
        c.Reset();  // each case is a text of its own
    }
}

// Pieces of one text: a call after one whose source ended in a run starts with "-"
// when its first byte would otherwise extend that run, so the joined outputs decode to
// the text (they once decoded "+AOk" "a" as one run: U+00E9 U+0680...).
TEST(UnicodeToUTF7Test, APieceAfterARunLeftOpenClosesItWhenNeeded)
{
    struct Row {
        std::u16string first, second;
        const char* joined;
    } rows[] = {
        {u"\u00E9", u"a", "+AOk-a"},  {u"\u00E9", u"-", "+AOk--"},
        {u"\u00E9", u".", "+AOk."},   {u"\u00E9", u"\u00E9", "+AOk-+AOk"},
        {u"\u00E9", u"+", "+AOk-+-"}, {u"a", u"b", "ab"},
        {u"\u00E9.", u"a", "+AOk.a"},
    };
    TUTF7ToUnicodeConverter check;
    for (const Row& r : rows) {
        TUnicodeToUTF7Converter c;
        const Bytes first = convertAll(c, ucs2(r.first)).out;
        const Bytes joined = concat(first, convertAll(c, ucs2(r.second)).out);
        EXPECT_EQ(text(joined), r.joined);
        check.Reset();
        EXPECT_TRUE(units(convertAll(check, joined).out) == r.first + r.second) << r.joined;
    }
    // Reset forgets the open run: a new text starts as a fresh converter's would.
    TUnicodeToUTF7Converter c;
    convertAll(c, ucs2(u"\u00E9"));
    c.Reset();
    EXPECT_EQ(text(convertAll(c, ucs2(u"a")).out), "a");
}

TEST(UnicodeToUTF7Test, StopsAtAUnitBoundaryWithTheRunClosed)
{
    TUnicodeToUTF7Converter c;
    const Case cases[] = {
        {"nothing fits", ucs2(u"\u00E9\u00E9"), 5, 2, {}, 0, true},
        {"first unit, run closed with dash", ucs2(u"\u00E9\u00E9"), 6, 2, bytes("+AOk-"), 2,
         true},
        {"exact room for the whole", ucs2(u"\u00E9\u00E9"), 8, 1, bytes("+AOkA6Q"), 4, true},
        {"direct character after the run", ucs2(u"\u00E9.b"), 6, 2, bytes("+AOk."), 4, true},
        {"closed run, next character did not fit", ucs2(u"\u00E9a"), 6, 2, bytes("+AOk-"), 2,
         true},
        {"plus needs two bytes", ucs2(u"a+"), 3, 2, bytes("a"), 2, true},
        {"no room at all", ucs2(u"a"), 0, 2, {}, 0, false},
        {"empty source", {}, 1, 1, {}, 0, true},
    };
    for (const Case& k : cases) {
        expectCase(c, k, 1);
        c.Reset();
    }
}

TEST(UTF7ToUnicodeTest, DecodesRunsAndReportsInvalidInput)
{
    TUTF7ToUnicodeConverter c;
    const Case cases[] = {
        {"+AGE-", bytes("+AGE-"), 100, 1, ucs2(u"a"), 5, true},
        {"+- is plus", bytes("+-"), 100, 1, ucs2(u"+"), 2, true},
        {"run without a unit", bytes("+A-"), 100, NLS_INVALID_INPUT, {}, 3, true},
        {"run closed by the end", bytes("+AOk"), 100, 1, ucs2(u"\u00E9"), 4, true},
        {"two units", bytes("+AOkA6Q-x"), 100, 1, ucs2(u"\u00E9\u00E9x"), 9, true},
        {"period ends a run and stays", bytes("+AOk."), 100, 1, ucs2(u"\u00E9."), 5, true},
        {"plus is base64 inside a run", bytes("+AGE+AGE-"), 100, NLS_INVALID_INPUT,
         ucs2(u"a\u3E00"), 9, true},
        {"two runs", bytes("+AGE-+AGE-"), 100, 1, ucs2(u"aa"), 10, true},
        {"leftover bits not zero", bytes("+AGF-"), 100, NLS_INVALID_INPUT, ucs2(u"a"), 5, true},
        {"lone plus waits for its run", bytes("+"), 100, 2, {}, 0, true},
        {"plus and a non-base64 byte", bytes("+!"), 100, NLS_INVALID_INPUT, ucs2(u"!"), 2, true},
        {"high byte is converted, invalid",
         {'a', 0x80},
         100,
         NLS_INVALID_INPUT,
         ucs2(u"a\u0080"),
         2,
         true},
        {"high byte ends a run",
         {'+', 'A', 'G', 'E', 0xE9},
         100,
         NLS_INVALID_INPUT,
         ucs2(u"a\u00E9"),
         5,
         true},
        {"slash is base64", bytes("+//8-"), 100, 1, ucs2(u"\uFFFF"), 5, true},
    };
    for (const Case& k : cases) {
        expectCase(c, k, 2);
        c.Reset();
    }
}

TEST(UTF7ToUnicodeTest, AFullOutputKeepsTheRunForTheNextCall)
{
    TUTF7ToUnicodeConverter c;
    // One unit's room: the first unit is written, the bytes after the one that completed
    // it stay unconsumed and the run (with that byte's leftover bits) waits in the
    // converter.
    const Call first = convertOnce(c, bytes("+AOkA6Q-x"), 2);
    EXPECT_EQ(first.status, 2);
    EXPECT_EQ(first.out, ucs2(u"\u00E9"));
    EXPECT_EQ(first.consumed, 4u);
    const Call second = convertOnce(c, bytes("A6Q-x"), 100);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, ucs2(u"\u00E9x"));
    EXPECT_EQ(second.consumed, 5u);

    // Reset drops a kept run: the rest is read as direct characters.
    convertOnce(c, bytes("+AOkA6Q-x"), 2);
    c.Reset();
    EXPECT_EQ(convertOnce(c, bytes("A6Q-x"), 100).out, ucs2(u"A6Q-x"));

    // "+-" with no room for the plus: none of it is consumed.
    const Call plus = convertOnce(c, bytes("a+-"), 3);
    EXPECT_EQ(plus.out, ucs2(u"a"));
    EXPECT_EQ(plus.consumed, 1u);
    EXPECT_EQ(convertOnce(c, bytes("+-"), 100).out, ucs2(u"+"));

    // A surrogate pair does not part between calls: room for one unit takes neither.
    const Call pair = convertOnce(c, bytes("a+2D3eAA-"), 4);
    EXPECT_EQ(pair.out, ucs2(u"a"));
    EXPECT_EQ(pair.consumed, 1u);
    EXPECT_EQ(convertOnce(c, bytes("+2D3eAA-"), 6).out, ucs2(u"\U0001F600"));
}

TEST(UnicodeToModifiedUTF7Test, ClosesEveryRunWithDash)
{
    TUnicodeToModifiedUTF7Converter c;
    const Case cases[] = {
        {"ampersand", ucs2(u"&"), 100, 1, bytes("&-"), 2, true},
        {"run then ampersand", ucs2(u"\u00E9&"), 100, 1, bytes("&AOk-&-"), 4, true},
        {"run closed at the end", ucs2(u"\u00E9"), 100, 1, bytes("&AOk-"), 2, true},
        {"comma for slash", ucs2(u"\uFFFF"), 100, 1, bytes("&,,8-"), 2, true},
        {"printable ASCII direct", ucs2(u"/~+ a"), 100, 1, bytes("/~+ a"), 10, true},
        {"DEL and controls shifted", ucs2(u"\x7F\t"), 100, 1, bytes("&AH8ACQ-"), 4, true},
        {"direct character closes a run", ucs2(u"\u00E9a"), 100, 1, bytes("&AOk-a"), 4, true},
        // A stop closes the open run and answers -1303 with the terminator.
        {"nothing fits", ucs2(u"\u00E9"), 5, NLS_OUTPUT_FULL, {}, 0, true},
        {"exact room", ucs2(u"\u00E9"), 6, 1, bytes("&AOk-"), 2, true},
        {"second unit does not fit", ucs2(u"\u00E9\u00E9"), 7, NLS_OUTPUT_FULL, bytes("&AOk-"), 2,
         true},
        {"ampersand needs two bytes", ucs2(u"a&"), 3, NLS_OUTPUT_FULL, bytes("a"), 2, true},
        {"no room at all", ucs2(u"a"), 0, 2, {}, 0, false},
    };
    for (const Case& k : cases)
        expectCase(c, k, 1);
}

TEST(ModifiedUTF7ToUnicodeTest, DecodesRunsWithTheModifiedAlphabet)
{
    TModifiedUTF7ToUnicodeConverter c;
    const Case cases[] = {
        {"&- is ampersand", bytes("&-"), 100, 1, ucs2(u"&"), 2, true},
        {"run", bytes("&AOk-&-"), 100, 1, ucs2(u"\u00E9&"), 7, true},
        {"comma is base64", bytes("&,,8-"), 100, 1, ucs2(u"\uFFFF"), 5, true},
        {"slash ends a run", bytes("&AOk/"), 100, 1, ucs2(u"\u00E9/"), 5, true},
        {"ampersand ending a run is consumed", bytes("&AOk&x"), 100, 1, ucs2(u"\u00E9x"), 6,
         true},
        {"plus is base64", bytes("&AOkAKw-"), 100, 1, ucs2(u"\u00E9+"), 8, true},
        {"high byte after the opener", {'&', 0x80}, 100, NLS_INVALID_INPUT, ucs2(u"\u0080"), 2,
         true},
        {"high byte inside a run", {'&', 'A', 'G', 'E', 0xFF}, 100, NLS_INVALID_INPUT,
         ucs2(u"a\u00FF"), 5, true},
        {"run without a unit", bytes("&A-"), 100, NLS_INVALID_INPUT, {}, 3, true},
    };
    for (const Case& k : cases)
        expectCase(c, k, 2);
}

// The end of the source inside a run keeps the run for the next call: the bytes after
// the last unit written (and those of a high surrogate, which waits for its low
// surrogate) stay unconsumed, so pieces of any size give the text of one call.
TEST(UTF7ToUnicodeTest, TheEndOfTheSourceInsideARunWaitsForTheNextPiece)
{
    const Case cases[] = {
        {"opener alone", bytes("a+"), 100, 2, ucs2(u"a"), 1, true},
        {"part of a unit", bytes("a+AO"), 100, 2, ucs2(u"a"), 1, true},
        {"a unit and part of the next", bytes("+AOkA"), 100, 2, ucs2(u"\u00E9"), 4, true},
        {"a whole unit: the run stays open", bytes("+AOk"), 100, 1, ucs2(u"\u00E9"), 4, true},
        {"high surrogate waits", bytes("a+2D3"), 100, 2, ucs2(u"a"), 1, true},
        {"high and low surrogate", bytes("a+2D3eAA"), 100, 1, ucs2(u"a\U0001F600"), 8, true},
    };
    for (const Case& k : cases) {
        TUTF7ToUnicodeConverter c;
        expectCase(c, k, 2);
    }
    // The run goes on in the next call with the bytes left over.
    TUTF7ToUnicodeConverter c;
    const Call first = convertOnce(c, bytes("+AOkA"), 100);
    const Call second = convertOnce(c, bytes("A6Q-x"), 100);
    EXPECT_EQ(concat(first.out, second.out), ucs2(u"\u00E9\u00E9x"));
    EXPECT_EQ(second.status, 1);
    TModifiedUTF7ToUnicodeConverter m;
    const Call mfirst = convertOnce(m, bytes("&2D3"), 100);
    EXPECT_EQ(mfirst.consumed, 0u);
    EXPECT_EQ(convertOnce(m, bytes("&2D3eAA-"), 100).out, ucs2(u"\U0001F600"));
}

TEST(ModifiedUTF7ToUnicodeTest, KeepsAnOpenRunAfterAFullOutput)
{
    TModifiedUTF7ToUnicodeConverter c;
    const Call first = convertOnce(c, bytes("&AOkA6Q-"), 2);
    EXPECT_EQ(first.out, ucs2(u"\u00E9"));
    EXPECT_EQ(first.consumed, 4u);
    EXPECT_EQ(convertOnce(c, bytes("A6Q-"), 100).out, ucs2(u"\u00E9"));
    // After a complete call no run is open: "AGE-" is plain text.
    EXPECT_EQ(convertOnce(c, bytes("AGE-"), 100).out, ucs2(u"AGE-"));
}

}  // namespace

namespace {

// The character tables are constant data: converters made and used on many threads at
// once, with no first-use filling to race on, all give the same text.
TEST(UTF7TablesTest, ConvertersWorkFromManyThreadsAtOnce)
{
    const std::u16string text = u"a\u00E9+&-~\\ \u4E9C\U0001F600.";
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            bool good = true;
            for (int i = 0; i < 200; ++i) {
                TUnicodeToUTF7Converter enc;
                TUTF7ToUnicodeConverter dec;
                TUnicodeToModifiedUTF7Converter menc;
                TModifiedUTF7ToUnicodeConverter mdec;
                good = good && units(convertAll(dec, convertAll(enc, ucs2(text)).out).out) == text;
                good = good && units(convertAll(mdec, convertAll(menc, ucs2(text)).out).out) == text;
            }
            ok[t] = good;
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_TRUE(ok[t]) << "thread " << t;
}

}  // namespace
