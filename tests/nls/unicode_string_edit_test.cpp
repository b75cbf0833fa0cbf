// UnicodeString: edits, case mapping by locale, display cells, the binary stream form and
// the debugging rendering.
#include "UnicodeString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Locale.h"
#include "unicode_string_support.h"

namespace {

// Out-of-range positions are pinned to the text: start -3 counts as 0, start 9 as the end, and
// length 99 stops at the end. A length of 0 inserts, and an empty text removes.
TEST(UnicodeStringEdit, ReplaceForms) {
    struct { int start, length; const char* text; const char* want; } cases[] = {
        {1, 1, "XYZ", "aXYZcd"}, {0, 0, "X", "Xabcd"},    {4, 0, "X", "abcdX"},
        {2, 99, "X", "abX"},     {-3, 1, "X", "Xbcd"},     {9, 1, "X", "abcdX"},
        {1, 2, "", "ad"},        {0, 4, "", ""},
    };
    for (auto k : cases) {
        UnicodeString s("abcd");
        s.replace(k.start, k.length, k.text);
        EXPECT_EQ(narrow(s), k.want) << k.start << "," << k.length << "," << k.text;
    }
    UnicodeString s("abcd");
    // The last two numbers choose part of the source: three units from index 2 of "012345", that
    // is "234", replace "bc".
    s.replace(1, 2, UnicodeString("012345"), 2, 3);
    EXPECT_EQ(narrow(s), "a234d");
    // Here the numbers are start and end, not start and length: units 1 to 3 give way to "y", unit
    // 1 of the source.
    s.replaceBetween(1, 4, UnicodeString("xyz"), 1, 2);
    EXPECT_EQ(narrow(s), "ayd");
}

TEST(UnicodeStringEdit, EditsWithItselfAsSource) {
    UnicodeString s("abc");
    s += s;
    EXPECT_EQ(narrow(s), "abcabc");
    // The inserted text is the whole string as it was before the call, six units placed after the
    // first three, which makes twelve.
    s.insert(3, s);
    EXPECT_EQ(narrow(s), "abcabcabcabc");
    // Large enough that the growth moves the buffer the source lies in.
    UnicodeString big;
    for (int i = 0; i < 40; ++i) big += static_cast<unsigned short>('a' + i % 26);
    // The expected text is saved first, because the next call both reads and rewrites the same
    // buffer.
    std::string before = narrow(big);
    big.replace(0, 0, static_cast<const unsigned short*>(big), big.length());
    EXPECT_EQ(narrow(big), before + before);
    // Source and target are the same object, so the units from index 2 must survive the clearing
    // of the target.
    big.extract(2, 3, big);
    EXPECT_EQ(narrow(big), "cde");
}

TEST(UnicodeStringEdit, RemoveExtractAndTruncate) {
    UnicodeString s("abcdef");
    s.remove(1, 2);
    EXPECT_EQ(narrow(s), "adef");
    s.removeBetween(2, 99);
    EXPECT_EQ(narrow(s), "ad");
    // A negative length removes nothing, and the negative start does no harm.
    s.remove(-1, -1);
    EXPECT_EQ(narrow(s), "ad");
    // The target starts with other text to show that extraction replaces it instead of appending.
    UnicodeString target("old text");
    UnicodeString("abcdef").extractBetween(1, 3, target);
    EXPECT_EQ(narrow(target), "bc");
    unsigned short units[3] = {0, 0, 0};
    UnicodeString("\xE9xyz").extract(0, 3, units);
    EXPECT_EQ(unitsOf(U(u"\u00E9xy")), (std::vector<unsigned short>(units, units + 3)));
    // Extracting from a bogus string writes nothing, so the first byte keeps its marker value 1.
    char bytes[3] = {1, 1, 1};
    UnicodeString bogus("abc");
    bogus.setToBogus();
    bogus.extract(0, 3, bytes);
    EXPECT_EQ(bytes[0], 1);
    UnicodeString t("abcdef");
    // The result says whether the text became shorter: cutting six units to three does, a second
    // cut to three does not, and a negative length empties the string.
    EXPECT_TRUE(t.truncate(3));
    EXPECT_FALSE(t.truncate(3));
    EXPECT_TRUE(t.truncate(-4));
    EXPECT_EQ(t.length(), 0);
}

// The search goes left to right and does not look again at inserted text, or "a" to "aa" would
// never end. In "aaab" a match of "aab" begins at index 1, so a failed attempt at index 0 may skip
// only one unit. Matches do not overlap, and an empty pattern changes nothing.
TEST(UnicodeStringEdit, FindAndReplace) {
    struct { const char* text; const char* from; const char* to; const char* want; } cases[] = {
        {"aba", "a", "aa", "aabaa"},   {"aaab", "aab", "X", "aX"},   {"aaaa", "aa", "b", "bb"},
        {"abc", "", "X", "abc"},       {"abcabc", "bc", "", "aa"},   {"xyz", "q", "r", "xyz"},
    };
    for (auto k : cases) {
        UnicodeString s(k.text);
        s.findAndReplace(UnicodeString(k.from), UnicodeString(k.to));
        EXPECT_EQ(narrow(s), k.want) << k.text << " " << k.from << " " << k.to;
    }
    UnicodeString s("a.a.a.a");
    // The replaced text grows, so the end of the window has to move with it. Otherwise the second
    // match inside the window would be missed or the last "a" touched.
    s.findAndReplace(UnicodeString("a"), UnicodeString("bb"), 2, 3);  // window a.a
    EXPECT_EQ(narrow(s), "a.bb.bb.a");
}

TEST(UnicodeStringEdit, PaddingTrimmingAndReversal) {
    UnicodeString s("ab");
    // The number is the final length, not the amount to add. A string that is already that long
    // stays as it is and gives false.
    EXPECT_TRUE(s.padLeading(5, '*'));
    EXPECT_EQ(narrow(s), "***ab");
    EXPECT_FALSE(s.padLeading(5, '*'));
    EXPECT_TRUE(s.padTrailing(7, '-'));
    EXPECT_EQ(narrow(s), "***ab--");
    s.reverse();
    EXPECT_EQ(narrow(s), "--ba***");
    // The second number is an end that is itself excluded: only units 2 and 3, "ba", are turned
    // round.
    s.reverse(2, 4);
    EXPECT_EQ(narrow(s), "--ab***");

    // The ideographic space 0x3000 is trimmed like an ordinary blank, while the blank inside the
    // text stays.
    UnicodeString spaced = U(u"\u3000 a b\u3000 ");
    UnicodeString result("unchanged?");
    spaced.trim(result);
    EXPECT_EQ(unitsOf(result), unitsOf(u"a b"));
    spaced.trim();
    EXPECT_EQ(unitsOf(spaced), unitsOf(u"a b"));
    UnicodeString blanks = U(u"   \u3000");
    blanks.trim();
    EXPECT_EQ(blanks.length(), 0);
    UnicodeString tight("ab");
    // Even with nothing to trim, the result must be written, since it still holds "a b" from the
    // earlier call.
    tight.trim(result);
    EXPECT_EQ(narrow(result), "ab");
}

struct CaseMapping {
    const char* locale;
    bool upper;
    const char16_t* text;
    const char16_t* want;
};

// The result can be longer than the text, as the German sharp s becomes two units. Greek lower
// case uses the final sigma 0x03C2 at the end of a word and also before a blank, while English
// text gets 0x03C3 in both places.
TEST(UnicodeStringCase, LanguageRules) {
    const CaseMapping cases[] = {
        {"de", true, u"stra\u00DFe", u"STRASSE"},
        {"de_DE", true, u"\u00DF\u00DFa\u01C5", u"SSSSA\u01C5"},  // title case stays
        {"en", true, u"stra\u00DFe", u"STRA\u00DFE"},
        {"tr", true, u"i\u0131x", u"\u0130IX"},
        {"en", true, u"i\u0131x", u"IIX"},
        {"tr", false, u"I\u0130X", u"\u0131ix"},
        {"en", false, u"I\u0130X", u"i\u0069x"},
        {"el", false, u"\u03A3\u0391\u03A3", u"\u03C3\u03B1\u03C2"},
        {"el", false, u"\u03A3 \u03A3\u0391", u"\u03C2 \u03C3\u03B1"},
        {"en", false, u"\u03A3\u0391\u03A3", u"\u03C3\u03B1\u03C3"},
        {"EL", false, u"\u03A3", u"\u03C3"},  // languages compare exactly
    };
    for (const CaseMapping& k : cases) {
        UnicodeString s = U(k.text);
        // The hash is asked for before the change, so a value remembered inside the string would
        // show up as stale afterwards.
        int before = s.hashCode();
        if (k.upper)
            s.toUpper(Locale(k.locale));
        else
            s.toLower(Locale(k.locale));
        EXPECT_EQ(unitsOf(s), unitsOf(k.want)) << k.locale;
        if (unitsOf(s) != unitsOf(k.text)) {
            EXPECT_NE(s.hashCode(), before) << k.locale;
        }
    }
}

TEST(UnicodeStringCase, DisplayCells) {
    UnicodeString s = U(u"\u3042\u2026a\u0300");
    // The four units have the width classes 2, 3, 1 and 0. Class 3 counts as one cell by default
    // or with a last argument of 0, and as two with 1.
    EXPECT_EQ(s.numDisplayCells(0, 1), 2);
    EXPECT_EQ(s.numDisplayCells(1, 1, 0), 1);
    EXPECT_EQ(s.numDisplayCells(1, 1, 1), 2);
    EXPECT_EQ(s.numDisplayCells(), 2 + 1 + 1 + 0);
    EXPECT_EQ(s.numDisplayCells(-5, 2), 2 + 1);  // a negative start counts as 0
    EXPECT_EQ(s.numDisplayCells(3, 0), 0);
    EXPECT_EQ(s.numDisplayCells(9, 2), 0);
}

// The bytes a stream holds after writing into it.
std::string bytesWritten(const UnicodeString& s)
{
    FILE* file = std::tmpfile();
    s.streamOut(file);
    // Rewinding is required between writing to and reading from the same stream.
    std::rewind(file);
    std::string bytes;
    // The variable is an int so that the byte 0xFF stays distinct from EOF.
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(file);
    return bytes;
}

UnicodeString readFrom(const std::string& bytes)
{
    FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    // The string starts with other text, so the tests can tell that reading replaces it, on
    // success and on failure.
    UnicodeString s("previous");
    s.streamIn(file);
    std::fclose(file);
    return s;
}

TEST(UnicodeStringStream, BinaryForm) {
    // The form is a four-byte count of units, then two bytes per unit, both with the high byte
    // first: "A" is 00 00 00 01 00 41. The explicit length is needed because the literal contains
    // zero bytes.
    EXPECT_EQ(bytesWritten(UnicodeString("A")), std::string("\0\0\0\1\0A", 6));
    EXPECT_EQ(bytesWritten(U(u"\u3042\u00E9")), std::string("\0\0\0\2\x30\x42\0\xE9", 8));
    EXPECT_EQ(bytesWritten(UnicodeString()), std::string("\0\0\0\0", 4));

    UnicodeString back = readFrom(bytesWritten(U(u"\u3042\u00E9x")));
    EXPECT_FALSE(back.inBogusState());
    EXPECT_EQ(unitsOf(back), unitsOf(u"\u3042\u00E9x"));

    // A count of zero is complete input and gives a valid empty string, unlike an empty stream,
    // which gives a bogus one.
    UnicodeString empty = readFrom(std::string("\0\0\0\0", 4));
    EXPECT_FALSE(empty.inBogusState());
    EXPECT_EQ(empty.length(), 0);
}

TEST(UnicodeStringStream, ShortOrHostileInputLeavesABogusString) {
    const std::string cases[] = {
        std::string("\0\0\0\3\0A", 6),           // ends before the second unit
        std::string("\0\0\0\1\0", 5),            // ends inside the only unit
        std::string("\0\0", 2),                  // no whole count
        std::string("\x80\0\0\0\0A", 6),         // negative count
        std::string("\x55\x55\x55\x56\0A", 6),   // capacity would leave the 32-bit range
        std::string("\x7F\xFF\xFF\xFF\0A", 6),
        std::string(),
    };
    for (const std::string& bytes : cases) {
        UnicodeString s = readFrom(bytes);
        EXPECT_TRUE(s.inBogusState()) << bytes.size();
        EXPECT_EQ(s.length(), 0);
    }
}

TEST(UnicodeStringStream, NothingIsWrittenToAStreamInError) {
    // This must be a writable array, since mkstemp replaces the X characters with the name it
    // really used.
    char path[] = "/tmp/nls_stream_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The stream takes over the descriptor, so closing the stream closes both.
    FILE* file = fdopen(fd, "w");
    std::fgetc(file);  // reading a write-only stream sets its error indicator
    ASSERT_TRUE(std::ferror(file));
    UnicodeString("A").streamOut(file);
    std::fclose(file);
    FILE* check = std::fopen(path, "r");
    // EOF on the first read shows that the file stayed empty, with not even the count written.
    EXPECT_EQ(std::fgetc(check), EOF);
    std::fclose(check);
    std::remove(path);
}

TEST(UnicodeStringStream, DebugRendering) {
    // Printable ASCII and the line feed appear as they are. Other units appear as lower-case
    // hexadecimal without leading zeros, so tab is 9 and not 0009.
    struct { const char16_t* text; const char* want; } cases[] = {
        {u"\u0009", "[$9]"},
        {u"\u00E9\n\u3042", "[$e9]\n[$3042]"},
        {u"a~ \u007F", "a~ [$7f]"},
        {u"", ""},
    };
    for (auto k : cases) {
        std::ostringstream out;
        out << std::dec;
        out << U(k.text);
        EXPECT_EQ(out.str(), k.want);
        out << 255;  // decimal again afterwards
        EXPECT_EQ(out.str(), std::string(k.want) + "255");
    }
}

TEST(UnicodeStringBytes, TruncatedCopyKeepsTheLowBytes) {
    // The caller owns the returned array and frees it with delete[]. Only the low byte of each
    // unit is kept, so 0x3042 becomes 0x42.
    char* bytes = U(u"a\u00E9\u3042").toCStringTruncate();
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes), "a\xE9\x42");
    delete[] bytes;
}

}  // namespace
