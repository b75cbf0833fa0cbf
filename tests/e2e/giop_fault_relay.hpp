// A GIOP relay on 127.0.0.1 in front of one service endpoint, for tests that need a
// service to misbehave on the wire: it passes every message through, counts the Run
// requests it delivers, and, when a fault is armed, does to the next Request what the
// fault says instead (forward it elsewhere, answer an exception, cut the connection,
// answer CloseConnection or MessageError, split the reply into fragments, hold the
// reply). Connections close when the service's side closes. Stopped (threads joined,
// connections closed) when the object dies.
#pragma once

#include "rawgiop.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zebtest::giop {

class FaultRelay {
public:
    enum Fault {
        None,
        Forward,           // LOCATION_FORWARD to the relay itself
        ForwardPerm,       // LOCATION_FORWARD_PERM, the same
        NeedsAddressing,   // NEEDS_ADDRESSING_MODE (KeyAddr)
        SystemNo,          // SYSTEM_EXCEPTION NO_RESOURCES, minor 7, COMPLETED_NO
        SystemMaybe,       // SYSTEM_EXCEPTION INTERNAL, minor 9, COMPLETED_MAYBE
        UserException,     // USER_EXCEPTION IDL:test/Oops:1.0
        CutBefore,         // every client connection closed now, before the next request
        CutAfterRequest,   // the request read, not delivered, the connection closed
        CutAfterReply,     // the request delivered, its reply dropped, the connection closed
        CloseConnection,   // CloseConnection instead of delivering the request
        MessageError,      // MessageError instead of delivering the request
        Fragments,         // the reply sent as a Reply and Fragment messages
        HoldReply,         // the reply held for holdFor, then sent
    };

    // upstreamPort: the service's own port on 127.0.0.1.
    explicit FaultRelay(int upstreamPort) : _upstream(upstreamPort)
    {
        _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(_listen, 64) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len);
        _port = ntohs(a.sin_port);
        _acceptor = std::thread([this] { acceptLoop(); });
    }
    ~FaultRelay()
    {
        _stop = true;
        ::shutdown(_listen, SHUT_RDWR);
        if (_acceptor.joinable()) _acceptor.join();
        closeClients();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> hold(_m);
            threads.swap(_threads);
        }
        for (auto& t : threads) t.join();
        ::close(_listen);
    }
    FaultRelay(const FaultRelay&) = delete;
    FaultRelay& operator=(const FaultRelay&) = delete;

    int port() const { return _port; }
    // The next Request meets fault (CutBefore acts at once).
    void arm(Fault fault, std::chrono::milliseconds holdFor = std::chrono::milliseconds(0))
    {
        _holdMs = holdFor.count();
        if (fault == CutBefore) {
            closeClients();
            return;
        }
        _fault = fault;
    }
    long runsDelivered() const { return _runs.load(); }
    long connectionsAccepted() const { return _accepted.load(); }

