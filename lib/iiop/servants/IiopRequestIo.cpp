// Request servant: the client connection (reads, writes, response start).
#include "servants/IiopRequest.hpp"

#include "servants/IiopRequestCall.hpp"
#include "common/ContentLength.hpp"

#include <algorithm>
#include <cstring>

CORBA::Long IiopRequest::WriteClient(const ostrel::ZEB::HttpServerBuffer& buffer) {
    Call call(*this, Call::ChangesResponse);
    if (!call.bound()) return -1;
    // No byte goes before the head: a write before StartResponse starts the response with
    // what is set so far.
    if (!_response.started && StartResponse() == REQ_ABORTED)
        return -1;
    // A head that allows no body is followed by none: the bytes are dropped.
    if (_response.noBody)
        return 1;
    // The host frames the bytes as a chunk when the response is chunked, and gives up on a
    // client that takes nothing for its send timeout.
    const char* data = reinterpret_cast<const char*>(buffer.get_buffer());
    CORBA::ULong left = buffer.length();
    while (left > 0) {
        const int piece = static_cast<int>(std::min<CORBA::ULong>(left, 1u << 30));
        if (INTnet_write_client(_session, data, piece) != piece) return -1;
        data += piece;
        left -= static_cast<CORBA::ULong>(piece);
    }
    return 1;
}

void IiopRequest::bodyTaken(unsigned long long n) {
    if (n > 0)
        saw(kCalledBack | kTouched);  // the service read them from the fast path's snapshot
    _bodyTaken += n;
    if (_bodyKnown) _bodyLeft = n < _bodyLeft ? _bodyLeft - n : 0;
}

CORBA::Long IiopRequest::ReadClient(ostrel::ZEB::HttpServerBuffer& buffer) {
    CORBA::ULong wanted = buffer.length();
    if (wanted == 0) return 0;
    Call call(*this, Call::HostAllocates);  // refilling the input buffer may allocate
    if (!call.bound()) return 0;
    if (!_bodyKnown) {
        // The host refuses chunked request bodies, so the length header is the body's.
        unsigned long long length = 0;
        if (!parseContentLength(INTpblock_findval("content-length", _request->headers), length)) length = 0;
        _bodyLeft = length > _bodyTaken ? length - _bodyTaken : 0;
        _bodyKnown = true;
    }
    if (_bodyLeft == 0) return 0;
    saw(kTouched);  // from here on the body may be partly consumed
    wanted = static_cast<CORBA::ULong>(std::min<unsigned long long>(wanted, _bodyLeft));

    // Bytes the host already buffered come first; the socket is read only when none are.
    netbuf* in = _session->inbuf;
    if (in == nullptr) return 0;
    int unread = in->cursize - in->pos;
    if (unread <= 0) {
        int ask = static_cast<int>(std::min<CORBA::ULong>(wanted, 0x7fffffff));
        if (in->maxsize > 0) ask = std::min(ask, in->maxsize);
        INTnetbuf_grab(in, ask);
        unread = in->cursize - in->pos;
        if (unread <= 0) return 0;
    }
    const CORBA::ULong count = std::min<CORBA::ULong>(static_cast<CORBA::ULong>(unread), wanted);
    buffer.length(count);
    std::memcpy(buffer.get_buffer(), in->inbuf + in->pos, count);
    in->pos += static_cast<int>(count);
    _bodyLeft -= count;
    return static_cast<CORBA::Long>(count);
}

CORBA::Long IiopRequest::StartResponse() {
    Call call(*this, Call::ChangesResponse);
    if (!call.bound()) return -1;
    // Every body byte goes through WriteClient, so a body without a length may be chunked.
    INThttp_allow_chunked(_session, _request);
    const int rc = INThttp_start_response(_session, _request);
    if (!_response.started) {
        _response.started = true;
        _response.noBody = rc == REQ_NOACTION;
    }
    return rc;
}
