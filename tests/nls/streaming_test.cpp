// Streaming: every listed encoding, to and from UCS-2 (its own converters) and to and
// from UTF-8 (two stages through UCS-2, as NLS_ConvertBuffer builds them), fed in input
// pieces of 1 to 17 bytes and into outputs of 1 to 64 bytes with each call going on
// from the first unconsumed byte, gives exactly the output of one call. That one call's
// output equals glibc iconv's wherever both define the mapping; each character the
// tables map otherwise is covered by a line of tests/fixtures/nls/table-differences.txt.
//
// Texts: every character the encoding maps (it encodes and decodes back) in code order,
// with a line feed after every 64, then mixed Japanese, Chinese, Korean and Latin text.
// For the Unicode forms every BMP character is compared with iconv; the streaming runs
// take every 5th BMP character and a handful of supplementary ones (the full text would
// take minutes under AddressSanitizer). Input pieces run on the whole text with an
// output that holds any piece; output sizes run on the first 2,000 source bytes and on
// the mixed text, in one piece and in pieces of 1 + 7 * size mod 17 bytes.
#include "EncodingConverter.h"
#include "convert/TEncodingRegistry.h"
#include "convert/TTwoStageConverter.h"
#include "reference.h"
#include "registry_support.h"
#include "test_converters.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nlstest {
namespace {

using nls_registry_test::Session;

const char kUCS2[] = "ISO-10646-UCS-2";

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const char kHostUCS4[] = "UCS-4BE";
const char kHostUTF16[] = "UTF-16BE";
#else
const char kHostUCS4[] = "UCS-4LE";
const char kHostUTF16[] = "UTF-16LE";
#endif

// Outputs from this size on hold every character of every encoding here (a UTF-7 run
// around a surrogate pair, an ISO-2022-JP pair between its escapes, two escaped units).
const unsigned kEveryCharacterFits = 16;

struct Encoding {
    const char* name;       // registry name
    const char* iconvName;  // glibc's name, or null when glibc has none
    const char* listName;   // name in the differences list
    bool closesRuns;        // each call closes its runs or shifts: compare outputs decoded
    bool unicode;           // holds every character
};

const Encoding kEncodings[] = {
    {"UTF-8", "UTF-8", "UTF-8", false, true},
    {"UNICODE-1-1-UTF-7", "UTF-7", "UTF-7", true, true},
    {"IMAP-MODIFIED-UTF-7", "UTF-7-IMAP", "UTF-7-IMAP", true, true},
    {"ESCAPED_UNICODE", nullptr, "ESCAPED_UNICODE", false, true},
    {"ISO-10646-UCS-4", kHostUCS4, "UCS-4", false, true},
    {"ISO_8859-1:1987", "ISO-8859-1", "ISO-8859-1", false, false},
    {"Shift_JIS", "SHIFT_JIS", "SHIFT_JIS", false, false},
    {"Extended_UNIX_Code_Packed_Format_for_Japanese", "EUC-JP", "EUC-JP", false, false},
    {"ISO-2022-JP", "ISO-2022-JP", "ISO-2022-JP", true, false},
    {"Big5", "BIG5", "BIG5", false, false},
    {"GB2312", "EUC-CN", "EUC-CN", false, false},
    {"KS_C_5601-1987", "EUC-KR", "EUC-KR", false, false},
    {"cns11643_1", "EUC-TW", "EUC-TW", false, false},
};

const Encoding& encoding(const std::string& name)
{
    for (const Encoding& e : kEncodings)
        if (name == e.name)
            return e;
    throw std::invalid_argument(name);
}

struct ConverterDeleter {
    void operator()(TEncodingConverter* c) const
    {
        if (c)
            c->ReleaseEncodingConverter();
    }
};
using Converter = std::unique_ptr<TEncodingConverter, ConverterDeleter>;

// The converter EncodingConverter(from, to) holds: the registered one, else two stages.
Converter makeConverter(const std::string& from, const std::string& to)
{
    TEncodingRegistry* r = EncodingConverter::getEncodingRegistry();
    const char* source = EncodingConverter::normalizedEncodingName(from.c_str());
    const char* target = EncodingConverter::normalizedEncodingName(to.c_str());
    if (TEncodingConverter* direct = r->CreateEncodingConverter(source, target))
        return Converter(direct);
    TEncodingConverter* first = r->CreateEncodingConverter(r->FindEncodingEntry(source, kUCS2));
    TEncodingConverter* second = r->CreateEncodingConverter(r->FindEncodingEntry(kUCS2, target));
    if (!first || !second)
        throw std::runtime_error("no converter " + from + " -> " + to);
    return Converter(new TTwoStageConverter(source, target, first, second));
}

// One call with room for everything.
std::string oneCall(TEncodingConverter& c, const std::string& src, int* status = nullptr,
                    unsigned* consumed = nullptr)
{
    unsigned size = 0;
    c.TargetBufferSize(reinterpret_cast<const unsigned char*>(src.data()),
                       static_cast<unsigned>(src.size()), &size);
    std::string out(size, '\0');
    unsigned written = 0, used = 0;
    const int s = c.Convert(reinterpret_cast<unsigned char*>(&out[0]), &written, size,
                            reinterpret_cast<const unsigned char*>(src.data()),
                            static_cast<unsigned>(src.size()), &used);
    if (status)
        *status = s;
    if (consumed)
        *consumed = used;
    out.resize(written <= size ? written : 0);
    return out;
}

std::string convertOnce(const std::string& from, const std::string& to, const std::string& src)
{
    Converter c = makeConverter(from, to);
    return oneCall(*c, src);
}

// ------------------------------------------------------------------------ driving

struct Streamed {
    std::string out;
    unsigned left = 0;     // source bytes never consumed
    bool stalled = false;  // the last call with source left made no progress
    int stallStatus = 0;
    unsigned calls = 0;
};

const unsigned kGuard = 8;

// Feeds src in pieces of `piece` bytes (0: all at once) into outputs of `cap` bytes; each
// call gets what is left of earlier pieces and goes on from the first unconsumed byte,
// until a call makes no progress. A caller with UCS-2 source holds back a high surrogate
// at the end of what it has (the UTF-8 and UCS-4 encoders join pairs within one source).
Streamed stream(TEncodingConverter& c, const std::string& src, unsigned piece, unsigned cap,
                bool ucs2Source)
{
    Streamed r;
    std::string pending;
    std::string buffer(cap + kGuard, '\0');
    size_t at = 0;
    const unsigned callLimit = static_cast<unsigned>(8 * src.size() + 1000);
    for (;;) {
        const size_t take = piece ? std::min<size_t>(piece, src.size() - at) : src.size() - at;
        pending.append(src, at, take);
        at += take;
        const bool more = at < src.size();
        size_t give = pending.size();
        if (ucs2Source && more) {
            give &= ~size_t(1);
            if (give >= 2) {
                const unsigned u = units(pending.substr(give - 2, 2))[0];
                if (u >= 0xD800 && u <= 0xDBFF)
                    give -= 2;
            }
        }
        while (give > 0) {
            if (++r.calls > callLimit) {
                ADD_FAILURE() << "no end after " << r.calls << " calls (capacity " << cap << ")";
                r.left = static_cast<unsigned>(pending.size() + src.size() - at);
                return r;
            }
            buffer.assign(cap + kGuard, '\xA5');
            unsigned written = 0xDEAD, consumed = 0xDEAD;
            const int status =
                c.Convert(reinterpret_cast<unsigned char*>(&buffer[0]), &written, cap,
                          reinterpret_cast<const unsigned char*>(pending.data()),
                          static_cast<unsigned>(give), &consumed);
            if (buffer.compare(cap, kGuard, std::string(kGuard, '\xA5')) != 0)
                ADD_FAILURE() << "written past capacity " << cap;
            if (written == 0xDEAD)
                written = 0;
            if (consumed == 0xDEAD)
                consumed = 0;
            if (written > cap || consumed > give) {
                ADD_FAILURE() << "counts out of bounds: written " << written << " consumed "
                              << consumed << " capacity " << cap;
                return r;
            }
            r.out.append(buffer, 0, written);
            pending.erase(0, consumed);
            give -= consumed;
            r.stalled = consumed == 0 && written == 0;
            if (r.stalled) {
                r.stallStatus = status;
                break;
            }
        }
        if (!more)
            break;
    }
    r.left = static_cast<unsigned>(pending.size());
    return r;
}

// ------------------------------------------------------------------------ texts

bool isHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

std::string ucs2Bytes(const std::u16string& s)
{
    return ucs2(std::vector<unsigned short>(s.begin(), s.end()));
}

const std::u16string& mixedText()
{
    static const std::u16string text = [] {
        const std::u16string piece =
            u"日本語のテキスト、カタカナとひらがな。東京都千代田区。ｶﾀｶﾅ\n"
            u"中文（繁體）：臺灣、香港的資訊。简体中文：北京的天气很好。\n"
            u"한국어 텍스트입니다. 서울특별시, 대한민국.\n"
            u"Grüße aus Köln, café, naïve, Ελληνικά, Кириллица. a+b=c ~ \\path {x} [y] 100% $5 "
            u"\U0001F600 \U00020000 end.\n";
        std::u16string t;
        for (int i = 0; i < 6; ++i)
            t += piece;
        return t;
    }();
    return text;
}

// Lines of 64 characters.
std::u16string lines(const std::u16string& chars)
{
    std::u16string t;
    size_t column = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        t += chars[i];
        if (isHighSurrogate(chars[i]) && i + 1 < chars.size())
            t += chars[++i];
        if (++column % 64 == 0)
            t += u'\n';
    }
    return t + u'\n';
}

