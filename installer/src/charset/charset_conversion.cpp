// Host charset <-> UTF-8 conversion of texts and of name/value trees, through the
// Unicode and encoding library: each conversion starts the library, registers its three
// built-in modules, converts through a UnicodeString and stops the library again.
#include "host_charset.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "NLSEncoding.h"
#include "UnicodeString.h"
#include "adm_pi.h"

namespace {

const char kUTF8[] = "UTF-8";

// Converts text from one charset to the other. When a charset is missing or the library
// cannot read the text in its charset, the text comes back unchanged.
char* convertText(const char* text, bool toUTF8)
{
    char* localeName = GetNormalizedLocaleName();
    char* charset = GetCharsetFromLocale(localeName);
    std::free(localeName);
    if (charset == nullptr) return strdup(text);
    if (NLS_EncInitialize(nullptr, nullptr) != NLS_SUCCESS ||
        NLS_RegisterStaticLibrary(_STATICLINK_OLJPN_) != NLS_SUCCESS ||
        NLS_RegisterStaticLibrary(_STATICLINK_OLCCK_) != NLS_SUCCESS ||
        NLS_RegisterStaticLibrary(_STATICLINK_OLSB_) != NLS_SUCCESS) {
        std::free(charset);
        return strdup(text);
    }
    const char* from = toUTF8 ? charset : kUTF8;
    const char* to = toUTF8 ? kUTF8 : charset;
    char* result = nullptr;
    // A charset the library has no converters for (the table's "EUC-KR") would be read or
    // written as Latin-1: the text stays as it is.
    if (NLS_EncodingConverterExists(from, to) && NLS_EncodingConverterExists(to, from)) {
        UnicodeString unicode(text, from);
        // A bogus string holds the bytes read as Latin-1: converting it would garble them.
        if (!unicode.inBogusState()) {
            char* converted = unicode.toCString(to);
            if (converted != nullptr) result = strdup(converted);
            delete[] converted;
        }
    }
    NLS_EncTerminate();
    std::free(charset);
    return result != nullptr ? result : strdup(text);
}

void convertInPlace(char*& text, int direction)
{
    if (text == nullptr) return;
    char* converted = direction == 1 ? localToUTF8(text) : UTF8ToLocal(text);
    std::free(text);
    text = converted;
}

}  // namespace

char* localToUTF8(const char* text)
{
    if (text == nullptr) return nullptr;
    if (text[0] == '\0') return strdup(text);
    return convertText(text, true);
}

char* UTF8ToLocal(const char* text)
{
    if (text == nullptr) return nullptr;
    // Pure ASCII is the same in every charset the table names.
    if (!has_non_ascii(text)) return strdup(text);
    return convertText(text, false);
}

void ADM_pi_convertEncoding(ADM_piTree* tree, const char* name, int direction)
{
    if (tree == nullptr) return;
    for (int i = 0; i < tree->nvalues; ++i) {
        if (name != nullptr && strcasecmp(tree->valueNames[i], name) != 0) continue;
        convertInPlace(tree->valueTexts[i], direction);
        if (name != nullptr) return;
    }
    for (int i = 0; i < tree->nlists; ++i) {
        ADM_piList& list = tree->lists[i];
        if (name != nullptr && strcasecmp(list.name, name) != 0) continue;
        for (int k = 0; k < list.count; ++k) convertInPlace(list.items[k], direction);
        if (name != nullptr) return;
    }
    if (name != nullptr) return;
    for (int i = 0; i < tree->nsections; ++i) ADM_pi_convertEncoding(tree->sections[i].node, nullptr, direction);
}
