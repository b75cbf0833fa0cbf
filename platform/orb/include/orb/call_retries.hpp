// What omniORB may do again inside one outgoing call before the caller hears of it:
// retries after a failure and LOCATION_FORWARD replies followed. Both are bounded, so
// every call ends within its time limit (and a call without one still ends), and the
// callers' own retry rules are the only ones that try a failed call again.
#ifndef ZEB_ORB_CALL_RETRIES_HPP
#define ZEB_ORB_CALL_RETRIES_HPP

// The gateway's own: not exported from libULMiiop10, not installed.
namespace ZEBOrb {

// LOCATION_FORWARD replies one call follows. The next one ends the call with TIMEOUT
// (COMPLETED_NO: no forwarded attempt ran the operation) and one log line.
constexpr unsigned kMaxForwards = 8;

// Times a call is tried again, at once, after a forwarded location failed and omniORB
// went back to the reference's own (TRANSIENT_FailedOnForwarded). Every other TRANSIENT
// and every COMM_FAILURE reaches the caller at the first failure. omniORB's own handler
// retried such calls without end, sleeping up to seconds between tries past the call's
// time limit.
constexpr unsigned kMaxFailedForwardRetries = 2;

// Installs the exception handlers and the forward count; called when the ORB starts.
void installCallRetryLimits();

}  // namespace ZEBOrb

#endif
