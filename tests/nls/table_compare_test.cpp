// Every table-driven encoding against a reference converter: every byte, byte pair
// (and EUC prefixed sequence) of its code space to UCS-2, and every BMP unit back.
// Results must agree except where tests/fixtures/nls/table-differences.txt names the
// rule of these tables that makes them differ; every line there must still be needed.
#include "reference.h"
#include "test_converters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace nlstest {
namespace {

using Codes = std::vector<std::string>;

// Both ends are included. The counter is wider than a byte because a byte could never pass hi =
// 0xFF, and the loop would not end.
void addRange(Codes& codes, const std::string& prefix, unsigned lo, unsigned hi)
{
    for (unsigned b = lo; b <= hi; ++b)
        codes.push_back(prefix + static_cast<char>(b));
}

Codes singles()
{
    Codes c;
    addRange(c, "", 0x01, 0xFF);  // 0x00 ends a conversion (tested on its own)
    return c;
}

// Takes the list by value and returns it with the new codes appended, so calls can be chained.
// Bytes go prefix, lead, trail: prefix 8F, lead B0 and trail A1 make 8F B0 A1.
Codes pairs(Codes c, unsigned leadLo, unsigned leadHi, unsigned trailLo, unsigned trailHi,
            const std::string& prefix = "")
{
    for (unsigned l = leadLo; l <= leadHi; ++l)
        addRange(c, prefix + static_cast<char>(l), trailLo, trailHi);
    return c;
}

// encoding names our converter and its lines in the difference list, while ref carries the
// reference's own name. codes is a function, so a list is built only when its test runs; the one
// for EUC-TW has 150467 entries.
struct Case {
    const char* encoding;
    Reference ref;
    Codes (*codes)();
};

// Every first byte from 0x80 up is paired with every second byte, so pairs that are no character
// get compared too: 255 + 128 * 256 = 33023 codes.
Codes shiftJisCodes() { return pairs(singles(), 0x80, 0xFF, 0x00, 0xFF); }
Codes eucCodes() { return pairs(singles(), 0xA1, 0xFE, 0xA1, 0xFE); }
Codes eucJpCodes()
{
    Codes c = pairs(eucCodes(), 0x8E, 0x8E, 0x00, 0xFF);
    return pairs(c, 0xA1, 0xFE, 0xA1, 0xFE, "\x8F");
}
// The prefix is two bytes, 0x8E and the plane byte, which makes four-byte codes. 16 planes of 94 *
// 94 cells come on top of the 9091 shorter codes.
Codes eucTwCodes()
{
    Codes c = eucCodes();
    for (unsigned plane = 0xA1; plane <= 0xB0; ++plane)
        c = pairs(std::move(c), 0xA1, 0xFE, 0xA1, 0xFE, std::string("\x8E") + static_cast<char>(plane));
    return c;
}
Codes big5Codes()
{
    // Trail bytes lie in two blocks, so two passes share the same leads, and 0x7F to 0xA0 is left
    // out.
    Codes c = pairs(singles(), 0x81, 0xFE, 0x40, 0x7E);
    return pairs(c, 0x81, 0xFE, 0xA1, 0xFE);
}

const Case kCases[] = {
    {"ISO-8859-1", {Reference::Iconv, "ISO-8859-1"}, singles},
    {"MACINTOSH", {Reference::Iconv, "MACINTOSH"}, singles},
    {"ISO-8859-2", {Reference::Iconv, "ISO-8859-2"}, singles},
    {"ISO-8859-3", {Reference::Iconv, "ISO-8859-3"}, singles},
    {"ISO-8859-4", {Reference::Iconv, "ISO-8859-4"}, singles},
    {"ISO-8859-5", {Reference::Iconv, "ISO-8859-5"}, singles},
    {"ISO-8859-6", {Reference::Iconv, "ISO-8859-6"}, singles},
    {"ISO-8859-7", {Reference::Iconv, "ISO-8859-7"}, singles},
    {"ISO-8859-8", {Reference::Iconv, "ISO-8859-8"}, singles},
    {"ISO-8859-9", {Reference::Iconv, "ISO-8859-9"}, singles},
    {"MacSymbol", {Reference::Perl, "MacSymbol"}, singles},
    {"MacDingbats", {Reference::Perl, "MacDingbats"}, singles},
    {"Shift_JIS", {Reference::Python, "shift_jis"}, shiftJisCodes},
    {"EUC-JP", {Reference::Iconv, "EUC-JP"}, eucJpCodes},
    {"BIG5", {Reference::Iconv, "BIG5"}, big5Codes},
    {"EUC-TW", {Reference::Iconv, "EUC-TW"}, eucTwCodes},
    {"EUC-CN", {Reference::Iconv, "EUC-CN"}, eucCodes},
    {"EUC-KR", {Reference::Iconv, "EUC-KR"}, eucCodes},
};

// Reads the bytes as a big-endian number, the form in which the difference list is searched: 82 A0
// gives 0x82A0. The loop variable is unsigned because a negative char would set all the higher
// bits. The longest codes, four bytes, just fit the 32 bits an unsigned long has at least.
unsigned long codeNumber(const std::string& bytes)
{
    unsigned long n = 0;
    for (unsigned char c : bytes)
        n = n << 8 | c;
    return n;
}

std::string show(const std::string& bytes)
{
    char buf[8];
    std::string s;
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        s += buf;
    }
    return s.empty() ? "-" : s;
}

