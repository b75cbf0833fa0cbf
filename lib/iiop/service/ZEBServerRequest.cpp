// Request and server-context wrappers: one remote call per operation.
#include "iiop/ZEBServerRequest.hpp"

#include "service/SPProxySets.hpp"

#include <algorithm>
#include <cstring>

namespace {

// The ORB refuses to marshal a null string; C callers commonly pass null for an
// unused text (a cookie's domain, say), which the web server treats like "".
inline const char* text(const char* s) { return s ? s : ""; }

// The number passes through unchanged, so both enumerations must give the same outcome the same
// value.
inline ZEBReturnType result(ostrel::ZEB::HttpServerReturnType rc)
{
    return static_cast<ZEBReturnType>(rc);
}

} // namespace

// ---- ZEBServerContext --------------------------------------------------------

ZEBServerContext::ZEBServerContext(ostrel::ZEB::HttpServerContext_ptr ctx)
    : _Context(ostrel::ZEB::HttpServerContext::_duplicate(ctx))
{
}

ZEBServerContext& ZEBServerContext::operator=(ostrel::ZEB::HttpServerContext_ptr ctx)
{
    // The old reference is released only after the new one is duplicated: if ctx is the reference
    // already held, releasing first could drop its last count before _duplicate runs.
    ostrel::ZEB::HttpServerContext_ptr before = _Context;
    _Context = ostrel::ZEB::HttpServerContext::_duplicate(ctx);
    CORBA::release(before);
    return *this;
}

ZEBServerContext::~ZEBServerContext()
{
    // Balances the _duplicate made by the constructor or by the latest assignment.
    CORBA::release(_Context);
}

ZEBReturnType ZEBServerContext::getInfo(const char* name, char*& value)
{
    return result(_Context->getInfo(text(name), value));
}

long ZEBServerContext::getPort() { return _Context->getPort(); }
// The strings returned here and by the next two methods belong to the caller, who frees them with
// CORBA::string_free.
char* ZEBServerContext::getName() { return _Context->getName(); }
char* ZEBServerContext::getHost() { return _Context->getHost(); }
char* ZEBServerContext::getServerSoftware() { return _Context->getServerSoftware(); }
int ZEBServerContext::isSecure() { return _Context->isSecure() ? 1 : 0; }

// ---- ZEBServerRequest --------------------------------------------------------

ZEBServerRequest::ZEBServerRequest(ostrel::ZEB::HttpServerRequest_ptr req) : _Session(req) {}

ZEBServerRequest& ZEBServerRequest::operator=(ostrel::ZEB::HttpServerRequest_ptr req)
{
    // Unlike the context wrapper, this one calls neither _duplicate nor release:
    // WebApplicationServiceSkeleton::Run wraps a reference it only borrows, and its wrapper is
    // gone when it returns.
    _Session = req;
    return *this;
}

ZEBServerRequest::~ZEBServerRequest() = default;

// Returns the address of a member, so a second call hands out the same pointer and changes what an
// earlier caller sees through it. The pointer is good only as long as this request object lives.
ZEBServerContext* ZEBServerRequest::getContext()
{
    ostrel::ZEB::HttpServerContext_var ctx = _Session->getContext();
    ostrel::ZEB::HttpServerContext_var cached = _ContextList.append(ctx.in());
    // The assignment takes a duplicate of its own, so both _var locals can release theirs on
    // return.
    _Context = cached.in();
    return &_Context;
}

ZEBReturnType ZEBServerRequest::getRequestInfo(const char* name, char*& value)
{
    return result(_Session->getRequestInfo(text(name), value));
}

ZEBReturnType ZEBServerRequest::setRequestInfo(const char* name, const char* value)
{
    return result(_Session->setRequestInfo(text(name), text(value)));
}

ZEBReturnType ZEBServerRequest::getRequestHeader(const char* header, char*& value)
{
    return result(_Session->getRequestHeader(text(header), value));
}

ZEBReturnType ZEBServerRequest::getConfigParameter(const char* name, char*& value)
{
    return result(_Session->getConfigParameter(text(name), value));
}

