// Two processes over real IIOP: this process serves an HttpServerRequest and
// an HttpServerContext and calls Run on a service in another process, which
// calls back during Run.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "iiop/HttpServer.hpp"
#include "iiop/orbinit.hpp"
#include "pattern.hpp"
// After the ORB's main header, which it needs.
#include <omniORB4/minorCode.h>
#include "testsupport.hpp"

namespace {

using ostrel::ZEB::HttpServerReturnType;
using RT = HttpServerReturnType;

// Servant with fixed answers. During a normal Run the service gets it through getContext and asks
// for its port, so 8123 has to come back in the "seen" text.
class TestContext : public _sk_ostrel::_sk_ZEB::_sk_HttpServerContext {
 public:
  TestContext() : _sk_HttpServerContext("test-context") {}
  RT getInfo(const char*, CORBA::String_out value) override {
    value = CORBA::string_dup("");
    return ostrel::ZEB::Failure;
  }
  char* getHost() override { return CORBA::string_dup("localhost"); }
  char* getName() override { return CORBA::string_dup("test"); }
  CORBA::Long getPort() override { return 8123; }
  CORBA::Boolean isSecure() override { return 0; }
  char* getServerSoftware() override { return CORBA::string_dup("test/1.0"); }
};

// Servant for the request handed to Run. Callbacks arrive on ORB threads while the calling thread
// waits in Run, so mutex_ guards info_, which the service reads and writes by name.
class TestRequest : public _sk_ostrel::_sk_ZEB::_sk_HttpServerRequest {
 public:
  TestRequest(const char* name, TestContext& ctx, std::map<std::string, std::string> info)
      : _sk_HttpServerRequest(name), ctx_(ctx), info_(std::move(info)) {}

  // An unknown name gives an empty string and is inserted by the lookup, so even this read changes
  // the map and needs the lock.
  std::string info(const std::string& name) {
    std::lock_guard<std::mutex> hold(mutex_);
    return info_[name];
  }
  // These three are set by ReadClient and WriteClient without the lock. A test may read them only
  // after Run has returned, when the callbacks are over.
  std::size_t writtenSize = 0;
  bool writtenIntact = false;
  unsigned readWanted = 0;

  RT setRequestInfo(const char* name, const char* value) override {
    std::lock_guard<std::mutex> hold(mutex_);
    info_[name] = value;
    return ostrel::ZEB::Success;
  }
  // The out string is set for an unknown name too, and only the return value tells a missing entry
  // from an empty one. The copy is made under the lock, so a concurrent setRequestInfo cannot
  // change the text meanwhile.
  RT getRequestInfo(const char* name, CORBA::String_out value) override {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = info_.find(name);
    value = CORBA::string_dup(it == info_.end() ? "" : it->second.c_str());
    return it == info_.end() ? ostrel::ZEB::Failure : ostrel::ZEB::Success;
  }
  // _this gives a new reference that passes to the caller, so no extra duplicate is needed.
  ostrel::ZEB::HttpServerContext_ptr getContext() override { return ctx_._this(); }
  // The buffer is inout: its length on entry is the number of octets wanted, its length on return
  // the number delivered. The length is set before the copy so that there is room for the whole
  // body.
  CORBA::Long ReadClient(ostrel::ZEB::HttpServerBuffer& buffer) override {
    readWanted = buffer.length();
    buffer.length(orbtest::kClientBodyLength);
    std::memcpy(buffer.get_buffer(), orbtest::kClientBody, orbtest::kClientBodyLength);
    return static_cast<CORBA::Long>(orbtest::kClientBodyLength);
  }
  // The loop stops at the first octet that differs. An empty buffer would count as intact, which
  // is why the size is kept and checked separately. The answer 1 becomes the last field of "seen".
  CORBA::Long WriteClient(const ostrel::ZEB::HttpServerBuffer& buffer) override {
    writtenSize = buffer.length();
    writtenIntact = true;
    for (std::size_t i = 0; i < buffer.length() && writtenIntact; ++i)
      writtenIntact = buffer[i] == orbtest::patternByte(i);
    return 1;
  }

