// Escaped Unicode ("\uXXXX") <-> UCS-2: escapes, backslashes, cut escapes and high bytes.
#include "algorithmic/EscapedUnicodeConverters.h"
#include "converter_support.h"

using namespace nls_test;

namespace {

// Runs the two converters over tables of single calls, each row giving source, capacity, status,
// output, bytes consumed and whether a terminator follows. Status 1 goes with a source used up
// completely, and 2 with bytes left over, for lack of room or because an escape is cut. One
// converter object serves all rows of a table, so no row may leave state behind that changes the
// next.
TEST(EUCSToUnicodeTest, DecodesEscapesAndPassesOtherBackslashes)
{
    TEUCSToUnicodeConverter c;
    const Case cases[] = {
        {"escape", bytes("\\u0041"), 100, 1, ucs2(u"A"), 6, true},
        {"several u", bytes("\\uuuu0041"), 100, 1, ucs2(u"A"), 9, true},
        {"lower-case digits", bytes("\\u00e9x"), 100, 1, ucs2(u"\u00E9x"), 7, true},
        {"non-digit ends early and is dropped", bytes("\\uZ!"), 100, 1,
         ucs2(std::u16string(u"\0!", 2)), 4, true},
        {"two digits then a letter", bytes("\\u41g-"), 100, 1, ucs2(u"A-"), 6, true},
        {"backslash n is two units", bytes("\\n"), 100, 1, ucs2(u"\\n"), 2, true},
        {"double backslash", bytes("\\\\u0041"), 100, 1, ucs2(u"\\\\u0041"), 7, true},
        {"bytes 0x80-0xFF as ISO 8859-1", {0x80, 0xE9, 0xFF}, 100, 1, ucs2(u"\u0080\u00E9\u00FF"),
         3, true},
        // An escape cut by the end of the source is left for the next chunk.
        {"cut after two digits", bytes("a\\u00"), 100, 2, ucs2(u"a"), 1, true},
        {"cut after the u", bytes("a\\uu"), 100, 2, ucs2(u"a"), 1, true},
        {"cut after the backslash", bytes("a\\"), 100, 2, ucs2(u"a"), 1, true},
        // Room: a unit needs more than two bytes left, a backslash pair six.
        {"room for one unit", bytes("ab"), 4, 2, ucs2(u"a"), 1, true},
        {"odd capacity used in whole units", bytes("ab"), 5, 2, ucs2(u"a"), 1, true},
        {"backslash pair without room", bytes("a\\n"), 7, 2, ucs2(u"a"), 1, true},
        {"room for the terminator only", bytes("a"), 2, 2, {}, 0, true},
        {"no room for the terminator", bytes("a"), 1, 2, {}, 0, false},
    };
    for (const Case& k : cases)
        expectCase(c, k, 2);
}

TEST(UnicodeToEUCSTest, EscapesAllButPrintableASCIIAndThreeControls)
{
    TUnicodeToEUCSConverter c;
    // The eight bytes are asked for before every unit, even one that becomes a single byte: with a
    // capacity of 8, "a" leaves 7 and "b" has to wait.
    const Case cases[] = {
        {"e acute", ucs2(u"\u00E9"), 100, 1, bytes("\\u00E9"), 2, true},
        {"backslash stays single", ucs2(u"\\"), 100, 1, bytes("\\"), 2, true},
        {"tab, line feed, carriage return", ucs2(u"\t\n\r"), 100, 1, bytes("\t\n\r"), 6, true},
        {"other controls and DEL", ucs2(u"\x01\x7F"), 100, 1, bytes("\\u0001\\u007F"), 4, true},
        {"surrogates one by one", ucs2(u"\U0001F600"), 100, 1, bytes("\\uD83D\\uDE00"), 4, true},
        {"eight bytes needed per unit", ucs2(u"ab"), 8, 2, bytes("a"), 2, true},
        {"seven bytes are not enough", ucs2(u"a"), 7, 2, {}, 0, true},
        {"no room for the terminator", ucs2(u"a"), 0, 2, {}, 0, false},
    };
    for (const Case& k : cases)
        expectCase(c, k, 1);
    // Only the lowest four bits count: 0x12AB gives the digit for 0xB, in upper case.
    char digit = c.toHex(0x12AB);
    EXPECT_EQ(digit, 'B');
}

}  // namespace
