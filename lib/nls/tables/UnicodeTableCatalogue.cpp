// Table lists, resource maps and table sets of the table-driven converters. The
// mapping tables themselves are generated (generated/UnicodeMappingTables.h).
#include "tables/UnicodeTableCatalogue.h"

#include "generated/UnicodeMappingTables.h"

// Static rows tie numeric table ids to mapping tables, to resource names and to the byte ranges of
// the encodings. Each module has one list per direction and a resource map holding the same ids,
// so a new table needs a row in all three. FindUTable and FindUTableName walk the rows until they
// meet id 0, which is why each list and map ends with it and why 0 cannot name a table. The table
// sets hold ids rather than table pointers, so their ids gain a meaning only through a list.
const UnicodeTableList gStaticUnicodeToTableList[] = {
    {2, iso88591ToTbl}, {6, macRomanToTbl}, {0, nullptr}};
const UnicodeTableList gStaticUnicodeFromTableList[] = {
    {2, iso88591FromTbl}, {6, macRomanFromTbl}, {0, nullptr}};
// The resource maps are not const because FindUTableName takes a mutable map and returns the
// address of a name field inside it.
resourceMapTable resourceTableStatic[] = {
    {2, "L8859-1.UF", "L8859-1.UT"}, {6, "MACROMAN.UF", "MACROMAN.UT"}, {0, nullptr, nullptr}};

const UnicodeTableList gJPNUnicodeToTableList[] = {
    {282, JIS0208ToTbl}, {27, JIS0201ToTbl}, {286, JIS0212ToTbl}, {260, SJISToTbl}, {0, nullptr}};
const UnicodeTableList gJPNUnicodeFromTableList[] = {
    {282, JIS0208FromTbl}, {27, JIS0201FromTbl}, {286, JIS0212FromTbl}, {260, SJISFromTbl},
    {0, nullptr}};
resourceMapTable resourceTableJPN[] = {
    {282, "JIS0208.UF", "JIS0208.UT"}, {27, "JIS0201.UF", "JIS0201.UT"},
    {286, "JIS0212.UF", "JIS0212.UT"}, {260, "SJIS.UF", "SJIS.UT"}, {0, nullptr, nullptr}};

// Id 2 also stands in the built-in lists, but here it leads to this module's own table, so the
// list passed to FindUTable decides which of the two is found.
const UnicodeTableList gCCKUnicodeToTableList[] = {
    {263, Big5ToTbl}, {2, _cck_iso88591ToTbl}, {280, CNS11643_1ToTbl}, {281, CNS11643_2ToTbl},
    {287, GB2312ToTbl}, {284, KSC5601ToTbl}, {0, nullptr}};
const UnicodeTableList gCCKUnicodeFromTableList[] = {
    {263, Big5FromTbl}, {2, _cck_iso88591FromTbl}, {280, CNS11643_1FromTbl},
    {281, CNS11643_2FromTbl}, {287, GB2312FromTbl}, {284, KSC5601FromTbl}, {0, nullptr}};
resourceMapTable resourceTableCCK[] = {
    {2, "L8859-1.UF", "L8859-1.UT"}, {263, "BIG5.UF", "BIG5.UT"}, {280, "CNS_1.UF", "CNS_1.UT"},
    {281, "CNS_2.UF", "CNS_2.UT"}, {287, "GB2312.UF", "GB2312.UT"},
    {284, "KSC5601.UF", "KSC5601.UT"}, {0, nullptr, nullptr}};

// Ids do not follow the ISO 8859 part numbers by a fixed offset: part 2 is 10, while part 3 is 14.
const UnicodeTableList gSBUnicodeToTableList[] = {
    {10, iso88592ToTbl}, {14, iso88593ToTbl}, {15, iso88594ToTbl}, {16, iso88595ToTbl},
    {17, iso88596ToTbl}, {18, iso88597ToTbl}, {19, iso88598ToTbl}, {20, iso88599ToTbl},
    {21, SymbolToTbl}, {22, DingbatsToTbl}, {0, nullptr}};
