// The tries of one forwarded request's Run, and the one rule for trying a failed call
// again (whichever road the call takes). A failed call is made again only when
//   - ZEBCallTimeout seconds have not passed since the tries began, and either
//   - the exception is a system exception that says the call did not complete
//     (COMPLETED_NO; a call that ran out of its time limit never counts, nor a user
//     exception the service answered, which omniORB raises as UNKNOWN) and the request
//     servant saw no callback that read the request body or changed or sent the
//     response, or
//   - the connection ended before any reply came (COMM_FAILURE while waiting for the
//     reply, or TRANSIENT connection closed; completion MAYBE: an idle pooled connection
//     to a service process that is gone fails so) and the service made no callback at
//     all on the request.
// What the servant saw is counted once the failed try's calls still in progress have
// ended. So Run never runs twice for a request it served in part, and every try sees the
// same request. Before the next try the request servant is served under a new key:
// whatever the failed try's service still does with its reference reaches nothing.
#ifndef ZEB_LIB_IIOP_RUNTRIES_HPP
#define ZEB_LIB_IIOP_RUNTRIES_HPP

#include "iiop/HttpServer.hpp"

#include <chrono>
#include <exception>
#include <string>

class SafeReq;

namespace gateway {

class RunTries {
public:
    // How far a failed call came, as far as its exception tells.
    enum class Failure { DidNotComplete, LostBeforeReply, MayHaveCompleted };
    static Failure classify(const std::exception_ptr& failure);

    // The tries of a request whose servant req holds.
    explicit RunTries(SafeReq& req);
    // Tries that pass one fixed reference and have no servant to ask (the exception and
    // the time decide).
    explicit RunTries(ostrel::ZEB::HttpServerRequest_ptr reference);
    RunTries(const RunTries&) = delete;
    RunTries& operator=(const RunTries&) = delete;

    // The request reference the next try passes to Run, marshalled (see RequestIor.hpp).
    const std::string& ior() const;

    // After a try failed with failure: true when the call may be made again (the servant
    // then serves under a new key); false when the failure is final.
    bool again(const std::exception_ptr& failure);

private:
    SafeReq* _req = nullptr;
    std::string _ior;  // the fixed reference, without a servant
    std::chrono::steady_clock::time_point _started;
};

}  // namespace gateway

#endif