// Every character the encoding maps: encoded alone, it decodes back to itself.
std::u16string mappable(const Encoding& e, unsigned stride)
{
    std::u16string chars;
    Converter enc = makeConverter(kUCS2, e.name);
    Converter dec = makeConverter(e.name, kUCS2);
    for (unsigned u = 1; u <= 0xFFFF; u += 1) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        if (e.unicode) {
            if (u % stride == 0)
                chars += static_cast<char16_t>(u);
            continue;
        }
        const std::string one = ucs2Bytes(std::u16string(1, static_cast<char16_t>(u)));
        const std::string bytes = oneCall(*enc, one);
        if ((bytes == "?" && u != '?') || bytes.empty())
            continue;
        if (oneCall(*dec, bytes) == one)
            chars += static_cast<char16_t>(u);
    }
    if (e.unicode)
        chars += u"\U00010000\U0001F600\U00020B9F\U0010FFFD";
    return lines(chars);
}

// ------------------------------------------------------------------------ checks

struct Route {
    std::string from, to;
    std::string source;                      // what is streamed: the encoding's text
    std::string mixed;                       // the mixed text alone, in the same encoding
    const Encoding* decodeOutput = nullptr;  // outputs compared decoded from this encoding
};

std::string describe(const Route& r)
{
    return r.from + " -> " + r.to;
}

