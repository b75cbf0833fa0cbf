// Shared piece of the converter modules' factories: a new table-driven converter
// between one encoding and UCS-2, or null when it cannot be allocated.
#ifndef NLS_MODULEFACTORY_H
#define NLS_MODULEFACTORY_H

#include "TEncodingConverter.h"

#include <new>

namespace nls_modules {

extern const char kUCS2[];  // "ISO-10646-UCS-2"

// direction 0: encoding -> UCS-2 with maxToUnicode; 1: UCS-2 -> encoding with
// maxFromUnicode. word is the module's set-up flag, stored by the converter.
inline TEncodingConverter* newTableConverter(const char* encoding, const UnicodeTableSet& set,
                                             const UnicodeTableList* fromList,
                                             const UnicodeTableList* toList,
                                             resourceMapTable* resourceMap,
                                             unsigned short maxToUnicode,
                                             unsigned short maxFromUnicode, unsigned word,
                                             char direction)
{
    if (direction == 0)
        return new (std::nothrow) TEncodingConverter(encoding, kUCS2, &set, fromList, toList,
                                                     set.csid, maxToUnicode, resourceMap, word, 0);
    return new (std::nothrow) TEncodingConverter(kUCS2, encoding, &set, fromList, toList, set.csid,
                                                 maxFromUnicode, resourceMap, word, 1);
}

// A module's set-up flag: 0 until one of its factories first runs.
struct ModuleSetup {
    unsigned flag = 0;
    unsigned ensure()
    {
        if (flag == 0)
            flag = 1;
        return flag;
    }
};

}  // namespace nls_modules

#endif
