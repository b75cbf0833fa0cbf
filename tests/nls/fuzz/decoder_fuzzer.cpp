// libFuzzer target of one decoder, chosen when compiling with NLS_FUZZ_DECODER set to
// 1 UTF-8, 2 UTF-7, 3 modified UTF-7, 4 escaped Unicode, 5 ISO 8859-1, 6 UCS-4: any
// bytes, at any capacity from 0 to 31, in one call and in pieces.
#include "algorithmic/EscapedUnicodeConverters.h"
#include "algorithmic/ModifiedUTF7Converters.h"
#include "algorithmic/TLatin1EncodingConverter.h"
#include "algorithmic/UCS4Converters.h"
#include "algorithmic/UTF7Converters.h"
#include "algorithmic/UTF8Converters.h"
#include "fuzz_support.h"

#include <cstdint>

namespace {

std::unique_ptr<TEncodingConverter> makeDecoder()
{
#if NLS_FUZZ_DECODER == 1
    return std::make_unique<TUTF8ToUnicodeConverter>();
#elif NLS_FUZZ_DECODER == 2
    return std::make_unique<TUTF7ToUnicodeConverter>();
#elif NLS_FUZZ_DECODER == 3
    return std::make_unique<TModifiedUTF7ToUnicodeConverter>();
#elif NLS_FUZZ_DECODER == 4
    return std::make_unique<TEUCSToUnicodeConverter>();
#elif NLS_FUZZ_DECODER == 5
    return std::make_unique<TLatin1EncodingConverter>("ISO_8859-1:1987", "ISO-10646-UCS-2",
                                                      nullptr, nullptr, nullptr, 2, 2, nullptr,
                                                      0, 0);
#elif NLS_FUZZ_DECODER == 6
    return std::make_unique<TUCS4ToUnicodeConverter>();
#else
#error "NLS_FUZZ_DECODER must be 1 to 6"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nls_fuzz::checkConverter(makeDecoder, data, size);
    return 0;
}
