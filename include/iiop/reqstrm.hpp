// reqstrm.hpp - standard C++ streams over one request of an application service.
//
// oreqstream writes the response body to the client through WriteClient, ireqstream
// reads the request body through ReadClient.  Each stream owns one reqStreamBuf with
// an 8192-byte buffer.  Send the response header (setResponseStatus,
// setResponseContentType, StartResponse) before writing through an oreqstream.
// Streams are valid only while the Run call that received the request runs.
#ifndef ZEB_REQSTRM_HPP
#define ZEB_REQSTRM_HPP

#include <cstddef>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>

// Public interface: exported from libULMiiop10, which hides everything else.
#pragma GCC visibility push(default)

class ZEBServerRequest;

enum { BUFFSIZE = 8192 };

class reqStreamBuf : public std::streambuf {
public:
    explicit reqStreamBuf(ZEBServerRequest& req);
    ~reqStreamBuf() override;
    reqStreamBuf(const reqStreamBuf&) = delete;
    reqStreamBuf& operator=(const reqStreamBuf&) = delete;

    // Limits input to the request's "content-length" header (0 when absent or
    // not a non-negative number), so reading ends with the body.
    void setContentLengthLimit();
    std::size_t getTotalPutCount() const { return _total_put_cnt; }
    std::size_t getTotalGetCount() const { return _total_get_cnt; }

protected:
    int_type underflow() override;
    int_type overflow(int_type ch) override;
    int sync() override;
    // Allocates the buffer: 1 on success, -1 when memory is exhausted.
    virtual int doallocate();

private:
    int allocate();          // doallocate() unless the buffer exists
    void flushPutArea();

    ZEBServerRequest& _req;
    std::size_t _total_put_cnt = 0;
    std::size_t _total_get_cnt = 0;
    std::size_t _content_length = 0;
    int _input_limited = 0;
    int _allocated = 0;
    std::unique_ptr<char[]> _buf;
};

class oreqstream : public std::ostream {
public:
    explicit oreqstream(ZEBServerRequest& req);
    // Writes the bytes still buffered to the client.
    ~oreqstream() override;
    reqStreamBuf* rdbuf() const { return _sb.get(); }

private:
    std::unique_ptr<reqStreamBuf> _sb;
};

class ireqstream : public std::istream {
public:
    explicit ireqstream(ZEBServerRequest& req);
    ~ireqstream() override;
    reqStreamBuf* rdbuf() const { return _sb.get(); }

private:
    std::unique_ptr<reqStreamBuf> _sb;
};

#pragma GCC visibility pop

#endif // ZEB_REQSTRM_HPP
