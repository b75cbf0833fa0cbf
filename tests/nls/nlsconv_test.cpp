// nlsconv against glibc iconv on generated corpora, for pairs that convert in two
// stages through UCS-2: every character of the source encoding on a line of its own,
// then a long text of those characters in one piece. Differences must be covered by
// tests/fixtures/nls/table-differences.txt or be codes the tables leave without entry.
#include "reference.h"
#include "registry_support.h"
#include "test_converters.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nlstest {
namespace {

using Codes = std::vector<std::string>;

Codes singleBytes()
{
    Codes c;
    for (unsigned b = 0x01; b <= 0xFF; ++b)
        if (b != '\n')
            c.push_back(std::string(1, static_cast<char>(b)));
    return c;
}

Codes shiftJisCodes()
{
    Codes c = singleBytes();
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail)
            if ((lead <= 0x9F || lead >= 0xE0) && trail != 0x7F)
                c.push_back(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    return c;
}

struct Pair {
    const char* name;
    const char* from;          // names given to nlsconv
    const char* to;
    const char* iconvFrom;     // glibc names
    const char* iconvTo;
    const char* fromTable;     // table encoding names of the tests' converters and the list
    const char* toTable;       // null: the target has no table (UTF-8)
    Codes (*codes)();
};

const Pair kPairs[] = {
    {"ShiftJisToEucJp", "Shift_JIS", "Extended_UNIX_Code_Packed_Format_for_Japanese", "SHIFT_JIS",
     "EUC-JP", "Shift_JIS", "EUC-JP", shiftJisCodes},
    {"Latin2ToUtf8", "ISO_8859-2:1987", "UTF-8", "ISO-8859-2", "UTF-8", "ISO-8859-2", nullptr,
     singleBytes},
};

std::string runNlsconv(const std::string& from, const std::string& to, const std::string& input,
                       const nls_registry_test::DataDirectory& dir)
{
    const std::string in = dir.root() + "/in";
    std::ofstream(in, std::ios::binary) << input;
    return runCommand(std::string(NLS_NLSCONV) + " '" + from + "' '" + to + "' " + in);
}

unsigned long codeNumber(const std::string& bytes)
{
    unsigned long n = 0;
    for (unsigned char c : bytes)
        n = n << 8 | c;
    return n;
}

class NlsconvAgainstIconv : public testing::TestWithParam<Pair> {};

TEST_P(NlsconvAgainstIconv, EveryCharacterAndALongTextAgree)
{
    const Pair& p = GetParam();
    std::vector<Allowed> list = readDifferenceList(NLS_FIXTURES_DIR "/table-differences.txt");
    const Codes all = p.codes();
    const auto refUnits = referenceDecode({Reference::Iconv, p.iconvFrom}, all);
    const auto refTarget = referenceEncode({Reference::Iconv, p.iconvTo});
    ConverterPtr ourDecoder = toUnicode(p.fromTable);
    ConverterPtr ourEncoder = p.toTable ? fromUnicode(p.toTable) : ConverterPtr();

    Codes codes;  // the codes iconv converts to one unit and that unit back to the target
    std::vector<std::string> expected;
    std::vector<unsigned short> units;
    for (const std::string& code : all) {
        const auto u = refUnits.find(code);
        if (u == refUnits.end() || u->second == '\n')
            continue;
        const auto t = refTarget.find(u->second);
        if (t == refTarget.end())
            continue;
        codes.push_back(code);
        units.push_back(u->second);
        expected.push_back(t->second);
    }
    ASSERT_GT(codes.size(), p.toTable ? 6000u : 200u);

    std::string corpus;
    for (const std::string& code : codes)
        corpus += code + "\n";
    nls_registry_test::DataDirectory dir;
    const std::string output = runNlsconv(p.from, p.to, corpus, dir);
    std::vector<std::string> lines;
    std::istringstream split(output);
    for (std::string line; std::getline(split, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), codes.size());

    unsigned agreeing = 0, listed = 0, withoutEntry = 0;
    std::vector<std::string> unexplained;
    std::string text;  // agreeing characters, for the long text
    std::string textExpected;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (lines[i] == expected[i]) {
            ++agreeing;
            continue;
        }
        if (differenceAllowed(list, p.fromTable, "to", codeNumber(codes[i])) ||
            (p.toTable && differenceAllowed(list, p.toTable, "from", units[i]))) {
            ++listed;
            continue;
        }
        const Converted decoded = convert(*ourDecoder, codes[i]);
        const bool noDecoderEntry =
            decoded.bytes.size() < 2 || nlstest::units(decoded.bytes)[0] == 0xFFFD;
        const bool noEncoderEntry =
            ourEncoder && units[i] != '?' && convert(*ourEncoder, ucs2({units[i]})).bytes == "?";
        if (noDecoderEntry || noEncoderEntry) {
            ++withoutEntry;
            continue;
        }
        unexplained.push_back(codes[i]);
    }
    EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " unexplained differences, first 0x"
                                     << std::hex << codeNumber(unexplained.front());
    EXPECT_GT(agreeing, codes.size() * 4 / 5);
    std::cout << p.name << ": " << agreeing << " agree, " << listed << " listed differences, "
              << withoutEntry << " without a table entry\n";

    // A long text of agreeing characters, in one piece, equals iconv's conversion.
    unsigned seed = 12345;
    for (int n = 0; n < 60000; ++n) {
        seed = seed * 1103515245u + 12345u;
        const size_t i = (seed >> 8) % codes.size();
        if (lines[i] != expected[i])
            continue;
        text += codes[i];
        if (n % 37 == 0)
            text += "\n";
    }
    EXPECT_EQ(runNlsconv(p.from, p.to, text, dir), iconvAll(p.iconvTo, p.iconvFrom, text));
}

INSTANTIATE_TEST_SUITE_P(Pairs, NlsconvAgainstIconv, testing::ValuesIn(kPairs),
                         [](const testing::TestParamInfo<Pair>& i) { return std::string(i.param.name); });

// Pairs without a converter: exit status 1 and a message. A registry file naming a libc
// function as a converter's entry point is one (calling it as a factory would abort).
TEST(Nlsconv, NoConversionExitsWithStatusOneAndAMessage)
{
    struct Case {
        const char* what;
        const char* registry;  // encreg.txt, or null for none
        const char* from;
    };
    const Case cases[] = {
        {"unknown encoding", nullptr, "X-NO-SUCH-ENCODING"},
        {"entry point outside the library", "X-ABORT ISO-10646-UCS-2 nlstestconv abort #\n",
         "X-ABORT"},
    };
    for (const Case& c : cases) {
        nls_registry_test::DataDirectory dir;
        dir.installLibrary();
        if (c.registry)
            dir.write("encreg.txt", c.registry);
        const std::string err = dir.root() + "/err";
        const std::string command = "OL_NLS_DATADIRECTORY='" + dir.root() + "' " +
                                    std::string(NLS_NLSCONV) + " " + c.from +
                                    " UTF-8 /dev/null 2>" + err;
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.what;
        std::ifstream in(err);
        std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(message.find("nlsconv: no conversion from \"" + std::string(c.from) +
                               "\" to \"UTF-8\""),
                  std::string::npos)
            << c.what << ": " << message;
    }
}

TEST(Nlsconv, ReadsStandardInputWithoutAFile)
{
    EXPECT_EQ(runCommand("printf 'caf\\351' | " + std::string(NLS_NLSCONV) + " latin1 UTF-8"),
              "caf\xC3\xA9");
}

}  // namespace
}  // namespace nlstest
