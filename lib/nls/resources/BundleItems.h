// The values of resource bundles: BundleItem and its three kinds, StringList,
// String2dList and TaggedList. The typed getters of ResourceBundle tell them apart by
// getClassID (the address of each class's one-byte fgClassID).
#ifndef NLS_BUNDLEITEMS_H
#define NLS_BUNDLEITEMS_H

#include "resources/Hashtable.h"
#include "UnicodeString.h"

class BundleItem {
public:
    virtual ~BundleItem() {}
    virtual const char* getClassID() const = 0;
};

// count strings; owns its array.
class StringList : public BundleItem {
public:
    StringList(UnicodeString* strings, int count) : fCount(count), fStrings(strings) {}
    ~StringList() override { delete[] fStrings; }
    const char* getClassID() const override { return &fgClassID; }
    int count() const { return fCount; }
    const UnicodeString* strings() const { return fStrings; }

    static const char fgClassID;

private:
    int fCount;
    UnicodeString* fStrings;
};

// rows x columns strings; owns its rows.
class String2dList : public BundleItem {
public:
    String2dList(UnicodeString** rows, int rowCount, int columnCount)
        : fRowCount(rowCount), fColumnCount(columnCount), fRows(rows) {}
    ~String2dList() override;
    const char* getClassID() const override { return &fgClassID; }
    int rowCount() const { return fRowCount; }
    int columnCount() const { return fColumnCount; }
    const UnicodeString* const* rows() const { return fRows; }

    static const char fgClassID;

private:
    int fRowCount;
    int fColumnCount;
    UnicodeString** fRows;
};

// Item tag -> string; the table owns its keys and value strings.
class TaggedList : public BundleItem {
public:
    TaggedList() : fTable(1, deleteValue) {}
    const char* getClassID() const override { return &fgClassID; }
    // Stores a copy of value under tag (replacing an earlier one).
    void put(const UnicodeString& tag, const UnicodeString& value);
    // The value under tag, or null.
    const UnicodeString* get(const UnicodeString& tag) const;
    const Hashtable& table() const { return fTable; }

    static void deleteValue(void* value);
    static const char fgClassID;

private:
    Hashtable fTable;
};

#endif
