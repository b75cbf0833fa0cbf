// Bounds on what omniORB repeats inside one call (orb/call_retries.hpp). Forwards are
// counted per call on the calling thread: omniORB runs the send interceptor again with
// the same call descriptor for each forwarded attempt.
#include "orb/call_retries.hpp"

#include "orb/log.hpp"

#include <omniORB4/CORBA.h>
#include <omniORB4/callDescriptor.h>
#include <omniORB4/minorCode.h>
#include <omniORB4/omniInterceptors.h>
#include <omniORB4/internal/giopStream.h>
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/internal/GIOP_C.h>

#include <mutex>
#include <string>

namespace ZEBOrb {
namespace {

using omni::GIOP_C;
using omni::omniInterceptors;

// The call this thread is making and the forwards it followed so far. A call ends with a
// reply that is no forward or with an exception omniORB does not retry (the handlers
// below see each one); either clears it, so a later call whose descriptor sits at the
// same address starts again from none.
struct CallForwards {
  const omniCallDescriptor* call = nullptr;
  unsigned forwards = 0;
  bool logged = false;
};
thread_local CallForwards t_forwards;

void callEnded() { t_forwards = CallForwards{}; }

CORBA::Boolean noteSend(omniInterceptors::clientSendRequest_T::info_T& info) {
  const omniCallDescriptor* call = info.giop_c.calldescriptor();
  CallForwards& f = t_forwards;
  if (f.call != call) {
    f = CallForwards{};
    f.call = call;
    return true;
  }
  if (f.forwards <= kMaxForwards) return true;
  // Nothing has gone out yet: this attempt's deadline passes now, so omniORB ends the
  // call with TIMEOUT, COMPLETED_NO (it may try once more on a new connection, which
  // passes here again).
  omni_time_t now;
  omni_thread::get_time(now);
  info.giop_c.setDeadline(now);
  if (!f.logged) {
    f.logged = true;
    const char* peer = info.peeraddress();
    const std::string line = std::string("call ") + info.operation() + " to " +
                             (peer ? peer : "?") + " forwarded more than " +
                             std::to_string(kMaxForwards) + " times; ended";
    logLine(line.c_str());
  }
  return true;
}

CORBA::Boolean noteReply(omniInterceptors::clientReceiveReply_T::info_T& info) {
  const GIOP::ReplyStatusType status = info.giop_c.replyStatus();
  CallForwards& f = t_forwards;
  if (status != GIOP::LOCATION_FORWARD && status != GIOP::LOCATION_FORWARD_PERM)
    callEnded();
  else if (f.call == info.giop_c.calldescriptor())
    ++f.forwards;
  return true;
}

CORBA::Boolean retryTransient(void*, CORBA::ULong retries, const CORBA::TRANSIENT& e) {
  if (e.minor() == omni::TRANSIENT_FailedOnForwarded && retries < kMaxFailedForwardRetries)
    return true;
  callEnded();
  return false;
}

CORBA::Boolean retryCommFailure(void*, CORBA::ULong, const CORBA::COMM_FAILURE&) {
  callEnded();
  return false;
}

CORBA::Boolean retryTimeout(void*, CORBA::ULong, const CORBA::TIMEOUT&) {
  callEnded();
  return false;
}

CORBA::Boolean retrySystemException(void*, CORBA::ULong, const CORBA::SystemException&) {
  callEnded();
  return false;
}

}  // namespace

void installCallRetryLimits() {
  static std::once_flag once;
  std::call_once(once, [] {
    omniORB::installTransientExceptionHandler(nullptr, retryTransient);
    omniORB::installCommFailureExceptionHandler(nullptr, retryCommFailure);
    omniORB::installTimeoutExceptionHandler(nullptr, retryTimeout);
    omniORB::installSystemExceptionHandler(nullptr, retrySystemException);
    omniInterceptors* in = omniORB::getInterceptors();
    in->clientSendRequest.add(noteSend);
    in->clientReceiveReply.add(noteReply);
  });
}

}  // namespace ZEBOrb
