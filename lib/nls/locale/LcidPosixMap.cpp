// ILcidPosixElement and ILcidPosixMap: one language of the LCID map with its regions.
#include "locale/IGlobalLocales.h"

#include <cstring>
#include <new>

// Holds one language and an array of number and id pairs, searched in both directions. Element 0
// stands for the language itself and serves as the fallback; the regions follow from element 1 up
// to lastFilled. initialize must run first to allocate the array, then addRegion fills it in
// ascending id order, which hostID depends on. Each map owns its array, and copies start without
// one.
const char* const ILcidPosixMap::fgWildCard = "??_??";

ILcidPosixElement::ILcidPosixElement() : lcid(0) {
    localeId[0] = '\0';
}

ILcidPosixElement::ILcidPosixElement(unsigned int newLcid, const char* id) : lcid(newLcid) {
    if (setId(id) == 2) std::strcat(localeId, "_??");
}

ILcidPosixElement::ILcidPosixElement(const ILcidPosixElement& that) : lcid(that.lcid) {
    setId(that.localeId);
}

ILcidPosixElement& ILcidPosixElement::operator=(const ILcidPosixElement& that) {
    if (this != &that) {
        lcid = that.lcid;
        setId(that.localeId);
    }
    return *this;
}

int ILcidPosixElement::setId(const char* id) {
    // The limit of 7 leaves room for the NUL. Null is stored as an empty id.
    int n = 0;
    if (id != nullptr)
        for (; n < 7 && id[n] != '\0'; ++n) localeId[n] = id[n];
    localeId[n] = '\0';
    return n;
}

ILcidPosixMap::ILcidPosixMap()
    : languageLcid(0), languageCode{'?', '?', '\0'}, elements(nullptr), elementCount(0), lastFilled(0) {}

ILcidPosixMap::ILcidPosixMap(const ILcidPosixMap& that)
    : languageLcid(that.languageLcid), languageCode{that.languageCode[0], that.languageCode[1], '\0'},
      elements(nullptr), elementCount(0), lastFilled(0) {}

ILcidPosixMap& ILcidPosixMap::operator=(const ILcidPosixMap& that) {
    if (this != &that) {
        delete[] elements;
        elements = nullptr;
        elementCount = 0;
        lastFilled = 0;
        languageLcid = that.languageLcid;
        languageCode[0] = that.languageCode[0];
        languageCode[1] = that.languageCode[1];
    }
    return *this;
}

ILcidPosixMap::~ILcidPosixMap() {
    // elementCount is nonzero exactly when an array is held: initialize sets the two together and
    // assignment clears both.
    if (elementCount != 0) delete[] elements;
}

void ILcidPosixMap::initialize(unsigned int lcid, const char* localeId, unsigned int regionCount) {
    size_t idLength = localeId != nullptr ? std::strlen(localeId) : 0;
    languageLcid = static_cast<unsigned short>(IGlobalLocales::languageLCID(lcid));
    languageCode[0] = idLength > 0 ? localeId[0] : '?';
    languageCode[1] = idLength > 1 ? localeId[1] : '?';
    languageCode[2] = '\0';

    delete[] elements;
    lastFilled = 0;
    // The extra element is for the language itself. If memory runs out the map keeps its number
    // and code but has no elements, and the other methods check for that.
    elements = new (std::nothrow) ILcidPosixElement[regionCount + 1];
    elementCount = elements != nullptr ? regionCount + 1 : 0;
    if (elements == nullptr) return;
    elements[0] = ILcidPosixElement(languageLcid, languageCode);
    // A lone region given by a bare code does not qualify and is left for addRegion.
    if (regionCount == 1 && idLength >= 5) {
        elements[1] = ILcidPosixElement(lcid, localeId);
        lastFilled = 1;
    }
}

void ILcidPosixMap::addRegion(unsigned int lcid, const char* localeId) {
    // lastFilled + 1 is the next free place. With room for 2 regions elementCount is 3, so a third
    // call finds 2 + 1 >= 3 and returns.
    if (elements == nullptr || lastFilled + 1 >= elementCount) return;
    ++lastFilled;
    elements[lastFilled] = ILcidPosixElement(lcid, localeId);
}

unsigned int ILcidPosixMap::hostID(const char* localeId) const {
    if (elements != nullptr && localeId != nullptr && std::strlen(localeId) >= 5) {
        // The search starts at 1 to leave out the language's own element. Among the five German
        // regions "de_CH" is compared with "de_DE", "de_AT" and then itself, giving 0x0807;
        // "de_FR" is not found and gives 0x07.
        int low = 1;
        int high = static_cast<int>(lastFilled);
        while (low <= high) {
            int middle = (low + high) / 2;
            int order = std::strcmp(localeId, elements[middle].localeId);
            if (order == 0) return elements[middle].lcid;
            if (order < 0)
                high = middle - 1;
            else
                low = middle + 1;
        }
    }
    return languageLcid;
}

const char* ILcidPosixMap::posixID(unsigned int lcid) const {
    if (elements == nullptr) return fgWildCard;
    // The elements are not in number order, so each is tried in turn. The text returned lives in
    // the array and goes away with it.
    for (unsigned int i = 0; i <= lastFilled; ++i)
        if (elements[i].lcid == lcid) return elements[i].localeId;
    return elements[0].localeId;
}
