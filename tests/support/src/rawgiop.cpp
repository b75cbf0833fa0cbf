// GIOP by hand: CDR in and out, object references, one request, a forwarding peer.
#include "rawgiop.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zebtest::giop {

namespace {

// Speaks GIOP over plain sockets: CdrOut and CdrIn turn values into bytes and back, parseIor() and
// makeIor() do so for stringified references, and call() sends one GIOP 1.2 request and sorts the
// result into an outcome. Output is little-endian, while input follows the byte-order flag it
// carries. ForwardingPeer runs an accept thread and one thread per connection, which answer
// requests with a prebuilt forward reference; one byte in a pipe wakes them all for shutdown.
// SilentPeer just listens. Messages are built body first, because the header needs the size.
const std::uint8_t kRequest = 0, kReply = 1, kLocateRequest = 3, kLocateReply = 4;
// The first is a status of Reply, the second of LocateReply; the two messages number their
// statuses separately, so these are not interchangeable.
const std::uint32_t kLocationForward = 3, kObjectForward = 2;

// CDR in either byte order; alignment counts from base (the start of the message or of
// the encapsulation). Reading past the end throws.
class CdrIn {
public:
    // Keeps a reference to bytes, which must outlive the reader. The start position is an absolute
    // index into it; base only shifts where alignment is counted from.
    CdrIn(const std::string& bytes, std::size_t at, bool little, std::size_t base = 0)
        : _b(bytes), _at(at), _little(little), _base(base) {}

    void align(std::size_t n)
    {
        // With base 0 and n 4, position 13 moves to 16. This may step past the end; the need() of
        // the following read catches that.
        while ((_at - _base) % n != 0)
            ++_at;
    }
    std::uint8_t octet()
    {
        need(1);
        return static_cast<std::uint8_t>(_b[_at++]);
    }
    std::uint16_t ushort()
    {
        align(2);
        need(2);
        std::uint16_t v = 0;
        for (int i = 0; i < 2; ++i) {
            const std::uint16_t byte = static_cast<std::uint8_t>(_b[_at + (_little ? i : 1 - i)]);
            v = static_cast<std::uint16_t>(v | byte << (8 * i));
        }
        _at += 2;
        return v;
    }
    std::uint32_t ulong()
    {
        align(4);
        need(4);
        // Takes the least significant byte first, wherever it lies. Big-endian 00 00 01 02 gives
        // byte 3 (2) at i = 0 and byte 2 (1) shifted by 8 at i = 1, so 258.
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(_b[_at + (_little ? i : 3 - i)])) << (8 * i);
        _at += 4;
        return v;
    }
    std::string octets()
    {
        const std::uint32_t n = ulong();
        // Checked before substr, which would silently return a shorter string when the announced
        // length exceeds the data.
        need(n);
        std::string s = _b.substr(_at, n);
        _at += n;
        return s;
    }
    std::string string()
    {
        // The length on the wire counts the closing NUL, so "abc" arrives as 4 bytes and loses the
        // last one here.
        std::string s = octets();
        if (!s.empty() && s.back() == '\0')
            s.pop_back();
        return s;
    }
    std::size_t at() const { return _at; }

private:
    void need(std::size_t n)
    {
        if (_at + n > _b.size())
            throw std::runtime_error("CDR data ends early");
    }
    const std::string& _b;
    std::size_t _at;
    bool _little;
    std::size_t _base;
};

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // unsigned char matters: as a negative char, a byte from 0x80 up would index before the
    // digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The profile body of IIOP 1.2 without components, as an encapsulation.
std::string profileBody(const IiopProfile& p)
{
    // A writer of its own restarts alignment at the byte-order octet, as an encapsulation
    // requires. After the three octets the length of the host is padded to offset 4.
    CdrOut body;
    body.octet(1);  // little-endian
    body.octet(static_cast<std::uint8_t>(p.major));
    body.octet(static_cast<std::uint8_t>(p.minor));
    body.string(p.host);
    body.ushort(static_cast<std::uint16_t>(p.port));
    body.octets(p.objectKey);
    // A 1.0 profile body ends at the object key; the component count exists from 1.1 on.
    if (p.minor > 0)
        body.ulong(0);  // no tagged components
    return body.bytes();
}

