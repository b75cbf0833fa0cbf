// The gateway side of the fast path. While a FastPathCall is alive on the request
// thread, the Run call made from that thread carries a snapshot of the request (request
// variables except those that call the host, headers, the directive's parameters, the
// server context's facts, and the small request body to a service that has answered
// with the fast path before). When the reply brings the service's record of response
// operations, replay() makes them on the request servant in order, before the plug-in
// answers the client. A service that sends no record is served by callbacks as always.
//
// The IIOPinit parameter ZEBFastPath="off" switches the gateway side off.
//
// Nothing of this is allocated per request once a thread has served a few: the snapshot
// is encoded straight from the host's structures into a buffer of the request thread,
// and the reply's record is copied into another one.
#ifndef IIOP_FAST_PATH_CALL_HPP
#define IIOP_FAST_PATH_CALL_HPP

#include "common/FastPathWire.hpp"
#include "servants/IiopRequest.hpp"

#include <string>

namespace fastpath {

// Switches the fast path on or off for calls made from now on (IIOPinit "ZEBFastPath").
void setGatewayEnabled(bool on);

// For a Run this thread makes without the ORB's client (plugin/OwnConnection), the same
// as the ORB's interceptors do: whether a request with the fast path is on this thread;
// whether peer ("giop:tcp:host:port") has answered with the fast path; the request
// context for peer into out (false: none); the reply context (null: none) of a reply.
bool callArmed();
bool answeredBefore(const char* peer);
bool requestContext(const char* peer, std::string& out);
void replyContext(const char* peer, const unsigned char* data, std::size_t size);

class FastPathCall {
public:
    FastPathCall(IiopRequest& servant, pblock* pb, Session* sn, Request* rq);
    ~FastPathCall();
    FastPathCall(const FastPathCall&) = delete;
    FastPathCall& operator=(const FastPathCall&) = delete;

    // After Run returned: makes the recorded operations on the servant.
    void replay();

    // ORB side, on this thread: the context for a Run to peer / what its reply brought.
    void encodeFor(const char* peer, std::string& out);
    void replied(const char* peer, const unsigned char* data, std::size_t size);

private:
    void buildSnapshot();
    void takeBody(const char* peer, std::string& out);
    void consumeSnapshotBody();

    IiopRequest& _servant;
    pblock* _pb;
    Session* _sn;
    Request* _rq;
    bool _armed;
    bool _built = false;
    bool _headOnly = false;
    // Body bytes copied into the current attempt's snapshot. They stay in the host's
    // buffer, so a service that reads by callbacks (one that does not know the fast path,
    // or one that falls back and skips them) gets them; where the buffer stood then tells
    // whether any callback has read since.
    std::size_t _taken = 0;
    int _posBefore = 0;
    int _sizeBefore = 0;
    bool _gotReply = false;
};

}  // namespace fastpath

#endif
