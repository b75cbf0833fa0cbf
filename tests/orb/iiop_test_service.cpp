// Service process of the IIOP test: serves one WebApplicationBasicService
// named "echo" and writes its stringified reference to the file argv[1]; it
// listens on 127.0.0.1, on the port argv[2] when given.
//
// Run in the normal mode calls back on the request it is given (string out,
// getContext then getPort, inout ReadClient, a WriteClient of more than 1 MiB)
// and reports what it saw with setRequestInfo("seen", ...). In the mode
// "badenum" it reports the exception its stub raised for an out-of-range
// HttpServerReturnType in a reply. In the mode "wait:N" it counts the Run calls in progress and waits (up to 10 s) until N
// are in progress at once; it answers the peak it saw.
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "iiop/HttpServer.hpp"
#include "iiop/orbinit.hpp"
#include "pattern.hpp"

namespace {

class Echo : public _sk_ostrel::_sk_ZEB::_sk_WebApplicationBasicService {
 public:
  Echo() : _sk_WebApplicationBasicService("echo") {}

  char* getServiceInfo() override { return CORBA::string_dup("echo service"); }

  CORBA::Long Run(ostrel::ZEB::HttpServerRequest_ptr request) override {
    CORBA::String_var mode;
    request->getRequestInfo("mode", mode.out());
    if (std::strncmp(mode.in(), "wait:", 5) == 0) return waitForOthers(std::atoi(mode.in() + 5));
    if (std::strcmp(mode.in(), "badenum") == 0) return readBadEnum(request);

    CORBA::String_var method;
    request->getRequestInfo("method", method.out());
    ostrel::ZEB::HttpServerContext_var ctx = request->getContext();
    CORBA::Long port = ctx->getPort();

    ostrel::ZEB::HttpServerBuffer in;
    in.length(orbtest::kReadWanted);
    std::memset(in.get_buffer(), 0, in.length());  // grown octets are not zeroed
    CORBA::Long got = request->ReadClient(in);
    std::string body(reinterpret_cast<const char*>(in.get_buffer()), in.length());

    ostrel::ZEB::HttpServerBuffer out(orbtest::kWriteSize);
    out.length(orbtest::kWriteSize);
    for (std::size_t i = 0; i < orbtest::kWriteSize; ++i) out[i] = orbtest::patternByte(i);
    CORBA::Long written = request->WriteClient(out);

    std::string seen = std::string(method.in()) + "|" + std::to_string(port) + "|" +
                       std::to_string(got) + "|" + body + "|" + std::to_string(written);
    request->setRequestInfo("seen", seen.c_str());
    return 42;
  }

 private:
  // The caller answers "bad" with an out-of-range HttpServerReturnType.
  static CORBA::Long readBadEnum(ostrel::ZEB::HttpServerRequest_ptr request) {
    std::string seen = "no exception";
    try {
      CORBA::String_var value;
      request->getRequestInfo("bad", value.out());
    } catch (const CORBA::SystemException& e) {
      seen = std::string(e._name()) + " " + std::to_string(e.minor()) + " " +
             std::to_string(static_cast<int>(e.completed()));
    }
    request->setRequestInfo("seen", seen.c_str());
    return 0;
  }

  CORBA::Long waitForOthers(int wanted) {
    std::unique_lock<std::mutex> hold(mutex_);
    ++inProgress_;
    peak_ = std::max(peak_, inProgress_);
    changed_.notify_all();
    changed_.wait_for(hold, std::chrono::seconds(10), [&] { return peak_ >= wanted; });
    int peak = peak_;
    --inProgress_;
    return peak;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int inProgress_ = 0;
  int peak_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Ends with the test that started it, also when that test crashes.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s IOR-FILE [PORT]\n", argv[0]);
    return 2;
  }
  // The options an application service passes (vendor options included).
  char* opts[] = {const_cast<char*>("-OAipaddr"), const_cast<char*>("127.0.0.1"),
                  const_cast<char*>("-OAshm"),    const_cast<char*>("-ORBagent"),
                  const_cast<char*>("0"),         const_cast<char*>("-ORBbackCompat"),
                  const_cast<char*>("1"),         const_cast<char*>("-OAport"),
                  argc > 2 ? argv[2] : nullptr,   nullptr};
  int count = argc > 2 ? 9 : 7;
  CORBA::ORB_ptr orb = orbinit(count, opts);
  ZEBOrb::BOA* boa = ZEBOrb::BOA_init(orb, count, opts);
  boa->scope(ZEBOrb::SCOPE_LOCAL);

  Echo* echo = new Echo;  // lives until the process is stopped
  boa->obj_is_ready(echo);
  ostrel::ZEB::WebApplicationBasicService_var ref = echo->_this();
  CORBA::String_var ior = orb->object_to_string(ref.in());

  std::string path = argv[1];
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return 1;
  std::fputs(ior.in(), f);
  std::fclose(f);
  std::rename(tmp.c_str(), path.c_str());

  boa->impl_is_ready();
  return 0;
}
