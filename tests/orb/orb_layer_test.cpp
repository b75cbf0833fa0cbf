// The ORB layer in one process: named servants, readiness, references to and
// from text, narrowing, implicit activation, bad reference text.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "iiop/HttpServer.hpp"
#include "iiop/orbinit.hpp"
#include "orb/CosNamingSk.hpp"

namespace {

// Runs servants and their callers in one process: a test builds a servant, puts it into service
// with obj_is_ready or lets _this() activate it, and then calls it through a reference, often one
// that has been turned into text and back. The later tests take servants out of service while a
// call is running, using sleeps to make the two overlap. All tests share the ORB and adapter
// behind orb() and boa(), and the log tests also share g_logged, which they clear before
// installing keepLine as the sink.
class Service : public _sk_ostrel::_sk_ZEB::_sk_WebApplicationBasicService {
 public:
  explicit Service(const char* name) : _sk_WebApplicationBasicService(name) {}
  // The fixed 7 shows that a call reached this servant. The request is not touched, so tests may
  // pass a nil one.
  CORBA::Long Run(ostrel::ZEB::HttpServerRequest_ptr) override { return 7; }
  // The caller owns a returned CORBA string and frees it, so this hands out a copy and not the
  // servant's own name.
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
  // string_to_object gives only a plain Object. _narrow returns a new reference of the wanted
  // interface, or nil if the object does not support it, and back releases it.
  ostrel::ZEB::WebApplicationBasicService_var back =
      ostrel::ZEB::WebApplicationBasicService::_narrow(obj.in());
  // An ASSERT, since the calls below would go through a nil reference.
  ASSERT_FALSE(CORBA::is_nil(back.in()));
  EXPECT_EQ(back->Run(ostrel::ZEB::HttpServerRequest::_nil()), 7);
  CORBA::String_var info = back->getServiceInfo();
  EXPECT_STREQ(info.in(), "svc-one");
  EXPECT_TRUE(back->_is_equivalent(ref.in()));
  // Another interface: nil.
  EXPECT_TRUE(CORBA::is_nil(ostrel::ZEB::HttpServerContext::_narrow(obj.in())));
}

// A reference to a named servant can be taken before the servant is ready, but calls on it raise
// until obj_is_ready. The same reference then works; it need not be fetched again.
TEST(OrbLayerTest, NotReadyNamedServantIsNotReachableUntilReady) {
  Service svc("svc-later");
  ostrel::ZEB::WebApplicationBasicService_var ref = svc._this();
  EXPECT_THROW(ref->Run(ostrel::ZEB::HttpServerRequest::_nil()), CORBA::OBJECT_NOT_EXIST);
  boa()->obj_is_ready(&svc);
  boa()->obj_is_ready(&svc);  // again: nothing happens
  EXPECT_EQ(ref->Run(ostrel::ZEB::HttpServerRequest::_nil()), 7);
}

// A null name and an empty one both count as unnamed. For such a servant _this() is enough and
// obj_is_ready is not called.
TEST(OrbLayerTest, UnnamedServantIsActivatedImplicitly) {
  Service svc(nullptr);
  ostrel::ZEB::WebApplicationBasicService_var ref = svc._this();
  EXPECT_EQ(ref->Run(ostrel::ZEB::HttpServerRequest::_nil()), 7);
  // Also through the skeleton's own _this(), bypassing the layer.
  auto* other = new Service("");
  POA_ostrel::ZEB::WebApplicationBasicService* base = other;
  ostrel::ZEB::WebApplicationBasicService_var ref2 = base->_this();
  EXPECT_EQ(ref2->Run(ostrel::ZEB::HttpServerRequest::_nil()), 7);
  delete other;  // taken out of service, not left dangling in the POA
  // ref2 outlives the servant. A reference does not keep its servant alive, so the call has to end
  // in the exception.
  EXPECT_THROW(ref2->Run(ostrel::ZEB::HttpServerRequest::_nil()), CORBA::OBJECT_NOT_EXIST);
}

TEST(OrbLayerTest, StringifiedNilGivesNilAndGarbageRaisesSystemException) {
  CORBA::String_var nilText = orb()->object_to_string(CORBA::Object::_nil());
  CORBA::Object_var nil = orb()->string_to_object(nilText.in());
  EXPECT_TRUE(CORBA::is_nil(nil.in()));
  // The rows fail at different points: no text, an unknown form, a prefix with nothing behind it,
  // characters that are not hex, and too few bytes for a reference. Only the base class
  // SystemException is expected, so which one is raised stays open.
  const char* bad[] = {nullptr, "", "hello", "IOR:", "IOR:zz", "IOR:0000", "corbaloc:nowhere"};
  for (const char* text : bad) {
    // gtest prints a null C string as (null), so the nullptr row can be traced like the others.
    SCOPED_TRACE(text);
    EXPECT_THROW(CORBA::Object_var o = orb()->string_to_object(text), CORBA::SystemException);
  }
}

namespace {

// Its call lasts 300 ms, long enough for a test to delete the servant meanwhile. It has no
// destructor of its own that retires it, which the late-one case relies on.
class SlowService : public _sk_ostrel::_sk_ZEB::_sk_WebApplicationService {
 public:
  explicit SlowService(const char* name) : _sk_WebApplicationService(name) {}
  char* getServiceInfo() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return CORBA::string_dup("slow");
  }
};

// A naming context that knows no names: enough to serve CosNaming calls.
class EmptyContext : public _sk_CosNaming::_sk_NamingContext {
 public:
  EmptyContext() : _sk_NamingContext(nullptr) {}
  void bind(const CosNaming::Name&, CORBA::Object_ptr) override { notFound(); }
  void rebind(const CosNaming::Name&, CORBA::Object_ptr) override { notFound(); }
  void bind_context(const CosNaming::Name&, CosNaming::NamingContext_ptr) override { notFound(); }
  void rebind_context(const CosNaming::Name&, CosNaming::NamingContext_ptr) override { notFound(); }
  // notFound() always throws, so the return is not reached.
  CORBA::Object_ptr resolve(const CosNaming::Name&) override { notFound(); return nullptr; }
  void unbind(const CosNaming::Name&) override { notFound(); }
  CosNaming::NamingContext_ptr new_context() override { return CosNaming::NamingContext::_nil(); }
  CosNaming::NamingContext_ptr bind_new_context(const CosNaming::Name&) override {
    notFound();
    return nullptr;
  }
  void destroy() override {}
  // Out parameters must be set before returning, and the caller then owns them. An empty list with
  // a nil iterator means there is nothing more to fetch, whatever count was asked for.
  void list(CORBA::ULong, CosNaming::BindingList_out bl, CosNaming::BindingIterator_out bi) override {
    bl = new CosNaming::BindingList;
    bi = CosNaming::BindingIterator::_nil();
  }

