// The Japanese converter module: Shift_JIS, EUC-JP and ISO-2022-JP, its table and the
// three Japanese detectors.
#include "NLSConverterModules.h"

#include "tables/ISO2022JPConverters.h"
#include "tables/ModuleFactory.h"
#include "TEncodingDetector.h"
#include "tables/UnicodeTableCatalogue.h"

using namespace nls_modules;

namespace {
// Makes the Japanese converters and detectors on request and lists the converters in a table of
// source name, target name, function name and factory. Shift_JIS and EUC-JP differ only in name
// and table set, so they share one helper, while ISO-2022-JP has a class for each direction. Every
// converter factory sets the flag kept here before it allocates, and each factory gives a new
// object, or null when memory runs out.
ModuleSetup gJapaneseSetup;
const char kSJIS[] = "Shift_JIS";
const char kEUCJP[] = "Extended_UNIX_Code_Packed_Format_for_Japanese";

TEncodingConverter* japanese(const char* encoding, const UnicodeTableSet& set, char direction)
{
    // The flag is set while the arguments are evaluated, so it stays 1 even if the allocation then
    // fails.
    return newTableConverter(encoding, set, gJPNUnicodeFromTableList, gJPNUnicodeToTableList,
                             resourceTableJPN, 2, 2, gJapaneseSetup.ensure(), direction);
}
}  // namespace

extern "C" {

TEncodingConverter* NEWSJISTOUNICODEENCODINGCONVERTER(void) { return japanese(kSJIS, sjisunicodetableset, 0); }
TEncodingConverter* NEWUNICODETOSJISENCODINGCONVERTER(void) { return japanese(kSJIS, sjisunicodetableset, 1); }
TEncodingConverter* NEWEUCJPTOUNICODEENCODINGCONVERTER(void) { return japanese(kEUCJP, eucunicodetableset, 0); }
TEncodingConverter* NEWUNICODETOEUCJPENCODINGCONVERTER(void) { return japanese(kEUCJP, eucunicodetableset, 1); }

TEncodingConverter* NEWISO2022JPTOUNICODEENCODINGCONVERTER(void)
{
    // Called only to set the flag: the constructor takes none. A non-null result can still hold a
    // failure status, for instance when a mapping table is missing, so callers need to check both.
    gJapaneseSetup.ensure();
    return new (std::nothrow) TISO2022JPToUnicodeEncodingConverter();
}

TEncodingConverter* NEWUNICODETOISO2022JPENCODINGCONVERTER(void)
{
    gJapaneseSetup.ensure();
    return new (std::nothrow) TUnicodeToISO2022JPEncodingConverter();
}

// The detectors have no row in the table below and do not touch the set-up flag.
TEncodingDetector* NEWSHIFTJISDETECTOR(void) { return new (std::nothrow) TSJISDetector(); }
TEncodingDetector* NEWEUCJPDETECTOR(void) { return new (std::nothrow) TEUCDetector(); }
TEncodingDetector* NEWJISDETECTOR(void) { return new (std::nothrow) TJISDetector(); }

const NLS_StaticConverterEntry _EXPORT_STATICLINK_OLJPN_[] = {
    {kSJIS, kUCS2, "NewSJISToUnicodeEncodingConverter", NEWSJISTOUNICODEENCODINGCONVERTER},
    {kEUCJP, kUCS2, "NewEUCJPToUnicodeConverter", NEWEUCJPTOUNICODEENCODINGCONVERTER},
    {"ISO-2022-JP", kUCS2, "NewISO2022JPToUnicodeConverter", NEWISO2022JPTOUNICODEENCODINGCONVERTER},
    {kUCS2, kSJIS, "NewUnicodeToSJISEncodingConverter", NEWUNICODETOSJISENCODINGCONVERTER},
    {kUCS2, kEUCJP, "NewUnicodeToEUCJPConverter", NEWUNICODETOEUCJPENCODINGCONVERTER},
    {kUCS2, "ISO-2022-JP", "NewUnicodeToISO2022JPConverter", NEWUNICODETOISO2022JPENCODINGCONVERTER},
    {nullptr, nullptr, nullptr, nullptr},
};

const NLS_StaticConverterEntry* _STATICLINK_OLJPN_ = _EXPORT_STATICLINK_OLJPN_;

}  // extern "C"
