// Reader of sectioned name/value files: one line at a time, classified by its first byte.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "script/pi_internal.h"

namespace {

// Reads one whole line of any length into *buf (grown by doubling). False at end of file.
bool readLine(FILE* in, char*& buf, size_t& size)
{
    if (!fgets(buf, static_cast<int>(size), in))
        return false;
    size_t len = strlen(buf);
    while (len == size - 1 && buf[len - 1] != '\n') {
        auto* bigger = static_cast<char*>(realloc(buf, size * 2));
        if (!bigger)
            break;
        buf = bigger;
        size *= 2;
        if (!fgets(buf + len, static_cast<int>(size - len), in))
            break;
        len += strlen(buf + len);
    }
    return true;
}

int countWords(const char* text)
{
    int words = 0;
    bool inWord = false;
    for (const char* p = text; *p; ++p) {
        bool space = pi_isSpace(static_cast<unsigned char>(*p));
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

enum class Outcome { Next, Stop };

// A line beginning with "[": timestamp line or section line.
Outcome bracketLine(char* line, ADM_piTree* root, ADM_piTree*& current)
{
    char* text = line + 1;
    if (char* close = strrchr(text, ']'))
        *close = '\0';

    if (countWords(text) >= 5) {
        if (current->timestamp)
            return Outcome::Stop;
        current->timestamp = strdup(text);
        return Outcome::Next;
    }

    // The section name is the first word; words are separated by blanks and "[".
    char* name = text + strspn(text, " [");
    name[strcspn(name, " [")] = '\0';
    if (!*name || strlen(name) > PI_MAX_NAME)
        return Outcome::Next;
    if (strcasecmp(name, "(latest-installation-date)") == 0)
        return Outcome::Next;
    if (strcasecmp(name, "General") == 0) {
        current = root;
        return Outcome::Next;
    }
    // Sections read from a file always hang from the root: the tree is two levels deep.
    ADM_piTree* node = pi_newNode(root->format);
    if (!node)
        return Outcome::Next;
    int before = root->nsections;
    pi_appendSection(root, name, node);
    if (root->nsections > before)
        current = node;
    return Outcome::Next;
}

bool endsName(int format, char c)
{
    switch (format) {
    case 1:
        return c == '=';
    case 2:
        return c == ':';
    default:
        return pi_isSpace(static_cast<unsigned char>(c)) || c == '=' || c == '?' || c == ':';
    }
}

void entryLine(char* line, ADM_piTree* current)
{
    char* p = line;
    while (pi_isSpace(static_cast<unsigned char>(*p)))
        ++p;
    char* name = p;
    while (*p && !endsName(current->format, *p))
        ++p;
    char* nameEnd = p;
    while (nameEnd > name && pi_isSpace(static_cast<unsigned char>(nameEnd[-1])))
        --nameEnd;
    if (nameEnd == name || static_cast<size_t>(nameEnd - name) > PI_MAX_NAME)
        return;

    while (pi_isSpace(static_cast<unsigned char>(*p)))
        ++p;
    char separator = '=';
    if (*p == ':' || *p == '=' || *p == '?')
        separator = *p++;
    while (pi_isSpace(static_cast<unsigned char>(*p)))
        ++p;

    *nameEnd = '\0'; // after the separator was read: it may sit right at the name's end
    if (separator == '?')
        pi_addBoolean(current, name, p);
    else
        pi_addValue(current, name, p);
}

} // namespace

ADM_piTree* ADM_pi_init(const char* path, int format)
{
    ADM_piTree* root = pi_newNode(format);
    if (!root || !path)
        return root;
    FILE* in = fopen(path, "r");
    if (!in)
        return root;
    size_t size = 1024;
    auto* buf = static_cast<char*>(malloc(size));
    if (!buf) {
        fclose(in);
        return root;
    }

    ADM_piTree* current = root;
    while (readLine(in, buf, size)) {
        if (buf[0] == '#')
            continue;
        if (pi_trimRight(buf) == 0)
            continue;
        if (buf[0] == '[') {
            if (bracketLine(buf, root, current) == Outcome::Stop)
                break;
            continue;
        }
        entryLine(buf, current);
    }
    free(buf);
    fclose(in);
    return root;
}

ADM_piTree* ADM_pi_init(const char* path)
{
    return ADM_pi_init(path, 0);
}
