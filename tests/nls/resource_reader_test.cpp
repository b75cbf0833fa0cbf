// UnicodeStreamReader and ResourceFormatReader over real files: byte forms and marks,
// joining of string pieces, escapes, comments and the end-of-input statuses.
#include "resources/ResourceFormatReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A temporary file holding bytes, opened for reading; the reader closes it.
FILE* fileWith(const std::string& bytes)
{
    // tmpfile opens in binary update mode, so zero bytes and line feeds reach the reader
    // unchanged, and the file is removed when it is closed.
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // A positioning call must come between writing and reading on one stream; this one also
    // returns to the first byte.
    std::rewind(f);
    return f;
}

// Widens each ASCII char to two bytes by pairing it with a zero byte, which comes first in
// big-endian order: "x" with a mark gives FE FF 00 78, or FF FE 78 00 in little-endian order.
std::string utf16(const std::string& ascii, bool bigEndian, bool mark)
{
    std::string out;
    if (mark)
        out += bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (char c : ascii) {
        if (bigEndian) {
            out += '\0';
            out += c;
        } else {
            out += c;
            out += '\0';
        }
    }
    return out;
}

// Units from 0x80 up become '#', so an unexpected non-ASCII unit shows up in a comparison instead
// of being cut to a char.
std::string narrow(const UnicodeString& s)
{
    std::string out;
    for (int i = 0; i < s.length(); ++i)
        out += s.unitAt(i) < 0x80 ? static_cast<char>(s.unitAt(i)) : '#';
    return out;
}

// Tokens as text: strings as themselves, the others as {, }, ',' and <end>/<open>.
std::vector<std::string> tokens(FILE* f, UnicodeStreamReader::CharFormat format,
                                short* finalStatus = nullptr)
{
    ResourceFormatReader reader(f, format);
    std::vector<std::string> out;
    short status = 0;
    // The limit keeps a reader that never reports an end from hanging the test; the list then
    // lacks its closing entry and the comparison fails.
    for (int i = 0; i < 100; ++i) {
        UnicodeString token;
        int kind = reader.getNextToken(token, status);
        if (kind == 0)
            out.push_back(narrow(token));
        else if (kind == 1)
            out.push_back("{");
        else if (kind == 2)
            out.push_back("}");
        else if (kind == 3)
            out.push_back(",");
        else {
            // Any kind other than 0 to 4 also lands here as <open>, the entry expected for a
            // string whose quote is never closed.
            out.push_back(kind == 4 ? "<end>" : "<open>");
            break;
        }
    }
    if (finalStatus)
        *finalStatus = status;
    return out;
}

typedef std::vector<std::string> Tokens;

TEST(ResourceFormatReader, TokensOfEightBitInputs) {
    struct Case { const char* input; Tokens want; };
    const Case cases[] = {
        {"a   b", {"a b", "<end>"}},
        {"\"a\" \"b\"", {"a b", "<end>"}},
        {"a\"b\"", {"a b", "<end>"}},
        {"x\"\"", {"x ", "<end>"}},
        {"\"\"x", {"x", "<end>"}},
        {"\"a,b{}\"", {"a,b{}", "<end>"}},
        {"a,b", {"a", ",", "b", "<end>"}},
        {"\\u0041 ", {"A", "<end>"}},
        {"\\x41 ", {"A", "<end>"}},
        {"\\U41 ", {"A", "<end>"}},
        {"\\q", {"q", "<end>"}},
        {"\"\\\\\\\"\\n\"", {"\\\"\n", "<end>"}},
        {"/* x **/ y", {"y", "<end>"}},
        {"a // note", {"a", "<end>"}},
        {"ab/*c*/d", {"abd", "<end>"}},
        {"n { t { v } }", {"n", "{", "t", "{", "v", "}", "}", "<end>"}},
        {"\"abc", {"<open>"}},
        {"", {"<end>"}},
        {"a/b", {"a/b", "<end>"}},
    };
    // No input starts with a mark, so kDetect has to settle on the eight-bit form.
    for (const Case& c : cases)
        EXPECT_EQ(tokens(fileWith(c.input), UnicodeStreamReader::kDetect), c.want) << c.input;
}

// The escape takes the single digit 4 and stops at the space, giving the unit 0x0004; the comma
// must still arrive as its own token.
TEST(ResourceFormatReader, ShortUnicodeEscapeEndsAtTheFirstNonDigit) {
    ResourceFormatReader reader(fileWith("\\u4 ,z"), UnicodeStreamReader::kEightBit);
    short status = 0;
    UnicodeString token;
    ASSERT_EQ(reader.getNextToken(token, status), 0);
    ASSERT_EQ(token.length(), 1);
    EXPECT_EQ(token.unitAt(0), 0x0004);
    EXPECT_EQ(reader.getNextToken(token, status), 3);
    ASSERT_EQ(reader.getNextToken(token, status), 0);
    EXPECT_EQ(narrow(token), "z");
}

