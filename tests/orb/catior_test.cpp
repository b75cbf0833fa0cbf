// omniORB's catior shows the exact repository id of each interface in a
// stringified reference made by the layer.
#include <string>

#include <gtest/gtest.h>

#include "iiop/HttpServer.hpp"
#include "iiop/orbinit.hpp"
#include "orb/CosNamingSk.hpp"
#include "testsupport.hpp"

// Builds a reference for each generated repository id through the named POA, stringifies it and
// has the separate program catior decode it, so the type id is read back from the reference
// itself. No servant is activated, because a reference needs only an object id and a type id.
TEST(CatiorTest, ShowsTheRepositoryIdOfEveryInterface) {
  CORBA::ORB_ptr orb = orbinit(0, nullptr);
  struct Case { const char* generated; const char* expected; };
  const Case cases[] = {
      {ostrel::ZEB::HttpServerContext::_PD_repoId, "IDL:ostrel/ZEB/HttpServerContext:1.0"},
      {ostrel::ZEB::HttpServerRequest::_PD_repoId, "IDL:ostrel/ZEB/HttpServerRequest:1.0"},
      {ostrel::ZEB::WebApplicationService::_PD_repoId, "IDL:ostrel/ZEB/WebApplicationService:1.0"},
      {ostrel::ZEB::WebApplicationBasicService::_PD_repoId,
       "IDL:ostrel/ZEB/WebApplicationBasicService:1.0"},
      {CosNaming::NamingContext::_PD_repoId, "IDL:omg.org/CosNaming/NamingContext:1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    PortableServer::ObjectId_var oid = PortableServer::string_to_ObjectId("catior-object");
    CORBA::Object_var obj = ZEBOrb::theBOA()->namedPOA()->create_reference_with_id(oid.in(), c.generated);
    CORBA::String_var ior = orb->object_to_string(obj.in());
    zebtest::RunResult r = zebtest::runProgram("/usr/bin/catior", {ior.in()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The closing quote is part of the searched text, so a longer id that merely starts with the
    // expected one does not match.
    EXPECT_NE(r.out.find(std::string("Type ID: \"") + c.expected + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("127.0.0.1"), std::string::npos) << r.out;
  }
}