// Decoded to UCS-2 for the comparison of encodings whose calls close their runs.
std::string comparable(const Route& r, const std::string& out)
{
    if (!r.decodeOutput)
        return out;
    return convertOnce(r.decodeOutput->name, kUCS2, out);
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

std::string firstDifference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    char buf[160];
    std::snprintf(buf, sizeof buf, "sizes %zu and %zu, first difference at byte %zu", a.size(),
                  b.size(), i);
    return buf;
}

// Empty when the stream gave the one call's output, else what went wrong.
std::string streamFault(const Route& r, const std::string& source, unsigned piece, unsigned cap,
                        const std::string& whole, bool twoStage)
{
    Converter c = makeConverter(r.from, r.to);
    const Streamed s = stream(*c, source, piece, cap, r.from == kUCS2);
    const std::string got = comparable(r, s.out);
    const std::string want = comparable(r, whole);
    const std::string where =
        "pieces of " + std::to_string(piece) + " bytes, capacity " + std::to_string(cap) + ": ";
    if (s.left == 0 && got == want)
        return "";
    // Only an output smaller than some character's may stop the stream early, with what
    // it delivered being the start of the text and a status that says so.
    if (!startsWith(want, got))
        return where + "not the start of the one call's output, " + firstDifference(got, want);
    if (cap >= kEveryCharacterFits || !s.stalled)
        return where + std::to_string(s.left) + " bytes never consumed, " +
               firstDifference(got, want);
    if (s.stallStatus == NLS_SUCCESS || (twoStage && s.stallStatus != NLS_OUTPUT_FULL))
        return where + "stopped with status " + std::to_string(s.stallStatus);
    return "";
}

