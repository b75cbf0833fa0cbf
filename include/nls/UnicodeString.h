// UnicodeString: the Unicode library's text type, a growable sequence of UTF-16 units with
// value semantics, a cached hash code, an optional caller-owned buffer and a bogus state.
//
// A string whose storage could not be allocated (or whose input could not be converted)
// is bogus instead of raising an error: operations on it do nothing, answer -1 or false,
// and assigning a valid string makes it valid again. Offsets and lengths count units;
// arguments outside the string are pinned to it. Not thread-safe: a string is used by one
// thread at a time, and the out-of-range unit fgErrorChar is shared by all strings.
//
// The bridge to byte encodings (the charset constructor, toCString and the charset form
// of compareIgnoreCase) converts through EncodingConverter with UCS-2 as the pivot.
#ifndef NLS_UNICODESTRING_H
#define NLS_UNICODESTRING_H

#include <cstdio>
#include <iosfwd>

class Locale;

class UnicodeString {
public:
    // Value of the hash field while no hash has been computed.
    static constexpr int kInvalidHashCode = 0;
    // Hash of the default-constructed empty string.
    static constexpr int kEmptyHashCode = 1;
    // The largest window length: searches with it run to the end of the string.
    static constexpr unsigned int kWholeString = 0xFFFFFFFFu;
    // The unit that mutable access hands out for an offset outside the string.
    static unsigned short fgErrorChar;

    // Empty, without a buffer, hash 1.
    constexpr UnicodeString()
        : fChars(nullptr), fLength(0), fCapacity(0), fHash(kEmptyHashCode),
          fCallerOwnsBuffer(false), fBogus(false) {}
    // A copy with a buffer of the source's capacity and its cached hash; a bogus source
    // (or no memory) gives a bogus copy.
    UnicodeString(const UnicodeString& that);
    // A NUL-terminated UTF-16 text.
    UnicodeString(const unsigned short* text);
    // textLength units (a negative length counts as 0).
    UnicodeString(const unsigned short* text, int textLength);
    // Each byte of a NUL-terminated byte string widened to one unit (0-255).
    UnicodeString(const char* text);
    // Adopts the caller's buffer without copying (the string never frees it); hash 0.
    constexpr UnicodeString(unsigned short* buffer, int length, int capacity)
        : fChars(buffer), fLength(length), fCapacity(capacity), fHash(kInvalidHashCode),
          fCallerOwnsBuffer(true), fBogus(false) {}
    // Bytes in the named charset, converted to UTF-16. When the charset cannot be
    // converted the string holds the bytes widened one to one and is bogus.
    UnicodeString(const char* bytes, const char* charset);
    ~UnicodeString();

    UnicodeString& operator=(const UnicodeString& that);

    int length() const { return fLength; }
    // The unit at offset, or 0 outside the string.
    unsigned short unitAt(int offset) const {
        return offset >= 0 && offset < fLength ? fChars[offset] : 0;
    }
    // The unit at offset for writing (resets the hash); outside the string fgErrorChar,
    // set to 0.
    unsigned short& operator[](int offset);
    bool inBogusState() const { return fBogus; }

    // The units followed by a NUL unit (the buffer grows by one when full); null when bogus.
    operator const unsigned short*() const;
    // Hands the buffer to the caller (who frees it with delete[]); the string is left
    // empty without a buffer, hash 1.
    unsigned short* orphanStorage();
    // Enters the bogus state: length 0, hash 0, an owned buffer freed.
    void setToBogus();
    // Sets the length, growing the buffer to 3/2 of newLength plus 64 units when
    // newLength reaches the capacity; never shrinks. A bogus string ignores it; a
    // capacity above the 32-bit range (or no memory) makes the string bogus.
    void resize(int newLength);

    // Three-way comparisons: 1 when this string sorts after the other text, -1 before,
    // 0 equal; units compare as unsigned numbers, bytes as units 0-255.
    signed char doCompare(const unsigned short* a, int aLength, const unsigned short* b,
                          int bLength) const;
    signed char compare(int start, int length, const UnicodeString& text, int textStart,
                        int textLength) const;
    signed char compareBetween(int start, int limit, const UnicodeString& text, int textStart,
                               int textLimit) const;
    signed char compare(const unsigned short* text) const;
    signed char compare(const unsigned short* text, int textLength) const;
    signed char compare(const char* text) const;
    signed char compareIgnoreCase(const UnicodeString& text) const;
    signed char compareIgnoreCase(const unsigned short* text) const;
    signed char compareIgnoreCase(const unsigned short* text, int textLength) const;
    signed char compareIgnoreCase(const char* bytes, const char* charset) const;
    signed char compareIgnoreCase(const char* text) const;
    bool operator==(const UnicodeString& that) const;
    bool operator!=(const UnicodeString& that) const { return !(*this == that); }