const UnicodeTableList gSBUnicodeFromTableList[] = {
    {10, iso88592FromTbl}, {14, iso88593FromTbl}, {15, iso88594FromTbl}, {16, iso88595FromTbl},
    {17, iso88596FromTbl}, {18, iso88597FromTbl}, {19, iso88598FromTbl}, {20, iso88599FromTbl},
    {21, SymbolFromTbl}, {22, DingbatsFromTbl}, {0, nullptr}};
resourceMapTable resourceTableSB[] = {
    {10, "L8859-2.UF", "L8859-2.UT"}, {14, "L8859-3.UF", "L8859-3.UT"},
    {15, "L8859-4.UF", "L8859-4.UT"}, {16, "L8859-5.UF", "L8859-5.UT"},
    {17, "L8859-6.UF", "L8859-6.UT"}, {18, "L8859-7.UF", "L8859-7.UT"},
    {19, "L8859-8.UF", "L8859-8.UT"}, {20, "L8859-9.UF", "L8859-9.UT"},
    {21, "MACSYMBO.UF", "MACSYMBO.UT"}, {22, "MACDINGB.UF", "MACDINGB.UT"},
    {0, nullptr, nullptr}};

const UnicodeTableSet latin1unicodetableset = {2, {{2, 0x00, 0xFF}}};
const UnicodeTableSet macromanunicodetableset = {6, {{6, 0x00, 0xFF}}};
const UnicodeTableSet sjisunicodetableset = {260, {{260, 0x00, 0xFF}}};
// The set's own id 261 is no table id; the ranges name the tables. They do not overlap, so a first
// byte picks at most one: 0xA4 picks 282, 0x8F picks 286. Table 27 appears twice, for plain bytes
// and for the prefix 0x8E.
const UnicodeTableSet eucunicodetableset = {
    261, {{282, 0xA1, 0xFE}, {27, 0x20, 0x7E}, {27, 0x8E, 0x8E}, {286, 0x8F, 0x8F}}};
const UnicodeTableSet jisunicodetableset = {515, {{515, 0x00, 0xFF}}};
const UnicodeTableSet big5unicodetableset = {263, {{263, 0x81, 0xFC}, {2, 0x00, 0x7E}}};
// The prefix 0x8E picks plane 2, in line with the 8E A2 sequence that GenerateUTable writes for
// kEuc4.
const UnicodeTableSet cnsunicodetableset = {
    265, {{280, 0xA1, 0xFE}, {281, 0x8E, 0x8E}, {2, 0x00, 0x7E}}};
const UnicodeTableSet gbunicodetableset = {264, {{287, 0xA1, 0xFE}, {2, 0x00, 0x7E}}};
const UnicodeTableSet ksc5061unicodetableset = {284, {{284, 0xA1, 0xFE}, {2, 0x00, 0x7E}}};
const UnicodeTableSet latin2tableset = {10, {{10, 0x00, 0xFF}}};
const UnicodeTableSet latin3tableset = {14, {{14, 0x00, 0xFF}}};
const UnicodeTableSet latin4tableset = {15, {{15, 0x00, 0xFF}}};
// The number in these names is the ISO 8859 part, not the Latin alphabet number: this set uses
// table 16, ISO 8859-5, which is Cyrillic.
const UnicodeTableSet latin5tableset = {16, {{16, 0x00, 0xFF}}};
const UnicodeTableSet latin6tableset = {17, {{17, 0x00, 0xFF}}};
const UnicodeTableSet latin7tableset = {18, {{18, 0x00, 0xFF}}};
const UnicodeTableSet latin8tableset = {19, {{19, 0x00, 0xFF}}};
const UnicodeTableSet latin9tableset = {20, {{20, 0x00, 0xFF}}};
const UnicodeTableSet symbolunicodetableset = {21, {{21, 0x00, 0xFF}}};
const UnicodeTableSet dingbatunicodetableset = {22, {{22, 0x00, 0xFF}}};
