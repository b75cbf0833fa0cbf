// The compiled-in tables of the table-driven converters: the table lists of the four
// converter modules (built-in, Japanese, Chinese/Korean, single-byte), their resource
// maps and the table sets of the encodings.
#ifndef NLS_UNICODETABLECATALOGUE_H
#define NLS_UNICODETABLECATALOGUE_H

#include "UnicodeTables.h"

// Built-in module: ids 2 (ISO 8859-1), 6 (Mac Roman).
extern const UnicodeTableList gStaticUnicodeToTableList[];
extern const UnicodeTableList gStaticUnicodeFromTableList[];
extern resourceMapTable resourceTableStatic[];

// Japanese module: ids 282 (JIS X 0208), 27 (JIS X 0201), 286 (JIS X 0212), 260 (Shift_JIS).
extern const UnicodeTableList gJPNUnicodeToTableList[];
extern const UnicodeTableList gJPNUnicodeFromTableList[];
extern resourceMapTable resourceTableJPN[];

// Chinese/Korean module: ids 263 (Big5), 2, 280, 281 (CNS 11643 planes 1, 2),
// 287 (GB 2312), 284 (KS C 5601).
extern const UnicodeTableList gCCKUnicodeToTableList[];
extern const UnicodeTableList gCCKUnicodeFromTableList[];
extern resourceMapTable resourceTableCCK[];

// Single-byte module: ids 10, 14-20 (ISO 8859-2 to -9), 21 (Mac Symbol), 22 (Mac Dingbats).
extern const UnicodeTableList gSBUnicodeToTableList[];
extern const UnicodeTableList gSBUnicodeFromTableList[];
extern resourceMapTable resourceTableSB[];

extern const UnicodeTableSet latin1unicodetableset;    // CSID 2
extern const UnicodeTableSet macromanunicodetableset;  // CSID 6
extern const UnicodeTableSet sjisunicodetableset;      // CSID 260
extern const UnicodeTableSet eucunicodetableset;       // CSID 261, EUC-JP
extern const UnicodeTableSet jisunicodetableset;       // CSID 515, unused (no table 515)
extern const UnicodeTableSet big5unicodetableset;      // CSID 263
extern const UnicodeTableSet cnsunicodetableset;       // CSID 265, EUC-TW
extern const UnicodeTableSet gbunicodetableset;        // CSID 264, EUC-CN
extern const UnicodeTableSet ksc5061unicodetableset;   // CSID 284, EUC-KR
extern const UnicodeTableSet latin2tableset;           // CSID 10
extern const UnicodeTableSet latin3tableset;           // CSID 14
extern const UnicodeTableSet latin4tableset;           // CSID 15
extern const UnicodeTableSet latin5tableset;           // CSID 16
extern const UnicodeTableSet latin6tableset;           // CSID 17
extern const UnicodeTableSet latin7tableset;           // CSID 18
extern const UnicodeTableSet latin8tableset;           // CSID 19
extern const UnicodeTableSet latin9tableset;           // CSID 20
extern const UnicodeTableSet symbolunicodetableset;    // CSID 21
extern const UnicodeTableSet dingbatunicodetableset;   // CSID 22

#endif
