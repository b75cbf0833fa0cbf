// The fast path's two service contexts: the request snapshot the gateway sends with
// Run and the record of response operations the service sends back in the reply.
// Both sides of the library use this one encoding (little-endian counts, texts and
// byte strings as a 32-bit length and the bytes).
#ifndef IIOP_FAST_PATH_WIRE_HPP
#define IIOP_FAST_PATH_WIRE_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace fastpath {

// Request bodies up to this size travel in the snapshot; output up to this size is
// held by the service until Run ends.
constexpr std::size_t kBodyLimit = 64 * 1024;
constexpr std::size_t kOutputLimit = 64 * 1024;
// Output is held no longer than this after Run began.
constexpr long kFlushAfterMs = 50;

// Request variables the snapshot carries (found or not). HTTP_* names are answered
// from the headers; HOST, REMOTE_HOST, PATH_TRANSLATED and SERVER_URL call the host
// and stay callbacks; any other name is unknown.
extern const char* const kSnapshotVariables[];
extern const std::size_t kSnapshotVariableCount;
bool isCallbackVariable(const char* name);

using Pairs = std::vector<std::pair<std::string, std::string>>;

// First value of name in pairs (exact comparison, as the host's parameter blocks).
const std::string* findPair(const Pairs& pairs, const char* name);

struct Snapshot {
    Pairs variables;       // snapshot variables that were found, with their values
    Pairs headers;         // request headers in order
    Pairs config;          // parameters of the Service directive in order
    bool hasContext = false;  // the server context's facts follow
    std::string host, serverId, software;
    std::int32_t port = 0;
    bool secure = false;
    bool headOnly = false;    // HEAD: StartResponse answers "no body"
    bool hasBody = false;     // body holds the first request-body bytes
    std::string body;
};

std::string encode(const Snapshot& s);

// Writes the same encoding as encode() field by field into a buffer the caller keeps
// between requests, without a Snapshot in between. Order: the constructor, three blocks
// of pairs (variables, headers, config) each as beginPairs, pair..., endPairs, then
// facts(); that is the snapshot up to its body, which finishSnapshot adds.
class SnapshotWriter {
public:
    // Empties out (keeping its capacity) and writes the version and the flags.
    SnapshotWriter(std::string& out, bool hasContext, bool secure, bool headOnly);
    void beginPairs();
    void pair(const char* name, std::size_t nameSize, const char* value, std::size_t valueSize);
    void pair(const char* name, const char* value);
    void endPairs();
    void facts(const std::string& host, const std::string& serverId, const std::string& software,
               std::int32_t port);

private:
    std::string& _out;
    std::size_t _countAt = 0;
    std::uint32_t _count = 0;
};

// Appends the body (its flag set when hasBody) to the snapshot up to its body in out.
void finishSnapshot(std::string& out, bool hasBody, const char* body, std::size_t size);

bool decode(const unsigned char* data, std::size_t size, Snapshot& s);

// Response operations, in the order the service made them.
enum class Op : std::uint8_t {
    Status = 1, ContentType, ContentLength, AddHeader, Cookie, Redirect, Start, Write, Log
};

class Record {
public:
    void status(long status, const char* reason);
    void contentType(const char* type);
    void contentLength(unsigned long length);
    void addHeader(const char* name, const char* value);
    void cookie(const char* name, const char* value, const char* expires, const char* domain,
                const char* path, bool secure);
    void redirect(const char* url);
    void start();
    void write(const unsigned char* data, std::size_t size);
    void log(long degree, const char* func, const char* msg, bool clientInfo);

    bool empty() const { return _bytes.empty(); }
    std::size_t written() const { return _written; }
    const std::string& bytes() const { return _bytes; }
    void clear() { _bytes.clear(); _written = 0; }
    // Exchanges the record's buffer with other, so its memory can serve the next record;
    // the record is left empty.
    void exchangeBuffer(std::string& other)
    {
        _bytes.swap(other);
        clear();
    }

private:
    std::string _bytes;
    std::size_t _written = 0;
};

// Reads one record; every operation goes to the matching member of target:
//   status(long, const char*), contentType(const char*), contentLength(unsigned long),
//   addHeader(const char*, const char*), cookie(n, v, expires, domain, path, bool),
//   redirect(const char*), start(), write(const unsigned char*, size_t),
//   log(long, const char*, const char*, bool)
// False when the bytes are not a well-formed record (operations before the fault ran).
// Bounds-checked reading of the encoding.
class ByteReader {
public:
    ByteReader(const unsigned char* data, std::size_t size) : _p(data), _end(data + size) {}
    bool u8(std::uint8_t& v);
    bool u32(std::uint32_t& v);
    bool text(std::string& v);
    bool atEnd() const { return _p == _end; }

protected:
    const unsigned char* _p;
    const unsigned char* _end;
};

class RecordReader : private ByteReader {
public:
    RecordReader(const unsigned char* data, std::size_t size) : ByteReader(data, size) {}
    template <class Target> bool replay(Target& t);
};

template <class Target>
bool RecordReader::replay(Target& t)
{
    std::string a, b, c, d, e;
    std::uint8_t op = 0, flag = 0;
    std::uint32_t n = 0;
    while (_p < _end) {
        if (!u8(op)) return false;
        switch (static_cast<Op>(op)) {
        case Op::Status:
            if (!u32(n) || !text(a)) return false;
            t.status(static_cast<long>(static_cast<std::int32_t>(n)), a.c_str());
            break;
        case Op::ContentType:
            if (!text(a)) return false;
            t.contentType(a.c_str());
            break;
        case Op::ContentLength:
            if (!u32(n)) return false;
            t.contentLength(n);
            break;
        case Op::AddHeader:
            if (!text(a) || !text(b)) return false;
            t.addHeader(a.c_str(), b.c_str());
            break;
        case Op::Cookie:
            if (!text(a) || !text(b) || !text(c) || !text(d) || !text(e) || !u8(flag)) return false;
            t.cookie(a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str(), flag != 0);
            break;
        case Op::Redirect:
            if (!text(a)) return false;
            t.redirect(a.c_str());
            break;
        case Op::Start:
            t.start();
            break;
        case Op::Write:
            if (!u32(n) || static_cast<std::size_t>(_end - _p) < n) return false;
            t.write(_p, n);
            _p += n;
            break;
        case Op::Log:
            if (!u32(n) || !text(a) || !text(b) || !u8(flag)) return false;
            t.log(static_cast<long>(static_cast<std::int32_t>(n)), a.c_str(), b.c_str(), flag != 0);
            break;
        default:
            return false;
        }
    }
    return true;
}

}  // namespace fastpath

#endif
