/*
 * Builds converters for the table-driven encodings by name and runs them on strings, so that a
 * test need not handle table sets or raw buffers. One static list ties each name to its tables;
 * toUnicode and fromUnicode look the name up there and differ in the order of the two names, the
 * bytes per character and the direction flag. convert then makes one Convert call into its own
 * buffer and returns status, output and bytes consumed. UCS-2 travels as raw bytes in host order,
 * packed by ucs2 and unpacked by units.
 */
#include "test_converters.h"

#include <cstring>
#include <stdexcept>

namespace nlstest {

const std::vector<TableEncoding>& tableEncodings()
{
    // Each row has the to-Unicode list before the from-Unicode list, while the converter's
    // constructor takes them the other way round. The last number is the longest character in
    // bytes, 4 for EUC-TW because of sequences such as 8E A2 A1 A1.
    static const std::vector<TableEncoding> all = {
        {"ISO-8859-1", &latin1unicodetableset, gStaticUnicodeToTableList,
         gStaticUnicodeFromTableList, resourceTableStatic, 1},
        {"MACINTOSH", &macromanunicodetableset, gStaticUnicodeToTableList,
         gStaticUnicodeFromTableList, resourceTableStatic, 1},
        {"ISO-8859-2", &latin2tableset, gSBUnicodeToTableList, gSBUnicodeFromTableList,
         resourceTableSB, 1},
        {"ISO-8859-3", &latin3tableset, gSBUnicodeToTableList, gSBUnicodeFromTableList,
         resourceTableSB, 1},
        {"ISO-8859-4", &latin4tableset, gSBUnicodeToTableList, gSBUnicodeFromTableList,
         resourceTableSB, 1},
        {"ISO-8859-5", &latin5tableset, gSBUnicodeToTableList, gSBUnicodeFromTableList,
         resourceTableSB, 1},
        {"ISO-8859-6", &latin6tableset, gSBUnicodeToTableList, gSBUnicodeFromTableList,
         resourceTableSB, 1},
        {"ISO-8859-7", &latin7tableset, gSBUnicodeToTableList, gSBUnicodeFromTableList,
         resourceTableSB, 1},
        {"ISO-8859-8", &latin8tableset, gSBUnicodeToTableList, gSBUnicodeFromTableList,
         resourceTableSB, 1},
        {"ISO-8859-9", &latin9tableset, gSBUnicodeToTableList, gSBUnicodeFromTableList,
         resourceTableSB, 1},
        {"MacSymbol", &symbolunicodetableset, gSBUnicodeToTableList, gSBUnicodeFromTableList,
         resourceTableSB, 1},
        {"MacDingbats", &dingbatunicodetableset, gSBUnicodeToTableList, gSBUnicodeFromTableList,
         resourceTableSB, 1},
        {"Shift_JIS", &sjisunicodetableset, gJPNUnicodeToTableList, gJPNUnicodeFromTableList,
         resourceTableJPN, 2},
        {"EUC-JP", &eucunicodetableset, gJPNUnicodeToTableList, gJPNUnicodeFromTableList,
         resourceTableJPN, 3},
        {"BIG5", &big5unicodetableset, gCCKUnicodeToTableList, gCCKUnicodeFromTableList,
         resourceTableCCK, 2},
        {"EUC-TW", &cnsunicodetableset, gCCKUnicodeToTableList, gCCKUnicodeFromTableList,
         resourceTableCCK, 4},
        {"EUC-CN", &gbunicodetableset, gCCKUnicodeToTableList, gCCKUnicodeFromTableList,
         resourceTableCCK, 2},
        {"EUC-KR", &ksc5061unicodetableset, gCCKUnicodeToTableList, gCCKUnicodeFromTableList,
         resourceTableCCK, 2},
    };
    return all;
}

const TableEncoding& tableEncoding(const std::string& name)
{
    // The loop variable must be a reference, since the element itself is returned and a copy would
    // be gone by then. An unknown name throws, so a misspelt one stops the test with the name in
    // the message.
    for (const TableEncoding& e : tableEncodings())
        if (name == e.name)
            return e;
    throw std::invalid_argument("no table encoding " + name);
}

ConverterPtr toUnicode(const std::string& encoding)
{
    const TableEncoding& e = tableEncoding(encoding);
    return ConverterPtr(new TEncodingConverter(e.name, "ISO-10646-UCS-2", e.set, e.fromList,
                                               e.toList, e.set->csid, 2, e.resourceMap, 0, 0));
}

ConverterPtr fromUnicode(const std::string& encoding)
{
    const TableEncoding& e = tableEncoding(encoding);
    return ConverterPtr(new TEncodingConverter("ISO-10646-UCS-2", e.name, e.set, e.fromList,
                                               e.toList, e.set->csid, e.maxBytes, e.resourceMap,
                                               0, 1));
}

Converted convert(TEncodingConverter& c, const std::string& src, unsigned dstCap)
{
    // 0 asks for a roomy default: a source byte becomes at most one two-byte unit, and a two-byte
    // unit at most four bytes, with 8 more for the terminator. Capacity 0 itself therefore has to
    // be tested by calling Convert directly.
    if (dstCap == 0)
        dstCap = static_cast<unsigned>(src.size() * 4 + 8);
    std::string out(dstCap, '\xEE');
    unsigned written = 0, consumed = 0;
    const int status = c.Convert(reinterpret_cast<unsigned char*>(&out[0]), &written, dstCap,
                                 reinterpret_cast<const unsigned char*>(src.data()),
                                 static_cast<unsigned>(src.size()), &consumed);
    out.resize(written <= dstCap ? written : 0);  // an error may come after some output
    return Converted{status, out, consumed};
}

std::string ucs2(const std::vector<unsigned short>& u)
{
    std::string s(u.size() * 2, '\0');
    // data() may be null for an empty vector, and memcpy must not be given null even for zero
    // bytes.
    if (!u.empty())
        std::memcpy(&s[0], u.data(), s.size());
    return s;
}

std::vector<unsigned short> units(const std::string& b)
{
    // An odd byte at the end is dropped, 5 bytes giving 2 units. The copy below goes by the size
    // of u, not of b, to stay inside it.
    std::vector<unsigned short> u(b.size() / 2);
    if (!u.empty())
        std::memcpy(u.data(), b.data(), u.size() * 2);
    return u;
}

}  // namespace nlstest
