// EncondingConverterList: the registered converters matching two name patterns.
#include "EncodingConverter.h"

#include "NLSStatus.h"
#include "convert/TEncodingRegistry.h"

#include <cstring>
#include <new>

namespace {
const char kUnit[] = "enconv";
const char kUCS2[] = "ISO-10646-UCS-2";

// buf must hold 64 bytes whatever the name's length, because strncpy pads with zeros: "UTF-8" is
// written as 5 characters and 59 zero bytes. Longer names are cut to 63 characters, null becomes
// empty.
void copyName(char* buf, const char* name)
{
    std::strncpy(buf, name ? name : "", 63);
    buf[63] = '\0';
}
}  // namespace

EncondingConverterList::EncondingConverterList(const char* fromPattern, const char* toPattern)
    : fStatus(NLS_SUCCESS), fFromPattern(nullptr), fToPattern(nullptr), fCount(0),
      fSources(nullptr), fTargets(nullptr), fRegistry(nullptr)
{
    // Normalising a non-null pattern creates the registry when needed; getEncodingRegistry only
    // returns the pointer, so it has to come afterwards.
    fFromPattern = EncodingConverter::normalizedEncodingName(fromPattern);
    fToPattern = EncodingConverter::normalizedEncodingName(toPattern);
    fRegistry = EncodingConverter::getEncodingRegistry();
    if (!fRegistry) {
        NLS_ASSERT_LINE(kUnit);
        fStatus = NLS_NO_MEMORY;
        return;
    }
    const unsigned n = fRegistry->EncodingCount();
    // At least one slot, because the two-stage fallback below writes to index 0.
    fSources = new (std::nothrow) const char*[n ? n : 1];
    fTargets = new (std::nothrow) const char*[n ? n : 1];
    if (!fSources || !fTargets) {
        NLS_ASSERT_LINE(kUnit);
        fStatus = NLS_NO_MEMORY;
        return;
    }
    fRegistry->ListEncodingConverters(fFromPattern, fToPattern, fSources, fTargets, n, &fCount);
    // index() checks only against fCount, so it must not exceed the length of the arrays.
    if (fCount > n)
        fCount = n;
    // Two concrete names without a direct converter may still be joined through UCS-2, as
    // EncodingConverter's constructor does, and are then listed as one pair. No converter is
    // created here, so creating it can still fail. Patterns starting with "*" get no such entry.
    if (fCount == 0 && fFromPattern[0] != '*' && fToPattern[0] != '*') {
        TEncodingEntry* first = fRegistry->FindEncodingEntry(fFromPattern, kUCS2);
        TEncodingEntry* second = fRegistry->FindEncodingEntry(kUCS2, fToPattern);
        if (first && second) {
            fSources[0] = first->source();
            fTargets[0] = second->target();
            fCount = 1;
        }
    }
}

EncondingConverterList::~EncondingConverterList()
{
    delete[] fSources;
    delete[] fTargets;
}

unsigned EncondingConverterList::count()
{
    fStatus = NLS_SUCCESS;
    return fCount;
}

// Either buffer may be null and is then skipped. An index out of range empties the buffers given,
// so no stale name is left in them.
void EncondingConverterList::index(unsigned i, char* from, char* to)
{
    if (i >= fCount) {
        if (from)
            from[0] = '\0';
        if (to)
            to[0] = '\0';
        fStatus = NLS_INVALID_ARGUMENT;
        return;
    }
    if (from)
        copyName(from, fSources[i]);
    if (to)
        copyName(to, fTargets[i]);
    fStatus = NLS_SUCCESS;
}
