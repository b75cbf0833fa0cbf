// UnicodeString: edits (replace and its forms, extract, find-and-replace, padding,
// truncation, trimming, reversal).
#include "UnicodeString.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "Unicode.h"

// Edits the string in place, mostly by turning each request into a call of doReplace, which swaps
// one range for other units. Inserting replaces an empty range, removing supplies no text, and
// extracting replaces the whole content of the target. Padding, truncation and reversal work on
// the buffer directly. An edit that cannot get its memory leaves the string bogus, and doReplace
// then ignores further requests.
UnicodeString& UnicodeString::doReplace(int start, int length, const unsigned short* text,
                                        int textLength)
{
    if (fBogus) return *this;
    pin(start, length);
    if (text == nullptr || textLength < 0) textLength = 0;
    // Summed in 64 bits so that a result beyond INT_MAX is noticed before it is narrowed for
    // resize.
    std::int64_t newLength = static_cast<std::int64_t>(fLength) - length + textLength;
    if (newLength > INT_MAX) {
        setToBogus();
        return *this;
    }
    // The source may lie in this string's buffer, which the growth below may free.
    std::vector<unsigned short> kept;
    // Tests whether the source range overlaps the buffer. This is what lets a string be appended
    // to itself or extracted into itself.
    if (textLength > 0 && text + textLength > fChars && text < fChars + fCapacity) {
        kept.assign(text, text + textLength);
        text = kept.data();
    }
    int oldLength = fLength;
    resize(static_cast<int>(newLength));
    if (fBogus) return *this;
    // The tail moves before the new text is written, or a longer text would overwrite it.
    // Replacing 2 units at 1 of "abcdef" with "XYZ" moves "def" from 3 to 4 and gives "aXYZdef". A
    // shorter result does not reallocate, so the tail beyond the new length is still readable.
    copy(fChars + start + length, fChars + start + textLength, oldLength - start - length);
    copy(text, fChars + start, textLength);
    return *this;
}

UnicodeString& UnicodeString::replace(int start, int length, const UnicodeString& text,
                                      int textStart, int textLength)
{
    // The source range is clamped before a pointer is formed from it.
    text.pin(textStart, textLength);
    return doReplace(start, length, text.fChars + textStart, textLength);
}

UnicodeString& UnicodeString::replace(int start, int length, const unsigned short* text,
                                      int textLength)
{
    return doReplace(start, length, text, textLength);
}

UnicodeString& UnicodeString::replace(int start, int length, const unsigned short* text)
{
    return doReplace(start, length, text, lengthOf(text));
}

UnicodeString& UnicodeString::replace(int start, int length, const char* text)
{
    // The bytes are widened into a temporary first, since doReplace takes 16-bit units.
    std::vector<unsigned short> units(lengthOf(text));
    copy(text, units.data(), static_cast<int>(units.size()));
    return doReplace(start, length, units.data(), static_cast<int>(units.size()));
}

UnicodeString& UnicodeString::replaceBetween(int start, int limit, const UnicodeString& text,
                                             int textStart, int textLimit)
{
    return replace(start, limit - start, text, textStart, textLimit - textStart);
}

UnicodeString& UnicodeString::operator+=(const UnicodeString& text)
{
    return replace(fLength, 0, text, 0, text.fLength);
}

UnicodeString& UnicodeString::operator+=(unsigned short unit)
{
    resize(fLength + 1);
    // resize has already raised fLength, so the new last unit is at fLength - 1.
    if (!fBogus) fChars[fLength - 1] = unit;
    return *this;
}

UnicodeString& UnicodeString::insert(int start, const UnicodeString& text)
{
    return replace(start, 0, text, 0, text.fLength);
}

UnicodeString& UnicodeString::remove(int start, int length)
{
    pin(start, length);
    return doReplace(start, length, nullptr, 0);
}

UnicodeString& UnicodeString::removeBetween(int start, int limit)
{
    return remove(start, limit - start);
}

UnicodeString& UnicodeString::extract(int start, int length, UnicodeString& target) const
{
    // The target may be this string: doReplace then copies the overlapping source aside first.
    return target.replace(0, target.fLength, *this, start, length);
}

UnicodeString& UnicodeString::extractBetween(int start, int limit, UnicodeString& target) const
{
    return extract(start, limit - start, target);
}

// length is not clamped here: the range must lie within the string and dst must have room for it.
// No terminator is added.
void UnicodeString::extract(int start, int length, unsigned short* dst) const
{
    if (fBogus || start < 0) return;
    copy(fChars + start, dst, length);
}

