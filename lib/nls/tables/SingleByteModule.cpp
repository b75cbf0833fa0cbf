// The single-byte converter module: ISO 8859-2 to 8859-9, Mac Dingbats and Mac Symbol,
// and its table.
#include "NLSConverterModules.h"

#include "tables/ModuleFactory.h"
#include "tables/UnicodeTableCatalogue.h"

using namespace nls_modules;

namespace {
// Makes table-driven converters between UCS-2 and ten single-byte encodings, and lists them in a
// table of source name, target name, function name and factory. A macro writes two factories for
// each encoding, one per direction, and both go through one helper that adds the table lists,
// resource map and set-up flag common to the module. What tells one encoding from another is just
// its name and its table set, so a new one needs a name, a macro line and two rows.
ModuleSetup gSingleByteSetup;
// The year is part of the name and is not the same for all: parts 2, 6 and 7 carry 1987, part 9
// carries 1989 and the others 1988. The same constant serves the factory and the table rows, which
// keeps the listed name and the converter's own name equal.
const char kLatin2[] = "ISO_8859-2:1987";
const char kLatin3[] = "ISO_8859-3:1988";
const char kLatin4[] = "ISO_8859-4:1988";
// The digit in these constants is the part number of ISO 8859, not the number of a Latin alphabet:
// this is part 5, which is Cyrillic, while the alphabet commonly called Latin-5 is part 9, here
// kLatin9.
const char kLatin5[] = "ISO_8859-5:1988";
const char kLatin6[] = "ISO_8859-6:1987";
const char kLatin7[] = "ISO_8859-7:1987";
const char kLatin8[] = "ISO_8859-8:1988";
const char kLatin9[] = "ISO_8859-9:1989";
const char kDingbats[] = "x-mac-dingbats";
const char kSymbol[] = "x-mac-symbol";

TEncodingConverter* sb(const char* encoding, const UnicodeTableSet& set, char direction)
{
    // The 2 goes to converters that produce UCS-2, whose units are two bytes, and the 1 to those
    // that produce the single-byte encoding. Swapping them would give each direction the other's
    // value.
    return newTableConverter(encoding, set, gSBUnicodeFromTableList, gSBUnicodeToTableList,
                             resourceTableSB, 2, 1, gSingleByteSetup.ensure(), direction);
}
}  // namespace

// The pair of factories of one encoding.
#define NLS_SB_FACTORIES(TO, FROM, NAME, SET)                          \
    TEncodingConverter* TO(void) { return sb(NAME, SET, 0); }          \
    TEncodingConverter* FROM(void) { return sb(NAME, SET, 1); }

