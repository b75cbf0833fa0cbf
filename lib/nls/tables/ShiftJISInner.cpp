// The inner Shift_JIS converters of the ISO-2022-JP converters: the table-driven
// converters the Japanese module makes for "Shift_JIS".
#include "tables/ShiftJISInner.h"

#include "tables/UnicodeTableCatalogue.h"

#include <new>

namespace iso2022jp {

TEncodingConverter* newShiftJISConverter(char direction)
{
    if (direction == 0)
        return new (std::nothrow) TEncodingConverter(
            "Shift_JIS", "ISO-10646-UCS-2", &sjisunicodetableset, gJPNUnicodeFromTableList,
            gJPNUnicodeToTableList, 260, 2, resourceTableJPN, 0, 0);
    return new (std::nothrow) TEncodingConverter(
        "ISO-10646-UCS-2", "Shift_JIS", &sjisunicodetableset, gJPNUnicodeFromTableList,
        gJPNUnicodeToTableList, 260, 2, resourceTableJPN, 0, 1);
}

}  // namespace iso2022jp
