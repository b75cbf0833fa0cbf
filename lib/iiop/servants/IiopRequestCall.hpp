// One callback on an IiopRequest: counts it as running, tells whether the servant is
// bound, and, when asked, points the thread's host allocations at the session's pool
// for the duration of the call. The request records, as the callback begins, that it was
// called back, and touched when the callback changes or sends the response.
#ifndef IIOP_IIOP_REQUEST_CALL_HPP
#define IIOP_IIOP_REQUEST_CALL_HPP

#include "servants/IiopRequest.hpp"
#include "common/Futex.hpp"

class IiopRequest::Call {
public:
    // ChangesResponse: HostAllocates, and the request is touched.
    enum Alloc { NoAlloc, HostAllocates, ChangesResponse };

    Call(IiopRequest& req, Alloc alloc) : _req(req) {
        _req._inFlight.fetch_add(1);
        _bound = _req._bound.load();
        if (_bound)
            _req.saw(alloc == ChangesResponse ? kCalledBack | kTouched : kCalledBack);
        if (_bound && alloc != NoAlloc) {
            _key = INTgetThreadMallocKey();
            _previous = INTsysthread_getdata(_key);
            _req.setMallocKey();
            _restore = true;
        }
    }
    ~Call() {
        // The pool dies with the session; an ORB thread must not keep pointing at it.
        if (_restore) INTsysthread_setdata(_key, _previous);
        // The servant may be gone once the count is down: only the word's address is used.
        std::atomic<std::uint32_t>* inFlight = &_req._inFlight;
        if (inFlight->fetch_sub(1) == (kUnbinding | 1))
            futex::wakeAll(inFlight);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool bound() const { return _bound; }

private:
    IiopRequest& _req;
    bool _bound = false;
    bool _restore = false;
    int _key = -1;
    void* _previous = nullptr;
};

#endif