extern "C" {

// Each line defines two functions, the to-Unicode one first. The macro is used inside the extern
// "C" block so that both get C linkage.
NLS_SB_FACTORIES(NEWLATIN2TOUNICODEENCODINGCONVERTER, NEWUNICODETOLATIN2ENCODINGCONVERTER, kLatin2, latin2tableset)
NLS_SB_FACTORIES(NEWLATIN3TOUNICODEENCODINGCONVERTER, NEWUNICODETOLATIN3ENCODINGCONVERTER, kLatin3, latin3tableset)
NLS_SB_FACTORIES(NEWLATIN4TOUNICODEENCODINGCONVERTER, NEWUNICODETOLATIN4ENCODINGCONVERTER, kLatin4, latin4tableset)
NLS_SB_FACTORIES(NEWLATIN5TOUNICODEENCODINGCONVERTER, NEWUNICODETOLATIN5ENCODINGCONVERTER, kLatin5, latin5tableset)
NLS_SB_FACTORIES(NEWLATIN6TOUNICODEENCODINGCONVERTER, NEWUNICODETOLATIN6ENCODINGCONVERTER, kLatin6, latin6tableset)
NLS_SB_FACTORIES(NEWLATIN7TOUNICODEENCODINGCONVERTER, NEWUNICODETOLATIN7ENCODINGCONVERTER, kLatin7, latin7tableset)
NLS_SB_FACTORIES(NEWLATIN8TOUNICODEENCODINGCONVERTER, NEWUNICODETOLATIN8ENCODINGCONVERTER, kLatin8, latin8tableset)
NLS_SB_FACTORIES(NEWLATIN9TOUNICODEENCODINGCONVERTER, NEWUNICODETOLATIN9ENCODINGCONVERTER, kLatin9, latin9tableset)
NLS_SB_FACTORIES(NEWDINGBATTOUNICODEENCODINGCONVERTER, NEWUNICODETODINGBATENCODINGCONVERTER, kDingbats, dingbatunicodetableset)
NLS_SB_FACTORIES(NEWSYMBOLTOUNICODEENCODINGCONVERTER, NEWUNICODETOSYMBOLENCODINGCONVERTER, kSymbol, symbolunicodetableset)

const NLS_StaticConverterEntry _EXPORT_STATICLINK_OLSB_[] = {
    {kLatin2, kUCS2, "NewLatin2ToUnicodeEncodingConverter", NEWLATIN2TOUNICODEENCODINGCONVERTER},
    {kUCS2, kLatin2, "NewUnicodeToLatin2EncodingConverter", NEWUNICODETOLATIN2ENCODINGCONVERTER},
    {kLatin3, kUCS2, "NewLatin3ToUnicodeEncodingConverter", NEWLATIN3TOUNICODEENCODINGCONVERTER},
    {kUCS2, kLatin3, "NewUnicodeToLatin3EncodingConverter", NEWUNICODETOLATIN3ENCODINGCONVERTER},
    {kLatin4, kUCS2, "NewLatin4ToUnicodeEncodingConverter", NEWLATIN4TOUNICODEENCODINGCONVERTER},
    {kUCS2, kLatin4, "NewUnicodeToLatin4EncodingConverter", NEWUNICODETOLATIN4ENCODINGCONVERTER},
    {kLatin5, kUCS2, "NewLatin5ToUnicodeEncodingConverter", NEWLATIN5TOUNICODEENCODINGCONVERTER},
    {kUCS2, kLatin5, "NewUnicodeToLatin5EncodingConverter", NEWUNICODETOLATIN5ENCODINGCONVERTER},
    {kLatin6, kUCS2, "NewLatin6ToUnicodeEncodingConverter", NEWLATIN6TOUNICODEENCODINGCONVERTER},
    {kUCS2, kLatin6, "NewUnicodeToLatin6EncodingConverter", NEWUNICODETOLATIN6ENCODINGCONVERTER},
    {kLatin7, kUCS2, "NewLatin7ToUnicodeEncodingConverter", NEWLATIN7TOUNICODEENCODINGCONVERTER},
    {kUCS2, kLatin7, "NewUnicodeToLatin7EncodingConverter", NEWUNICODETOLATIN7ENCODINGCONVERTER},
    {kLatin8, kUCS2, "NewLatin8ToUnicodeEncodingConverter", NEWLATIN8TOUNICODEENCODINGCONVERTER},
    {kUCS2, kLatin8, "NewUnicodeToLatin8EncodingConverter", NEWUNICODETOLATIN8ENCODINGCONVERTER},
    {kLatin9, kUCS2, "NewLatin9ToUnicodeEncodingConverter", NEWLATIN9TOUNICODEENCODINGCONVERTER},
    {kUCS2, kLatin9, "NewUnicodeToLatin9EncodingConverter", NEWUNICODETOLATIN9ENCODINGCONVERTER},
    {kDingbats, kUCS2, "NewDingbatToUnicodeEncodingConverter", NEWDINGBATTOUNICODEENCODINGCONVERTER},
    {kSymbol, kUCS2, "NewSymbolToUnicodeEncodingConverter", NEWSYMBOLTOUNICODEENCODINGCONVERTER},
    {kUCS2, kDingbats, "NewUnicodeToDingbatEncodingConverter", NEWUNICODETODINGBATENCODINGCONVERTER},
    {kUCS2, kSymbol, "NewUnicodeToSymbolEncodingConverter", NEWUNICODETOSYMBOLENCODINGCONVERTER},
    {nullptr, nullptr, nullptr, nullptr},
};

// The pointer carries no row count, so a walk through the table has to stop at the all-null row,
// and new rows belong before it.
const NLS_StaticConverterEntry* _STATICLINK_OLSB_ = _EXPORT_STATICLINK_OLSB_;

}  // extern "C"