void checkRoute(const Route& r)
{
    SCOPED_TRACE(describe(r));
    const bool twoStage = r.from != kUCS2 && r.to != kUCS2;
    int status = 0;
    unsigned consumed = 0;
    Converter one = makeConverter(r.from, r.to);
    const std::string whole = oneCall(*one, r.source, &status, &consumed);
    ASSERT_EQ(status, NLS_SUCCESS) << "one call into TargetBufferSize bytes";
    ASSERT_EQ(consumed, r.source.size());
    ASSERT_FALSE(whole.empty());
    std::vector<std::string> faults;
    for (unsigned piece = 1; piece <= 17; ++piece) {
        const std::string f =
            streamFault(r, r.source, piece, static_cast<unsigned>(8 * piece + 64), whole, twoStage);
        if (!f.empty())
            faults.push_back(f);
    }
    // Output sizes on the first 2,000 bytes (cut where one call converts all of them)
    // and on the mixed text.
    std::string head = r.source.substr(0, 2000);
    for (;;) {
        Converter c = makeConverter(r.from, r.to);
        unsigned used = 0;
        oneCall(*c, head, &status, &used);
        if (status == NLS_SUCCESS && used == head.size())
            break;
        head.resize(used < head.size() ? used : head.size() - 1);
    }
    for (const std::string* text : {static_cast<const std::string*>(&head), &r.mixed}) {
        Converter c = makeConverter(r.from, r.to);
        const std::string textWhole = oneCall(*c, *text);
        for (unsigned cap = 1; cap <= 64; ++cap) {
            for (unsigned piece : {0u, 1 + 7 * cap % 17}) {
                const std::string f = streamFault(r, *text, piece, cap, textWhole, twoStage);
                if (!f.empty())
                    faults.push_back(f);
            }
        }
    }
    if (!faults.empty())
        ADD_FAILURE() << faults.size()
                      << " of 273 streams differ from one call; first: " << faults.front()
                      << "; last: " << faults.back();
}

// ------------------------------------------------------------------------ the test

class Streaming : public testing::TestWithParam<const char*> {
protected:
    Session fSession{nls_registry_test::emptyDirectory(), true};
};

// The encoding's text in UCS-2, in the encoding itself, and in UTF-8.
struct Texts {
    std::string ucs2, encoded, utf8;
};

Texts texts(const Encoding& e, const std::u16string& text)
{
    Texts t;
    t.ucs2 = ucs2Bytes(text);
    t.encoded = convertOnce(kUCS2, e.name, t.ucs2);
    t.utf8 = iconvAll("UTF-8", kHostUTF16, t.ucs2);
    return t;
}

TEST_P(Streaming, PiecesAndSmallOutputsGiveTheOutputOfOneCall)
{
    const Encoding& e = encoding(GetParam());
    const Texts t = texts(e, mappable(e, 5) + mixedText());
    const Texts m = texts(e, mixedText());
    const Encoding* closes = e.closesRuns ? &e : nullptr;
    checkRoute(Route{e.name, kUCS2, t.encoded, m.encoded, nullptr});
    checkRoute(Route{kUCS2, e.name, t.ucs2, m.ucs2, closes});
    checkRoute(Route{e.name, "UTF-8", t.encoded, m.encoded, nullptr});
    if (std::string(e.name) != "UTF-8")
        checkRoute(Route{"UTF-8", e.name, t.utf8, m.utf8, closes});
}