// A GIOP header for a message of this type and body size, little-endian.
std::string header(int minor, std::uint8_t type, std::size_t size)
{
    CdrOut h;
    for (char c : std::string("GIOP"))
        h.octet(static_cast<std::uint8_t>(c));
    h.octet(1);
    h.octet(static_cast<std::uint8_t>(minor));
    h.octet(1);  // little-endian, no fragments
    h.octet(type);
    // Lands at offset 8, so no padding is added and the header is 12 bytes. The size excludes
    // these 12.
    h.ulong(static_cast<std::uint32_t>(size));
    return h.bytes();
}

int msLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads exactly n bytes; false on end of input, an error or the deadline. A wake
// descriptor that becomes readable ends the wait too.
bool readExactly(int fd, std::string& out, std::size_t n, std::chrono::steady_clock::time_point deadline,
                 int wake = -1)
{
    std::size_t have = 0;
    out.resize(n);
    while (have < n) {
        // Without a wake descriptor only the first entry is polled. The deadline covers all n
        // bytes together, not each receive.
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int rc = ::poll(p, wake >= 0 ? 2 : 1, msLeft(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        // The wake descriptor is looked at before receiving, so a shutdown wins over data that is
        // already waiting.
        if (rc <= 0 || (wake >= 0 && p[1].revents != 0))
            return false;
        const ssize_t got = ::recv(fd, &out[have], n - have, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        have += static_cast<std::size_t>(got);
    }
    return true;
}

bool sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

struct Message {
    int minor = 0;
    bool little = false;
    std::uint8_t type = 0;
    // Since the header is kept, offsets here are message offsets: readers start at 12 with base 0
    // and alignment comes out right.
    std::string bytes;  // header and body
};

// One whole message; false at end of input, on bad magic or when the deadline passes.
bool readMessage(int fd, Message& m, std::chrono::steady_clock::time_point deadline, int wake = -1)
{
    std::string head;
    if (!readExactly(fd, head, 12, deadline, wake) || head.compare(0, 4, "GIOP") != 0)
        return false;
    m.minor = head[5];
    m.little = (head[6] & 1) != 0;
    m.type = static_cast<std::uint8_t>(head[7]);
    // The size must be read in the sender's byte order, so the flag octet is evaluated first.
    CdrIn in(head, 8, m.little);
    const std::uint32_t size = in.ulong();
    // Checked before the body buffer is allocated: the field could announce almost 4 GiB.
    if (size > 16 * 1024 * 1024)
        return false;
    std::string body;
    if (!readExactly(fd, body, size, deadline, wake))
        return false;
    m.bytes = head + body;
    return true;
}

// A connected socket to host:port from source (when not empty); -1 with why set.
int connectFrom(const std::string& host, int port, const std::string& source, std::string& why)
{
    sockaddr_storage to{};
    socklen_t toLen = 0;
    // A colon marks an IPv6 address. Only numeric addresses work, as inet_pton does not resolve
    // names.
    const bool v6 = host.find(':') != std::string::npos;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&to);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1) {
            why = "not an address: " + host;
            return -1;
        }
        toLen = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&to);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) {
            why = "not an address: " + host;
            return -1;
        }
        toLen = sizeof *a;
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("socket() failed: ") + std::strerror(errno);
        return -1;
    }
    if (!source.empty()) {
        // The port stays 0, so the system picks the source port and only the address is fixed.
        sockaddr_storage from{};
        socklen_t fromLen = 0;
        bool ok = false;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&from);
            a->sin6_family = AF_INET6;
            ok = inet_pton(AF_INET6, source.c_str(), &a->sin6_addr) == 1;
            fromLen = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&from);
            a->sin_family = AF_INET;
            ok = inet_pton(AF_INET, source.c_str(), &a->sin_addr) == 1;
            fromLen = sizeof *a;
        }
        if (!ok || ::bind(fd, reinterpret_cast<sockaddr*>(&from), fromLen) != 0) {
            why = "bind() to " + source + " failed: " + std::strerror(errno);
            ::close(fd);
            return -1;
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), toLen) != 0) {
        why = "connect() to " + host + ":" + std::to_string(port) + " failed: " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void CdrOut::align(std::size_t n)
{
    // Counts from the first byte of this writer, so its start must be an alignment origin of the
    // final message or encapsulation. A size of 5 grows to 8 for n = 4.
    while (_bytes.size() % n != 0)
        _bytes.push_back('\0');
}

void CdrOut::ulong(std::uint32_t v)
{
    align(4);
    for (int i = 0; i < 4; ++i)
        _bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void CdrOut::ushort(std::uint16_t v)
{
    align(2);
    _bytes.push_back(static_cast<char>(v & 0xff));
    _bytes.push_back(static_cast<char>(v >> 8));
}

void CdrOut::string(const std::string& s)
{
    // The NUL is part of the length: "abc" is written as 4 and four bytes, an empty string as 1
    // and a single NUL.
    ulong(static_cast<std::uint32_t>(s.size() + 1));
    _bytes += s;
    _bytes.push_back('\0');
}

void CdrOut::octets(const std::string& s)
{
    ulong(static_cast<std::uint32_t>(s.size()));
    _bytes += s;
}

void CdrOut::ior(const Ior& ior)
{
    string(ior.typeId);
    ulong(static_cast<std::uint32_t>(ior.profiles.size()));
    for (const IiopProfile& p : ior.profiles) {
        ulong(0);  // TAG_INTERNET_IOP
        // The profile is length-prefixed, so a reader can skip one whose tag it does not know.
        octets(profileBody(p));
    }
}

bool parseIor(const std::string& text, Ior& ior)
{
    // The prefix has 4 characters and each byte takes two hex digits, so an odd length cannot be a
    // whole reference.
    if (text.compare(0, 4, "IOR:") != 0 || text.size() % 2 != 0)
        return false;
    std::string bytes;
    for (std::size_t i = 4; i + 1 < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        char* end = nullptr;
        const long v = std::strtol(pair.c_str(), &end, 16);
        // strtol stops inside a pair such as "4g", and end then falls short of the second digit.
        if (end != pair.c_str() + 2)
            return false;
        bytes.push_back(static_cast<char>(v));
    }
    try {
        if (bytes.empty())
            return false;
        // Octet 0 is the byte-order flag. Reading starts behind it, but alignment still counts
        // from it, so the type id's length is taken from offset 4.
        CdrIn in(bytes, 1, (bytes[0] & 1) != 0);
        ior.typeId = in.string();
        // ior is filled while parsing, so a false result can leave it partly overwritten.
        ior.profiles.clear();
        const std::uint32_t count = in.ulong();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t tag = in.ulong();
            const std::string data = in.octets();
            if (tag != 0 || data.empty())
                continue;
            // Each profile is an encapsulation with its own byte order and alignment start, hence
            // a second reader. Components after the object key are left unread.
            CdrIn body(data, 1, (data[0] & 1) != 0);
            IiopProfile p;
            p.major = body.octet();
            p.minor = body.octet();
            p.host = body.string();
            p.port = body.ushort();
            p.objectKey = body.octets();
            ior.profiles.push_back(p);
        }
    } catch (const std::exception&) {
        return false;
    }
    return !ior.profiles.empty();
}

std::string makeIor(const std::string& typeId, const IiopProfile& profile)
{
    CdrOut out;
    out.octet(1);  // little-endian
    // Alignment inside the encapsulation counts from its byte-order octet: the writer
    // started at 0 with that octet, so it matches.
    out.ior(Ior{typeId, {profile}});
    // The text starts with "IOR:01000000": the byte-order octet and three padding bytes before the
    // first length.
    return "IOR:" + hex(out.bytes());
}

std::string rebindBody(const std::vector<std::string>& name, const Ior& obj)
{
    CdrOut body;
    // A name is a sequence of components, each an id and a kind, the kind being empty here.
    // Alignment counts from 0, which holds in the message because call() starts the body at a
    // multiple of 8.
    body.ulong(static_cast<std::uint32_t>(name.size()));
    for (const std::string& id : name) {
        body.string(id);
        body.string("");
    }
    body.ior(obj);
    return body.bytes();
}

CallOutcome call(const IiopProfile& target, const std::string& operation, const std::string& body,
                 const std::string& sourceAddress, std::chrono::milliseconds timeout)
{
    CallOutcome outcome;
    const int fd = connectFrom(target.host, target.port, sourceAddress, outcome.why);
    if (fd < 0) {
        outcome.kind = CallOutcome::NoConnect;
        return outcome;
    }
    CdrOut request;
    // One request per connection makes a fixed id enough; the id in the reply is read but not
    // compared.
    const std::uint32_t requestId = 1;
    request.ulong(requestId);
    request.octet(3);  // response expected
    request.octet(0);
    request.octet(0);
    request.octet(0);
    request.ushort(0);  // target by object key
    request.octets(target.objectKey);
    request.string(operation);
    request.ulong(0);  // no service contexts
    // This writer does not hold the 12 header bytes, so they are added to the count: 50 bytes grow
    // to 52, since 52 + 12 = 64. Alignment to 4 needs no such correction, 12 being a multiple of
    // 4. An empty body gets no padding.
    if (!body.empty()) {
        // The header is 12 bytes: the body starts 8-aligned in the message.
        while ((request.bytes().size() + 12) % 8 != 0)
            request.octet(0);
    }
    const std::string message = header(2, kRequest, request.bytes().size() + body.size()) + request.bytes() + body;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!sendAll(fd, message)) {
        outcome.kind = CallOutcome::Closed;
        outcome.why = std::string("send() failed: ") + std::strerror(errno);
        ::close(fd);
        return outcome;
    }
    for (;;) {
        Message reply;
        if (!readMessage(fd, reply, deadline)) {
            // readMessage() gives the same false for a timeout, a closed connection and bad data,
            // so the clock decides between the outcomes.
            outcome.kind = std::chrono::steady_clock::now() >= deadline ? CallOutcome::TimedOut : CallOutcome::Closed;
            break;
        }
        if (reply.type != kReply)
            continue;  // CloseConnection and the like: the next read tells
        try {
            CdrIn in(reply.bytes, 12, reply.little);
            in.ulong();  // request id
            outcome.replyStatus = in.ulong();
            const std::uint32_t contexts = in.ulong();
            // Service contexts vary in length and must be stepped over, id and data, to find where
            // the body starts.
            for (std::uint32_t i = 0; i < contexts; ++i) {
                in.ulong();
                in.octets();
            }
            in.align(8);
            // With no body, align can step past the end, where substr would throw: a reply header
            // ending at 36 moves to 40, and min brings it back to 36.
            outcome.body = reply.bytes.substr(std::min(in.at(), reply.bytes.size()));
            outcome.kind = CallOutcome::Replied;
        } catch (const std::exception& e) {
            outcome.kind = CallOutcome::Closed;
            outcome.why = e.what();
        }
        break;
    }
    ::close(fd);
    return outcome;
}

