// UnicodeString: case mapping by locale and terminal display cells.
#include "UnicodeString.h"

#include "Locale.h"
#include "Unicode.h"

namespace {

// Changes case in place, unit by unit, with special rules chosen by the locale's language code,
// and counts the terminal cells a range takes up. The forms without a locale pass the default one
// on. Only German upper-casing changes the length, so it alone may need to grow the buffer and can
// turn the string bogus. Both mappings drop the cached hash once the units are rewritten.
bool isLanguage(const UnicodeString& language, const char* code)
{
    return language.compare(code) == 0;
}

unsigned short lowerOf(unsigned short unit)
{
    if (Unicode::isUpperCase(unit) || Unicode::isTitleCase(unit)) return Unicode::toLowerCase(unit);
    return unit;
}

unsigned short upperOf(unsigned short unit)
{
    return Unicode::isLowerCase(unit) ? Unicode::toUpperCase(unit) : unit;
}

// Maps every unit: the two Turkish pairs (from, to), every other unit through map.
void mapTurkish(unsigned short* units, int length, unsigned short from1, unsigned short to1,
                unsigned short from2, unsigned short to2, unsigned short (*map)(unsigned short))
{
    // Each unit is read once and tested against both pairs, so a mapped result is never mapped
    // again.
    for (int i = 0; i < length; ++i) {
        unsigned short unit = units[i];
        units[i] = unit == from1 ? to1 : (unit == from2 ? to2 : map(unit));
    }
}

}  // namespace

UnicodeString& UnicodeString::toLower()
{
    return toLower(Locale::getDefault());
}

UnicodeString& UnicodeString::toUpper()
{
    return toUpper(Locale::getDefault());
}

UnicodeString& UnicodeString::toLower(const Locale& locale)
{
    UnicodeString language;
    locale.getLanguage(language);
    if (isLanguage(language, "tr")) {
        // In Turkish, I (0x0049) pairs with dotless i (0x0131), and dotted capital I (0x0130) with
        // plain i.
        mapTurkish(fChars, fLength, 0x0049, 0x0131, 0x0130, 0x0069, lowerOf);
    } else if (isLanguage(language, "el")) {
        for (int i = 0; i < fLength; ++i) {
            unsigned short unit = fChars[i];
            if (unit == 0x03A3)  // sigma: final form unless a letter follows
                fChars[i] = i + 1 < fLength && Unicode::isLetter(fChars[i + 1]) ? 0x03C3 : 0x03C2;
            else
                fChars[i] = lowerOf(unit);
        }
    } else {
        for (int i = 0; i < fLength; ++i) fChars[i] = lowerOf(fChars[i]);
    }
    fHash = kInvalidHashCode;
    return *this;
}

UnicodeString& UnicodeString::toUpper(const Locale& locale)
{
    UnicodeString language;
    locale.getLanguage(language);
    if (isLanguage(language, "de")) {
        // Each sharp s becomes SS: grow by their count, then map from the end backwards.
        int sharpS = 0;
        for (int i = 0; i < fLength; ++i)
            if (fChars[i] == 0x00DF) ++sharpS;
        // Saved because resize raises fLength, and the loop below needs both lengths.
        int oldLength = fLength;
        if (sharpS > 0) {
            resize(oldLength + sharpS);
            if (fBogus) return *this;
        }
        // Working from the end, writes never overtake unread units. For "aßb" the length grows
        // from 3 to 4: B goes to index 3, SS to 2 and 1, and A to 0.
        for (int from = oldLength - 1, to = fLength - 1; from >= 0; --from) {
            unsigned short unit = fChars[from];
            if (unit == 0x00DF) {
                fChars[to--] = 0x0053;
                fChars[to--] = 0x0053;
            } else {
                fChars[to--] = upperOf(unit);
            }
        }
    } else if (isLanguage(language, "tr")) {
        mapTurkish(fChars, fLength, 0x0069, 0x0130, 0x0131, 0x0049, upperOf);
    } else {
        for (int i = 0; i < fLength; ++i) fChars[i] = upperOf(fChars[i]);
    }
    fHash = kInvalidHashCode;
    return *this;
}

int UnicodeString::numDisplayCells(int start, int length, char asian) const
{
    if (start < 0) start = 0;
    if (length <= 0 || start >= fLength) return 0;
    // Comparing with the units left avoids computing start + length when that could overflow.
    int end = length > fLength - start ? fLength : start + length;
    int cells = 0;
    for (int i = start; i < end; ++i) {
        switch (Unicode::getCellWidth(fChars[i])) {
        case Unicode::HALF_WIDTH: cells += 1; break;
        case Unicode::FULL_WIDTH: cells += 2; break;
        case Unicode::NEUTRAL: cells += asian ? 2 : 1; break;
        // Units of other widths add no cells.
        default: break;
        }
    }
    return cells;
}
