// Small text helpers of the resource tests.
#ifndef NLS_TESTS_RESOURCE_TEST_TEXT_H
#define NLS_TESTS_RESOURCE_TEST_TEXT_H

#include "UnicodeString.h"

#include <string>

// The low byte of each unit.
inline std::string narrow(const UnicodeString& s)
{
    std::string out;
    for (int i = 0; i < s.length(); ++i)
        out += static_cast<char>(s.unitAt(i) & 0xFF);
    return out;
}

inline UnicodeString U(const char* s) { return UnicodeString(s); }

#endif
