// Host charset and UTF-8 conversion of the installer's configuration texts: the host
// locale's name, the table that maps a locale name to a charset name of the Unicode and
// encoding library, and the two conversions. Every result is a new malloc'd text that
// the caller frees. Nothing is reported: a text that cannot be converted comes back
// unchanged. Single-threaded (the locale lookup sets the process's LC_CTYPE).
#ifndef ZEB_INSTALLER_HOST_CHARSET_H
#define ZEB_INSTALLER_HOST_CHARSET_H

struct ADM_piTree;

// The locale-to-charset table: comment lines begin with "!"; every other line is a
// locale name, ":", blanks or tabs and the charset name.
extern const char* CHARCONVTABLE;

// Sets LC_CTYPE from the environment and answers a copy of the locale name it reports
// ("C" when none).
char* GetNormalizedLocaleName();
// The charset of the table's row for the locale name, or null when no row has that exact
// name. Also null when the current LC_CTYPE's codeset is UTF-8: the text is UTF-8 already.
char* GetCharsetFromLocale(const char* localeName);
// Host charset to UTF-8, and back; null only for a null text.
char* localToUTF8(const char* text);
char* UTF8ToLocal(const char* text);
// True when some byte of the text is 128 or above.
bool has_non_ascii(const char* text);

// Converts the texts of a name/value tree: direction 1 to UTF-8, 0 to the host charset.
// A null name converts every value and list item of the tree and its sections; a name
// converts only the first value of that name, else every item of the first list of it.
void ADM_pi_convertEncoding(ADM_piTree* tree, const char* name, int direction);

#endif
