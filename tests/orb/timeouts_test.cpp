// Call limits, connect limits and the address of a reference, through the ORB layer.
#include <string>

#include <gtest/gtest.h>

#include "iiop/HttpServer.hpp"
#include "iiop/orbinit.hpp"

TEST(OrbTimeouts, EndpointOfAReference) {
  CORBA::ORB_ptr orb = orbinit(0, nullptr);
  PortableServer::ObjectId_var oid = PortableServer::string_to_ObjectId("endpoint-object");
  CORBA::Object_var made = ZEBOrb::theBOA()->namedPOA()->create_reference_with_id(
      oid.in(), ostrel::ZEB::WebApplicationBasicService::_PD_repoId);
  // Read back from its text, as a reference received from another process is.
  CORBA::String_var ior = orb->object_to_string(made.in());
  CORBA::Object_var obj = orb->string_to_object(ior.in());
  const std::string endpoint = ZEBOrb::endpointOf(obj.in());
  EXPECT_EQ(endpoint.rfind("127.0.0.1:", 0), 0u) << endpoint;
  EXPECT_GT(endpoint.size(), std::string("127.0.0.1:").size()) << endpoint;
  EXPECT_EQ(ZEBOrb::endpointOf(made.in()), endpoint);
  EXPECT_EQ(ZEBOrb::endpointOf(CORBA::Object::_nil()), "");
  // A limit on a reference or on connects is taken without a call.
  ZEBOrb::setCallTimeout(obj.in(), 1500);
  ZEBOrb::setCallTimeout(CORBA::Object::_nil(), 1500);
  ZEBOrb::setConnectTimeout(0);
}

TEST(OrbTimeouts, WhichExceptionsAreCallTimeouts) {
  EXPECT_TRUE(ZEBOrb::isCallTimeout(CORBA::TIMEOUT(omni::TIMEOUT_CallTimedOutOnClient, CORBA::COMPLETED_MAYBE)));
  EXPECT_TRUE(ZEBOrb::isCallTimeout(CORBA::TRANSIENT(omni::TRANSIENT_CallTimedout, CORBA::COMPLETED_MAYBE)));
  EXPECT_FALSE(ZEBOrb::isCallTimeout(CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO)));
  EXPECT_FALSE(ZEBOrb::isCallTimeout(CORBA::COMM_FAILURE(0, CORBA::COMPLETED_MAYBE)));
  EXPECT_FALSE(ZEBOrb::isCallTimeout(CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO)));
}