  // Not used by the service.
  RT addResponseHeader(const char*, const char*) override { return ostrel::ZEB::Success; }
  RT setResponseContentLength(CORBA::ULong) override { return ostrel::ZEB::Success; }
  RT getRequestHeader(const char*, CORBA::String_out v) override { return none(v); }
  RT setResponseContentType(const char*) override { return ostrel::ZEB::Success; }
  RT delResponseHeader(const char*) override { return ostrel::ZEB::Success; }
  CORBA::Long StartResponse() override { return 0; }
  RT getConfigParameter(const char*, CORBA::String_out v) override { return none(v); }
  RT LogError(CORBA::Long, const char*, const char*, CORBA::Boolean) override {
    return ostrel::ZEB::Success;
  }
  RT getResponseHeader(const char*, CORBA::String_out v) override { return none(v); }
  RT getCookie(CORBA::String_out v) override { return none(v); }
  char* BuildURL(const char* p, const char* s) override {
    return CORBA::string_dup((std::string(p) + s).c_str());
  }
  RT setCookie(const char*, const char*, const char*, const char*, const char*,
               CORBA::Boolean) override {
    return ostrel::ZEB::Success;
  }
  RT getResponseContentLength(CORBA::ULong& length) override {
    length = 0;
    return ostrel::ZEB::Success;
  }
  RT RespondRedirect(const char*) override { return ostrel::ZEB::Success; }
  RT setResponseStatus(CORBA::Long, const char*) override { return ostrel::ZEB::Success; }

 private:
  // Shared answer of the lookups that find nothing. The out string must be a real empty string,
  // because CORBA cannot marshal a null one.
  static RT none(CORBA::String_out v) {
    v = CORBA::string_dup("");
    return ostrel::ZEB::Failure;
  }
  // Not owned. The fixture's context outlives the requests, which are locals of the test bodies.
  TestContext& ctx_;
  std::mutex mutex_;
  std::map<std::string, std::string> info_;
};

// Starts a fresh service process for each test and connects to it through the reference it writes
// to a file. The context servant belongs to the fixture, while each test makes its own request
// servant.
class TwoProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orb_ = orbinit(0, nullptr);
    int n = 0;
    boa_ = ZEBOrb::BOA_init(orb_, n, nullptr);
    const std::string iorFile = dir_.file("echo.ior");
    zebtest::Process::Options options;
    options.stdoutPath = dir_.file("service.out");
    options.stderrPath = dir_.file("service.err");
    service_ = zebtest::Process::spawn(zebtest::programPath("iiop_test_service"), {iorFile},
                                       options);
    // The service writes a temporary file and renames it, so once this name exists the reference
    // in it is complete. If it never appears, the service's error output explains the failure.
    ASSERT_TRUE(zebtest::waitUntil([&] { return zebtest::fileExists(iorFile); }))
        << zebtest::readFile(dir_.file("service.err"));
    CORBA::Object_var obj = orb_->string_to_object(zebtest::readFile(iorFile).c_str());
    svc_ = ostrel::ZEB::WebApplicationBasicService::_narrow(obj.in());
    ASSERT_FALSE(CORBA::is_nil(svc_.in()));
    // Must come before any normal Run, since getContext hands out a reference to this servant.
    boa_->obj_is_ready(&ctx_);
  }
  void TearDown() override { service_.stop(); }

  // Declared before service_ and therefore destroyed after it, so the directory outlasts the
  // process object whose output goes there.
  zebtest::TempDir dir_{"orbtest"};
  zebtest::Process service_;
  CORBA::ORB_ptr orb_ = nullptr;
  ZEBOrb::BOA* boa_ = nullptr;
  TestContext ctx_;
  ostrel::ZEB::WebApplicationBasicService_var svc_;
};

// Covers the whole callback path. The mode "normal" matches neither special mode of the service,
// so Run reads the method, context, port and body, writes its large buffer and reports through
// setRequestInfo before it answers 42.
TEST_F(TwoProcessTest, RunCallsBackAndBytesArriveIntact) {
  TestRequest req("req-1", ctx_, {{"method", "POST"}, {"mode", "normal"}});
  boa_->obj_is_ready(&req);
  ostrel::ZEB::HttpServerRequest_var ref = req._this();

  EXPECT_EQ(svc_->Run(ref.in()), 42);
  EXPECT_EQ(req.readWanted, orbtest::kReadWanted);
  EXPECT_EQ(req.writtenSize, orbtest::kWriteSize);
  EXPECT_TRUE(req.writtenIntact);
  std::string body(orbtest::kClientBody, orbtest::kClientBodyLength);
  // The fields are method, port, result of ReadClient, body and result of WriteClient, joined by
  // bars. The body also shows that the service's buffer was cut to the delivered length, with no
  // zero octets left behind it.
  EXPECT_EQ(req.info("seen"), "POST|8123|" + std::to_string(orbtest::kClientBodyLength) + "|" +
                                  body + "|1");
  CORBA::String_var info = svc_->getServiceInfo();  // base interface's operation
  EXPECT_STREQ(info.in(), "echo service");
}

