// formHandler.h - the fields of an HTML form sent to an application service.
//
// A FormHandler reads the request body (CONTENT_LENGTH bytes) when it is made and
// splits it into name/value pairs; ParseQueryString adds the pairs of QUERY_STRING.
// Its memory grows with the bytes that arrive, not with the length announced.  A body
// announced longer than FormHandler::kBodyLimit (16 MiB) is not read: the handler is
// invalid and one warning line goes to the web server's error log.
// Names and values are URL-decoded ('+' is a space, %XX a byte).  A name may occur
// several times.  A handler is valid only during the Run call of its request.
#ifndef ZEB_FORMHANDLER_H
#define ZEB_FORMHANDLER_H

#include "iiop/ULMiiop.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

/* Public interface: exported from libULMiiop10, which hides everything else. */
#pragma GCC visibility push(default)

class ZEBServerRequest;

// Decodes URL escapes in place: '+' becomes a space, '%' and two characters become
// one byte.  A '%' with fewer than two characters after it is kept as it is.
void UriUnEscape(char* text);

// One form field.  Unrelated to the installer's name/value files.
class NVPair {
public:
    // A null name becomes the empty string; a null value leaves the value empty.
    NVPair(const char* name, const char* value);
    virtual ~NVPair();
    const char* name() const { return _name.c_str(); }
    const char* value() const { return _value.c_str(); }

private:
    std::string _name;
    std::string _value;
};

class FormHandlerImpl {
public:
    explicit FormHandlerImpl(ZEBServerRequest* req);
    ~FormHandlerImpl();
    FormHandlerImpl(const FormHandlerImpl&) = delete;
    FormHandlerImpl& operator=(const FormHandlerImpl&) = delete;

    ZEBBool IsValid() const { return _isValid; }
    ZEBBool ParseQueryString();
    char* GetQueryString();
    const char* Get(const char* name);
    ZEBBool Add(const char* name, const char* value);
    void Delete(const char* name);
    ZEBBool InitIterator();
    ZEBBool Next(const char*& name, const char*& value);

    // Splits `length` bytes of name=value&... text into pairs; false when a pair
    // could not be added.  Exposed for the query string and the body alike.
    ZEBBool Parse(const char* data, std::size_t length);

private:
    using Pairs = std::list<std::unique_ptr<NVPair>>;

    bool readContentLength();
    bool readBody();
    Pairs::iterator findNext(const char* name);

    ZEBBool _isValid = ZEB_TRUE;
    std::uint32_t _contentLength = 0;
    Pairs _container;                 // insertion order; a name may repeat
    Pairs::iterator _iter;            // the cursor; _container.end() = before the first
    std::unique_ptr<char[]> _buffer;  // the body plus a terminating NUL
    ZEBServerRequest* _req;
};

class FormHandler {
public:
    // Longest request body a handler reads.
    static constexpr std::uint32_t kBodyLimit = 16u << 20;

    explicit FormHandler(ZEBServerRequest* req);
    ~FormHandler();
    FormHandler(const FormHandler&) = delete;
    FormHandler& operator=(const FormHandler&) = delete;

    // Whether the request body was read and parsed when the handler was made.
    ZEBBool IsValid();
    // Adds the pairs of QUERY_STRING; false when the variable is missing.
    ZEBBool ParseQueryString();
    // QUERY_STRING as a string owned by the caller (free with CORBA::string_free).
    char* GetQueryString();
    // The value of the next pair named `name` after the cursor, or null (which also
    // puts the cursor back before the first pair).  Repeated calls walk all values.
    const char* Get(const char* name);
    ZEBBool Add(const char* name, const char* value);
    // Removes the next pair named `name` after the cursor.
    void Delete(const char* name);
    ZEBBool InitIterator();
    // The next pair at the cursor; false (and both null) after the last one.
    ZEBBool Next(const char*& name, const char*& value);

private:
    std::unique_ptr<FormHandlerImpl> _impl;
};

#pragma GCC visibility pop

#endif // ZEB_FORMHANDLER_H
