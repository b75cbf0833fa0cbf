// UnicodeString: storage (construction, assignment, growth, the bogus state), comparison,
// searching and the hash code.
#include "UnicodeString.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "Unicode.h"

// Holds text as 16-bit units with a length, a capacity, a cached hash and a bogus flag that marks
// a failed string. Growth goes through resize, which allocates room to spare and turns the string
// bogus when it cannot; resize then does nothing until clearBogus is called. Code that fills the
// buffer therefore resizes first, tests fBogus and only then copies. Ranged comparisons clamp
// their arguments with pin, while searches first reduce theirs to a window. The hash is computed
// on demand, so code that changes units must set fHash back to kInvalidHashCode.
unsigned short UnicodeString::fgErrorChar = 0;

UnicodeString::UnicodeString(const UnicodeString& that) : UnicodeString()
{
    if (that.fBogus) {
        setToBogus();
        return;
    }
    // The full capacity is allocated, not just the length, so the copy has the same spare room; a
    // source without a buffer needs no allocation.
    if (that.fCapacity > 0) {
        fChars = new (std::nothrow) unsigned short[that.fCapacity];
        if (fChars == nullptr) {
            setToBogus();
            return;
        }
        fCapacity = that.fCapacity;
        copy(that.fChars, fChars, that.fLength);
    }
    fLength = that.fLength;
    fHash = that.fHash;
}

UnicodeString::UnicodeString(const unsigned short* text) : UnicodeString(text, lengthOf(text)) {}

UnicodeString::UnicodeString(const unsigned short* text, int textLength) : UnicodeString()
{
    // A null text counts as empty whatever length came with it, so resize never exposes units that
    // copy would leave unfilled.
    if (textLength < 0 || text == nullptr) textLength = 0;
    resize(textLength);
    if (!fBogus) copy(text, fChars, textLength);
}

UnicodeString::UnicodeString(const char* text) : UnicodeString()
{
    setFromBytes(text, lengthOf(text));
}

UnicodeString::~UnicodeString()
{
    if (!fCallerOwnsBuffer) delete[] fChars;
}

void UnicodeString::setFromBytes(const char* text, int count)
{
    resize(count);
    if (!fBogus) copy(text, fChars, count);
}

UnicodeString& UnicodeString::operator=(const UnicodeString& that)
{
    // Assigning a string to itself must not reach the resize below, which could needlessly
    // reallocate and would drop the cached hash.
    if (this == &that) return *this;
    if (that.fBogus) {
        setToBogus();
        return *this;
    }
    // Must precede resize, which returns at once on a bogus string and would leave the old failure
    // in place.
    clearBogus();
    resize(that.fLength);
    if (!fBogus) copy(that.fChars, fChars, that.fLength);
    return *this;
}

unsigned short& UnicodeString::operator[](int offset)
{
    if (offset >= 0 && offset < fLength) {
        // The caller may write through the returned reference, so the cached hash is dropped
        // beforehand. Write before asking for the hash again: a later write through a kept
        // reference does not reset it.
        fHash = kInvalidHashCode;
        return fChars[offset];
    }
    // One unit is shared by all strings for bad offsets; resetting it hides whatever an earlier
    // caller wrote there.
    fgErrorChar = 0;
    return fgErrorChar;
}

UnicodeString::operator const unsigned short*() const
{
    if (fBogus) return nullptr;
    // The terminator goes at index fLength, so a buffer filled to capacity has no room for it.
    // resize with the unchanged length then reallocates, because it grows on equality too.
    if (fLength >= fCapacity) {
        const_cast<UnicodeString*>(this)->resize(fLength);
        if (fBogus) return nullptr;
    }
    fChars[fLength] = 0;
    fHash = kInvalidHashCode;
    return fChars;
}