// A request object written with the dynamic skeleton interface, so its reply
// can carry a value no HttpServerReturnType has (2). It answers
// getRequestInfo("mode") with "badenum", getRequestInfo("bad") with 2, and
// keeps what setRequestInfo("seen", ...) sends.
class RawRequest : public PortableServer::DynamicImplementation {
 public:
  explicit RawRequest(CORBA::ORB_ptr orb) : orb_(orb) {}
  std::string seen;

  char* _primary_interface(const PortableServer::ObjectId&, PortableServer::POA_ptr) override {
    return CORBA::string_dup(ostrel::ZEB::HttpServerRequest::_PD_repoId);
  }
  // omniORB's default _is_a does not free what _primary_interface answers.
  CORBA::Boolean _is_a(const char* id) override {
    // Accepts the request interface and the root of all CORBA interfaces, so a type check by the
    // peer succeeds for both.
    return std::strcmp(id, ostrel::ZEB::HttpServerRequest::_PD_repoId) == 0 ||
           std::strcmp(id, "IDL:omg.org/CORBA/Object:1.0") == 0;
  }

  // Handles only the two operations the "badenum" mode uses, which both take two strings and
  // return the enum. That is why one argument list serves both, and any other operation is
  // refused.
  void invoke(CORBA::ServerRequest_ptr request) override {
    const std::string op = request->operation();
    CORBA::NVList_ptr args;
    orb_->create_list(2, args);
    CORBA::Any first, second;
    // The empty strings give each Any its type, which tells the ORB how to decode the argument.
    first <<= "";
    second <<= "";
    args->add_value("name", first, CORBA::ARG_IN);
    // The second string comes in for setRequestInfo and goes out for getRequestInfo. A wrong
    // direction here would make the ORB look for a value the request does not carry, or leave the
    // answer out of the reply.
    args->add_value("value", second, op == "setRequestInfo" ? CORBA::ARG_IN : CORBA::ARG_OUT);
    // Decodes the incoming values into the list. Before this call the items still hold their empty
    // strings, so the name can be read only afterwards.
    request->arguments(args);
    const char* name = "";
    *args->item(0)->value() >>= name;
    CORBA::ULong result = 0;
    if (op == "getRequestInfo") {
      std::string answer = std::strcmp(name, "mode") == 0 ? "badenum" : "";
      *args->item(1)->value() <<= answer.c_str();
      // Only the return value is out of range. The string beside it is well formed, so the enum is
      // the one thing the stub can object to.
      if (std::strcmp(name, "bad") == 0) result = 2;
    } else if (op == "setRequestInfo") {
      const char* value = "";
      *args->item(1)->value() >>= value;
      if (std::strcmp(name, "seen") == 0) seen = value;
    } else {
      throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
    }
    CORBA::Any any;
    any <<= result;  // the enum travels as an unsigned long
    request->set_result(any);
  }

 private:
  CORBA::ORB_ptr orb_;
};

// Run asks for "mode" and gets "badenum", then asks for "bad" and gets 2. The stub in the service
// raises an exception, whose name, minor code and completion come back through "seen". Completion
// is YES because the reply had already arrived.
TEST_F(TwoProcessTest, OutOfRangeReturnTypeInAReplyRaisesMarshalInTheStub) {
  RawRequest raw(orb_);
  PortableServer::POA_ptr root = boa_->rootPOA();
  // The reference first, so omniORB need not ask the servant for its type.
  CORBA::Object_var obj = root->create_reference(ostrel::ZEB::HttpServerRequest::_PD_repoId);
  PortableServer::ObjectId_var oid = root->reference_to_id(obj.in());
  // Activated under the id taken from the reference, so calls on that reference reach raw.
  root->activate_object_with_id(oid.in(), &raw);
  ostrel::ZEB::HttpServerRequest_var ref = ostrel::ZEB::HttpServerRequest::_narrow(obj.in());
  EXPECT_EQ(svc_->Run(ref.in()), 0);
  EXPECT_EQ(raw.seen, "MARSHAL " + std::to_string(omni::MARSHAL_InvalidEnumValue) + " " +
                          std::to_string(static_cast<int>(CORBA::COMPLETED_YES)));
  // raw is a local, so the POA must drop its reference before the scope ends. Deactivation may
  // finish later, hence the wait until only the initial count of 1 is left.
  root->deactivate_object(oid.in());
  // The POA lets go once the last callback has finished.
  EXPECT_TRUE(zebtest::waitUntil([&] { return raw._refcount_value() == 1; }));
}

