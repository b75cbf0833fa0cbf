// The ORB layer in one process: named servants, readiness, references to and
// from text, narrowing, implicit activation, bad reference text.
#include <string>

#include <gtest/gtest.h>

#include "iiop/HttpServer.hpp"
#include "iiop/orbinit.hpp"
#include "orb/CosNamingSk.hpp"

namespace {

class Service : public _sk_ostrel::_sk_ZEB::_sk_WebApplicationBasicService {
 public:
  explicit Service(const char* name) : _sk_WebApplicationBasicService(name) {}
  CORBA::Long Run(ostrel::ZEB::HttpServerRequest_ptr) override { return 7; }
  char* getServiceInfo() override { return CORBA::string_dup(_object_name()); }
};

CORBA::ORB_ptr orb() { return orbinit(0, nullptr); }
ZEBOrb::BOA* boa() {
  int n = 0;
  return ZEBOrb::BOA_init(orb(), n, nullptr);
}

}  // namespace

TEST(OrbLayerTest, NamedServantMadeReadyAnswersThroughItsStringifiedReference) {
  Service svc("svc-one");
  boa()->obj_is_ready(&svc);
  EXPECT_STREQ(svc._object_name(), "svc-one");
  ostrel::ZEB::WebApplicationBasicService_var ref = svc._this();
  CORBA::String_var text = orb()->object_to_string(ref.in());
  CORBA::Object_var obj = orb()->string_to_object(text.in());
  ostrel::ZEB::WebApplicationBasicService_var back =
      ostrel::ZEB::WebApplicationBasicService::_narrow(obj.in());
  ASSERT_FALSE(CORBA::is_nil(back.in()));
  EXPECT_EQ(back->Run(ostrel::ZEB::HttpServerRequest::_nil()), 7);
  CORBA::String_var info = back->getServiceInfo();
  EXPECT_STREQ(info.in(), "svc-one");
  EXPECT_TRUE(back->_is_equivalent(ref.in()));
  // Another interface: nil.
  EXPECT_TRUE(CORBA::is_nil(ostrel::ZEB::HttpServerContext::_narrow(obj.in())));
}

TEST(OrbLayerTest, NotReadyNamedServantIsNotReachableUntilReady) {
  Service svc("svc-later");
  ostrel::ZEB::WebApplicationBasicService_var ref = svc._this();
  EXPECT_THROW(ref->Run(ostrel::ZEB::HttpServerRequest::_nil()), CORBA::OBJECT_NOT_EXIST);
  boa()->obj_is_ready(&svc);
  boa()->obj_is_ready(&svc);  // again: nothing happens
  EXPECT_EQ(ref->Run(ostrel::ZEB::HttpServerRequest::_nil()), 7);
}

TEST(OrbLayerTest, UnnamedServantIsActivatedImplicitly) {
  Service svc(nullptr);
  ostrel::ZEB::WebApplicationBasicService_var ref = svc._this();
  EXPECT_EQ(ref->Run(ostrel::ZEB::HttpServerRequest::_nil()), 7);
}

TEST(OrbLayerTest, StringifiedNilGivesNilAndGarbageRaisesSystemException) {
  CORBA::String_var nilText = orb()->object_to_string(CORBA::Object::_nil());
  CORBA::Object_var nil = orb()->string_to_object(nilText.in());
  EXPECT_TRUE(CORBA::is_nil(nil.in()));
  const char* bad[] = {"", "hello", "IOR:", "IOR:zz", "IOR:0000", "corbaloc:nowhere"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(CORBA::Object_var o = orb()->string_to_object(text), CORBA::SystemException);
  }
}
