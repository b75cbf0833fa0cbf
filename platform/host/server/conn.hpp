// One client connection. The event loop holds it while it waits for a request head (and
// the start of its body), between requests, while it sends the rest of a response to a
// slow reader, and while it drains before closing; a request thread holds it only while
// one complete request runs.
#pragma once

#include "requestparser.hpp"

#include "hostinternal.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace olhttpd {

struct PbFree {
    void operator()(pblock *pb) const { INTpblock_free(pb); }
};
using PbPtr = std::unique_ptr<pblock, PbFree>;

// Room for a request body beyond the head: a body that fits is read by the event loop
// before the request runs, so a slow one holds no request thread.
constexpr size_t kBodyReadAhead = 64 * 1024;
// A body left unread up to this size is skipped so the connection can stay open.
constexpr unsigned long long kDiscardLimit = 1024 * 1024;
// After a response, how long a request thread waits for the client's next request before
// it passes the connection back to the event loop.
constexpr int kFollowMs = 10;
// Draining before a close: at most this long and this many bytes.
constexpr long long kLingerMs = 5000;
constexpr unsigned long long kLingerBytes = 4 * 1024 * 1024;

// Input buffers of connections gone idle or closed, a few kept for the next connection
// that needs one (a buffer of another size is not kept). Safe from any thread.
class BufferStock {
public:
    BufferStock() = default;
    ~BufferStock();
    BufferStock(const BufferStock &) = delete;
    BufferStock &operator=(const BufferStock &) = delete;
    std::unique_ptr<unsigned char[]> take(size_t size);
    void give(std::unique_ptr<unsigned char[]> buffer, size_t size);

private:
    static constexpr size_t kKeep = 16;
    std::mutex lock_;
    std::vector<unsigned char *> spare_;
    size_t size_ = 0;
};

struct Conn {
    enum class Phase {
        Head,    // waiting for (the rest of) a request head; idle between requests
        Body,    // head complete, reading the start of the body ahead
        Discard, // skipping what the last request left of its body
        Linger,  // our side is shut; reading what the client still sends, then close
        Send,    // sending the rest of a response as the client takes it; then afterSend
    };
    // Result of reading a request head: the request can run, more bytes are needed, the
    // client went away, or the request is refused (with refusal and refusalWhy).
    enum class Step { Ready, Wait, Ended, Refuse };

    // stock (optional) lends the input buffer.
    Conn(int fd, size_t maxHeaders, size_t bufSize, int readTimeout, BufferStock *stock = nullptr);
    ~Conn();
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;

    // The input buffer exists while bytes may arrive for a request; a connection idle in
    // the event loop gives it back.
    void ensureBuffer();
    void releaseBufferIfEmpty();
    // Starts the next request on the connection: bytes left in the buffer belong to it.
    void nextRequest(long long now);

    int fd;
    PRFileDesc *pr;
    size_t bufSize;
    BufferStock *stock;
    std::unique_ptr<unsigned char[]> buffer; // bufSize bytes, or none
    netbuf nb{};
    Session sn{};
    olhost::SnHost host;
    PbPtr client;
    RequestParser parser;
    Phase phase = Phase::Head;
    Phase afterSend = Phase::Head; // Send: the phase once the response went out
    bool first = true;       // no request served yet
    bool started = false;    // bytes of the current request arrived
    bool continued = false;  // "100 Continue" went out for the current request
    size_t scanned = 0;      // bytes of the buffer the parser has seen
    size_t headEnd = 0;      // end of the head once complete
    long long requestStart;  // ms: accept, or the first byte of a later request
    long long lastActivity;  // ms: last bytes read, or the start of the phase
    unsigned long long left = 0; // Discard: bytes to skip; Linger: bytes drained
    int refusal = 0;
    const char *refusalWhy = "";
    // The event loop's list of the connections it holds.
    bool held = false;
    Conn *heldPrev = nullptr;
    Conn *heldNext = nullptr;
};

} // namespace olhttpd
