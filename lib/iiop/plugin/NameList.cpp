#include "plugin/NameList.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

int gateway::parseNameListMax(const char* text)
{
    if (text == nullptr || *text == '\0')
        return -1;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // A size of 0 would make the modulo divide by zero; it means no list, as do
    // negative sizes and texts that are not a number.
    if (errno != 0 || end == text || *end != '\0' || v <= 0 || v > INT_MAX - 2)
        return -1;
    return static_cast<int>(v);
}

int getNameListName(unsigned& CurrentName, int nameListMax, const char* base_name,
                    std::string& NameListName)
{
    if (base_name == nullptr) {
        NameListName.clear();
        return 0;
    }
    NameListName.assign(base_name);
    if (nameListMax <= 0)
        return 0;
    unsigned index = CurrentName % static_cast<unsigned>(nameListMax);
    ++CurrentName;
    NameListName += std::to_string(index);
    return 0;
}
