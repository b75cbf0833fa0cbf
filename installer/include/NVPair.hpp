// Name/value configuration object over one sectioned name/value tree (adm_pi.h): the file
// it came from, a format, an identifier, typed setters, sections by name and lists made
// from comma- or blank-separated values. Single-threaded.
#ifndef ZEB_INSTALLER_NVPAIR_HPP
#define ZEB_INSTALLER_NVPAIR_HPP

#include "OLString.hpp"
#include "adm_pi.h"

class NVPair {
public:
    NVPair();
    // Reads the file in format 0; a missing file gives an empty object that keeps the path.
    explicit NVPair(const char* path);
    NVPair(const NVPair& other);
    ~NVPair();
    NVPair& operator=(const NVPair& other);

    void init(const char* path);
    void clear();
    // Replaces the content by the file's, read in the object's format.
    void read(const char* path);
    void id(const char* text);
    const OLString& id() const { return id_; }

    const char* timeStamp() const;
    void stampTime();
    bool isEmpty() const;
    int numName() const;
    int numList() const;
    int numSections() const;
    const char* name(int index) const;
    const char* list(int index) const;

    const char* get(const char* name) const;
    void set(const char* name, const char* text);
    void set(const char* name, long value);
    void set(const char* name, unsigned long value);
    void set(const char* name, const OLString& text);
    void set(const char* section, const char* name, const char* text);
    void set(const char* section, const char* name, const OLString& text);
    void set(const char* section, const char* name, long value);

    void add(const char* listName, const char* item);
    void add(const char* listName, const OLString& item);
    void add(const char* listName, const char* const* items);
    void add(const char* section, const char* listName, const char* item);
    void add(const char* section, const char* listName, const OLString& item);
    void add(const char* section, const char* listName, const char* const* items);

    // The list operations first turn a value of that name into a list.
    int numListItems(const char* name) const;
    bool inList(const char* name, const char* item) const;
    bool listExists(const char* name) const;
    // A malloc'd null-terminated array of copies, freed with freeListItems; null when empty.
    char** getListItems(const char* name) const;
    static void freeListItems(char** items);
    const char* getListItem(const char* name, int index) const;
    void delList(const char* name);
    void delListItem(const char* name, const char* item);
    void rename(const char* oldName, const char* newName);
    void remove(const char* name);

    // A new wrapper over a section of this object's tree (the caller deletes it; it must not
    // outlive this object), or null.
    NVPair* getSection(int index);
    NVPair* getSection(const char* name);
    NVPair* createSection(const char* name);
    // With a name: replaces the first section of that name by a copy of other's tree, appended
    // last. With a null name: merges other's root values and lists into this root.
    void addSection(const char* name, const NVPair* other);

    // Writes to the file the object was read from (standard output without one).
    int write() const;
    int write(const char* path) const;
    void setFormat(int format);

    // Converts texts between the host charset and UTF-8 (a null name converts everything).
    void toUTF8(const char* name);
    void toLocal(const char* name);

    ADM_piTree* tree() const { return tree_; }

private:
    // A wrapper over a node of another object's tree.
    NVPair(ADM_piTree* node, const char* name);

    int         ownsTree_;
    ADM_piTree* tree_;
    OLString    id_;
    char*       file_;
    int         format_;
};

#endif
