// UnicodeStringKey and LongKey: equality within one key class only.
#include "resources/Hashkey.h"

// Decides when two keys are equal: the class check comes first, since only a matching fgClassID
// address makes the cast to the concrete key valid, and the contents are compared after it.
const char UnicodeStringKey::fgClassID = 0;
const char LongKey::fgClassID = 0;

bool UnicodeStringKey::operator==(const Hashkey& other) const
{
    if (other.getClassID() != &fgClassID)
        return false;
    const UnicodeString& that = static_cast<const UnicodeStringKey&>(other).fText;
    int n = fText.length();
    // Equal lengths keep unitAt(i) in range for both texts.
    if (that.length() != n)
        return false;
    for (int i = 0; i < n; ++i)
        if (fText.unitAt(i) != that.unitAt(i))
            return false;
    return true;
}

bool LongKey::operator==(const Hashkey& other) const
{
    return other.getClassID() == &fgClassID &&
           static_cast<const LongKey&>(other).fValue == fValue;
}
