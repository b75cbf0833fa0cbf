/*
 * Implements a reference-counted string whose copies share one heap buffer. Text from outside is
 * copied into a new OLStringRep by init or by the joining constructor, while assign just takes
 * another share of an existing one. chars_ and length_ mirror that buffer, and stay null and zero
 * while no representation is held. Constructors begin in this empty state because init and assign
 * overwrite rep_ without releasing it; clear and the assignment operators give a share back and
 * delete the buffer with the last one.
 */
#include "OLString.hpp"

#include <cstring>

// capacity includes the terminator and is raised to at least 1: "abcdef" with capacity 4 is kept
// as "abc". refs starts at 0, so whoever creates the object must count itself.
OLStringRep::OLStringRep(const char* text, int capacity)
    : refs(0), buffer(new char[capacity > 0 ? capacity : 1]()), capacity(capacity > 0 ? capacity : 1)
{
    // this->capacity is the clamped member; the bare name would be the raw parameter, possibly 0
    // or negative.
    if (text)
        strncpy(buffer, text, static_cast<size_t>(this->capacity - 1));
    buffer[this->capacity - 1] = '\0';
}

OLStringRep::~OLStringRep()
{
    delete[] buffer;
}

OLString::OLString() : rep_(nullptr), chars_(nullptr), length_(0) {}

OLString::OLString(const char* text, int count) : OLString()
{
    init(text, count);
}

OLString::OLString(const char* text) : OLString()
{
    if (text)
        init(text, static_cast<int>(strlen(text)));
}

OLString::OLString(const OLString& other) : OLString()
{
    assign(other);
}

namespace {

// Copies length bytes of text to out, stopping at a zero byte and zero-filling the rest.
void copySpan(char* out, const char* text, int length)
{
    int i = 0;
    for (; i < length && text[i]; ++i)
        out[i] = text[i];
    for (; i < length; ++i)
        out[i] = '\0';
}

} // namespace

OLString::OLString(const char* text1, int length1, const char* text2, int length2) : OLString()
{
    if (length1 < 0)
        length1 = 0;
    if (length2 < 0)
        length2 = 0;
    int total = length1 + length2;
    if (total == 0)
        return;
    // One extra byte for the terminator: lengths 2 and 3 give total 5 and a buffer of 6.
    rep_ = new OLStringRep(nullptr, total + 1);
    if (text1)
        copySpan(rep_->buffer, text1, length1);
    if (text2)
        copySpan(rep_->buffer + length1, text2, length2);
    rep_->buffer[total] = '\0';
    rep_->refs = 1;
    chars_ = rep_->buffer;
    length_ = total;
}

OLString::~OLString()
{
    clear();
}

// Must be called on an empty string, since rep_ is overwritten. A null text or a count of 0 leaves
// it empty, with chars_ null.
void OLString::init(const char* text, int count)
{
    if (!text || count <= 0)
        return;
    // strnlen: the text need not be terminated within count bytes.
    int length = static_cast<int>(strnlen(text, static_cast<size_t>(count)));
    rep_ = new OLStringRep(text, length + 1);
    rep_->refs = 1;
    chars_ = rep_->buffer;
    length_ = length;
}

void OLString::assign(const OLString& other)
{
    if (!other.rep_)
        return;
    rep_ = other.rep_;
    ++rep_->refs;
    chars_ = rep_->buffer;
    length_ = other.length_;
}

void OLString::clear()
{
    if (rep_ && --rep_->refs < 1)
        delete rep_;
    rep_ = nullptr;
    chars_ = nullptr;
    length_ = 0;
}

OLString& OLString::operator=(const char* text)
{
    // Covers the string's own text, and null given to an empty string.
    if (text == chars_)
        return *this;
    // Keep the old representation alive until the text is copied: it may point into it.
    OLStringRep* old = rep_;
    rep_ = nullptr;
    chars_ = nullptr;
    length_ = 0;
    if (text)
        init(text, static_cast<int>(strlen(text)));
    if (old && --old->refs < 1)
        delete old;
    return *this;
}

OLString& OLString::operator=(const OLString& other)
{
    // Without this check other.rep_ would already be null when assign reads it, and the text would
    // be lost.
    if (&other == this)
        return *this;
    // Take the new share first so that assigning a copy of the same text frees nothing early.
    OLStringRep* old = rep_;
    rep_ = nullptr;
    chars_ = nullptr;
    length_ = 0;
    assign(other);
    if (old && --old->refs < 1)
        delete old;
    return *this;
}

const char* OLString::chars() const
{
    return chars_;
}

int OLString::charCount() const
{
    return length_;
}

bool OLString::operator==(const char* text) const
{
    if (length_ == 0 && !text)
        return true;
    if (!text)
        return false;
    if (static_cast<size_t>(length_) != strlen(text))
        return false;
    // Reached with an empty text and no buffer, where strcmp would get a null pointer.
    if (!chars_)
        return true; // both empty
    return strcmp(chars_, text) == 0;
}

bool OLString::operator==(const OLString& other) const
{
    return *this == other.chars();
}

OLString operator+(const OLString& a, const OLString& b)
{
    return OLString(a.chars(), a.charCount(), b.chars(), b.charCount());
}

OLString operator+(const OLString& a, const char* text)
{
    return OLString(a.chars(), a.charCount(), text, text ? static_cast<int>(strlen(text)) : 0);
}

OLString operator+(const char* text, const OLString& b)
{
    return OLString(text, text ? static_cast<int>(strlen(text)) : 0, b.chars(), b.charCount());
}