// Each Run blocks in the service until 64 calls have been in progress together, so the last
// arrival releases the other 63. If connections or threads were limited below 64, the waits would
// end after 10 s with a lower peak.
TEST_F(TwoProcessTest, SixtyFourConcurrentRunsAreAllInProgressAtOnce) {
  constexpr int kCalls = 64;
  TestRequest req("req-wait", ctx_, {{"mode", "wait:" + std::to_string(kCalls)}});
  boa_->obj_is_ready(&req);
  ostrel::ZEB::HttpServerRequest_var ref = req._this();

  std::atomic<int> peak{0}, failures{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCalls; ++i) {
    callers.emplace_back([&] {
      try {
        int p = svc_->Run(ref.in());
        int seen = peak.load();
        // Raises peak to p unless another thread has stored as much or more. A failed exchange
        // reloads seen, so with p 60 and a stored 64 the loop ends without writing.
        while (p > seen && !peak.compare_exchange_weak(seen, p)) {
        }
      } catch (const CORBA::SystemException&) {
        // An exception leaving a thread function would end the whole process, so it is counted and
        // checked after the join.
        ++failures;
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(peak.load(), kCalls);
}

// The reference was obtained while the service ran. Calls on it afterwards must end in a CORBA
// exception, both for an ordinary operation and for the interface name query.
TEST_F(TwoProcessTest, StoppedServiceRaisesCatchableSystemException) {
  service_.stop();
  TestRequest req("req-2", ctx_, {{"mode", "normal"}});
  boa_->obj_is_ready(&req);
  ostrel::ZEB::HttpServerRequest_var ref = req._this();
  EXPECT_THROW(svc_->Run(ref.in()), CORBA::SystemException);
  EXPECT_THROW(CORBA::String_var s = ZEBOrb::_interface_name(svc_.in()), CORBA::SystemException);
}

// A reference holds an address and an object key. With the same port and the same servant name
// both stay valid, so svc works again after the restart without being rebuilt.
TEST(ServiceRestartTest, NamedServantOnAFixedPortAnswersReferencesFromBeforeTheRestart) {
  CORBA::ORB_ptr orb = orbinit(0, nullptr);
  zebtest::TempDir dir("orbtest");
  const std::string port = std::to_string(zebtest::freePort());
  // The port is fixed once and shared by both starts, while each start gets its own file name.
  // Otherwise the second wait would find the first run's file and return too early.
  auto start = [&](const std::string& iorFile) {
    zebtest::Process::Options options;
    options.stdoutPath = iorFile + ".out";
    options.stderrPath = iorFile + ".err";
    zebtest::Process p = zebtest::Process::spawn(zebtest::programPath("iiop_test_service"),
                                                 {iorFile, port}, options);
    EXPECT_TRUE(zebtest::waitUntil([&] { return zebtest::fileExists(iorFile); }));
    return p;
  };
  zebtest::Process first = start(dir.file("first.ior"));
  CORBA::Object_var obj = orb->string_to_object(zebtest::readFile(dir.file("first.ior")).c_str());
  ostrel::ZEB::WebApplicationService_var svc = ostrel::ZEB::WebApplicationService::_narrow(obj.in());
  ASSERT_FALSE(CORBA::is_nil(svc.in()));
  CORBA::String_var before = svc->getServiceInfo();
  EXPECT_STREQ(before.in(), "echo service");
  first.stop();
  // Shows that the first process is really gone, so the later answer can only come from the
  // second.
  EXPECT_THROW(CORBA::String_var s = svc->getServiceInfo(), CORBA::SystemException);

  zebtest::Process second = start(dir.file("second.ior"));
  CORBA::String_var after = svc->getServiceInfo();  // the old reference
  EXPECT_STREQ(after.in(), "echo service");
}

}  // namespace
