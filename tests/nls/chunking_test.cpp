// Converting in input chunks of 1 to 17 bytes, passing each call's unconsumed tail on
// with the next chunk, gives what one call gives: UTF-8 (cut sequences stay
// unconsumed), ISO 8859-1, UCS-4 (partial units stay) and UCS-2 -> UTF-8 and UCS-4,
// where the caller holds back an odd byte and a trailing high surrogate, since pairs
// are joined only within one source.
#include "algorithmic/TLatin1EncodingConverter.h"
#include "algorithmic/UCS4Converters.h"
#include "algorithmic/UTF8Converters.h"
#include "reference_support.h"

#include <functional>

using namespace nls_test;

namespace {

// How much of the pending bytes a caller hands over when more input is still to come.
using HoldBack = std::function<size_t(const Bytes& pending)>;

size_t holdNothing(const Bytes& pending)
{
    return pending.size();
}

size_t holdOddByteAndHighSurrogate(const Bytes& pending)
{
    size_t n = pending.size() & ~size_t(1);
    if (n >= 2) {
        const unsigned u = units(Bytes(pending.begin() + n - 2, pending.begin() + n))[0];
        if (u >= 0xD800 && u <= 0xDBFF)
            n -= 2;
    }
    return n;
}

Bytes convertChunked(TEncodingConverter& c, const Bytes& src, size_t chunk, const HoldBack& hold)
{
    Bytes out;
    Bytes pending;
    size_t at = 0;
    while (at < src.size() || !pending.empty()) {
        const size_t take = std::min(chunk, src.size() - at);
        pending.insert(pending.end(), src.begin() + at, src.begin() + at + take);
        at += take;
        const bool more = at < src.size();
        const size_t give = more ? hold(pending) : pending.size();
        const Bytes piece(pending.begin(), pending.begin() + give);
        const Call r = convertAll(c, piece);
        out.insert(out.end(), r.out.begin(), r.out.end());
        pending.erase(pending.begin(), pending.begin() + r.consumed);
        if (!more && r.consumed == 0)
            break;  // a cut sequence at the very end stays unconverted, as in one call
    }
    return out;
}

struct ChunkCase {
    const char* name;
    std::function<std::unique_ptr<TEncodingConverter>()> make;
    Bytes source;
    HoldBack hold;
};

TEST(ChunkingTest, ChunksOf1To17BytesGiveTheOutputOfOneCall)
{
    const std::u16string text = mixedScripts().substr(0, 400) + u"\U0001F600";
    Bytes utf8 = iconvConvert("UTF-16LE", "UTF-8", ucs2(text));
    const Bytes odd = {0xC0, 0x80, 'a', 0x80, 0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 'b', 0xE4, 0xBA};
    utf8.insert(utf8.end(), odd.begin(), odd.end());  // overlong, stray, 6-byte, cut at the end
    Bytes latin1;
    for (int b = 255; b >= 0; --b)
        latin1.push_back(static_cast<unsigned char>(b));
    const ChunkCase cases[] = {
        {"UTF-8 to UCS-2", [] { return std::make_unique<TUTF8ToUnicodeConverter>(); }, utf8,
         holdNothing},
        {"Latin-1 to UCS-2",
         [] {
             return std::make_unique<TLatin1EncodingConverter>("a", "b", nullptr, nullptr, nullptr,
                                                               2, 2, nullptr, 0, 0);
         },
         latin1, holdNothing},
        {"UCS-2 to Latin-1",
         [] {
             return std::make_unique<TLatin1EncodingConverter>("a", "b", nullptr, nullptr, nullptr,
                                                               2, 1, nullptr, 0, 1);
         },
         ucs2(text), holdNothing},
        {"UCS-4 to UCS-2", [] { return std::make_unique<TUCS4ToUnicodeConverter>(); },
         iconvConvert("UTF-16LE", "UCS-4LE", ucs2(text)), holdNothing},
        {"UCS-2 to UCS-4", [] { return std::make_unique<TUnicodeToUCS4Converter>(); }, ucs2(text),
         holdOddByteAndHighSurrogate},
        {"UCS-2 to UTF-8", [] { return std::make_unique<TUnicodeToUTF8Converter>(); },
         ucs2(text + u"\xD800\xD83D"), holdOddByteAndHighSurrogate},
    };
    for (const ChunkCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto one = k.make();
        const Bytes whole = convertAll(*one, k.source).out;
        ASSERT_FALSE(whole.empty());
        for (size_t chunk = 1; chunk <= 17; ++chunk) {
            SCOPED_TRACE("chunk " + std::to_string(chunk));
            auto c = k.make();
            EXPECT_EQ(convertChunked(*c, k.source, chunk, k.hold), whole);
        }
    }
}

}  // namespace
