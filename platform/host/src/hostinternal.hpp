// Server-private state shared by libol-httpd40 and the olhttpd program.
#pragma once

#include "olapi.h"
#include "pendingoutput.hpp"

#include <cstddef>
#include <string>

namespace olhost {

// Per-request state behind Request::host.
struct RqHost {
    std::string reason;        // status reason text; empty: the standard one
    bool clientKeepAlive = false; // the client asked for (or defaults to) keep-alive
    bool keepAlive = false;    // decided when the response header went out
    bool headOnly = false;     // HEAD request: no body follows the header
    std::string docroot;       // document root chosen by NameTrans (empty: the default)
    bool chunkable = false;    // the Service writes its whole body through INTnet_write_client
    bool chunked = false;      // the body goes out in chunks (decided with the header)
    bool broken = false;       // a write to the client failed: the connection is done
    // The body's framing, decided with the header: INTnet_write_client drops what a head
    // without a body would be followed by, and never sends past a declared length.
    bool noBody = false;         // HEAD, 1xx, 204, 304
    bool lengthDeclared = false; // the header carries Content-Length declaredLength
    unsigned long long declaredLength = 0;
    unsigned long long bodyWritten = 0; // bytes given to INTnet_write_client since the header
    // INTnet_on_write_wait: told when a write of this request waits for its client.
    void (*writeWait)(void *arg, int waiting) = nullptr;
    void *writeWaitArg = nullptr;
};

// Per-connection state behind Session::host and netbuf::host.
struct SnHost {
    RqHost *rq = nullptr;         // the request being served, while it runs
    long long readDeadlineMs = 0; // monotonic; body reads end there (0: no limit)
    bool holding = false;         // INTnet_hold_writes: output is gathered in held
    std::string held;
    // The server's event loop sends what the client did not take at once (see
    // sendOrLeave); without it a write waits for the client.
    bool leaveOutput = false;
    PendingOutput pending; // what the client has not taken yet
};

// Small heap blocks reused on the calling thread (see recycle.cpp): takeBlock answers a
// malloc block of at least size bytes, giveBlock keeps a block for reuse or frees it;
// either may be freed with free() instead. takeString copies len bytes and a NUL.
void *takeBlock(size_t size);
void giveBlock(void *p);
char *takeString(const char *s, size_t len);

// Per-thread text buffers for a request's short-lived texts, one per use so they never
// overlap; scratch() answers the slot emptied, its room kept from the thread's last
// request (one that grew very large is let go).
enum ScratchSlot { kScratchUri, kScratchLine, kScratchPath, kScratchHead, kScratchData, kScratchSlots };
std::string &scratch(ScratchSlot slot);

// Frees every allocation of the pool and keeps the pool for reuse.
void emptyPool(pool_handle_t *pool);

// Monotonic clock in milliseconds.
long long monotonicMs();

// Seconds a write to a client may make no progress before it fails (server.conf
// SendTimeout; 60 until set).
void setSendTimeout(int seconds);
int sendTimeout();

// Sends all bytes on a socket, waiting for progress at most the send timeout each time.
bool sendFully(int fd, const char *data, size_t len);

// Sends data from offset from on, then bytes [0, fileEnd) of file (an open descriptor,
// taken over and closed; -1 for none), as far as the client takes them without waiting.
// The rest is left in the session's pending output when leaveOutput is on (data is then
// swapped out), else sent waiting for the client. Output already pending goes first. sn is
// a session of the server. False when the client is gone (the connection is then done).
bool sendOrLeave(Session *sn, std::string &data, size_t from, int file = -1, off_t fileEnd = 0);
// A short write after output was left pending is added to it, so it keeps its order
// without waiting; false when it was not (nothing pending, or too much).
bool joinPending(Session *sn, const char *data, size_t len);
// Before a request thread writes on its own: pending output goes out first, waiting for
// the client (wait, when given, tells the request's write-wait hook). False when that
// failed (the connection is then done).
bool flushPending(Session *sn, WriteWait *wait = nullptr);

// Sends what INTnet_hold_writes gathered and ends the hold; false when it failed (the
// connection is then done).
bool releaseHeld(Session *sn);

// After a Service answered: the last chunk of a chunked body. False when it could not go
// out (the connection is then done).
bool finishResponse(Session *sn, Request *rq);

// Server-wide settings of server.conf (any key), read by conf_findGlobal.
void setSetting(const std::string &key, const std::string &value);
void clearSettings();

// Fills the configuration record (copies the texts).
void setGlobals(int port, const std::string &addr, const std::string &hostname,
                const std::string &serverId, const std::string &serverRoot,
                const std::string &docRoot, const std::string &configDir, int maxThreads,
                int maxProcs);

// Error log: appends to path (stderr until opened). Lines above maxDegree are dropped.
bool openErrorLog(const std::string &path, std::string &error);
void setLogDegree(int maxDegree);
void closeErrorLog();

// Runs the registered restart hooks once (later calls do nothing).
void runRestartHooks();

// INThttp_start_response; with held, the head is appended there for the caller to send
// (with the body in one write) instead of being sent.
int startResponse(Session *sn, Request *rq, std::string *held);

// Response headers that decide framing (content-length, transfer-encoding, connection) are
// matched without regard to case: the first entry of that name in any case, or null.
const char *findHeader(const pblock *pb, const char *name);
// Removes every entry of that name, in any case.
void removeHeaders(pblock *pb, const char *name);

// Standard reason text of a status number.
const char *statusReason(int status);

} // namespace olhost
