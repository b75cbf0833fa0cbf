/*
 * Builds the GIOP 1.2 Request for one Run call as a flat byte string and takes the Reply apart
 * again. Writing goes through Out, which appends to the caller's string in this host's byte order;
 * reading goes through In, which follows the byte order the sender declared. A caller decodes the
 * header first with readHeader, because readReply and fragmentRequestId need its byte order flag.
 * Padding in both directions counts from the first header byte, so readReply must get the message
 * with its header still in front.
 */
#include "plugin/GiopRunMessage.hpp"

#include <orb/service_contexts.hpp>

#include <cstring>

namespace gateway::giop {
namespace {

constexpr bool kLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr std::uint32_t kCodeSetsContextId = 1;  // IOP::CodeSets
// The code sets omniORB selects between two of its processes with default settings.
constexpr std::uint32_t kCharCodeSet = 0x00010001;   // ISO 8859-1
constexpr std::uint32_t kWcharCodeSet = 0x00010109;  // UTF-16

// CDR into a string; alignment counts from the first byte of the message.
class Out {
public:
    explicit Out(std::string& s) : _s(s) {}
    // Rounds the length up to the next multiple of n with zero bytes: 13 with n = 4 becomes 16,
    // while 16 stays 16.
    void align(std::size_t n) { _s.resize((_s.size() + n - 1) / n * n, '\0'); }
    void octet(std::uint8_t v) { _s.push_back(static_cast<char>(v)); }
    void ushort(std::uint16_t v)
    {
        align(2);
        _s.append(reinterpret_cast<const char*>(&v), 2);
    }
    void ulong(std::uint32_t v)
    {
        align(4);
        _s.append(reinterpret_cast<const char*>(&v), 4);
    }
    void octets(const char* p, std::size_t n)
    {
        ulong(static_cast<std::uint32_t>(n));
        _s.append(p, n);
    }
    std::string& bytes() { return _s; }

private:
    std::string& _s;
};

// CDR out of a message; every read is checked against its end.
class In {
public:
    In(const std::string& s, bool little) : _p(reinterpret_cast<const unsigned char*>(s.data())), _n(s.size()), _little(little) {}
    // Refuses to move past the end but allows the end itself, so _n - _at can never wrap below
    // zero in the readers that follow.
    bool seek(std::size_t at)
    {
        if (at > _n) return false;
        _at = at;
        return true;
    }
    bool align(std::size_t n) { return seek((_at + n - 1) / n * n); }
    bool ulong(std::uint32_t& v)
    {
        if (!align(4) || _n - _at < 4) return false;
        v = get32(_p + _at, _little);
        _at += 4;
        return true;
    }
    bool octets(const unsigned char*& p, std::size_t& n)
    {
        std::uint32_t len = 0;
        // The length comes from the peer, so it is compared with what remains instead of being
        // added to _at, where a huge value could overflow.
        if (!ulong(len) || _n - _at < len) return false;
        p = _p + _at;
        n = len;
        _at += len;
        return true;
    }
    static std::uint32_t get32(const unsigned char* p, bool little)
    {
        return little ? (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                         std::uint32_t{p[3]} << 24)
                      : (std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 |
                         std::uint32_t{p[0]} << 24);
    }

private:
    const unsigned char* _p;
    std::size_t _n;
    std::size_t _at = 0;
    bool _little;
};

void context(Out& o, std::uint32_t id, const char* data, std::size_t n)
{
    o.ulong(id);
    o.octets(data, n);
}

}  // namespace

// Dereferences objectKey and ior without a check, so both must be set; only codeSets and
// fastContext are optional.
void writeRunRequest(const RunRequest& r, std::string& out)
{
    out.clear();
    Out o(out);
    out.append("GIOP", 4);
    o.octet(1);
    o.octet(2);
    o.octet(kLittle ? 1 : 0);
    o.octet(kRequest);
    o.ulong(0);  // the size, set below
    o.ulong(r.requestId);
    o.octet(3);  // response expected
    o.octet(0);
    o.octet(0);
    o.octet(0);
    o.ushort(0);  // target address: KeyAddr
    o.octets(r.objectKey->data(), r.objectKey->size());
    // The count of 4 includes the terminating NUL, which CDR strings carry.
    o.octets("Run", 4);
    // This count must match the contexts written below, or the receiver would misread where the
    // body starts.
    o.ulong((r.codeSets ? 1 : 0) + (r.fastContext != nullptr ? 1 : 0));
    if (r.codeSets) {
        // An encapsulation: its byte order, then char and wchar code sets.
        std::string data;
        // A separate Out makes alignment restart inside the encapsulation: order byte at 0, three
        // pad bytes, then the code sets at 4 and 8, 12 bytes in all.
        Out e(data);
        e.octet(kLittle ? 1 : 0);
        e.ulong(kCharCodeSet);
        e.ulong(kWcharCodeSet);
        context(o, kCodeSetsContextId, data.data(), data.size());
    }
    if (r.fastContext != nullptr)
        context(o, static_cast<std::uint32_t>(ZEBOrb::kRequestContextId), r.fastContext->data(),
                r.fastContext->size());
    // The body begins on an 8-byte boundary; the reference's bytes need 4.
    o.align(8);
    out.append(*r.ior);
    // The size leaves out the 12 header bytes and goes to offset 8, over the placeholder, in the
    // byte order that the flag at offset 6 announces.
    const auto size = static_cast<std::uint32_t>(out.size() - kHeaderSize);
    std::memcpy(&out[8], &size, 4);
}

// Needs 12 readable bytes at p. On false, h is left unchanged.
bool readHeader(const unsigned char* p, Header& h)
{
    if (std::memcmp(p, "GIOP", 4) != 0 || p[4] != 1 || p[5] != 2)
        return false;
    h.little = (p[6] & 1) != 0;
    h.moreFragments = (p[6] & 2) != 0;
    h.type = p[7];
    h.size = In::get32(p + 8, h.little);
    return true;
}

std::uint32_t fragmentRequestId(const unsigned char* body, bool little)
{
    return In::get32(body, little);
}

// When this returns false, out may already be partly filled. For a status other than the two
// handled below it returns true without looking at the body, so the caller must check status
// before using result or repoId.
bool readReply(const std::string& message, bool little, Reply& out)
{
    In in(message, little);
    std::uint32_t contexts = 0;
    if (!in.seek(kHeaderSize) || !in.ulong(out.requestId) || !in.ulong(out.status) || !in.ulong(contexts))
        return false;
    out.context = nullptr;
    out.contextSize = 0;
    for (std::uint32_t i = 0; i < contexts; ++i) {
        std::uint32_t id = 0;
        const unsigned char* data = nullptr;
        std::size_t n = 0;
        if (!in.ulong(id) || !in.octets(data, n))
            return false;
        // The first matching context wins. Its pointer refers into message and is valid only while
        // that string is neither changed nor destroyed.
        if (id == ZEBOrb::kReplyContextId && out.context == nullptr) {
            out.context = data;
            out.contextSize = n;
        }
    }
    if (out.status == kNoException) {
        std::uint32_t result = 0;
        if (!in.align(8) || !in.ulong(result))
            return false;
        out.result = static_cast<std::int32_t>(result);
    } else if (out.status == kSystemException) {
        const unsigned char* id = nullptr;
        std::size_t n = 0;
        // An empty id is refused here because n - 1 below would otherwise wrap to a huge length.
        if (!in.align(8) || !in.octets(id, n) || n == 0 || !in.ulong(out.minor) || !in.ulong(out.completed))
            return false;
        out.repoId.assign(reinterpret_cast<const char*>(id), n - 1);  // without the NUL
    }
    return true;
}

}  // namespace gateway::giop