void UnicodeString::extract(int start, int length, char* dst) const
{
    if (fBogus || start < 0) return;
    copy(fChars + start, dst, length);
}

UnicodeString& UnicodeString::findAndReplace(const UnicodeString& oldText,
                                             const UnicodeString& newText, int start,
                                             unsigned int length)
{
    // An empty pattern matches everywhere, also after each insertion: nothing to do.
    if (fBogus || oldText.fBogus || oldText.fLength == 0) return *this;
    if (start < 0) start = 0;
    if (start > fLength) start = fLength;
    unsigned int remaining = static_cast<unsigned int>(fLength - start);
    // end marks the search limit in the text as it now stands, so it has to move with every
    // replacement.
    std::int64_t end = start + static_cast<std::int64_t>(length < remaining ? length : remaining);
    // Copies, so that a pattern or replacement that is this string stays as it was.
    UnicodeString pattern(oldText), replacement(newText);
    int position = indexOf(pattern, start, static_cast<unsigned int>(end - start));
    while (position >= 0 && !fBogus) {
        replace(position, pattern.fLength, replacement, 0, replacement.fLength);
        end += replacement.fLength - pattern.fLength;
        // The search resumes after the inserted text, so a replacement containing the pattern does
        // not loop forever. Replacing "a" with "aa" in "aaa" visits positions 0, 2 and 4, while
        // end goes from 3 to 6.
        start = position + replacement.fLength;
        position = indexOf(pattern, start, static_cast<unsigned int>(end - start));
    }
    return *this;
}

bool UnicodeString::padLeading(int targetLength, unsigned short padChar)
{
    // False also means that the string was already long enough, not just that memory ran out.
    if (fBogus || fLength >= targetLength) return false;
    int oldLength = fLength;
    resize(targetLength);
    if (fBogus) return false;
    int shift = targetLength - oldLength;
    // The old units move before the padding overwrites their places: "42" padded to 5 with '0'
    // shifts by 3 and becomes "00042".
    copy(fChars, fChars + shift, oldLength);
    for (int i = 0; i < shift; ++i) fChars[i] = padChar;
    return true;
}

bool UnicodeString::padTrailing(int targetLength, unsigned short padChar)
{
    if (fBogus || fLength >= targetLength) return false;
    int oldLength = fLength;
    resize(targetLength);
    if (fBogus) return false;
    for (int i = oldLength; i < targetLength; ++i) fChars[i] = padChar;
    return true;
}

bool UnicodeString::truncate(int targetLength)
{
    if (targetLength < 0) targetLength = 0;
    if (fLength <= targetLength) return false;
    // Only the length drops; the buffer and its capacity stay for later growth.
    fLength = targetLength;
    fHash = kInvalidHashCode;
    return true;
}

namespace {

bool isTrimmedSpace(unsigned short unit)
{
    // The first test answers the common plain space without a type lookup.
    return unit == 0x0020 || Unicode::getType(unit) == Unicode::SPACE_SEPARATOR;
}

}  // namespace

UnicodeString& UnicodeString::trim(UnicodeString& result) const
{
    int begin = 0;
    while (begin < fLength && isTrimmedSpace(fChars[begin])) ++begin;
    // Stopping at begin keeps a string of nothing but spaces from giving a negative range; it
    // yields an empty result.
    int end = fLength;
    while (end > begin && isTrimmedSpace(fChars[end - 1])) --end;
    if (begin == 0 && end == fLength)
        result = *this;
    else
        extractBetween(begin, end, result);
    return result;
}

UnicodeString& UnicodeString::trim()
{
    int begin = 0;
    while (begin < fLength && isTrimmedSpace(fChars[begin])) ++begin;
    remove(0, begin);
    // Read after the first removal, which has shortened the string.
    int end = fLength;
    while (end > 0 && isTrimmedSpace(fChars[end - 1])) --end;
    remove(end, fLength - end);
    return *this;
}

UnicodeString& UnicodeString::reverse()
{
    return reverse(0, fLength);
}

UnicodeString& UnicodeString::reverse(int start, int limit)
{
    if (fChars == nullptr) return *this;
    if (start < 0) start = 0;
    if (limit > fLength) limit = fLength;
    // limit is exclusive: start 1 and limit 5 swap units 1 with 4 and 2 with 3. A middle unit
    // stays, and an empty range changes nothing.
    for (int i = start, j = limit - 1; i < j; ++i, --j) {
        unsigned short unit = fChars[i];
        fChars[i] = fChars[j];
        fChars[j] = unit;
    }
    fHash = kInvalidHashCode;
    return *this;
}