namespace {

// A listening socket on 127.0.0.1 at a port the system picks; its port in port. Throws,
// naming who, when it cannot listen.
int listenOnLoopback(const char* who, int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port was left 0 for bind, and getsockname reads back the one chosen. The chain stops at
    // the first failing call, so errno belongs to it.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 256) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // Taken before close(), which may overwrite errno.
        const std::string why = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(std::string(who) + ": cannot listen: " + why);
    }
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

ForwardingPeer::ForwardingPeer(const std::string& typeId, const std::string& forwardTo)
{
    IiopProfile self;
    _listen = listenOnLoopback("ForwardingPeer", self.port);
    if (::pipe2(_wake, O_CLOEXEC) != 0) {
        const std::string why = std::strerror(errno);
        ::close(_listen);
        throw std::runtime_error("ForwardingPeer: pipe2() failed: " + why);
    }
    self.host = "127.0.0.1";
    self.objectKey = "forward-to-self";
    _ior = makeIor(typeId, self);
    // Without forwardTo the peer names itself as the target, so a client that follows the forward
    // comes back here each time.
    Ior target{typeId, {self}};
    if (!forwardTo.empty() && !parseIor(forwardTo, target))
        throw std::runtime_error("ForwardingPeer: not a reference: " + forwardTo);
    CdrOut forward;
    forward.ior(target);
    _forwardBody = forward.bytes();
    // Started last, because the threads read the descriptors and _forwardBody without a lock.
    _acceptor = std::thread([this] { acceptLoop(); });
}

ForwardingPeer::~ForwardingPeer()
{
    _stop = true;
    // Nobody reads this byte, so the pipe stays readable and wakes the acceptor and every
    // connection thread, not just one of them.
    const char byte = 0;
    (void)!::write(_wake[1], &byte, 1);
    // The acceptor adds to _connections, so it must have ended before that list is walked. The
    // descriptors are closed after all joins, while no thread can still poll them.
    _acceptor.join();
    for (std::thread& t : _connections)
        t.join();
    for (int fd : {_listen, _wake[0], _wake[1]})
        ::close(fd);
}

void ForwardingPeer::acceptLoop()
{
    while (!_stop) {
        pollfd p[2] = {{_listen, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents != 0)
            return;
        const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
        // The new thread owns fd, and serve() closes it. Finished threads stay in the list until
        // the destructor joins them.
        if (fd >= 0)
            _connections.emplace_back([this, fd] { serve(fd); });
    }
}

void ForwardingPeer::serve(int fd)
{
    // In practice no limit, as the wake pipe ends the wait. 24 hours are 86,400,000 ms, which
    // still fits the int that msLeft() returns.
    const auto never = std::chrono::steady_clock::now() + std::chrono::hours(24);
    Message m;
    while (!_stop && readMessage(fd, m, never, _wake[0])) {
        if (m.type != kRequest && m.type != kLocateRequest)
            continue;
        std::uint32_t requestId = 0;
        bool responseExpected = true;
        try {
            CdrIn in(m.bytes, 12, m.little);
            // A LocateRequest and a 1.2 Request begin with the request id; a 1.0 or 1.1 Request
            // puts its service contexts before it. The response field differs too: a flag bit in
            // 1.2, a boolean earlier.
            if (m.minor >= 2 || m.type == kLocateRequest) {
                requestId = in.ulong();
                if (m.type == kRequest)
                    responseExpected = (in.octet() & 1) != 0;
            } else {
                const std::uint32_t contexts = in.ulong();
                for (std::uint32_t i = 0; i < contexts; ++i) {
                    in.ulong();
                    in.octets();
                }
                requestId = in.ulong();
                responseExpected = in.octet() != 0;
            }
        } catch (const std::exception&) {
            break;
        }
        ++_requests;
        // One-way requests are counted but get no reply; a LocateRequest is answered in any case.
        if (m.type == kRequest && !responseExpected)
            continue;
        // The reply in the request's GIOP version, little-endian.
        CdrOut reply;
        if (m.type == kLocateRequest) {
            reply.ulong(requestId);
            reply.ulong(kObjectForward);
        } else if (m.minor >= 2) {
            reply.ulong(requestId);
            reply.ulong(kLocationForward);
            reply.ulong(0);  // no service contexts
        } else {
            reply.ulong(0);
            reply.ulong(requestId);
            reply.ulong(kLocationForward);
        }
        if (m.minor >= 2) {
            // A 1.2 Reply has 12 bytes here and 12 + 12 = 24 needs no padding; a LocateReply has
            // 8, so 20 is padded to 24.
            while ((reply.bytes().size() + 12) % 8 != 0)
                reply.octet(0);
        }
        // The IOR was made aligned from 0; the body starts 8-aligned (1.2) or 4-aligned
        // after a header of whole ulongs (1.0, 1.1): its alignment holds either way.
        const std::string body = reply.bytes() + _forwardBody;
        const std::uint8_t type = m.type == kLocateRequest ? kLocateReply : kReply;
        if (!sendAll(fd, header(m.minor, type, body.size()) + body))
            break;
    }
    ::close(fd);
}

SilentPeer::SilentPeer(const std::string& typeId)
{
    IiopProfile self;
    // Nothing ever accepts, yet the kernel completes connections into the listen queue. A client
    // can connect and send, then waits for a reply that does not come.
    _listen = listenOnLoopback("SilentPeer", self.port);
    self.host = "127.0.0.1";
    self.objectKey = "silent";
    _ior = makeIor(typeId, self);
}

SilentPeer::~SilentPeer() { ::close(_listen); }

}  // namespace zebtest::giop