const char* const kStreamed[] = {"UTF-8",
                                 "UNICODE-1-1-UTF-7",
                                 "IMAP-MODIFIED-UTF-7",
                                 "ESCAPED_UNICODE",
                                 "ISO-10646-UCS-4",
                                 "ISO_8859-1:1987",
                                 "Shift_JIS",
                                 "Extended_UNIX_Code_Packed_Format_for_Japanese",
                                 "ISO-2022-JP",
                                 "Big5",
                                 "GB2312",
                                 "KS_C_5601-1987",
                                 "cns11643_1"};

std::string testName(const testing::TestParamInfo<const char*>& info)
{
    std::string n = info.param;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Encodings, Streaming, testing::ValuesIn(kStreamed), testName);

TEST_F(Streaming, BetweenEastAsianEncodingsInPieces)
{
    // Text every Japanese encoding here holds (ISO-2022-JP holds the least), and text of
    // Big5.
    const std::string japanese = ucs2Bytes(mappable(encoding("ISO-2022-JP"), 1) + mixedText());
    const std::string chinese = ucs2Bytes(mappable(encoding("Big5"), 1) + mixedText());
    const std::string mixed = ucs2Bytes(mixedText());
    const struct {
        const char* from;
        const char* to;
        const std::string& text;
    } pairs[] = {{"Shift_JIS", "Extended_UNIX_Code_Packed_Format_for_Japanese", japanese},
                 {"Extended_UNIX_Code_Packed_Format_for_Japanese", "ISO-2022-JP", japanese},
                 {"ISO-2022-JP", "Shift_JIS", japanese},
                 {"Big5", "cns11643_1", chinese}};
    for (const auto& p : pairs) {
        const Encoding& to = encoding(p.to);
        checkRoute(Route{p.from, p.to, convertOnce(kUCS2, p.from, p.text),
                         convertOnce(kUCS2, p.from, mixed), to.closesRuns ? &to : nullptr});
    }
}

// ISO-2022-JP text with JIS X 0212 runs (ESC $ ( D), as glibc's ISO-2022-JP-2 writes
// it: the decoder reads it through the JIS X 0212 table, in one call as in pieces.
TEST_F(Streaming, ISO2022JPWithJISX0212Runs)
{
    const Encoding& euc = encoding("Extended_UNIX_Code_Packed_Format_for_Japanese");
    Converter enc = makeConverter(kUCS2, euc.name);
    std::u16string chars;
    for (char16_t u : mappable(euc, 1)) {
        const std::string bytes = oneCall(*enc, ucs2Bytes(std::u16string(1, u)));
        if (bytes.size() == 3 && static_cast<unsigned char>(bytes[0]) == 0x8F)
            chars += u;  // in JIS X 0212 and not in JIS X 0208
    }
    ASSERT_GT(chars.size(), 5000u);
    const std::u16string text = lines(chars) + u"ASCII \u65E5\u672C\n";
    const std::string source = iconvAll("ISO-2022-JP-2", kHostUTF16, ucs2Bytes(text));
    ASSERT_NE(source.find("\x1B$(D"), std::string::npos);
    EXPECT_TRUE(convertOnce("ISO-2022-JP", kUCS2, source) == ucs2Bytes(text));
    const std::string mixed = iconvAll("ISO-2022-JP-2", kHostUTF16, ucs2Bytes(text.substr(0, 300)));
    checkRoute(Route{"ISO-2022-JP", kUCS2, source, mixed, nullptr});
    checkRoute(Route{"ISO-2022-JP", "UTF-8", source, mixed, nullptr});
}

