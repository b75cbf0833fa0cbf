// The host locale's name and its charset in the locale-to-charset table.
#include "host_charset.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <strings.h>

// "ko" names "EUC-KR", which the encoding library does not register under that name: the
// conversions then leave Korean texts unchanged instead of reading them as Latin-1.
const char* CHARCONVTABLE =
    "! Locale name to charset name of the encoding library.\n"
    "! Locale names compare with the whole name, case-sensitively.\n"
    "C:\tISO_8859-1:1987\n"
    "de:\tISO_8859-1:1987\n"
    "en_US:\tISO_8859-1:1987\n"
    "es:\tISO_8859-1:1987\n"
    "fr:\tISO_8859-1:1987\n"
    "iso_8859_1:\tISO_8859-1:1987\n"
    "it:\tISO_8859-1:1987\n"
    "ja:\tExtended_UNIX_Code_Packed_Format_for_Japanese\n"
    "ja_JP.EUC:\tExtended_UNIX_Code_Packed_Format_for_Japanese\n"
    "ja_JP.PCK:    Shift_JIS\n"
    "japanese:\tExtended_UNIX_Code_Packed_Format_for_Japanese\n"
    "ko:\tEUC-KR\n"
    "sv:\tISO_8859-1:1987\n"
    "zh:\tGB2312\n"
    "zh_TW:\tcns11643_1\n";

// Switches the process to the LC_CTYPE locale of its environment and returns that name as a copy
// the caller frees. It has to run before GetCharsetFromLocale, whose UTF-8 test looks at the
// active locale.
char* GetNormalizedLocaleName()
{
    const char* name = std::setlocale(LC_CTYPE, "");
    // setlocale gives null when the environment names a locale the system lacks; "C" has a row in
    // the table.
    if (name == nullptr || name[0] == '\0') name = "C";
    return strdup(name);
}

namespace {

bool codesetIsUTF8()
{
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

}  // namespace

// Null means that no conversion applies: the host already uses UTF-8, or the table has no usable
// row. Otherwise the caller frees the returned name.
char* GetCharsetFromLocale(const char* localeName)
{
    if (localeName == nullptr || codesetIsUTF8()) return nullptr;
    const char* line = CHARCONVTABLE;
    while (*line != '\0') {
        const char* end = std::strchr(line, '\n');
        // The last line may lack its newline; next then points at the terminator and ends the
        // loop.
        if (end == nullptr) end = line + std::strlen(line);
        const char* next = *end == '\n' ? end + 1 : end;
        if (line == end || *line == '!') {
            line = next;
            continue;
        }
        const char* colon = static_cast<const char*>(std::memchr(line, ':', end - line));
        // A line without a colon ends the whole search, so rows after it would not be found.
        if (colon == nullptr) return nullptr;
        size_t keyLength = colon - line;
        // The length test makes this a whole-name match; without it "zh_TW" would already match
        // the row "zh". So "en_US.UTF-8" does not match "en_US" either.
        if (std::strlen(localeName) == keyLength && std::strncmp(line, localeName, keyLength) == 0) {
            const char* value = colon + 1;
            while (value < end && (*value == ' ' || *value == '\t')) ++value;
            bool letter = value < end && ((*value >= 'A' && *value <= 'Z') || (*value >= 'a' && *value <= 'z'));
            // The name runs to the end of the line, so blanks after it in a row would become part
            // of it.
            return letter ? strndup(value, end - value) : nullptr;
        }
        line = next;
    }
    return nullptr;
}

bool has_non_ascii(const char* text)
{
    if (text == nullptr) return false;
    // Read as unsigned, because a plain char may be signed and bytes from 0x80 up would then be
    // negative.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        if (*p >= 0x80) return true;
    return false;
}
