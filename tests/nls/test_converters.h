// Table-driven converters for the tests, made as the converter modules make them, and
// small helpers to run one conversion.
#pragma once

#include "TEncodingConverter.h"
#include "tables/UnicodeTableCatalogue.h"

#include <memory>
#include <string>
#include <vector>

namespace nlstest {

// One table-driven encoding: its table set, lists and resource map.
struct TableEncoding {
    const char* name;
    const UnicodeTableSet* set;
    const UnicodeTableList* toList;
    const UnicodeTableList* fromList;
    resourceMapTable* resourceMap;
    unsigned short maxBytes;
};

const std::vector<TableEncoding>& tableEncodings();
const TableEncoding& tableEncoding(const std::string& name);

struct ConverterDeleter {
    void operator()(TEncodingConverter* c) const { c->ReleaseEncodingConverter(); }
};
using ConverterPtr = std::unique_ptr<TEncodingConverter, ConverterDeleter>;

ConverterPtr toUnicode(const std::string& encoding);
ConverterPtr fromUnicode(const std::string& encoding);

// Result of one Convert call with a generous output buffer.
struct Converted {
    int status;
    std::string bytes;  // output bytes (UCS-2 units in host order for to-Unicode)
    unsigned consumed;
};
Converted convert(TEncodingConverter& c, const std::string& src, unsigned dstCap = 0);

// UCS-2 helpers (host byte order).
std::string ucs2(const std::vector<unsigned short>& units);
std::vector<unsigned short> units(const std::string& ucs2Bytes);

}  // namespace nlstest