// tokens() starts from its own zero status on each call, so the second 3 cannot be left over from
// the first.
TEST(ResourceFormatReader, CommentStatuses) {
    short status = 0;
    tokens(fileWith("a /* open"), UnicodeStreamReader::kEightBit, &status);
    EXPECT_EQ(status, 3);
    tokens(fileWith("a // last line"), UnicodeStreamReader::kEightBit, &status);
    EXPECT_EQ(status, 3);  // a line comment at the end: the input ends; kind 4 as usual
    EXPECT_EQ(tokens(fileWith("a // last line"), UnicodeStreamReader::kEightBit),
              (Tokens{"a", "<end>"}));
}

TEST(UnicodeStreamReader, ByteOrderMarksAndFormats) {
    const std::string text = "k { \"v w\" }";
    const Tokens want{"k", "{", "v w", "}", "<end>"};
    struct Case { bool bigEndian; bool mark; UnicodeStreamReader::CharFormat format; };
    // Only marked input can be detected; without a mark the caller has to name the byte order.
    const Case cases[] = {
        {true, true, UnicodeStreamReader::kDetect},
        {false, true, UnicodeStreamReader::kDetect},
        {true, false, UnicodeStreamReader::kBigEndian},
        {false, false, UnicodeStreamReader::kLittleEndian},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens(fileWith(utf16(text, c.bigEndian, c.mark)), c.format), want)
            << c.bigEndian << c.mark;

    ResourceFormatReader be(fileWith(utf16("x", true, true)), UnicodeStreamReader::kDetect);
    EXPECT_EQ(be.format(), UnicodeStreamReader::kBigEndian);
    ResourceFormatReader le(fileWith(utf16("x", false, true)), UnicodeStreamReader::kDetect);
    EXPECT_EQ(le.format(), UnicodeStreamReader::kLittleEndian);
    // The bytes are 00 78, which match neither mark.
    ResourceFormatReader none(fileWith(utf16("x", true, false)), UnicodeStreamReader::kDetect);
    EXPECT_EQ(none.format(), UnicodeStreamReader::kEightBit);
    ResourceFormatReader empty(fileWith(""), UnicodeStreamReader::kDetect);
    EXPECT_EQ(empty.format(), UnicodeStreamReader::kEightBit);
    // Half a mark does not count. The literal is split so that the letter a is not read as another
    // hex digit of the escape.
    ResourceFormatReader odd(fileWith("\xFE" "a"), UnicodeStreamReader::kDetect);
    EXPECT_EQ(odd.format(), UnicodeStreamReader::kEightBit);
    short status = 0;
    // The byte read while looking for a mark is still delivered, and as 0xFE, not as a negative
    // char.
    EXPECT_EQ(odd.get(status), 0xFE);

    UnicodeStreamReader native(fileWith(""), UnicodeStreamReader::kNative);
    EXPECT_EQ(native.format(), UnicodeStreamReader::fgEndian == 0
                                   ? UnicodeStreamReader::kBigEndian
                                   : UnicodeStreamReader::kLittleEndian);
}

TEST(UnicodeStreamReader, ZeroUnitEndsSixteenBitInputAndResetSkipsTheMark) {
    // The explicit length keeps the two zero bytes, and the c behind them would show up if reading
    // went on past the zero unit.
    std::string bytes = utf16("ab", true, true) + std::string("\0\0", 2) + utf16("c", true, false);
    UnicodeStreamReader reader(fileWith(bytes), UnicodeStreamReader::kDetect);
    short status = 0;
    EXPECT_EQ(reader.get(status), 'a');
    EXPECT_EQ(reader.get(status), 'b');
    EXPECT_EQ(reader.get(status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(reader.get(status), 0);  // stays ended
    reader.reset();
    // reset() does not receive the caller's status, so the 1 from the ended input is cleared by
    // hand.
    status = 0;
    EXPECT_EQ(reader.get(status), 'a');
    // The unit put back comes out before the rest of the input, and need not be the one just read.
    reader.putback('z', status);
    EXPECT_EQ(reader.get(status), 'z');
    EXPECT_EQ(reader.get(status), 'b');

    UnicodeStreamReader latin(fileWith(std::string("a\0\xE9", 3)), UnicodeStreamReader::kEightBit);
    status = 0;
    EXPECT_EQ(latin.get(status), 'a');
    EXPECT_EQ(latin.get(status), 0);
    EXPECT_EQ(status, 0);  // a zero byte is a unit in the 8-bit form
    EXPECT_EQ(latin.get(status), 0xE9);
    // A returned zero can be data in this form, so only the status tells the end.
    latin.get(status);
    EXPECT_EQ(status, 1);
}

}  // namespace
