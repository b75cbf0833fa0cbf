// Encoding of the fast path's request snapshot and response record.
#include "common/FastPathWire.hpp"

#include <initializer_list>

namespace fastpath {

const char* const kSnapshotVariables[] = {
    "AUTH_TYPE",   "CLIENT_CERT",  "CONTENT_TYPE", "CONTENT_LENGTH",      "GATEWAY_INTERFACE",
    "HTTPS_KEYSIZE", "HTTPS_SECRETKEYSIZE", "HTTPS", "PATH_INFO",        "QUERY",
    "QUERY_STRING", "REMOTE_USER", "REMOTE_ADDR",  "REQUEST_METHOD",      "METHOD",
    "SERVER_PROTOCOL", "SCRIPT_NAME", "SERVER_PORT", "URI"};
// Computed from the array, so a name added above is counted without a second edit.
const std::size_t kSnapshotVariableCount = sizeof kSnapshotVariables / sizeof kSnapshotVariables[0];

bool isCallbackVariable(const char* name)
{
    static const char* const names[] = {"HOST", "REMOTE_HOST", "PATH_TRANSLATED", "SERVER_URL"};
    // The comparison is exact and case-sensitive, and name must not be null because strcmp reads
    // it.
    for (const char* n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

const std::string* findPair(const Pairs& pairs, const char* name)
{
    // With duplicate names the first pair wins. The answer points into pairs, so it holds only
    // while pairs is left unchanged.
    for (const auto& p : pairs)
        if (p.first == name) return &p.second;
    return nullptr;
}

namespace {

// Written as the snapshot's first byte; decode refuses any other value. A change to the layout
// needs a new number, or a reader of the old layout would misread the bytes.
constexpr std::uint8_t kVersion = 1;

void putU32(std::string& out, std::uint32_t v)
{
    // The lowest byte goes first whatever the machine's own order: 0x01020304 is stored as 04 03
    // 02 01. ByteReader::u32 puts it together again the same way.
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out.append(b, 4);
}

void putBytes(std::string& out, const void* data, std::size_t size)
{
    // The length goes out in 32 bits ahead of the bytes, so size must fit in them. Because of the
    // length, the data may hold zero bytes.
    putU32(out, static_cast<std::uint32_t>(size));
    out.append(static_cast<const char*>(data), size);
}

// Null is encoded as a text of length 0, so a reader cannot tell it from an empty one.
void putText(std::string& out, const char* s) { putBytes(out, s ? s : "", s ? std::strlen(s) : 0); }
void putText(std::string& out, const std::string& s) { putBytes(out, s.data(), s.size()); }

// Pairs: a count and that many name/value texts.
class Reader : public ByteReader {
public:
    using ByteReader::ByteReader;
    bool pairs(Pairs& out)
    {
        std::uint32_t n = 0;
        // A pair takes at least 8 bytes, two 4-byte lengths, so 40 remaining bytes can hold at
        // most 5 pairs. Checking this before the resize keeps a corrupt count from causing a huge
        // allocation.
        if (!u32(n) || n > static_cast<std::size_t>(_end - _p) / 8) return false;
        out.resize(n);
        for (auto& p : out)
            if (!text(p.first) || !text(p.second)) return false;
        return true;
    }
};

}  // namespace

// The flags follow the one-byte version. Their position is fixed because finishSnapshot goes back
// to this byte to add the body bit.
constexpr std::size_t kFlagsAt = 1;
constexpr std::uint8_t kHasBody = 8;

SnapshotWriter::SnapshotWriter(std::string& out, bool hasContext, bool secure, bool headOnly) : _out(out)
{
    _out.clear();
    _out.push_back(static_cast<char>(kVersion));
    // Each fact has its own bit: a snapshot with a context and headOnly starts with flags 5, and
    // finishSnapshot makes that 13 when there is a body. decode tests the same bits.
    const std::uint8_t flags = (hasContext ? 1 : 0) | (secure ? 2 : 0) | (headOnly ? 4 : 0);
    _out.push_back(static_cast<char>(flags));
}

void SnapshotWriter::beginPairs()
{
    // The number of pairs is not known yet, so a zero is written and its place remembered for
    // endPairs. An offset is kept rather than a pointer because appending may move the string's
    // storage. There is a single place and a single count, so one block must be ended before the
    // next begins.
    _countAt = _out.size();
    _count = 0;
    putU32(_out, 0);
}

void SnapshotWriter::pair(const char* name, std::size_t nameSize, const char* value, std::size_t valueSize)
{
    putBytes(_out, name, nameSize);
    putBytes(_out, value, valueSize);
    ++_count;
}

void SnapshotWriter::pair(const char* name, const char* value)
{
    pair(name ? name : "", name ? std::strlen(name) : 0, value ? value : "", value ? std::strlen(value) : 0);
}

void SnapshotWriter::endPairs()
{
    // Overwrites the four placeholder bytes, lowest byte first as putU32 would write them.
    for (int i = 0; i < 4; ++i)
        _out[_countAt + i] = static_cast<char>(_count >> (8 * i));
}

void SnapshotWriter::facts(const std::string& host, const std::string& serverId,
                           const std::string& software, std::int32_t port)
{
    putText(_out, host);
    putText(_out, serverId);
    putText(_out, software);
    // The sign survives the trip: -1 is sent as 0xffffffff, and decode casts it back to a signed
    // port.
    putU32(_out, static_cast<std::uint32_t>(port));
}

void finishSnapshot(std::string& out, bool hasBody, const char* body, std::size_t size)
{
    // Needs the header from SnapshotWriter's constructor to be in out already. The body's length
    // is written even without a body, since decode reads that text in every case; the flag tells
    // an empty body from none.
    if (hasBody) out[kFlagsAt] = static_cast<char>(out[kFlagsAt] | kHasBody);
    putBytes(out, body, size);
}

std::string encode(const Snapshot& s)
{
    std::string out;
    out.reserve(512 + s.body.size());
    SnapshotWriter w(out, s.hasContext, s.secure, s.headOnly);
    // The order variables, headers, config is part of the format, as the blocks carry no labels;
    // decode must read them in this same order.
    for (const Pairs* block : {&s.variables, &s.headers, &s.config}) {
        w.beginPairs();
        for (const auto& p : *block)
            w.pair(p.first.data(), p.first.size(), p.second.data(), p.second.size());
        w.endPairs();
    }
    w.facts(s.host, s.serverId, s.software, s.port);
    finishSnapshot(out, s.hasBody, s.body.data(), s.body.size());
    return out;
}

bool decode(const unsigned char* data, std::size_t size, Snapshot& s)
{
    Reader r(data, size);
    std::uint8_t version = 0, flags = 0;
    std::uint32_t port = 0;
    // Reading stops at the first part that is missing or malformed. On false, s may already hold
    // some of the texts, so callers should not use it.
    if (!r.u8(version) || version != kVersion || !r.u8(flags)) return false;
    if (!r.pairs(s.variables) || !r.pairs(s.headers) || !r.pairs(s.config)) return false;
    if (!r.text(s.host) || !r.text(s.serverId) || !r.text(s.software) || !r.u32(port)) return false;
    // Bytes left over after the body make the whole snapshot invalid.
    if (!r.text(s.body) || !r.atEnd()) return false;
    s.port = static_cast<std::int32_t>(port);
    s.hasContext = flags & 1;
    s.secure = flags & 2;
    s.headOnly = flags & 4;
    s.hasBody = flags & 8;
    return true;
}

// ---- Record ---------------------------------------------------------------------------

void Record::status(long status, const char* reason)
{
    // Each operation is one code byte followed by its fields, without a total length. A reader
    // must know every operation's fields and their order to find the next one, so a changed field
    // list has to change on both sides.
    _bytes.push_back(static_cast<char>(Op::Status));
    putU32(_bytes, static_cast<std::uint32_t>(status));
    putText(_bytes, reason);
}

void Record::contentType(const char* type)
{
    _bytes.push_back(static_cast<char>(Op::ContentType));
    putText(_bytes, type);
}

void Record::contentLength(unsigned long length)
{
    _bytes.push_back(static_cast<char>(Op::ContentLength));
    putU32(_bytes, static_cast<std::uint32_t>(length));
}

void Record::addHeader(const char* name, const char* value)
{
    _bytes.push_back(static_cast<char>(Op::AddHeader));
    putText(_bytes, name);
    putText(_bytes, value);
}

void Record::cookie(const char* name, const char* value, const char* expires, const char* domain,
                    const char* path, bool secure)
{
    _bytes.push_back(static_cast<char>(Op::Cookie));
    // All five texts are written even when null, as empty ones, so the cookie operation has the
    // same fields in every case.
    putText(_bytes, name);
    putText(_bytes, value);
    putText(_bytes, expires);
    putText(_bytes, domain);
    putText(_bytes, path);
    _bytes.push_back(secure ? 1 : 0);
}

void Record::redirect(const char* url)
{
    _bytes.push_back(static_cast<char>(Op::Redirect));
    putText(_bytes, url);
}

void Record::start() { _bytes.push_back(static_cast<char>(Op::Start)); }

void Record::write(const unsigned char* data, std::size_t size)
{
    _bytes.push_back(static_cast<char>(Op::Write));
    putBytes(_bytes, data, size);
    // Counts the body bytes alone, without the operation code and length that _bytes also
    // receives.
    _written += size;
}

void Record::log(long degree, const char* func, const char* msg, bool clientInfo)
{
    _bytes.push_back(static_cast<char>(Op::Log));
    putU32(_bytes, static_cast<std::uint32_t>(degree));
    putText(_bytes, func);
    putText(_bytes, msg);
    _bytes.push_back(clientInfo ? 1 : 0);
}

bool ByteReader::u8(std::uint8_t& v)
{
    if (_p >= _end) return false;
    v = *_p++;
    return true;
}

bool ByteReader::u32(std::uint32_t& v)
{
    // A failed read leaves both the position and v as they were.
    if (_end - _p < 4) return false;
    // Each byte is widened to an unsigned 32-bit value before the shift, so a top byte of 0x80 or
    // more does not shift into an int's sign bit.
    v = static_cast<std::uint32_t>(_p[0]) | static_cast<std::uint32_t>(_p[1]) << 8 |
        static_cast<std::uint32_t>(_p[2]) << 16 | static_cast<std::uint32_t>(_p[3]) << 24;
    _p += 4;
    return true;
}

bool ByteReader::text(std::string& v)
{
    std::uint32_t n = 0;
    // The remaining size is taken after u32 has moved past the length: a length of 5 with 3 bytes
    // left fails. v is then unchanged, but the four length bytes have been consumed.
    if (!u32(n) || static_cast<std::size_t>(_end - _p) < n) return false;
    v.assign(reinterpret_cast<const char*>(_p), n);
    _p += n;
    return true;
}

}  // namespace fastpath
