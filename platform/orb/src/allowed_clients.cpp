// Allowed clients of the ORB (orb/allowed_clients.hpp). omniORB keeps the rules it
// applies behind its internal transportRules header, read here and nowhere else.
#include "orb/allowed_clients.hpp"

#include <omniORB4/CORBA.h>
#include <omniORB4/internal/transportRules.h>

#include <mutex>

namespace ZEBOrb {
namespace {

std::mutex g_lock;
std::vector<std::string> g_masks;  // guarded by g_lock
bool g_taken = false;              // the ORB started with them; guarded by g_lock

// Only TCP: the ORB listens on nothing else.
std::string ruleFor(const std::string& mask) { return mask + " tcp"; }

}  // namespace

bool setAllowedClients(const std::vector<std::string>& masks) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_taken) return false;
  g_masks = masks;
  return true;
}

std::vector<std::string> takeAllowedClientOptions() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_taken = true;
  std::vector<std::string> options;
  for (const std::string& mask : g_masks) {
    options.push_back("-ORBserverTransportRule");
    options.push_back(ruleFor(mask));
  }
  return options;
}

bool allowedClientsInForce(std::string& other) {
  std::vector<std::string> want;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_masks.empty() || !g_taken) return true;
    for (const std::string& mask : g_masks) want.push_back(ruleFor(mask));
  }
  omni::transportRules& rules = omni::transportRules::serverRules();
  for (CORBA::ULong i = 0;; ++i) {
    CORBA::String_var rule = rules.dumpRule(i);
    if (rule.in() == nullptr) {
      other.clear();
      return i == want.size();
    }
    if (i >= want.size() || want[i] != rule.in()) {
      other = rule.in();
      return false;
    }
  }
}

}  // namespace ZEBOrb
