// libFuzzer target of the encoders: the second byte picks one, the rest is UCS-2 text
// (any units, lone surrogates too). Each is converted at any capacity from 0 to 31 in
// one call and in pieces; the lossless forms must decode back to text without lone
// surrogates (a lone surrogate has no well-formed UTF-8 form, and one at the end waits
// for its partner in the UTF-7 and UCS-4 decoders).
#include "algorithmic/EscapedUnicodeConverters.h"
#include "algorithmic/ModifiedUTF7Converters.h"
#include "algorithmic/TLatin1EncodingConverter.h"
#include "algorithmic/UCS4Converters.h"
#include "algorithmic/UTF7Converters.h"
#include "algorithmic/UTF8Converters.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstring>

using namespace nls_fuzz;

namespace {

template <typename T>
Make make()
{
    return [] { return std::unique_ptr<TEncodingConverter>(new T); };
}

struct Encoder {
    Make encode;
    Make decode;         // null: the encoding cannot hold every text
    bool compareDecoded;  // pieces differ in bytes but not in meaning (UTF-7 runs)
};

const Encoder kEncoders[] = {
    {make<TUnicodeToUTF8Converter>(), make<TUTF8ToUnicodeConverter>(), false},
    {make<TUnicodeToUTF7Converter>(), make<TUTF7ToUnicodeConverter>(), true},
    {make<TUnicodeToModifiedUTF7Converter>(), make<TModifiedUTF7ToUnicodeConverter>(), true},
    {make<TUnicodeToUCS4Converter>(), make<TUCS4ToUnicodeConverter>(), false},
    {make<TUnicodeToEUCSConverter>(), nullptr, false},
    {[] {
         return std::unique_ptr<TEncodingConverter>(new TLatin1EncodingConverter(
             "ISO-10646-UCS-2", "ISO_8859-1:1987", nullptr, nullptr, nullptr, 2, 1, nullptr, 0, 1));
     },
     nullptr, false},
};

// No lone surrogates among the units.
bool wellFormed(const unsigned char* text, size_t len)
{
    for (size_t i = 0; i + 1 < len; i += 2) {
        uint16_t u, next = 0;
        std::memcpy(&u, text + i, 2);
        if (i + 3 < len)
            std::memcpy(&next, text + i + 2, 2);
        if (u >= 0xDC00 && u <= 0xDFFF)
            return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (next < 0xDC00 || next > 0xDFFF)
                return false;
            i += 2;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const Encoder& e = kEncoders[data[1] % (sizeof kEncoders / sizeof kEncoders[0])];
    Bytes input(data, data + size);
    input.erase(input.begin() + 1);  // capacity byte, then the text
    const unsigned char* text = input.data() + 1;
    const size_t len = (input.size() - 1) & ~size_t(1);
    if (!e.compareDecoded || wellFormed(text, len)) {
        checkConverter(e.encode, input.data(), input.size(), e.compareDecoded ? e.decode : Make());
    } else {
        // Runs of UTF-7 pieces close elsewhere than one call's run, and a lone high
        // surrogate at the end of a run waits in the decoder: only bounds are checked.
        Bytes joined;
        convertInPieces(e.encode, text, input.size() - 1, input[0] % 32, &joined);
    }
    if (e.decode && wellFormed(text, len)) {
        auto enc = e.encode();
        const Bytes encoded = convertWhole(*enc, text, len).out;
        auto dec = e.decode();
        const Bytes decoded = convertWhole(*dec, encoded.data(), encoded.size()).out;
        require(decoded == Bytes(text, text + len), "the text decodes back");
    }
    return 0;
}
