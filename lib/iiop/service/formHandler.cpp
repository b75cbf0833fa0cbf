// Form handler: reads the request body or the query string of a request and keeps its
// URL-decoded name/value pairs.
#include "iiop/formHandler.h"

#include "iiop/ULMSrvPI.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Each ReadClient carries its whole buffer to the web server and back, so the body is
// asked for in bounded pieces rather than all at once.
constexpr std::uint32_t kReadPiece = 256 * 1024;
// Degree of the web server's error log for a form refused.
constexpr long kLogWarning = 4;

// Does not check that c is a hex digit. '7' gives 55 - 48 = 7; for letters, clearing bit 0x20
// folds the case, so 'a' and 'A' both become 65 and give 10.
int digitValue(unsigned char c)
{
    return c < 'A' ? c - '0' : (c & ~0x20) - 55;
}

} // namespace

// Decodes in place, which works because the output is never longer than the input, so out stays at
// or behind in. "a%20b+c" becomes "a b c".
void UriUnEscape(char* text)
{
    if (!text)
        return;
    char* out = text;
    for (char* in = text; *in; ++in) {
        if (*in == '+') {
            *out++ = ' ';
        } else if (*in == '%' && in[1] != '\0' && in[2] != '\0') {
            // "%4a" gives 4 and 10, hence 74, the letter J. A percent sign with fewer than two
            // characters after it is copied as it stands.
            const int hi = digitValue(static_cast<unsigned char>(in[1]));
            const int lo = digitValue(static_cast<unsigned char>(in[2]));
            *out++ = static_cast<char>(static_cast<unsigned char>((hi * 16 + lo) & 0xFF));
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

NVPair::NVPair(const char* name, const char* value)
    : _name(name ? name : ""), _value(value ? value : "")
{
}

NVPair::~NVPair() = default;

FormHandlerImpl::FormHandlerImpl(ZEBServerRequest* req) : _iter(_container.end()), _req(req)
{
    // The tests stop at the first failure. A request without a body ends here as invalid, yet the
    // handler can still be filled: ParseQueryString and Add do not look at _isValid.
    if (!_req || !readContentLength() || !readBody()) {
        _isValid = ZEB_FALSE;
        return;
    }
    _isValid = Parse(_buffer.get(), _contentLength);
}

FormHandlerImpl::~FormHandlerImpl() = default;   // frees the pairs and the body

// False makes the handler invalid; true with length 0 leaves the refusal to readBody. "12abc" is
// taken as 12, "abc" as 0.
bool FormHandlerImpl::readContentLength()
{
    _contentLength = 0;
    char* value = nullptr;
    _req->getRequestInfo("CONTENT_LENGTH", value);
    if (!value)
        return false;
    // The length comes from the client: a negative value makes the handler invalid, and
    // so does one over the limit, which is logged (a client announcing more than a form
    // needs).
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(value, &end, 10);
    const bool number = end != value;
    // Copied before value is freed, because end points into it, and cut to 32 characters to keep
    // the log line short.
    const std::string announced(value, number ? std::min<std::size_t>(end - value, 32) : 0);
    CORBA::string_free(value);
    if (!number)
        return true;                       // no number: length 0, nothing to read
    if (v < 0)
        return false;
    // On overflow strtoll returns the largest long long and sets ERANGE; a negative overflow has
    // already left through the test above.
    if (errno == ERANGE || v > static_cast<long long>(FormHandler::kBodyLimit)) {
        const std::string line = "request body of " + announced + " bytes is over the limit of " +
                                 std::to_string(FormHandler::kBodyLimit) +
                                 " bytes; the form is not read.";
        _req->LogError(kLogWarning, "FormHandler", line.c_str(), ZEB_TRUE);
        return false;
    }
    _contentLength = static_cast<std::uint32_t>(v);
    return true;
}

// Succeeds only with the whole announced body; if it breaks off, the pieces read so far are
// dropped and _buffer stays empty.
bool FormHandlerImpl::readBody()
{
    if (_contentLength == 0)
        return false;
    _buffer.reset();
    // The buffer grows with the bytes that arrive (doubling, never past the length and
    // its terminator): a client that announces much and sends little costs little.
    std::unique_ptr<char[]> buf;
    std::size_t capacity = 0;
    std::uint32_t got = 0;
    while (got < _contentLength) {
        const std::uint32_t ask = std::min(_contentLength - got, kReadPiece);
        const std::size_t needed = static_cast<std::size_t>(got) + ask + 1;
        if (needed > capacity) {
            // With a length of 1000000 and full pieces the capacities are 262145, 524290 and
            // 1000001, the last one capped from 1048580. The cap is never below needed, since got
            // + ask cannot exceed the length.
            const std::size_t grown = std::min(std::max(2 * capacity, needed),
                                               static_cast<std::size_t>(_contentLength) + 1);
            char* bigger = new (std::nothrow) char[grown];
            if (!bigger)
                return false;
            if (got > 0)
                std::memcpy(bigger, buf.get(), got);
            buf.reset(bigger);
            capacity = grown;
        }
        const long n = _req->ReadClient(reinterpret_cast<unsigned char*>(buf.get() + got), ask);
        if (n <= 0)
            return false;
        got += static_cast<std::uint32_t>(std::min<long>(n, ask));
    }
    buf[got] = '\0';
    _buffer = std::move(buf);
    return true;
}

// Works on a copy, so data keeps its encoded text. Splitting comes before decoding: in
// "a=1&b=x%3Dy" the encoded sign is no separator, and b gets "x=y". A rest without "=" is ignored,
// and empty input succeeds with no pairs.
ZEBBool FormHandlerImpl::Parse(const char* data, std::size_t length)
{
    if (!data)
        return ZEB_FALSE;
    std::vector<char> text(data, data + length);
    // The closing & lets the loop end the last pair like the others.
    if (length == 0 || text.back() != '&')
        text.push_back('&');
    text.push_back('\0');

    const char* const endText = text.data() + text.size() - 1;   // at the NUL
    char* pos = text.data();
    for (;;) {
        char* eq = static_cast<char*>(std::memchr(pos, '=', static_cast<std::size_t>(endText - pos)));
        if (!eq)
            break;
        char* amp = static_cast<char*>(std::memchr(eq + 1, '&', static_cast<std::size_t>(endText - eq - 1)));
        if (!amp)
            break;
        *eq = '\0';
        *amp = '\0';
        UriUnEscape(pos);
        UriUnEscape(eq + 1);
        if (!Add(pos, eq + 1))
            return ZEB_FALSE;
        pos = amp + 1;
    }
    return ZEB_TRUE;
}

// Adds to the pairs already present, so a second call stores the same pairs again.
ZEBBool FormHandlerImpl::ParseQueryString()
{
    char* value = nullptr;
    const ZEBReturnType rc = _req ? _req->getRequestInfo("QUERY_STRING", value) : ZEBSPIFailure;
    ZEBBool ok = ZEB_FALSE;
    if (rc == ZEBSPISuccess && value)
        ok = Parse(value, std::strlen(value));
    CORBA::string_free(value);
    return ok;
}

char* FormHandlerImpl::GetQueryString()
{
    char* value = nullptr;
    if (_req)
        _req->getRequestInfo("QUERY_STRING", value);
    // A duplicate of "" rather than the literal, so the caller can free either result with
    // CORBA::string_free.
    return value ? value : CORBA::string_dup("");
}

// The cursor _iter marks the pair last reached, and end() means before the first. The search
// starts just after it and does not wrap round.
FormHandlerImpl::Pairs::iterator FormHandlerImpl::findNext(const char* name)
{
    auto it = _iter == _container.end() ? _container.begin() : std::next(_iter);
    for (; it != _container.end(); ++it)
        if (std::strcmp((*it)->name(), name) == 0)
            break;
    return it;
}

// With pairs a=1, b=2, a=3, repeated Get("a") returns 1, 3, null, then 1 again. Another name is
// also searched from the cursor on, so rewind with InitIterator or a null name to search from the
// start.
const char* FormHandlerImpl::Get(const char* name)
{
    if (!name) {
        _iter = _container.end();
        return nullptr;
    }
    _iter = findNext(name);
    return _iter == _container.end() ? nullptr : (*_iter)->value();
}

ZEBBool FormHandlerImpl::Add(const char* name, const char* value)
{
    if (!name)
        return ZEB_FALSE;
    try {
        _container.push_back(std::make_unique<NVPair>(name, value));
    } catch (const std::bad_alloc&) {
        return ZEB_FALSE;
    }
    // Adding rewinds the cursor, so an Add inside a Next loop starts the loop over.
    _iter = _container.end();
    return ZEB_TRUE;
}

// Removes one pair, the next match after the cursor, and rewinds if there is none. With a=1, b=2,
// c=3 and the cursor on a, Delete("b") leaves it on a, so Next gives c.
void FormHandlerImpl::Delete(const char* name)
{
    if (!name)
        return;
    auto it = findNext(name);
    if (it == _container.end()) {
        _iter = _container.end();
        return;
    }
    // The cursor stays just before the removed pair.
    _iter = it == _container.begin() ? _container.end() : std::prev(it);
    _container.erase(it);
}

ZEBBool FormHandlerImpl::InitIterator()
{
    _iter = _container.end();
    return ZEB_TRUE;
}

ZEBBool FormHandlerImpl::Next(const char*& name, const char*& value)
{
    name = nullptr;
    value = nullptr;
    // After the last pair the cursor is end() again, so the call following a ZEB_FALSE starts over
    // at the first pair.
    _iter = _iter == _container.end() ? _container.begin() : std::next(_iter);
    if (_iter == _container.end())
        return ZEB_FALSE;
    name = (*_iter)->name();
    value = (*_iter)->value();
    return ZEB_TRUE;
}

// If the object cannot be allocated, _impl is null; each forwarding method below tests for that
// and returns false or null, and Delete does nothing.
FormHandler::FormHandler(ZEBServerRequest* req) : _impl(new (std::nothrow) FormHandlerImpl(req)) {}

FormHandler::~FormHandler() = default;

ZEBBool FormHandler::IsValid() { return _impl ? _impl->IsValid() : ZEB_FALSE; }
ZEBBool FormHandler::ParseQueryString() { return _impl ? _impl->ParseQueryString() : ZEB_FALSE; }
char* FormHandler::GetQueryString() { return _impl ? _impl->GetQueryString() : nullptr; }
const char* FormHandler::Get(const char* name) { return _impl ? _impl->Get(name) : nullptr; }
ZEBBool FormHandler::Add(const char* name, const char* value)
{
    return _impl ? _impl->Add(name, value) : ZEB_FALSE;
}
void FormHandler::Delete(const char* name)
{
    if (_impl)
        _impl->Delete(name);
}
ZEBBool FormHandler::InitIterator() { return _impl ? _impl->InitIterator() : ZEB_FALSE; }
ZEBBool FormHandler::Next(const char*& name, const char*& value)
{
    if (!_impl) {
        name = value = nullptr;
        return ZEB_FALSE;
    }
    return _impl->Next(name, value);
}
