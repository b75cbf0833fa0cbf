// The Chinese and Korean converter module: Big5, GB 2312, CNS 11643 and KS C 5601, and
// its table.
#include "NLSConverterModules.h"

#include "tables/ModuleFactory.h"
#include "tables/UnicodeTableCatalogue.h"

using namespace nls_modules;

namespace {
// Creates table-driven converters between Unicode and four East Asian charsets, in both
// directions. Each exported function takes no arguments and calls cck with its charset name, table
// set and direction; cck adds the lists, resource table and setup common to the module. The static
// table at the end ties each pair of encodings to its function, so a caller can pick a converter
// by name.
ModuleSetup gCCKSetup;
const char kBig5[] = "Big5";
const char kGB[] = "GB2312";
const char kCNS[] = "cns11643_1";
const char kKSC[] = "KS_C_5601-1987";

// encoding names the charset in both directions; only direction tells them apart, 0 for charset to
// Unicode and 1 for Unicode to charset.
TEncodingConverter* cck(const char* encoding, const UnicodeTableSet& set, char direction)
{
    return newTableConverter(encoding, set, gCCKUnicodeFromTableList, gCCKUnicodeToTableList,
                             resourceTableCCK, 2, 2, gCCKSetup.ensure(), direction);
}
}  // namespace

extern "C" {

TEncodingConverter* NEWBIG5TOUNICODEENCODINGCONVERTER(void) { return cck(kBig5, big5unicodetableset, 0); }
TEncodingConverter* NEWUNICODETOBIG5ENCODINGCONVERTER(void) { return cck(kBig5, big5unicodetableset, 1); }
TEncodingConverter* NEWGB23121TOUNICODEENCODINGCONVERTER(void) { return cck(kGB, gbunicodetableset, 0); }
TEncodingConverter* NEWUNICODETOGB23121ENCODINGCONVERTER(void) { return cck(kGB, gbunicodetableset, 1); }
TEncodingConverter* NEWCNS116431TOUNICODEENCODINGCONVERTER(void) { return cck(kCNS, cnsunicodetableset, 0); }
TEncodingConverter* NEWUNICODETOCNS116431ENCODINGCONVERTER(void) { return cck(kCNS, cnsunicodetableset, 1); }
TEncodingConverter* NEWKSC5601TOUNICODEENCODINGCONVERTER(void) { return cck(kKSC, ksc5061unicodetableset, 0); }
TEncodingConverter* NEWUNICODETOKSC5601ENCODINGCONVERTER(void) { return cck(kKSC, ksc5061unicodetableset, 1); }

// Each row gives source, target, a function name and the function. The name string differs from
// the C symbol in case and sometimes in digits, so neither can be derived from the other. The
// all-null row ends the table and must stay last.
const NLS_StaticConverterEntry _EXPORT_STATICLINK_OLCCK_[] = {
    {kBig5, kUCS2, "NewBIG5ToUnicodeEncodingConverter", NEWBIG5TOUNICODEENCODINGCONVERTER},
    {kGB, kUCS2, "NewGB2312ToUnicodeEncodingConverter", NEWGB23121TOUNICODEENCODINGCONVERTER},
    {kCNS, kUCS2, "NewCNS116431ToUnicodeEncodingConverter", NEWCNS116431TOUNICODEENCODINGCONVERTER},
    {kUCS2, kBig5, "NewUnicodeToBIG5EncodingConverter", NEWUNICODETOBIG5ENCODINGCONVERTER},
    {kUCS2, kGB, "NewUnicodeToGB2312EncodingConverter", NEWUNICODETOGB23121ENCODINGCONVERTER},
    {kUCS2, kCNS, "NewUnicodeToCNS116431EncodingConverter", NEWUNICODETOCNS116431ENCODINGCONVERTER},
    {kKSC, kUCS2, "NewKSC5601ToUnicodeEncodingConverter", NEWKSC5601TOUNICODEENCODINGCONVERTER},
    {kUCS2, kKSC, "NewUnicodeToKSC5601EncodingConverter", NEWUNICODETOKSC5601ENCODINGCONVERTER},
    {nullptr, nullptr, nullptr, nullptr},
};

// The pointer itself is not const, which gives it external linkage.
const NLS_StaticConverterEntry* _STATICLINK_OLCCK_ = _EXPORT_STATICLINK_OLCCK_;

}  // extern "C"
