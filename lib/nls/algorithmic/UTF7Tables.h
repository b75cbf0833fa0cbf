// Character tables of UTF-7 (RFC 2152) and of the IMAP form of modified UTF-7
// (RFC 3501): constant data, built by the compiler, shared by both directions.
#ifndef NLS_UTF7TABLES_H
#define NLS_UTF7TABLES_H

namespace nls_utf7 {

inline constexpr char kBase64[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Characters that UTF-7 always writes directly.
inline constexpr char kDirect[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:?";
// Characters that UTF-7 may write directly: 0x21-0x26, 0x2A, 0x3B-0x3E, 0x40, 0x5B,
// 0x5D-0x60, 0x7B-0x7D.
inline constexpr char kOptionalDirect[] = "!\"#$%&*;<=>@[]^_`{|}";
// White space written directly: space, tab, carriage return, line feed, backspace.
inline constexpr char kWhiteSpace[] = " \t\r\n\b";
// Modified UTF-7 uses "," where UTF-7 uses "/".
inline constexpr char kModifiedBase64[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

template <typename T>
struct CharTable {
    T at[128];
};

template <typename T>
constexpr CharTable<T> inverseOf(const char* alphabet)
{
    CharTable<T> t{};
    for (int c = 0; c < 128; ++c)
        t.at[c] = -1;
    for (int i = 0; alphabet[i] != '\0'; ++i)
        t.at[static_cast<unsigned char>(alphabet[i])] = static_cast<T>(i);
    return t;
}

// 1 for every character except those of the given sets.
constexpr CharTable<signed char> mustShiftExcept(const char* a, const char* b, const char* c)
{
    CharTable<signed char> t{};
    for (int ch = 0; ch < 128; ++ch)
        t.at[ch] = 1;
    const char* const sets[3] = {a, b, c};
    for (const char* set : sets)
        for (int i = 0; set[i] != '\0'; ++i)
            t.at[static_cast<unsigned char>(set[i])] = 0;
    return t;
}

// Base64 value of a character below 0x80, -1 outside the alphabet.
inline constexpr CharTable<short> kInverseBase64 = inverseOf<short>(kBase64);
// Must a character be shifted when only the direct and white-space characters are
// written directly (the safe form)? The encoder uses the optional form below.
inline constexpr CharTable<signed char> kMustShiftSafe = mustShiftExcept(kDirect, kWhiteSpace, "");
// Must a character be shifted when the optional direct characters are written directly?
inline constexpr CharTable<signed char> kMustShiftOptional =
    mustShiftExcept(kDirect, kWhiteSpace, kOptionalDirect);

inline constexpr CharTable<int> kModifiedInverse = inverseOf<int>(kModifiedBase64);

constexpr CharTable<signed char> modifiedFlags(bool direct)
{
    CharTable<signed char> t{};
    for (int c = 0; c < 128; ++c) {
        const bool isDirect = c >= 0x20 && c <= 0x7E && c != '&';
        t.at[c] = (isDirect == direct) ? 1 : 0;
    }
    return t;
}
// Modified UTF-7: 1 for 0x20-0x7E except "&".
inline constexpr CharTable<signed char> kModifiedDirect = modifiedFlags(true);
// Modified UTF-7: 1 for 0x00-0x1F, 0x7F and "&".
inline constexpr CharTable<signed char> kModifiedMustShift = modifiedFlags(false);

// A table's entry for a character (for the checks below).
template <typename T>
constexpr int cell(const CharTable<T>& t, unsigned char c)
{
    return t.at[c];
}

// The tables are made by the compiler: nothing is filled at run time, so converters
// can be made and used on any thread without a first-use race.
static_assert(cell(kInverseBase64, 'A') == 0 && cell(kInverseBase64, '/') == 63 &&
                  cell(kInverseBase64, '-') == -1 && cell(kInverseBase64, ',') == -1,
              "UTF-7 base64 values");
static_assert(cell(kModifiedInverse, ',') == 63 && cell(kModifiedInverse, '/') == -1 &&
                  cell(kModifiedInverse, '&') == -1,
              "modified UTF-7 base64 values");
static_assert(cell(kMustShiftOptional, '!') == 0 && cell(kMustShiftOptional, '\\') == 1 &&
                  cell(kMustShiftOptional, '~') == 1 && cell(kMustShiftOptional, '\b') == 0 &&
                  cell(kMustShiftOptional, '+') == 1 && cell(kMustShiftSafe, '!') == 1,
              "UTF-7 characters written directly");
static_assert(cell(kModifiedMustShift, '&') == 1 && cell(kModifiedMustShift, 0x7F) == 1 &&
                  cell(kModifiedMustShift, '~') == 0 && cell(kModifiedDirect, '~') == 1 &&
                  cell(kModifiedDirect, 0x1F) == 0,
              "modified UTF-7 characters written directly");

}  // namespace nls_utf7

#endif