    // Searches answer the index of the match's first unit, or -1. The window starts at
    // start and holds length units (pinned to the string); lastIndexOf's window is the
    // length units before start, and a start outside the string means its end.
    int indexOf(const UnicodeString& text, int start = 0, unsigned int length = kWholeString) const;
    int indexOf(unsigned short c, int start = 0, unsigned int length = kWholeString) const;
    int lastIndexOf(const UnicodeString& text, int start = -1,
                    unsigned int length = kWholeString) const;
    int lastIndexOf(unsigned short c, int start = -1, unsigned int length = kWholeString) const;
    bool startsWith(const UnicodeString& text) const;
    bool endsWith(const UnicodeString& text) const;

    // Edits. Each change resets the cached hash; a failed growth leaves the string bogus.
    UnicodeString& replace(int start, int length, const UnicodeString& text, int textStart,
                           int textLength);
    UnicodeString& replace(int start, int length, const unsigned short* text, int textLength);
    UnicodeString& replace(int start, int length, const unsigned short* text);
    UnicodeString& replace(int start, int length, const char* text);
    UnicodeString& replaceBetween(int start, int limit, const UnicodeString& text,
                                  int textStart, int textLimit);
    UnicodeString& operator+=(const UnicodeString& text);
    UnicodeString& operator+=(unsigned short unit);
    UnicodeString& insert(int start, const UnicodeString& text);
    UnicodeString& remove(int start, int length);
    UnicodeString& removeBetween(int start, int limit);
    // Replaces all of target by the range; returns target.
    UnicodeString& extract(int start, int length, UnicodeString& target) const;
    UnicodeString& extractBetween(int start, int limit, UnicodeString& target) const;
    // Copies length units (or their low bytes) from start; the caller keeps the range
    // inside the string and provides the room. No terminator; nothing when bogus.
    void extract(int start, int length, unsigned short* dst) const;
    void extract(int start, int length, char* dst) const;
    // Replaces every match of oldText in the window by newText, left to right; inserted
    // text is not searched again. An empty oldText changes nothing.
    UnicodeString& findAndReplace(const UnicodeString& oldText, const UnicodeString& newText,
                                  int start = 0, unsigned int length = kWholeString);
    bool padLeading(int targetLength, unsigned short padChar = 0x0020);
    bool padTrailing(int targetLength, unsigned short padChar = 0x0020);
    bool truncate(int targetLength);
    // Removes leading and trailing U+0020 and space separators.
    UnicodeString& trim();
    UnicodeString& trim(UnicodeString& result) const;
    UnicodeString& reverse();
    UnicodeString& reverse(int start, int limit);

    // Case mapping in place; the one-argument forms follow the locale's language
    // ("tr", "el" and "de" have rules of their own), the others the default locale.
    UnicodeString& toLower();
    UnicodeString& toUpper();
    UnicodeString& toLower(const Locale& locale);
    UnicodeString& toUpper(const Locale& locale);

    // The cached hash, computed on first use (never 0).
    int hashCode() const;
    // Terminal cells of a range; neutral-width units take two cells when asian is non-zero.
    int numDisplayCells(int start = 0, int length = 0x7FFFFFFF, char asian = 0) const;

    // Binary form: the count (4 bytes) and each unit (2 bytes), most significant first.
    void streamOut(FILE* stream) const;
    void streamIn(FILE* stream);

    // A new byte string in the named charset (delete[] by the caller); falls back to
    // toCStringTruncate when the text cannot be converted.
    char* toCString(const char* charset) const;
    // A new byte string of the low 8 bits of each unit and a NUL; null without memory.
    char* toCStringTruncate() const;

    static int lengthOf(const unsigned short* text);
    static int lengthOf(const char* text);
    // Overlap-safe unit copy; nothing for count < 1.
    static void copy(const unsigned short* src, unsigned short* dst, int count);
    static void copy(const char* src, unsigned short* dst, int count);
    static void copy(const unsigned short* src, char* dst, int count);

private:
    // Pins start to 0..fLength and length to what remains after it.
    void pin(int& start, int& length) const;
    // The core edit over a unit array, which may lie inside this string's own buffer.
    UnicodeString& doReplace(int start, int length, const unsigned short* text, int textLength);
    void setFromBytes(const char* text, int count);
    // Makes this string a valid, empty one (freeing an owned buffer of a bogus string).
    void clearBogus();
    // Frees an owned buffer (a caller's stays) and empties the string.
    void releaseBuffer();

    // Mutable: the const conversion operator and hashCode write into the string.
    mutable unsigned short* fChars;
    mutable int fLength;
    mutable int fCapacity;
    mutable int fHash;
    mutable bool fCallerOwnsBuffer;
    mutable bool fBogus;
};

// Debugging rendering: printable ASCII and line feed as they are, any other unit as
// "[$" hex "]".
std::ostream& operator<<(std::ostream& stream, const UnicodeString& text);

#endif
