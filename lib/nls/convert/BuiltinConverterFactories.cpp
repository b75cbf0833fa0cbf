// Factories of the built-in group: the converters of the registry's own table (Latin-1,
// Mac Roman, UCS-4, escaped Unicode, UTF-8, UTF-7, IMAP modified UTF-7) and the UTF-8
// detector.
#include "NLSConverterModules.h"

#include "algorithmic/EscapedUnicodeConverters.h"
#include "algorithmic/ModifiedUTF7Converters.h"
#include "tables/ModuleFactory.h"
#include "TEncodingDetector.h"
#include "algorithmic/TLatin1EncodingConverter.h"
#include "algorithmic/UCS4Converters.h"
#include "algorithmic/UTF7Converters.h"
#include "algorithmic/UTF8Converters.h"
#include "tables/UnicodeTableCatalogue.h"

using namespace nls_modules;

namespace nls_modules {
// The Latin-1 factories name their Unicode side with this. The spelling matches the name under
// which EncodingConverter and EncondingConverterList look up the two halves of a route through
// Unicode.
const char kUCS2[] = "ISO-10646-UCS-2";
}

namespace {
// One setup object shared by the whole group; each factory calls ensure() on it before its
// converter or detector is constructed.
ModuleSetup gBuiltinSetup;
const char kLatin1[] = "ISO_8859-1:1987";
const char kMacRoman[] = "x-mac-roman";

// Common body of the factories whose converter takes no constructor arguments. Memory failure
// comes back as null rather than as an exception, so callers must test the result.
template <class T>
TEncodingConverter* make()
{
    gBuiltinSetup.ensure();
    return new (std::nothrow) T();
}
}  // namespace

extern "C" {

// Both Latin-1 directions use the same class. The order of the two names and the numeric arguments
// set the direction: the last argument is 0 towards Unicode and 1 from it.
TEncodingConverter* NEWLATIN1TOUNICODEENCODINGCONVERTER(void)
{
    gBuiltinSetup.ensure();
    return new (std::nothrow)
        TLatin1EncodingConverter(kLatin1, kUCS2, nullptr, nullptr, nullptr, 2, 2, nullptr, 0, 0);
}

TEncodingConverter* NEWUNICODETOLATIN1ENCODINGCONVERTER(void)
{
    gBuiltinSetup.ensure();
    return new (std::nothrow)
        TLatin1EncodingConverter(kUCS2, kLatin1, nullptr, nullptr, nullptr, 2, 1, nullptr, 0, 1);
}

// Mac Roman is table driven. ensure() is evaluated as an argument, so the setup has run before
// newTableConverter is entered, and its result is handed on to that function.
TEncodingConverter* NEWMACROMANTOUNICODEENCODINGCONVERTER(void)
{
    return newTableConverter(kMacRoman, macromanunicodetableset, gStaticUnicodeFromTableList,
                             gStaticUnicodeToTableList, resourceTableStatic, 2, 1,
                             gBuiltinSetup.ensure(), 0);
}

// Takes the same name, table set and table lists as the opposite direction; only the final
// argument, 1 instead of 0, selects conversion from Unicode. A change to the tables has to be made
// in both calls.
TEncodingConverter* NEWUNICODETOMACROMANENCODINGCONVERTER(void)
{
    return newTableConverter(kMacRoman, macromanunicodetableset, gStaticUnicodeFromTableList,
                             gStaticUnicodeToTableList, resourceTableStatic, 2, 1,
                             gBuiltinSetup.ensure(), 1);
}

TEncodingConverter* NEWUTF8TOUNICODEENCODINGCONVERTER(void) { return make<TUTF8ToUnicodeConverter>(); }
TEncodingConverter* NEWUNICODETOUTF8ENCODINGCONVERTER(void) { return make<TUnicodeToUTF8Converter>(); }
TEncodingConverter* NEWUCS4TOUNICODEENCODINGCONVERTER(void) { return make<TUCS4ToUnicodeConverter>(); }
TEncodingConverter* NEWUNICODETOUCS4ENCODINGCONVERTER(void) { return make<TUnicodeToUCS4Converter>(); }
TEncodingConverter* NEWEUCSTOUNICODEENCODINGCONVERTER(void) { return make<TEUCSToUnicodeConverter>(); }
TEncodingConverter* NEWUNICODETOEUCSENCODINGCONVERTER(void) { return make<TUnicodeToEUCSConverter>(); }
TEncodingConverter* NEWUTF7TOUNICODEENCODINGCONVERTER(void) { return make<TUTF7ToUnicodeConverter>(); }
TEncodingConverter* NEWUNICODETOUTF7ENCODINGCONVERTER(void) { return make<TUnicodeToUTF7Converter>(); }

TEncodingConverter* NEWMODIFIEDUTF7TOUNICODEENCODINGCONVERTER(void)
{
    return make<TModifiedUTF7ToUnicodeConverter>();
}

TEncodingConverter* NEWUNICODETOMODIFIEDUTF7ENCODINGCONVERTER(void)
{
    return make<TUnicodeToModifiedUTF7Converter>();
}

// Returns a detector, not a converter, so it cannot go through make(), whose return type is
// TEncodingConverter.
TEncodingDetector* NEWUTF8ENCODINGDETECTOR(void)
{
    gBuiltinSetup.ensure();
    return new (std::nothrow) TUTF8Detector();
}

}  // extern "C"