// Hands the buffer to the caller and leaves the string empty without one, so the destructor has
// nothing to free. The units carry no added terminator, and the result may be null.
unsigned short* UnicodeString::orphanStorage()
{
    unsigned short* buffer = fChars;
    fChars = nullptr;
    fLength = 0;
    fCapacity = 0;
    fHash = kEmptyHashCode;
    return buffer;
}

void UnicodeString::releaseBuffer()
{
    // A buffer owned by the caller stays attached with its capacity and can be filled again; only
    // an owned one is freed.
    if (!fCallerOwnsBuffer) {
        delete[] fChars;
        fChars = nullptr;
        fCapacity = 0;
    }
    fLength = 0;
}

// Drops the units as well as setting the flag. The charset constructor sets fBogus directly
// instead, because it keeps its widened bytes.
void UnicodeString::setToBogus()
{
    releaseBuffer();
    fHash = kInvalidHashCode;
    fBogus = true;
}

void UnicodeString::clearBogus()
{
    if (!fBogus) return;
    // A bogus string can still hold units, as the charset constructor leaves them, so they are
    // released before it becomes valid and empty.
    releaseBuffer();
    fBogus = false;
}

void UnicodeString::resize(int newLength)
{
    if (fBogus) return;
    if (newLength < 0) {
        setToBogus();
        return;
    }
    // Growing on equality keeps one unit free for a terminator. A length of 100 that does not fit
    // gets 150 + 64 = 214 units. Units beyond the old length are left uninitialized for the caller
    // to fill.
    if (newLength >= fCapacity) {
        // In 64 bits, so that a huge length cannot wrap to a small capacity.
        std::int64_t capacity = 3 * static_cast<std::int64_t>(newLength) / 2 + 64;
        if (capacity > INT_MAX) {
            setToBogus();
            return;
        }
        unsigned short* buffer = new (std::nothrow) unsigned short[capacity];
        if (buffer == nullptr) {
            setToBogus();
            return;
        }
        // The old units must be copied before their buffer is freed. A caller's buffer is merely
        // let go, and from then on the string owns its storage.
        copy(fChars, buffer, fLength < newLength ? fLength : newLength);
        if (fCallerOwnsBuffer)
            fCallerOwnsBuffer = false;
        else
            delete[] fChars;
        fChars = buffer;
        fCapacity = static_cast<int>(capacity);
    }
    fLength = newLength;
    fHash = kInvalidHashCode;
}

// Clamps a range in place. start goes first because the limit on length depends on it: with 10
// units, start 7 and length 9 become 7 and 3. The subtraction cannot overflow once start lies
// within 0 to fLength.
void UnicodeString::pin(int& start, int& length) const
{
    if (start < 0) start = 0;
    if (start > fLength) start = fLength;
    if (length < 0) length = 0;
    if (length > fLength - start) length = fLength - start;
}

// Comparison --------------------------------------------------------------------------

signed char UnicodeString::doCompare(const unsigned short* a, int aLength,
                                     const unsigned short* b, int bLength) const
{
    // Units are ordered by numeric value, so 'Z' (0x5A) comes before 'a' (0x61), whatever the
    // language.
    int common = aLength < bLength ? aLength : bLength;
    for (int i = 0; i < common; ++i)
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    // With the common part equal, the longer side is greater: "ab" sorts before "abc".
    if (aLength > bLength) return 1;
    if (aLength < bLength) return -1;
    return 0;
}

signed char UnicodeString::compare(int start, int length, const UnicodeString& text,
                                   int textStart, int textLength) const
{
    pin(start, length);
    text.pin(textStart, textLength);
    return doCompare(fChars + start, length, text.fChars + textStart, textLength);
}

signed char UnicodeString::compareBetween(int start, int limit, const UnicodeString& text,
                                          int textStart, int textLimit) const
{
    // start is clamped before the length is taken from it: -2 with limit 3 must give 3 units, not
    // 5. A limit below start gives a negative length, which pin turns into 0.
    if (start < 0) start = 0;
    if (start > fLength) start = fLength;
    if (limit > fLength) limit = fLength;
    return compare(start, limit - start, text, textStart, textLimit - textStart);
}

