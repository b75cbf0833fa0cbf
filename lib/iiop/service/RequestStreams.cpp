// Request streams: a stream buffer whose output goes to WriteClient and whose input
// comes from ReadClient of the request wrapper.
#include "iiop/reqstrm.hpp"

#include "iiop/ULMSrvPI.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

reqStreamBuf::reqStreamBuf(ZEBServerRequest& req) : _req(req)
{
    allocate();
}

reqStreamBuf::~reqStreamBuf() = default;   // _buf frees the buffer when allocated

int reqStreamBuf::doallocate()
{
    char* p = new (std::nothrow) char[BUFFSIZE];
    if (!p)
        return -1;
    _buf.reset(p);
    _allocated = 1;
    setp(p, p + BUFFSIZE);
    setg(p, p, p);
    return 1;
}

int reqStreamBuf::allocate()
{
    return _buf ? 1 : doallocate();
}

void reqStreamBuf::flushPutArea()
{
    const std::ptrdiff_t waiting = pptr() - pbase();
    if (waiting > 0) {
        // A failed write is not reported here; the web server logs it.
        _req.WriteClient(reinterpret_cast<const unsigned char*>(pbase()),
                         static_cast<unsigned int>(waiting));
        _total_put_cnt += static_cast<std::size_t>(waiting);
    }
    setp(_buf.get(), _buf.get() + BUFFSIZE);
}

reqStreamBuf::int_type reqStreamBuf::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return 0;
    if (allocate() == -1)
        return traits_type::eof();
    flushPutArea();
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return 1;
}

int reqStreamBuf::sync()
{
    if (_buf)
        flushPutArea();
    return 0;
}

reqStreamBuf::int_type reqStreamBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (allocate() == -1)
        return traits_type::eof();

    std::size_t want = BUFFSIZE;
    if (_input_limited) {
        if (_content_length == 0)
            return traits_type::eof();
        want = std::min<std::size_t>(BUFFSIZE, _content_length);
    }
    char* base = _buf.get();
    long n = _req.ReadClient(reinterpret_cast<unsigned char*>(base),
                             static_cast<unsigned int>(want));
    if (n <= 0)
        return traits_type::eof();
    const std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(n), want);
    setg(base, base, base + got);
    _total_get_cnt += got;
    if (_input_limited)
        _content_length -= std::min(_content_length, got);
    return traits_type::to_int_type(*gptr());
}

void reqStreamBuf::setContentLengthLimit()
{
    std::size_t length = 0;
    char* value = nullptr;
    if (_req.getRequestHeader("content-length", value) == ZEBSPISuccess && value) {
        // The header comes from the client: a negative or unreadable value limits
        // the input to nothing rather than to a huge wrapped-around count.
        errno = 0;
        char* end = nullptr;
        long long v = std::strtoll(value, &end, 10);
        if (end != value && errno == 0 && v > 0)
            length = static_cast<std::size_t>(v);
    }
    CORBA::string_free(value);
    _content_length = length;
    _input_limited = 1;
}

oreqstream::oreqstream(ZEBServerRequest& req)
    : std::ostream(nullptr), _sb(new reqStreamBuf(req))
{
    std::ostream::rdbuf(_sb.get());
}

oreqstream::~oreqstream()
{
    // Pending bytes go to the client; the buffer is freed with _sb afterwards.
    if (_sb)
        _sb->pubsync();
}

ireqstream::ireqstream(ZEBServerRequest& req)
    : std::istream(nullptr), _sb(new reqStreamBuf(req))
{
    std::istream::rdbuf(_sb.get());
}

ireqstream::~ireqstream()
{
    if (_sb)
        _sb->pubsync();
}
