// Helpers of the UnicodeString and Locale tests: strings from char16_t literals and
// their units as a vector, for readable comparisons.
#ifndef NLS_TESTS_UNICODE_STRING_SUPPORT_H
#define NLS_TESTS_UNICODE_STRING_SUPPORT_H

#include <string>
#include <vector>

#include "UnicodeString.h"

inline UnicodeString U(const char16_t* text)
{
    return UnicodeString(reinterpret_cast<const unsigned short*>(text));
}

inline std::vector<unsigned short> unitsOf(const UnicodeString& s)
{
    std::vector<unsigned short> units;
    for (int i = 0; i < s.length(); ++i) units.push_back(s.unitAt(i));
    return units;
}

inline std::vector<unsigned short> unitsOf(const char16_t* text)
{
    std::vector<unsigned short> units;
    for (; *text != 0; ++text) units.push_back(static_cast<unsigned short>(*text));
    return units;
}

// The low bytes of the units, for ASCII texts.
inline std::string narrow(const UnicodeString& s)
{
    std::string text;
    for (int i = 0; i < s.length(); ++i) text += static_cast<char>(s.unitAt(i));
    return text;
}

#endif