signed char UnicodeString::compare(const unsigned short* text) const
{
    return doCompare(fChars, fLength, text, lengthOf(text));
}

signed char UnicodeString::compare(const unsigned short* text, int textLength) const
{
    return doCompare(fChars, fLength, text, textLength < 0 ? 0 : textLength);
}

namespace {

// The walk of a string against a NUL-terminated byte string; fold maps both sides.
template <typename Fold>
signed char compareWithBytes(const unsigned short* units, int length, const char* text, Fold fold)
{
    // Reading the bytes as unsigned keeps 0x80 to 0xFF positive, so they match the units of the
    // same value. A null text compares as empty.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text ? text : "");
    int i = 0;
    for (; i < length && bytes[i] != 0; ++i) {
        unsigned short a = fold(units[i]);
        unsigned short b = fold(bytes[i]);
        if (a != b) return a > b ? 1 : -1;
    }
    if (i < length) return 1;
    // Reached only with the units used up. For "ab" against "abc" the loop stops at i = 2, where
    // 'c' remains, so the result is -1.
    if (bytes[i] != 0) return -1;
    return 0;
}

}  // namespace

signed char UnicodeString::compare(const char* text) const
{
    return compareWithBytes(fChars, fLength, text, [](unsigned short u) { return u; });
}

signed char UnicodeString::compareIgnoreCase(const char* text) const
{
    return compareWithBytes(fChars, fLength, text,
                            [](unsigned short u) { return Unicode::toUpperCase(u); });
}

signed char UnicodeString::compareIgnoreCase(const UnicodeString& text) const
{
    return compareIgnoreCase(text.fChars, text.fLength);
}

signed char UnicodeString::compareIgnoreCase(const unsigned short* text) const
{
    return compareIgnoreCase(text, lengthOf(text));
}

signed char UnicodeString::compareIgnoreCase(const unsigned short* text, int textLength) const
{
    int result = Unicode::compareIgnoreCase(fChars, fLength, text, textLength < 0 ? 0 : textLength);
    // Reduced to a sign because the return type is narrow; a plain cast could turn a value such as
    // 256 into 0.
    return result > 0 ? 1 : (result < 0 ? -1 : 0);
}

bool UnicodeString::operator==(const UnicodeString& that) const
{
    return fLength == that.fLength && doCompare(fChars, fLength, that.fChars, that.fLength) == 0;
}

// Searching ---------------------------------------------------------------------------

namespace {

// The window [begin, end) of a forward search.
void forwardWindow(int stringLength, int& start, unsigned int length, int& end)
{
    if (start < 0) start = 0;
    if (start > stringLength) start = stringLength;
    // length is unsigned, so a huge value simply means up to the end: with 10 units, start 4 and
    // length 0xFFFFFFFF give the window [4, 10).
    unsigned int remaining = static_cast<unsigned int>(stringLength - start);
    end = start + static_cast<int>(length < remaining ? length : remaining);
}

// The window [begin, end) of a backward search: the length units before start.
void backwardWindow(int stringLength, int start, unsigned int length, int& begin, int& end)
{
    // An out-of-range start means the end of the string. With 10 units, start 8 and length 3 give
    // [5, 8), while start 0 gives an empty window.
    if (start < 0 || start > stringLength) start = stringLength;
    end = start;
    begin = length >= static_cast<unsigned int>(start) ? 0 : start - static_cast<int>(length);
}

// Checks no bounds, so callers must make sure that patternLength units are there at s.
bool matchesAt(const unsigned short* s, const unsigned short* pattern, int patternLength)
{
    return std::memcmp(s, pattern, sizeof(unsigned short) * patternLength) == 0;
}

}  // namespace