private:
    struct Message {
        std::string bytes;  // header included
        bool little = true;
        std::uint8_t type = 0;
        bool more = false;
    };

    static bool readAll(int fd, char* p, std::size_t n)
    {
        while (n > 0) {
            const ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }
    static bool writeAll(int fd, const std::string& s)
    {
        return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    static std::uint32_t get32(const std::string& s, std::size_t at, bool little)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
        return little ? (p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24)
                      : (p[3] | p[2] << 8 | p[1] << 16 | std::uint32_t{p[0]} << 24);
    }
    static bool readMessage(int fd, Message& m)
    {
        m.bytes.assign(12, '\0');
        if (!readAll(fd, &m.bytes[0], 12) || m.bytes.compare(0, 4, "GIOP") != 0) return false;
        m.little = (m.bytes[6] & 1) != 0;
        m.more = (m.bytes[6] & 2) != 0;
        m.type = static_cast<std::uint8_t>(m.bytes[7]);
        const std::uint32_t size = get32(m.bytes, 8, m.little);
        if (size > (64u << 20)) return false;
        m.bytes.resize(12 + size);
        return readAll(fd, &m.bytes[12], size);
    }
    // A reply and its fragments.
    static bool readReply(int fd, std::vector<Message>& parts)
    {
        parts.clear();
        do {
            parts.emplace_back();
            if (!readMessage(fd, parts.back())) return false;
        } while (parts.back().more && (parts.back().type == 1 || parts.back().type == 7));
        return true;
    }
    static std::string header(std::uint8_t type, std::uint8_t flags, std::size_t bodySize)
    {
        std::string h("GIOP\x01\x02", 6);
        h.push_back(static_cast<char>(flags));
        h.push_back(static_cast<char>(type));
        const auto size = static_cast<std::uint32_t>(bodySize);
        h.append(reinterpret_cast<const char*>(&size), 4);  // little-endian host
        return h;
    }
    // A Reply (little-endian) to requestId with status and body (CDR from its own first
    // byte, which lands on offset 24: a multiple of 8, as GIOP 1.2 aligns reply bodies).
    static std::string replyMessage(std::uint32_t requestId, std::uint32_t status, const std::string& body)
    {
        // Header 12 + request id, status, context count 12 = 24: the body starts at 24.
        std::string m = header(1, 1, 0);
        CdrOut b;
        b.ulong(requestId);
        b.ulong(status);
        b.ulong(0);
        m += b.bytes();
        m += body;  // body made by CdrOut from offset 0: 24 is a multiple of 8
        const auto size = static_cast<std::uint32_t>(m.size() - 12);
        std::memcpy(&m[8], &size, 4);
        return m;
    }

    std::string selfIor(const std::string& key) const
    {
        Ior ior;
        ior.typeId = "IDL:ostrel/ZEB/WebApplicationBasicService:1.0";
        IiopProfile p;
        p.host = "127.0.0.1";
        p.port = _port;
        p.objectKey = key;
        ior.profiles.push_back(p);
        CdrOut b;
        b.ior(ior);
        return b.bytes();
    }

    // The parts of a Request the relay needs (little-endian senders only).
    static bool requestParts(const Message& m, std::uint32_t& id, std::string& key, std::string& op)
    {
        if (!m.little || m.bytes.size() < 32) return false;
        id = get32(m.bytes, 12, true);
        std::size_t at = 20;  // target address discriminator
        if (m.bytes[at] != 0 || m.bytes[at + 1] != 0) return false;  // KeyAddr only
        at = 24;
        const std::uint32_t keyLen = get32(m.bytes, at, true);
        at += 4;
        if (m.bytes.size() < at + keyLen + 8) return false;
        key = m.bytes.substr(at, keyLen);
        at = (at + keyLen + 3) / 4 * 4;
        const std::uint32_t opLen = get32(m.bytes, at, true);
        if (opLen == 0 || m.bytes.size() < at + 4 + opLen) return false;
        op = m.bytes.substr(at + 4, opLen - 1);
        return true;
    }

    static std::string fragmented(const Message& r)
    {
        // The first part ends on a multiple of 8 of the message, each Fragment carries
        // 24 bytes after its request id (16 + 24 = 40), the last the rest.
        const std::string& s = r.bytes;
        const std::uint32_t id = get32(s, 12, r.little);
        std::size_t first = 40;
        if (s.size() <= first + 8) return s;
        std::string out = header(1, static_cast<std::uint8_t>((r.little ? 1 : 0) | 2), first - 12) + s.substr(12, first - 12);
        for (std::size_t at = first; at < s.size(); at += 24) {
            const std::size_t n = std::min<std::size_t>(24, s.size() - at);
            const bool last = at + n >= s.size();
            std::string body(reinterpret_cast<const char*>(&id), 4);
            body += s.substr(at, n);
            out += header(7, static_cast<std::uint8_t>((r.little ? 1 : 0) | (last ? 0 : 2)), body.size()) + body;
        }
        return out;
    }

    void acceptLoop()
    {
        for (;;) {
            const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (_stop) return;
                continue;
            }
            ++_accepted;
            std::lock_guard<std::mutex> hold(_m);
            _clients.insert(fd);
            _threads.emplace_back([this, fd] { serve(fd); });
        }
    }

    void closeClients()
    {
        std::lock_guard<std::mutex> hold(_m);
        for (int fd : _clients) ::shutdown(fd, SHUT_RDWR);
    }

    int connectUpstream() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(_upstream));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void serve(int client)
    {
        int up = connectUpstream();
        while (!_stop && up >= 0) {
            pollfd p[2] = {{client, POLLIN, 0}, {up, POLLIN, 0}};
            if (::poll(p, 2, 200) <= 0) continue;
            if (p[1].revents != 0) break;  // the service closed (or said CloseConnection)  // the service closed (or said CloseConnection)
            Message m;
            if (!readMessage(client, m)) break;
            if (!relay(client, up, m)) break;
        }
        {
            std::lock_guard<std::mutex> hold(_m);
            _clients.erase(client);
        }
        ::close(client);
        if (up >= 0) ::close(up);
    }

    // One message from the client; false when the connection is to end.
    bool relay(int client, int up, const Message& m)
    {
        std::uint32_t id = 0;
        std::string key, op;
        const bool request = m.type == 0 && requestParts(m, id, key, op);
        const Fault fault = request ? _fault.exchange(None) : None;
        CdrOut body;
        switch (fault) {
        case Forward:
        case ForwardPerm:
            return writeAll(client, replyMessage(id, fault == Forward ? 3 : 4, selfIor(key)));
        case NeedsAddressing:
            body.ushort(0);
            return writeAll(client, replyMessage(id, 5, body.bytes()));
        case SystemNo:
        case SystemMaybe:
            body.string(fault == SystemNo ? "IDL:omg.org/CORBA/NO_RESOURCES:1.0" : "IDL:omg.org/CORBA/INTERNAL:1.0");
            body.ulong(fault == SystemNo ? 7 : 9);
            body.ulong(fault == SystemNo ? 1 : 2);
            return writeAll(client, replyMessage(id, 2, body.bytes()));
        case UserException:
            body.string("IDL:test/Oops:1.0");
            return writeAll(client, replyMessage(id, 1, body.bytes()));
        case CutAfterRequest:
            return false;
        case CloseConnection:
            writeAll(client, header(5, 1, 0));
            return false;
        case MessageError:
            writeAll(client, header(6, 1, 0));
            return false;
        default:
            break;
        }
        if (!writeAll(up, m.bytes)) return false;
        if (request && op == "Run") ++_runs;
        const bool answered = m.type == 0 || m.type == 3;  // Request, LocateRequest
        if (!answered) return true;
        std::vector<Message> parts;
        if (!readReply(up, parts)) return false;
        if (fault == CutAfterReply) return false;
        if (fault == HoldReply) std::this_thread::sleep_for(std::chrono::milliseconds(_holdMs.load()));
        if (fault == Fragments && parts.size() == 1 && parts[0].type == 1)
            return writeAll(client, fragmented(parts[0]));
        for (const Message& part : parts)
            if (!writeAll(client, part.bytes)) return false;
        return parts.back().type != 5;
    }

    int _upstream;
    int _listen = -1;
    int _port = 0;
    std::atomic<Fault> _fault{None};
    std::atomic<long> _holdMs{0};
    std::atomic<long> _runs{0};
    std::atomic<long> _accepted{0};
    std::atomic<bool> _stop{false};
    std::mutex _m;
    std::set<int> _clients;
    std::thread _acceptor;
    std::vector<std::thread> _threads;
};

}  // namespace zebtest::giop
