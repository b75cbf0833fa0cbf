// Hashkey: the abstract key of Hashtable, and its two concrete keys, UnicodeStringKey and
// LongKey. Keys of different classes are never equal: classes are told apart by the
// address of their one-byte static fgClassID, answered by getClassID.
#ifndef NLS_HASHKEY_H
#define NLS_HASHKEY_H

#include "UnicodeString.h"

class Hashkey {
public:
    virtual ~Hashkey() {}
    virtual int hashCode() const = 0;
    virtual bool operator==(const Hashkey& other) const = 0;
    virtual const char* getClassID() const = 0;
};

// A copy of one UnicodeString, owned by the key.
class UnicodeStringKey : public Hashkey {
public:
    explicit UnicodeStringKey(const UnicodeString& text) : fText(text) {}
    int hashCode() const override { return fText.hashCode(); }
    bool operator==(const Hashkey& other) const override;
    const char* getClassID() const override { return &fgClassID; }
    const UnicodeString& string() const { return fText; }

    static const char fgClassID;

private:
    UnicodeString fText;
};

// A 32-bit signed integer; its hash code is the integer itself.
class LongKey : public Hashkey {
public:
    explicit LongKey(int value) : fValue(value) {}
    int hashCode() const override { return fValue; }
    bool operator==(const Hashkey& other) const override;
    const char* getClassID() const override { return &fgClassID; }
    int value() const { return fValue; }

    static const char fgClassID;

private:
    int fValue;
};

#endif
