// GIOP spoken by hand, for tests that play a peer no ORB would be: object references
// read and made, one request sent from a chosen source address, and a peer that answers
// every request with LOCATION_FORWARD.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zebtest::giop {

using namespace std::chrono_literals;

// The IIOP profile of an object reference: where it lives and its key.
struct IiopProfile {
    int major = 1;
    int minor = 2;
    std::string host;
    int port = 0;
    std::string objectKey;
};

struct Ior {
    std::string typeId;
    std::vector<IiopProfile> profiles;  // IIOP profiles only, in order
};

// A stringified reference ("IOR:" and hex) read; false when it is none or has no IIOP
// profile.
bool parseIor(const std::string& text, Ior& ior);
// The stringified reference of one IIOP 1.2 profile without components.
std::string makeIor(const std::string& typeId, const IiopProfile& profile);

// CDR in little-endian order; alignment counts from the first byte written, so a request
// body made here is aligned as the GIOP 1.2 request that carries it.
class CdrOut {
public:
    void octet(std::uint8_t v) { _bytes.push_back(static_cast<char>(v)); }
    void ulong(std::uint32_t v);
    void ushort(std::uint16_t v);
    void string(const std::string& s);        // length with the NUL, the text, the NUL
    void octets(const std::string& s);        // sequence<octet>
    void ior(const Ior& ior);                 // an object reference
    void align(std::size_t n);
    const std::string& bytes() const { return _bytes; }

private:
    std::string _bytes;
};

// What one request came to.
struct CallOutcome {
    enum Kind {
        Replied,   // a Reply arrived: status and body below
        Closed,    // the peer closed the connection before a reply
        TimedOut,  // nothing in time
        NoConnect, // connect (or binding the source address) failed
    };
    Kind kind = TimedOut;
    std::uint32_t replyStatus = 0;  // 0 NO_EXCEPTION, 2 SYSTEM_EXCEPTION, 3 LOCATION_FORWARD...
    std::string body;               // the reply body after its header (alignment kept)
    std::string why;
};

// Sends one GIOP 1.2 Request (response expected) for operation with the given body to
// the profile's address, from sourceAddress when it is not empty (IPv4 or IPv6 text),
// and reads the Reply.
CallOutcome call(const IiopProfile& target, const std::string& operation, const std::string& body,
                 const std::string& sourceAddress = "", std::chrono::milliseconds timeout = 5s);

// The body of CosNaming::NamingContext::rebind for the name id0/id1/... (empty kinds)
// and the reference obj.
std::string rebindBody(const std::vector<std::string>& name, const Ior& obj);

// A peer on 127.0.0.1 that answers every Request with LOCATION_FORWARD and every
// LocateRequest with OBJECT_FORWARD, to its own reference unless told otherwise: an
// object that forwards to itself for ever. Stopped (and its connections closed) when the
// object dies.
class ForwardingPeer {
public:
    // forwardTo: the reference every answer names; empty: the peer's own.
    explicit ForwardingPeer(const std::string& typeId, const std::string& forwardTo = "");
    ~ForwardingPeer();
    ForwardingPeer(const ForwardingPeer&) = delete;
    ForwardingPeer& operator=(const ForwardingPeer&) = delete;

    const std::string& ior() const { return _ior; }
    // Requests answered so far.
    long requests() const { return _requests.load(); }

private:
    void acceptLoop();
    void serve(int fd);

    int _listen = -1;
    int _wake[2] = {-1, -1};
    std::string _ior;
    std::string _forwardBody;  // the IOR in CDR, little-endian
    std::atomic<long> _requests{0};
    std::atomic<bool> _stop{false};
    std::thread _acceptor;
    std::vector<std::thread> _connections;
};

// A peer on 127.0.0.1 that takes connections (the system completes them) and never reads
// or answers: a reference to it waits for ever.
class SilentPeer {
public:
    explicit SilentPeer(const std::string& typeId);
    ~SilentPeer();
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;
    const std::string& ior() const { return _ior; }

private:
    int _listen = -1;
    std::string _ior;
};

}  // namespace zebtest::giop