std::string showUnit(long u)
{
    if (u < 0)
        return "-";
    char buf[8];
    std::snprintf(buf, sizeof buf, "U+%04lX", u);
    return buf;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.encoding; }

class TableCompareTest : public testing::TestWithParam<Case> {};

TEST_P(TableCompareTest, AgreesWithTheReferenceExceptForListedRules)
{
    const Case& c = GetParam();
    // Read anew for each encoding, so the use counts tested at the end belong to this run alone.
    std::vector<Allowed> list = readDifferenceList(NLS_FIXTURES_DIR "/table-differences.txt");
    std::vector<std::string> unexplained;

    const Codes codes = c.codes();
    const auto refTo = referenceDecode(c.ref, codes);
    ConverterPtr to = toUnicode(c.encoding);
    ASSERT_EQ(to->GetStatus(), NLS_SUCCESS);
    for (const std::string& code : codes) {
        const Converted r = convert(*to, code);
        // -1 means no mapping. Only a single unit made from the whole code counts: Shift_JIS 81 20
        // gives U+FFFD and 0x20, four bytes, and stays -1. A lone U+FFFD stays -1 too, which
        // agrees with a reference that has no entry.
        long ours = -1;
        if (r.status == NLS_SUCCESS && r.consumed == code.size() && r.bytes.size() == 2 &&
            units(r.bytes)[0] != 0xFFFD)
            ours = units(r.bytes)[0];
        const auto it = refTo.find(code);
        const long ref = it == refTo.end() ? -1 : it->second;
        // The list is asked only after a real mismatch, so a line cannot count as used through a
        // code on which both sides agree.
        if (ours != ref && !differenceAllowed(list, c.encoding, "to", codeNumber(code)))
            unexplained.push_back(std::string(c.encoding) + " to 0x" + show(code) + " ours " +
                                  showUnit(ours) + " reference " + showUnit(ref));
    }

    const auto refFrom = referenceEncode(c.ref);
    ConverterPtr from = fromUnicode(c.encoding);
    ASSERT_EQ(from->GetStatus(), NLS_SUCCESS);
    for (unsigned u = 0; u < 0x10000; ++u) {
        const Converted r = convert(*from, ucs2({static_cast<unsigned short>(u)}));
        const auto it = refFrom.find(static_cast<unsigned short>(u));
        const std::string ref = it == refFrom.end() ? std::string() : it->second;
        // "?" stands for an unconvertible unit unless "?" is the right answer.
        std::string ours = r.bytes;
        if (ours == "?" && ref != "?")
            ours.clear();
        if (ours != ref && !differenceAllowed(list, c.encoding, "from", u))
            unexplained.push_back(std::string(c.encoding) + " from " + showUnit(u) + " ours " +
                                  show(ours) + " reference " + show(ref));
    }

    std::string report;
    // The text stops at 20000 lines, but the count in the message is the full one.
    for (size_t i = 0; i < unexplained.size() && i < 20000; ++i)
        report += unexplained[i] + "\n";
    EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " unexplained differences:\n"
                                     << report;
    // This has to follow both loops, since one list serves both directions. Lines of other
    // encodings are left to the runs of those encodings.
    for (const Allowed& a : list) {
        if (a.encoding == c.encoding) {
            EXPECT_GT(a.uses, 0) << "listed difference no longer occurs: " << a.encoding << " "
                                 << a.direction << " " << std::hex << a.first << "-" << a.last
                                 << a.rule;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllTables, TableCompareTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             // googletest does not accept a hyphen in a test name, so ISO-8859-1
                             // becomes ISO_8859_1. The cast is needed because isalnum is undefined
                             // for negative values other than EOF.
                             std::string n = info.param.encoding;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

}  // namespace
}  // namespace nlstest
