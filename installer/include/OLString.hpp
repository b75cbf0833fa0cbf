// The installer's small value string. Copies share one reference-counted representation;
// the text is never changed in place, so sharing needs no copy-on-write. Single-threaded.
#ifndef ZEB_INSTALLER_OLSTRING_HPP
#define ZEB_INSTALLER_OLSTRING_HPP

// Shared representation: a zero-terminated buffer of `capacity` bytes and its user count.
class OLStringRep {
public:
    // Buffer of capacity bytes holding at most capacity bytes of text, then zeros; the
    // last byte is always zero. The reference count starts at 0.
    OLStringRep(const char* text, int capacity);
    ~OLStringRep();
    OLStringRep(const OLStringRep&) = delete;
    OLStringRep& operator=(const OLStringRep&) = delete;

    int   refs;
    char* buffer;
    int   capacity;
};

class OLString {
public:
    OLString();
    // The first count characters of text (fewer when the text is shorter).
    OLString(const char* text, int count);
    // A copy of text; null or empty text gives an empty string without storage.
    OLString(const char* text);
    OLString(const OLString& other);
    // Concatenation of two spans; a span stops early at a zero byte of its text.
    OLString(const char* text1, int length1, const char* text2, int length2);
    ~OLString();

    OLString& operator=(const char* text);
    OLString& operator=(const OLString& other);

    // Characters (null for an empty string without storage) and their count.
    virtual const char* chars() const;
    virtual int charCount() const;

    // Makes a new representation from text when this string holds none (callers clear first).
    void init(const char* text, int count);
    // Shares the other string's representation (callers clear first).
    void assign(const OLString& other);
    // Drops this string's share of its representation; the last share frees it.
    void clear();

    bool operator==(const char* text) const;
    bool operator==(const OLString& other) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator!=(const OLString& other) const { return !(*this == other); }

private:
    OLStringRep* rep_;
    const char*  chars_;
    int          length_;
};

OLString operator+(const OLString& a, const OLString& b);
OLString operator+(const OLString& a, const char* text);
OLString operator+(const char* text, const OLString& b);

#endif