long ZEBServerRequest::WriteClient(const unsigned char* buffer, unsigned int buffsize)
{
    // Wrap the caller's bytes without copying; the sequence does not own them.
    ostrel::ZEB::HttpServerBuffer buf(buffsize, buffsize,
                                      const_cast<CORBA::Octet*>(buffer), false);
    // The call marshals straight from the caller's memory, so buffer must stay valid until it
    // returns.
    return _Session->WriteClient(buf);
}

long ZEBServerRequest::ReadClient(unsigned char* buffer, unsigned int buffsize)
{
    ostrel::ZEB::HttpServerBuffer buf(0);
    // Setting the length allocates the octets, so it has to come before get_buffer is used.
    buf.length(buffsize);
    // The ORB does not clear grown octets; the request carries them to the web
    // server, so it must not carry leftover heap contents of this process.
    if (buffsize)
        std::memset(buf.get_buffer(), 0, buffsize);
    const CORBA::Long n = _Session->ReadClient(buf);
    // A negative count and an empty read both reach the caller as 0.
    if (n <= 0)
        return 0;
    // n is positive here, so the cast keeps its value. The smallest figure wins: if the server
    // reports 500, the caller gave 300 and the returned sequence holds 200, then 200 bytes are
    // copied. The copy thus neither reads past the sequence nor writes past buffer.
    const unsigned int count = std::min({static_cast<unsigned int>(n), buffsize,
                                         static_cast<unsigned int>(buf.length())});
    if (count)
        std::memcpy(buffer, buf.get_buffer(), count);
    return static_cast<long>(count);
}

long ZEBServerRequest::StartResponse() { return _Session->StartResponse(); }

ZEBReturnType ZEBServerRequest::setResponseStatus(long status, const char* reason)
{
    return result(_Session->setResponseStatus(static_cast<CORBA::Long>(status), text(reason)));
}

ZEBReturnType ZEBServerRequest::setResponseContentType(const char* ContentType)
{
    return result(_Session->setResponseContentType(text(ContentType)));
}

ZEBReturnType ZEBServerRequest::setResponseContentLength(unsigned long Length)
{
    // CORBA::ULong has 32 bits, so Length must be at most 4294967295 to arrive as given.
    return result(_Session->setResponseContentLength(static_cast<CORBA::ULong>(Length)));
}

ZEBReturnType ZEBServerRequest::getResponseContentLength(unsigned long& Length)
{
    // The stub takes a CORBA::ULong by reference, which unsigned long need not be, so the value
    // goes through a local.
    CORBA::ULong len = static_cast<CORBA::ULong>(Length);
    const ZEBReturnType rc = result(_Session->getResponseContentLength(len));
    // Written back whatever rc says, so a caller has to look at rc before relying on Length.
    Length = len;
    return rc;
}

ZEBReturnType ZEBServerRequest::getResponseHeader(const char* header, char*& value)
{
    return result(_Session->getResponseHeader(text(header), value));
}

ZEBReturnType ZEBServerRequest::addResponseHeader(const char* header, const char* value)
{
    return result(_Session->addResponseHeader(text(header), text(value)));
}

ZEBReturnType ZEBServerRequest::delResponseHeader(const char* header)
{
    return result(_Session->delResponseHeader(text(header)));
}

char* ZEBServerRequest::BuildURL(const char* prefix, const char* suffix)
{
    return _Session->BuildURL(text(prefix), text(suffix));
}

ZEBReturnType ZEBServerRequest::LogError(long degree, const char* func, const char* msg,
                                         ZEBBool clientinfo)
{
    // Only the low eight bits of clientinfo count: 1 stays 1, while 256 would become 0.
    return result(_Session->LogError(static_cast<CORBA::Long>(degree), text(func), text(msg),
                                     static_cast<CORBA::Boolean>(clientinfo & 0xFF)));
}

ZEBReturnType ZEBServerRequest::RespondRedirect(const char* url)
{
    return result(_Session->RespondRedirect(text(url)));
}

ZEBReturnType ZEBServerRequest::setCookie(const char* name, const char* value, const char* expires,
                                          const char* domain, const char* path, ZEBBool secure)
{
    return result(_Session->setCookie(text(name), text(value), text(expires), text(domain),
                                      text(path), static_cast<CORBA::Boolean>(secure & 0xFF)));
}

ZEBReturnType ZEBServerRequest::getCookie(char*& cookie)
{
    return result(_Session->getCookie(cookie));
}
