// Converters the fuzz targets drive: every table-driven encoding and ISO-2022-JP, in
// one direction, chosen by a byte of the input; the capacity (0 to 9) by another.
#ifndef NLS_FUZZ_CONVERTERS_H
#define NLS_FUZZ_CONVERTERS_H

#include "tables/ISO2022JPConverters.h"
#include "tables/UnicodeTableCatalogue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace nlsfuzz {

struct Encoding {
    const UnicodeTableSet* set;
    const UnicodeTableList* toList;
    const UnicodeTableList* fromList;
    resourceMapTable* resourceMap;
};

const Encoding kEncodings[] = {
    {&latin1unicodetableset, gStaticUnicodeToTableList, gStaticUnicodeFromTableList, resourceTableStatic},
    {&macromanunicodetableset, gStaticUnicodeToTableList, gStaticUnicodeFromTableList, resourceTableStatic},
    {&sjisunicodetableset, gJPNUnicodeToTableList, gJPNUnicodeFromTableList, resourceTableJPN},
    {&eucunicodetableset, gJPNUnicodeToTableList, gJPNUnicodeFromTableList, resourceTableJPN},
    {&big5unicodetableset, gCCKUnicodeToTableList, gCCKUnicodeFromTableList, resourceTableCCK},
    {&cnsunicodetableset, gCCKUnicodeToTableList, gCCKUnicodeFromTableList, resourceTableCCK},
    {&gbunicodetableset, gCCKUnicodeToTableList, gCCKUnicodeFromTableList, resourceTableCCK},
    {&ksc5061unicodetableset, gCCKUnicodeToTableList, gCCKUnicodeFromTableList, resourceTableCCK},
    {&latin2tableset, gSBUnicodeToTableList, gSBUnicodeFromTableList, resourceTableSB},
    {&latin7tableset, gSBUnicodeToTableList, gSBUnicodeFromTableList, resourceTableSB},
    {&symbolunicodetableset, gSBUnicodeToTableList, gSBUnicodeFromTableList, resourceTableSB},
    {&dingbatunicodetableset, gSBUnicodeToTableList, gSBUnicodeFromTableList, resourceTableSB},
};
const unsigned kCount = sizeof kEncodings / sizeof kEncodings[0] + 1;  // + ISO-2022-JP

inline TEncodingConverter* makeConverter(unsigned which, char direction)
{
    which %= kCount;
    if (which == kCount - 1) {
        if (direction == 0)
            return new TISO2022JPToUnicodeEncodingConverter;
        return new TUnicodeToISO2022JPEncodingConverter;
    }
    const Encoding& e = kEncodings[which];
    return new TEncodingConverter("fuzz", "fuzz", e.set, e.fromList, e.toList, e.set->csid, 4,
                                  e.resourceMap, 0, direction);
}

// Input: byte 0 picks the converter, byte 1 the capacity (0-9), the rest is the source.
// The output buffer has exactly the capacity, on the heap, so that a write past it is
// caught; then the whole source is converted in chunks of that capacity.
inline int fuzzOneInput(const uint8_t* data, size_t size, char direction)
{
    if (size < 2)
        return 0;
    std::unique_ptr<TEncodingConverter> c(makeConverter(data[0], direction));
    const unsigned cap = data[1] % 10;
    const unsigned char* src = data + 2;
    const unsigned srcLen = static_cast<unsigned>(size - 2);
    std::unique_ptr<unsigned char[]> out(new unsigned char[cap ? cap : 1]);
    unsigned off = 0;
    for (int calls = 0; calls < 4096; ++calls) {
        unsigned written = 0, consumed = 0;
        const int status = c->Convert(cap ? out.get() : nullptr, &written, cap, src + off,
                                      srcLen - off, &consumed);
        if (status > 0 && (written > cap || consumed > srcLen - off))
            std::abort();
        if (status <= 0 || consumed == 0)
            break;
        off += consumed;
        if (off >= srcLen)
            break;
    }
    // One call with room for everything.
    unsigned size2 = 0;
    c->TargetBufferSize(src, srcLen, &size2);
    std::unique_ptr<unsigned char[]> big(new unsigned char[size2 + 8]);
    unsigned written = 0, consumed = 0;
    c->Reset();
    c->Convert(big.get(), &written, size2 + 8, src, srcLen, &consumed);
    return 0;
}

}  // namespace nlsfuzz

#endif