 private:
  [[noreturn]] static void notFound() {
    CosNaming::Name rest;
    throw CosNaming::NamingContext::NotFound(CosNaming::NamingContext::missing_node, rest);
  }
};

}  // namespace

// Takes itself out of service inside a call, as CosNaming's destroy() does.
class SelfRetiring : public _sk_ostrel::_sk_ZEB::_sk_WebApplicationService {
 public:
  explicit SelfRetiring(const char* name) : _sk_WebApplicationService(name) {}
  char* getServiceInfo() override {
    // The call running this line is itself in progress, so deactivate_obj cannot wait for it to
    // end without blocking forever. The answer below still reaches the caller.
    ZEBOrb::theBOA()->deactivate_obj(this);
    return CORBA::string_dup("bye");
  }
};

// Lives as long as the process, so a test that checks it has to clear it first.
std::vector<std::string> g_logged;
void keepLine(const char* line) { g_logged.push_back(line); }

TEST(OrbLayerTest, DeactivationInsideItsOwnCallIsQuietAndTakesEffect) {
  for (const char* name : {"self-named", ""}) {
    SCOPED_TRACE(name);
    g_logged.clear();
    ZEBOrb::setLogSink(keepLine);
    {
      // The inner scope destroys svc while the sink is still installed, so a line logged by its
      // destructor is caught too.
      SelfRetiring svc(name);
      boa()->obj_is_ready(&svc);
      ostrel::ZEB::WebApplicationService_var ref = svc._this();
      CORBA::String_var bye = ref->getServiceInfo();
      EXPECT_STREQ(bye.in(), "bye");
      EXPECT_THROW(CORBA::String_var s = ref->getServiceInfo(), CORBA::OBJECT_NOT_EXIST);
    }
    ZEBOrb::setLogSink(nullptr);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(g_logged.empty()) << g_logged.front();
  }
}

