// The service side of the fast path. When the gateway sends a request snapshot with Run,
// the service's Run gets a FastServerRequest instead of a plain ZEBServerRequest: reads
// are answered from the snapshot, response operations are recorded (answered as the
// web server would have answered them) and travel back in the reply. Whatever the
// snapshot cannot answer exactly, output past 64 KiB, and any operation once Run has
// lasted 50 ms first sends the record through the real callbacks, in order; the rest of
// the request then goes on the callback path. The environment variable ZEB_FASTPATH set
// to "off" (or "0") switches this side off: the service then answers like a peer that
// does not know the fast path.
#ifndef IIOP_FAST_PATH_REQUEST_HPP
#define IIOP_FAST_PATH_REQUEST_HPP

#include "common/FastPathWire.hpp"
#include "iiop/ZEBServerRequest.hpp"

#include <memory>

class ZEBWebApplicationService;
namespace ZEBOrb {
class DeferredReference;
}

namespace fastpath {

class FastSession;

// The snapshot that came with the Run being served on this thread, or null. Snapshots
// are kept per thread and reused: hand one back with giveBackSnapshot when done.
std::unique_ptr<Snapshot> takeArrivedSnapshot();
void giveBackSnapshot(std::unique_ptr<Snapshot> snapshot);

// Runs pi.Run on the fast path and leaves the reply's record for the ORB to send. The
// request is either a reference or, when deferred is set, made from it at the first
// callback.
long runFast(ZEBWebApplicationService& pi, ostrel::ZEB::HttpServerRequest_ptr request,
             ZEBOrb::DeferredReference* deferred, std::unique_ptr<Snapshot> snapshot);

class FastServerContext : public ZEBServerContext {
public:
    explicit FastServerContext(const Snapshot& s) : _s(s) {}
    ZEBReturnType getInfo(const char* name, char*& value) override;
    long getPort() override;
    char* getName() override;
    char* getHost() override;
    char* getServerSoftware() override;
    int isSecure() override;

private:
    const Snapshot& _s;
};

class FastServerRequest : public ZEBServerRequest {
public:
    FastServerRequest(ostrel::ZEB::HttpServerRequest_ptr request, ZEBOrb::DeferredReference* deferred,
                      std::unique_ptr<Snapshot> snapshot);
    ~FastServerRequest() override;

    ZEBServerContext* getContext() override;
    ZEBReturnType getRequestInfo(const char* name, char*& value) override;
    ZEBReturnType setRequestInfo(const char* name, const char* value) override;
    ZEBReturnType getRequestHeader(const char* header, char*& value) override;
    ZEBReturnType getConfigParameter(const char* name, char*& value) override;
    long WriteClient(const unsigned char* buffer, unsigned int buffsize) override;
    long ReadClient(unsigned char* buffer, unsigned int buffsize) override;
    long StartResponse() override;
    ZEBReturnType setResponseStatus(long status, const char* reason) override;
    ZEBReturnType setResponseContentType(const char* ContentType) override;
    ZEBReturnType setResponseContentLength(unsigned long Length) override;
    ZEBReturnType getResponseContentLength(unsigned long& Length) override;
    ZEBReturnType getResponseHeader(const char* header, char*& value) override;
    ZEBReturnType addResponseHeader(const char* header, const char* value) override;
    ZEBReturnType delResponseHeader(const char* header) override;
    char* BuildURL(const char* prefix, const char* suffix) override;
    ZEBReturnType LogError(long degree, const char* func, const char* msg, ZEBBool clientinfo) override;
    ZEBReturnType RespondRedirect(const char* url) override;
    ZEBReturnType setCookie(const char* name, const char* value, const char* expires,
                            const char* domain, const char* path, ZEBBool secure) override;
    ZEBReturnType getCookie(char*& cookie) override;

    // Ends the request: the reply's context (whole response recorded or not, then the
    // record) for the ORB to send, written to reply.
    void finish(std::string& reply);
    // Sends what is recorded through the callbacks (a service that raised).
    void flush();

private:
    // Makes the request's reference from the deferred one (before the first callback).
    void makeReference();
    // Records StartResponse and answers as the web server would; the caller holds the
    // session's lock.
    long startRecorded();

    ZEBOrb::DeferredReference* _deferred;
    ostrel::ZEB::HttpServerRequest_var _made;
    std::unique_ptr<Snapshot> _snapshot;
    std::shared_ptr<FastSession> _session;
    FastServerContext _context;
    // Reads the body by callbacks: the gateway leaves the snapshot's body bytes in its
    // buffer until the reply, so they are read first and dropped.
    long readPastSnapshot(unsigned char* buffer, unsigned int buffsize);
    // True when the snapshot holds the request's whole body.
    bool bodyComplete() const;

    std::size_t _bodyRead = 0;
    std::size_t _bodySkipped = 0;
};

}  // namespace fastpath

#endif
