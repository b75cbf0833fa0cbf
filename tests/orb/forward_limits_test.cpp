// What omniORB repeats inside one call through the ORB layer: LOCATION_FORWARD replies
// and retries after a forwarded location failed are bounded, with and without a call
// time limit, and a later call on the same thread starts with the whole allowance again.
// The peers are hand-made GIOP servers on 127.0.0.1 (tests/support rawgiop).
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iiop/HttpServer.hpp"
#include "iiop/orbinit.hpp"
#include "orb/call_retries.hpp"
#include "rawgiop.hpp"
#include "testsupport.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using zebtest::giop::ForwardingPeer;

const char* const kType = ostrel::ZEB::WebApplicationBasicService::_PD_repoId;

class Service : public _sk_ostrel::_sk_ZEB::_sk_WebApplicationBasicService {
 public:
  explicit Service(const char* name) : _sk_WebApplicationBasicService(name) {}
  CORBA::Long Run(ostrel::ZEB::HttpServerRequest_ptr) override { return 7; }
  char* getServiceInfo() override { return CORBA::string_dup("answered"); }
};

ostrel::ZEB::WebApplicationBasicService_ptr serviceAt(const std::string& ior, unsigned long limitMillis) {
  CORBA::Object_var obj = orbinit(0, nullptr)->string_to_object(ior.c_str());
  ostrel::ZEB::WebApplicationBasicService_ptr svc = ostrel::ZEB::WebApplicationBasicService::_narrow(obj.in());
  ZEBOrb::setCallTimeout(svc, limitMillis);
  return svc;
}

struct Outcome {
  std::string what;  // "answered", or the exception's name and completion
  std::chrono::milliseconds took{0};
};

Outcome callThrough(ostrel::ZEB::WebApplicationBasicService_ptr svc) {
  Outcome o;
  const auto start = Clock::now();
  try {
    CORBA::String_var info = svc->getServiceInfo();
    o.what = info.in();
  } catch (const CORBA::SystemException& e) {
    o.what = std::string(e._name()) + (e.completed() == CORBA::COMPLETED_NO ? " NO" : " YES/MAYBE");
  }
  o.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return o;
}

// A reference to port that nobody listens on.
std::string deadReference() {
  zebtest::giop::IiopProfile p;
  p.host = "127.0.0.1";
  p.port = zebtest::freePort();
  p.objectKey = "gone";
  return zebtest::giop::makeIor(kType, p);
}

}  // namespace

TEST(ForwardLimits, ForwardingLoopsEndAtOnceWithAndWithoutACallLimit) {
  struct Case {
    const char* name;
    bool toDeadAddress;       // forwards to a reference nobody answers, else to itself
    unsigned long limitMillis;  // call limit on the reference; 0: none
    const char* want;
    long maxRequests;
  };
  const Case cases[] = {
      {"forward to itself, 20 s limit", false, 20000, "TIMEOUT NO", ZEBOrb::kMaxForwards + 1},
      {"forward to itself, no limit", false, 0, "TIMEOUT NO", ZEBOrb::kMaxForwards + 1},
      {"forward to a dead address, 20 s limit", true, 20000, "TRANSIENT NO",
       ZEBOrb::kMaxFailedForwardRetries + 1},
      {"forward to a dead address, no limit", true, 0, "TRANSIENT NO", ZEBOrb::kMaxFailedForwardRetries + 1},
  };
  orbinit(0, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForwardingPeer peer(kType, c.toDeadAddress ? deadReference() : "");
    ostrel::ZEB::WebApplicationBasicService_var svc = serviceAt(peer.ior(), c.limitMillis);
    const Outcome o = callThrough(svc.in());
    EXPECT_EQ(o.what, c.want);
    // omniORB's own handler slept between tries (1 s, 2 s, ...) and never stopped.
    EXPECT_LT(o.took.count(), 2000);
    EXPECT_LE(peer.requests(), c.maxRequests);
    EXPECT_GE(peer.requests(), 1);
  }
}

TEST(ForwardLimits, ForwardsWithinTheAllowanceAreFollowedOnEveryCall) {
  Service live("forward-limits-live");
  int n = 0;
  ZEBOrb::BOA_init(orbinit(0, nullptr), n, nullptr)->obj_is_ready(&live);
  ostrel::ZEB::WebApplicationBasicService_var ref = live._this();
  CORBA::String_var liveIor = orbinit(0, nullptr)->object_to_string(ref.in());

  // A chain of kMaxForwards peers, each forwarding to the next, the last to the servant.
  std::vector<std::unique_ptr<ForwardingPeer>> chain;
  std::string next = liveIor.in();
  for (unsigned i = 0; i < ZEBOrb::kMaxForwards; ++i) {
    chain.push_back(std::make_unique<ForwardingPeer>(kType, next));
    next = chain.back()->ior();
  }
  ForwardingPeer loop(kType);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // A fresh reference each time: omniORB keeps a followed forward on the reference.
    ostrel::ZEB::WebApplicationBasicService_var first = serviceAt(next, 0);
    EXPECT_EQ(callThrough(first.in()).what, "answered");
    // A loop that used up its allowance on this thread takes nothing from the next call.
    ostrel::ZEB::WebApplicationBasicService_var looping = serviceAt(loop.ior(), 0);
    EXPECT_EQ(callThrough(looping.in()).what, "TIMEOUT NO");
  }
  for (const auto& peer : chain) EXPECT_EQ(peer->requests(), 3);
}