TEST(OrbLayerTest, DestroyingAServantWaitsForItsCallInProgress) {
  auto* svc = new SlowService("slow-one");
  boa()->obj_is_ready(svc);
  ostrel::ZEB::WebApplicationService_var ref = svc->_this();
  CORBA::String_var answer;
  // The thread writes answer, so the test reads it only after join().
  std::thread caller([&] { answer = ref->getServiceInfo(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto started = std::chrono::steady_clock::now();
  delete svc;
  // The call sleeps 300 ms and the delete starts about 100 ms into it, leaving some 200 ms to
  // wait. The bound of 100 ms leaves room for scheduling; a delete that did not wait would return
  // almost at once.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
  caller.join();
  EXPECT_STREQ(answer.in(), "slow");
  EXPECT_THROW(CORBA::String_var s = ref->getServiceInfo(), CORBA::OBJECT_NOT_EXIST);
}

TEST(OrbLayerTest, CosNamingServantServesThroughItsReference) {
  EmptyContext ctx;
  CosNaming::NamingContext_var ref = ctx._this();  // implicit activation
  CORBA::String_var text = orb()->object_to_string(ref.in());
  CORBA::Object_var obj = orb()->string_to_object(text.in());
  CosNaming::NamingContext_var back = CosNaming::NamingContext::_narrow(obj.in());
  ASSERT_FALSE(CORBA::is_nil(back.in()));
  CosNaming::Name name;
  name.length(1);
  // A string member takes ownership of a char* assigned to it and frees it later, hence string_dup
  // and not a bare literal pointer.
  name[0].id = CORBA::string_dup("WAS");
  name[0].kind = CORBA::string_dup("");
  // The exception declared by the interface has to arrive as its own type, not as a system
  // exception.
  EXPECT_THROW(CORBA::Object_var o = back->resolve(name), CosNaming::NamingContext::NotFound);
}

TEST(OrbLayerTest, InterfaceNameAnswersTheRepositoryIdOrRaises) {
  Service svc("svc-name");
  ostrel::ZEB::WebApplicationBasicService_var ref = svc._this();
  // The typed reference alone is not enough for an answer: the object must be in service, or the
  // call raises.
  EXPECT_THROW(CORBA::String_var s = ZEBOrb::_interface_name(ref.in()), CORBA::OBJECT_NOT_EXIST);
  boa()->obj_is_ready(&svc);
  CORBA::String_var id = ZEBOrb::_interface_name(ref.in());
  EXPECT_STREQ(id.in(), "IDL:ostrel/ZEB/WebApplicationBasicService:1.0");
  EXPECT_THROW(CORBA::String_var s = ZEBOrb::_interface_name(CORBA::Object::_nil()),
               CORBA::INV_OBJREF);
}

TEST(OrbLayerTest, SecondServantUnderATakenNameIsRefused) {
  Service first("svc-dup");
  Service second("svc-dup");
  boa()->obj_is_ready(&first);
  // Two servants may be built with one name; the clash is found only when the second is made
  // ready.
  EXPECT_THROW(boa()->obj_is_ready(&second), CORBA::OBJ_ADAPTER);
  EXPECT_EQ(boa()->scope(), ZEBOrb::SCOPE_GLOBAL);
  boa()->scope(ZEBOrb::SCOPE_LOCAL);
  // The value set through one boa() call is read back through another, so the scope belongs to the
  // shared adapter.
  EXPECT_EQ(boa()->scope(), ZEBOrb::SCOPE_LOCAL);
}

// A servant's class takes it out of service first in its destructor, while the
// operations and members its calls use still exist (a call in progress finishes before
// they go). One that leaves it to NamedServant's destructor is named in the log.
class RetiringSlowService : public _sk_ostrel::_sk_ZEB::_sk_WebApplicationService {
 public:
  RetiringSlowService(const char* name, std::atomic<bool>& partGone)
      : _sk_WebApplicationService(name), _partGone(partGone) {}
  ~RetiringSlowService() override {
    // Must come before the flag is set, because it waits for the running call. The other way
    // round, the call would wake to a true flag and answer "part gone".
    retire();
    _partGone = true;
  }
  char* getServiceInfo() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The flag is read after the sleep, so the answer tells the state at the end of the call, when
    // the destructor has long begun.
    return CORBA::string_dup(_partGone ? "part gone" : "whole");
  }

 private:
  // Atomic because the deleting thread writes it while the calling thread may read it. It refers
  // to a variable of the test, which outlives the servant.
  std::atomic<bool>& _partGone;
};

TEST(OrbLayerTest, ACallInProgressFinishesBeforeTheDerivedPartGoes) {
  g_logged.clear();
  ZEBOrb::setLogSink(keepLine);
  std::atomic<bool> partGone{false};
  auto* svc = new RetiringSlowService("retiring-one", partGone);
  boa()->obj_is_ready(svc);
  ostrel::ZEB::WebApplicationService_var ref = svc->_this();
  CORBA::String_var answer;
  std::thread caller([&] { answer = ref->getServiceInfo(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  delete svc;
  caller.join();
  EXPECT_STREQ(answer.in(), "whole");
  EXPECT_TRUE(g_logged.empty()) << g_logged.front();

  // The counterpart: SlowService does not retire itself, so the base destructor has to do it and
  // logs one line, even with no call running.
  auto* late = new SlowService("late-one");
  boa()->obj_is_ready(late);
  delete late;
  ZEBOrb::setLogSink(nullptr);
  // An ASSERT, because g_logged[0] is read next.
  ASSERT_EQ(g_logged.size(), 1u);
  EXPECT_NE(g_logged[0].find("servant \"late-one\" was still in service when its class was destroyed"),
            std::string::npos)
      << g_logged[0];
}