// A pair whose halves lie in two UTF-7 runs: a piece that ends after the first run
// holds its high surrogate back (answering 2) and the next piece completes the pair, as
// one call does; a text that really ends there has been told 2.
TEST_F(Streaming, UTF7PairAcrossRunsInPieces)
{
    struct Step {
        std::string piece;
        int status;
        std::string out;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"pair across runs",
         {{"a+2D0-", NLS_PARTIAL, "a"},
          {"+3gA-b", NLS_SUCCESS,
           "\xF0\x9F\x98\x80"
           "b"}}},
        {"high surrogate ends the text", {{"a+2D0-", NLS_PARTIAL, "a"}}},
        {"high surrogate, then a run cut", {{"a+2D0-+", NLS_PARTIAL, "a"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EncodingConverter c("UNICODE-1-1-UTF-7", "UTF-8");
        for (const Step& step : row.steps) {
            unsigned char out[64];
            const unsigned written =
                c.convert(reinterpret_cast<const unsigned char*>(step.piece.data()),
                          static_cast<unsigned>(step.piece.size()), out, sizeof out);
            EXPECT_EQ(c.status(), step.status) << step.piece;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), step.out) << step.piece;
        }
    }
    const std::string text = "x+2D0-+3gA-y+2D3eAA-z\n";
    std::string source;
    for (int i = 0; i < 40; ++i)
        source += text;
    checkRoute(Route{"UNICODE-1-1-UTF-7", "UTF-8", source, text, nullptr});
}

// ------------------------------------------------------------------------ iconv

// The characters of the text that glibc and the tables both map; where they map one
// differently, a line of the differences list must say why (and it is left out).
std::u16string bothDefine(const Encoding& e, const std::u16string& text, std::vector<Allowed>& list,
                          std::vector<std::string>* unexplained)
{
    if (e.unicode)
        return text;
    Converter enc = makeConverter(kUCS2, e.name);
    IconvConverter theirs(e.iconvName, kHostUCS2);
    std::u16string both;
    for (char16_t u : text) {
        if (u == u'\n') {
            both += u;
            continue;
        }
        const std::string one = ucs2Bytes(std::u16string(1, u));
        std::string ref;
        if (!theirs.convert(one, ref))
            continue;
        const std::string ours = oneCall(*enc, one);
        if (ours == "?" && u != u'?')
            continue;  // the tables have no mapping
        if (ours == ref) {
            both += u;
        } else if (!differenceAllowed(list, e.listName, "from", u)) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "%s from U+%04X", e.listName, static_cast<unsigned>(u));
            unexplained->push_back(buf);
        }
    }
    return both;
}

TEST_P(Streaming, OneCallAgreesWithIconvWhereBothDefineTheMapping)
{
    const Encoding& e = encoding(GetParam());
    if (!e.iconvName)
        GTEST_SKIP() << "glibc has no " << e.name;
    std::vector<Allowed> list = readDifferenceList(NLS_FIXTURES_DIR "/table-differences.txt");
    std::vector<std::string> unexplained;
    const std::u16string text = bothDefine(e, mappable(e, 1) + mixedText(), list, &unexplained);
    EXPECT_TRUE(unexplained.empty())
        << unexplained.size() << " unexplained, first " << unexplained.front();
    ASSERT_GT(text.size(), 100u);
    const std::string u = ucs2Bytes(text);
    const std::string theirs = iconvAll(e.iconvName, kHostUTF16, u);
    const std::string utf8 = iconvAll("UTF-8", kHostUTF16, u);
    const Encoding* closes = e.closesRuns ? &e : nullptr;
    const Route encode{kUCS2, e.name, u, "", closes};
    const Route fromUtf8{"UTF-8", e.name, utf8, "", closes};
    EXPECT_EQ(comparable(encode, convertOnce(kUCS2, e.name, u)), comparable(encode, theirs))
        << "encoding";
    EXPECT_EQ(comparable(fromUtf8, convertOnce("UTF-8", e.name, utf8)),
              comparable(fromUtf8, theirs))
        << "encoding from UTF-8";
    EXPECT_TRUE(convertOnce(e.name, kUCS2, theirs) == u) << "decoding";
    EXPECT_TRUE(convertOnce(e.name, "UTF-8", theirs) == utf8) << "decoding to UTF-8";
}

}  // namespace
}  // namespace nlstest
