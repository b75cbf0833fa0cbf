// The process's one ORB, started from translated options.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "orb/allowed_clients.hpp"
#include "orb/boa.hpp"
#include "orb/call_retries.hpp"
#include "orb/log.hpp"
#include "orb/options.hpp"
#include "orb/service_contexts.hpp"

namespace ZEBOrb {
namespace {

std::mutex g_orbMutex;
CORBA::ORB_ptr g_orb = nullptr;  // lives until the process ends
// g_orb once its start has completed (interceptors and limits installed): it never changes
// after that, so it is read without the mutex.
std::atomic<CORBA::ORB_ptr> g_started{nullptr};

// omniORB's threads must be gone before its static objects are destroyed at
// exit, or the process may crash on its way out.
void destroyAtExit() {
  CORBA::ORB_ptr orb = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_orbMutex);
    orb = g_orb;
  }
  if (!orb) return;
  try {
    orb->destroy();
  } catch (const CORBA::Exception&) {
    // exit() called from a call in progress: the ORB cannot be destroyed then.
  }
}

CORBA::ORB_ptr start(const std::vector<std::string>& args) {
  std::vector<char*> vec;
  for (const std::string& a : args) vec.push_back(const_cast<char*>(a.c_str()));
  vec.push_back(nullptr);
  int count = static_cast<int>(args.size());
  return CORBA::ORB_init(count, vec.data());
}

CORBA::ORB_ptr startLocked(int argc, char** argv) {
  if (g_orb) return g_orb;
  TranslatedOptions t = translateOptions(argc, argv);
  // The allowed clients go before the options passed through, so a start retried without
  // those never drops them.
  const std::vector<std::string> rules = takeAllowedClientOptions();
  t.args.insert(t.args.begin() + static_cast<std::ptrdiff_t>(t.passThroughBegin), rules.begin(), rules.end());
  t.passThroughBegin += rules.size();
  for (const TranslatedOptions::Note& note : t.notes) logLine(note.level, note.text.c_str());
  try {
    g_orb = start(t.args);
  } catch (const CORBA::SystemException& e) {
    if (t.passThroughBegin >= t.args.size()) throw;
    std::string line = "omniORB rejected the options";
    for (std::size_t i = t.passThroughBegin; i < t.args.size(); ++i) line += " " + t.args[i];
    line += " (" + std::string(e._name()) + "); starting without them";
    logLine(line.c_str());
    t.args.resize(t.passThroughBegin);
    g_orb = start(t.args);
  }
  installContextInterceptors();
  installCallRetryLimits();
  std::atexit(destroyAtExit);
  return g_orb;
}

// The mutex is taken only until the ORB has started.
CORBA::ORB_ptr startOnce(int argc, char** argv) {
  if (CORBA::ORB_ptr orb = g_started.load(std::memory_order_acquire)) return orb;
  std::lock_guard<std::mutex> hold(g_orbMutex);
  CORBA::ORB_ptr orb = startLocked(argc, argv);
  g_started.store(orb, std::memory_order_release);
  return orb;
}

}  // namespace

CORBA::ORB_ptr ORB_init(int& argc, char** argv) {
  return CORBA::ORB::_duplicate(startOnce(argc, argv));
}

CORBA::ORB_ptr theORB() { return startOnce(0, nullptr); }

}  // namespace ZEBOrb
