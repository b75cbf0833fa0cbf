// Every algorithmic converter at output capacities 0 to 9: nothing is written past the
// capacity, a status other than 2 comes with its terminator, and converting with
// repeated calls from the first unconsumed byte loses and repeats nothing.
#include "algorithmic/EscapedUnicodeConverters.h"
#include "algorithmic/ModifiedUTF7Converters.h"
#include "algorithmic/TLatin1EncodingConverter.h"
#include "algorithmic/UCS4Converters.h"
#include "algorithmic/UTF7Converters.h"
#include "algorithmic/UTF8Converters.h"
#include "converter_support.h"

#include <functional>
#include <memory>

using namespace nls_test;

namespace {

using Make = std::function<std::unique_ptr<TEncodingConverter>()>;

// Runs a table of converters, each with a source and a factory, through the capacities twice: once
// as a single call and once in pieces until nothing is left or no progress is made. Both are
// measured against one unrestricted conversion of the same source. A fresh converter is made for
// each run, so no shift state or other leftover passes from one capacity to the next.
template <typename T>
Make make()
{
    return [] { return std::unique_ptr<TEncodingConverter>(new T); };
}

// Direction 0 decodes Latin-1 into two-byte units, and any other value encodes to one byte per
// character; the seventh constructor argument follows that choice.
Make latin1(char direction)
{
    return [direction] {
        return std::unique_ptr<TEncodingConverter>(new TLatin1EncodingConverter(
            "a", "b", nullptr, nullptr, nullptr, 2, direction ? 1 : 2, nullptr, 0, direction));
    };
}

// Mixes plain and accented letters, the shift characters + and & of the two UTF-7 forms, a literal
// backslash sequence, characters outside Latin-1, a surrogate pair and a control character, so
// that the encoders have to change mode often.
const std::u16string kMixed = u"a\u00E9 +&-\\u0041 \u4E9C\u3042\U0001F600.b\u0141\t~";

// Takes an rvalue so that a temporary converter can be passed directly.
Bytes encodeWith(TEncodingConverter&& c, const std::u16string& s)
{
    return convertAll(c, ucs2(s)).out;
}

struct Kind {
    const char* name;
    Make make;
    Bytes source;
    // The size in bytes of one output unit, since the terminator is one zero unit of the target
    // encoding.
    unsigned terminatorSize;
    Make decodeBack;  // for the UTF-7 encoders: pieces are compared once decoded
};

std::vector<Kind> kinds()
{
    Bytes allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.push_back(static_cast<unsigned char>(b));
    // The decoder sources are mostly valid text made by the matching encoder, followed by
    // malformed input. For UTF-8 that is an overlong pair, a stray continuation byte and a
    // five-byte form, with a final x to show that decoding picks up again.
    return {
        {"Latin-1 to UCS-2", latin1(0), allBytes, 2, nullptr},
        {"UCS-2 to Latin-1", latin1(1), ucs2(kMixed), 1, nullptr},
        {"UCS-4 to UCS-2", make<TUCS4ToUnicodeConverter>(), ucs4(U"a\u00E9\U0001F600z"), 2, nullptr},
        {"UCS-2 to UCS-4", make<TUnicodeToUCS4Converter>(), ucs2(kMixed), 4, nullptr},
        {"UTF-8 to UCS-2", make<TUTF8ToUnicodeConverter>(),
         concat(encodeWith(TUnicodeToUTF8Converter(), kMixed), {0xC0, 0x80, 0x80, 0xF8, 0x88,
                                                                 0x80, 0x80, 0x80, 'x'}),
         2, nullptr},
        {"UCS-2 to UTF-8", make<TUnicodeToUTF8Converter>(), ucs2(kMixed + u"\xD800"), 1, nullptr},
        {"UTF-7 to UCS-2", make<TUTF7ToUnicodeConverter>(),
         concat(encodeWith(TUnicodeToUTF7Converter(), kMixed), bytes("+-+AOkA6Q-+A-")), 2,
         nullptr},
        {"UCS-2 to UTF-7", make<TUnicodeToUTF7Converter>(), ucs2(kMixed), 1,
         make<TUTF7ToUnicodeConverter>()},
        {"modified UTF-7 to UCS-2", make<TModifiedUTF7ToUnicodeConverter>(),
         concat(encodeWith(TUnicodeToModifiedUTF7Converter(), kMixed), bytes("&-&AOkA6Q-&A-")),
         2, nullptr},
        {"UCS-2 to modified UTF-7", make<TUnicodeToModifiedUTF7Converter>(), ucs2(kMixed), 1,
         make<TModifiedUTF7ToUnicodeConverter>()},
        {"escaped Unicode to UCS-2", make<TEUCSToUnicodeConverter>(),
         concat(encodeWith(TUnicodeToEUCSConverter(), kMixed), bytes("\\n\\uZ\xE9")), 2, nullptr},
        {"UCS-2 to escaped Unicode", make<TUnicodeToEUCSConverter>(), ucs2(kMixed), 1, nullptr},
    };
}

bool isPrefix(const Bytes& prefix, const Bytes& whole)
{
    // The length is compared first because std::equal takes its range from the prefix alone and
    // would otherwise read past a shorter "whole".
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

TEST(ConverterCapacityTest, NothingIsWrittenPastTheCapacityAndNothingIsLost)
{
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        auto whole = k.make();
        const Call full = convertAll(*whole, k.source);
        // The reference run must have finished, or the comparisons below would be made against a
        // cut result.
        ASSERT_NE(full.status, NLS_PARTIAL);
        Bytes expected = full.out;
        // UTF-7 can write the same text in several ways, depending on where a base64 run is
        // closed, so pieces need not match the single call byte for byte. Decoding both sides
        // removes that difference.
        if (k.decodeBack) {
            auto dec = k.decodeBack();
            expected = convertAll(*dec, full.out).out;
        }
        testing::internal::CaptureStderr();  // assertion lines of the tiny capacities
        for (unsigned cap = 0; cap <= 9; ++cap) {
            SCOPED_TRACE("capacity " + std::to_string(cap));
            auto c = k.make();
            const Call once = convertOnce(*c, k.source, cap);
            // A partial result or a refused capacity, such as 0, carries no promise of a
            // terminator.
            if (once.status != NLS_PARTIAL && once.status != NLS_INVALID_ARGUMENT) {
                EXPECT_TRUE(terminated(once, k.terminatorSize)) << once.status;
            }

            auto pieces = k.make();
            unsigned left = 0;
            Bytes joined = convertInPieces(*pieces, k.source, cap, &left);
            if (k.decodeBack) {
                auto dec = k.decodeBack();
                joined = convertAll(*dec, joined).out;
            }
            if (left == 0) {
                EXPECT_EQ(joined, expected);
            } else {
                // From 8 bytes on every converter must finish; the widest need is UCS-4, with a
                // 4-byte character and a 4-byte terminator. Below that a converter may get stuck.
                EXPECT_LT(cap, 8u) << "no progress with " << left << " bytes left";
                // Even a stuck conversion must have produced a correct beginning.
                EXPECT_TRUE(isPrefix(joined, expected));
            }
        }
        // Ends the capture begun for this converter and discards the text; a capture must be
        // closed before the next one starts.
        testing::internal::GetCapturedStderr();
    }
}

}  // namespace