// Every starting position is tried, so a partial match never hides a full one that
// begins inside it.
int UnicodeString::indexOf(const UnicodeString& text, int start, unsigned int length) const
{
    if (fBogus || text.fBogus) return -1;
    int end;
    forwardWindow(fLength, start, length, end);
    if (text.fLength == 0) return start;
    // The whole match must fit in the window: for [2, 6) and a pattern of 3 units, only positions
    // 2 and 3 are tried.
    for (int i = start; i + text.fLength <= end; ++i)
        if (matchesAt(fChars + i, text.fChars, text.fLength)) return i;
    return -1;
}

int UnicodeString::indexOf(unsigned short c, int start, unsigned int length) const
{
    int end;
    forwardWindow(fLength, start, length, end);
    for (int i = start; i < end; ++i)
        if (fChars[i] == c) return i;
    return -1;
}

int UnicodeString::lastIndexOf(const UnicodeString& text, int start, unsigned int length) const
{
    if (fBogus || text.fBogus) return -1;
    int begin, end;
    backwardWindow(fLength, start, length, begin, end);
    if (text.fLength == 0) return end;
    // start limits where a match ends, not where it begins. Searching "abcabc" for "abc" from 5
    // over 5 units therefore skips position 3 and finds 0.
    for (int i = end - text.fLength; i >= begin; --i)
        if (matchesAt(fChars + i, text.fChars, text.fLength)) return i;
    return -1;
}

int UnicodeString::lastIndexOf(unsigned short c, int start, unsigned int length) const
{
    int begin, end;
    backwardWindow(fLength, start, length, begin, end);
    for (int i = end - 1; i >= begin; --i)
        if (fChars[i] == c) return i;
    return -1;
}

bool UnicodeString::startsWith(const UnicodeString& text) const
{
    if (fBogus || text.fBogus || text.fLength > fLength) return false;
    // The length test comes first because an empty string may have a null buffer, which must not
    // reach memcmp.
    return text.fLength == 0 || matchesAt(fChars, text.fChars, text.fLength);
}

bool UnicodeString::endsWith(const UnicodeString& text) const
{
    if (fBogus || text.fBogus || text.fLength > fLength) return false;
    return text.fLength == 0 || matchesAt(fChars + fLength - text.fLength, text.fChars, text.fLength);
}

// Hash --------------------------------------------------------------------------------

int UnicodeString::hashCode() const
{
    if (fHash != kInvalidHashCode) return fHash;
    // Long strings are sampled: every (length / 64)-th unit.
    int step = fLength < 128 ? 1 : fLength / 64;
    std::uint32_t h = 0;
    // With 1000 units the step is 15, so 67 units are read. Strings that differ only in skipped
    // units share a hash, so equal hashes do not prove equal text.
    for (int i = 0; i < fLength; i += step) h = h * 37u + fChars[i];
    // A computed hash is never 0; an empty string, for which the loop does not run, gets 1.
    if (h == 0) h = 1;
    fHash = static_cast<int>(h);
    return fHash;
}

// Static helpers ----------------------------------------------------------------------

int UnicodeString::lengthOf(const unsigned short* text)
{
    if (text == nullptr) return 0;
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

int UnicodeString::lengthOf(const char* text)
{
    return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

void UnicodeString::copy(const unsigned short* src, unsigned short* dst, int count)
{
    if (count < 1 || src == nullptr || dst == nullptr) return;
    // memmove, because doReplace and padLeading shift units within one buffer. The guard above
    // also keeps a negative count from becoming a huge size.
    std::memmove(dst, src, sizeof(unsigned short) * count);
}

void UnicodeString::copy(const char* src, unsigned short* dst, int count)
{
    if (src == nullptr || dst == nullptr) return;
    // Going through unsigned char turns byte 0xE9 into 0x00E9 even where char is signed.
    for (int i = 0; i < count; ++i) dst[i] = static_cast<unsigned char>(src[i]);
}

void UnicodeString::copy(const unsigned short* src, char* dst, int count)
{
    if (src == nullptr || dst == nullptr) return;
    for (int i = 0; i < count; ++i) dst[i] = static_cast<char>(src[i] & 0xFF);
}
