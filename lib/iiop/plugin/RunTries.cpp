#include "plugin/RunTries.hpp"

#include "plugin/PluginState.hpp"
#include "plugin/RequestIor.hpp"
#include "plugin/SPRequestQueue.hpp"
#include "servants/IiopRequest.hpp"

#include <omniORB4/minorCode.h>
#include <orb/orb.hpp>

namespace gateway {

RunTries::RunTries(SafeReq& req) : _req(&req), _started(std::chrono::steady_clock::now()) {}

RunTries::RunTries(ostrel::ZEB::HttpServerRequest_ptr reference)
    : _ior(marshalRequestIor(reference)), _started(std::chrono::steady_clock::now())
{
}

const std::string& RunTries::ior() const
{
    return _req != nullptr ? _req->ior() : _ior;
}

RunTries::Failure RunTries::classify(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CORBA::SystemException& e) {
        // A call that ran out of time may still be running in the service.
        if (ZEBOrb::isCallTimeout(e))
            return Failure::MayHaveCompleted;
        // A user exception is the service's answer, so Run ran; omniORB raises it for an
        // operation that declares none as UNKNOWN, COMPLETED_NO.
        if (dynamic_cast<const CORBA::UNKNOWN*>(&e) != nullptr && e.minor() == omni::UNKNOWN_UserException)
            return Failure::MayHaveCompleted;
        if (e.completed() == CORBA::COMPLETED_NO)
            return Failure::DidNotComplete;
        const bool lost = (dynamic_cast<const CORBA::COMM_FAILURE*>(&e) != nullptr &&
                           e.minor() == omni::COMM_FAILURE_WaitingForReply) ||
                          (dynamic_cast<const CORBA::TRANSIENT*>(&e) != nullptr &&
                           e.minor() == omni::TRANSIENT_ConnectionClosed);
        if (lost && e.completed() == CORBA::COMPLETED_MAYBE)
            return Failure::LostBeforeReply;
        return Failure::MayHaveCompleted;
    } catch (...) {
        return Failure::MayHaveCompleted;  // nothing says how far it came
    }
}

bool RunTries::again(const std::exception_ptr& failure)
{
    const Failure how = classify(failure);
    if (how == Failure::MayHaveCompleted)
        return false;
    const int seconds = CallTimeout.load();
    if (seconds > 0 && std::chrono::steady_clock::now() - _started >= std::chrono::seconds(seconds))
        return false;
    if (_req == nullptr)
        return true;
    IiopRequest* servant = (*_req)();
    auto untouched = [&] {
        return how == Failure::DidNotComplete ? !servant->touched() : !servant->calledBack();
    };
    if (!untouched())
        return false;
    // Out of service under the failed try's key first: its calls still in progress end
    // here, and what they did counts.
    servant->retire();
    if (!untouched())
        return false;
    return _req->renew();
}

}  // namespace gateway
