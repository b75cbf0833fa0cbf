#include "orb/options.hpp"

#include <cstring>

namespace ZEBOrb {
namespace {

// Vendor options that take a value and have no omniORB equivalent.
const char* const kDroppedWithValue[] = {
    "-ORBagentaddr", "-ORBagentport", "-ORBagent",      "-ORBbackCompat",
    "-ORBsendbufsize", "-OAsendbufsize", "-ORBrcvbufsize", "-OArcvbufsize",
    "-ORBmbufsize",  "-ORBshmsize",
};
// Vendor options without a value and without an omniORB equivalent.
const char* const kDroppedFlags[] = {"-OAshm", "-OAnoshm"};

bool isOneOf(const char* arg, const char* const* list, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::strcmp(arg, list[i]) == 0) return true;
  return false;
}

bool isPort(const std::string& s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return std::stoi(s) <= 65535;
}

// Host names and IPv4/IPv6 literals only: the value becomes part of an
// endpoint text.
bool isAddress(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '.' || c == '-' || c == ':';
    if (!ok) return false;
  }
  return true;
}

bool startsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

TranslatedOptions translateOptions(int argc, char** argv) {
  TranslatedOptions out;
  std::string address = "127.0.0.1";
  std::string port;
  bool ownEndpoint = false;
  std::vector<std::string> passThrough;

  for (int i = 0; argv && i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg) break;
    const bool hasValue = i + 1 < argc && argv[i + 1] != nullptr;
    if (std::strcmp(arg, "-OAipaddr") == 0 || std::strcmp(arg, "-OAport") == 0) {
      if (!hasValue) {
        out.notes.push_back({LogLevel::Notice, std::string("option ") + arg + " has no value; ignored"});
        continue;
      }
      const bool isAddr = arg[3] == 'i';
      const std::string value = argv[++i];
      if (isAddr ? isAddress(value) : isPort(value)) {
        (isAddr ? address : port) = value;
      } else {
        out.notes.push_back({LogLevel::Notice,
                             std::string("option ") + arg + " " + value + " is not " +
                                 (isAddr ? "an address; 127.0.0.1 is used" : "a port number; a free port is used")});
      }
      continue;
    }
    if (isOneOf(arg, kDroppedWithValue, sizeof kDroppedWithValue / sizeof *kDroppedWithValue)) {
      std::string note = std::string("option ") + arg;
      if (hasValue) note += std::string(" ") + argv[++i];
      out.notes.push_back({LogLevel::Debug, note + " has no equivalent in omniORB; dropped"});
      continue;
    }
    if (isOneOf(arg, kDroppedFlags, sizeof kDroppedFlags / sizeof *kDroppedFlags)) {
      out.notes.push_back({LogLevel::Debug, std::string("option ") + arg +
                                                " has no equivalent in omniORB (calls go over TCP); dropped"});
      continue;
    }
    if (startsWith(arg, "-OA")) {
      out.notes.push_back({LogLevel::Notice, std::string("unknown object adapter option ") + arg + "; dropped"});
      continue;
    }
    if (startsWith(arg, "-ORB")) {
      if (startsWith(arg, "-ORBendPoint")) ownEndpoint = true;
      passThrough.push_back(arg);
      if (hasValue) passThrough.push_back(argv[++i]);
      continue;
    }
    // Program names and application arguments: omniORB ignores them anyway.
  }

  out.args.push_back("zeb");
  if (!ownEndpoint) {
    out.args.push_back("-ORBendPoint");
    const bool ipv6 = address.find(':') != std::string::npos;
    out.args.push_back("giop:tcp:" + (ipv6 ? "[" + address + "]" : address) + ":" + port);
  }
  out.args.push_back("-ORBmaxGIOPConnectionPerServer");
  out.args.push_back(std::to_string(kMaxConnectionsPerServer));
  out.args.push_back("-ORBgiopMaxMsgSize");
  out.args.push_back(std::to_string(kMaxMessageSize));
  // No LocateRequest before the first call on a reference just received: every
  // forwarded request hands the service a fresh request reference, so the check
  // would cost one more round trip per request; a dead object still fails the call.
  out.args.push_back("-ORBverifyObjectExistsAndType");
  out.args.push_back("0");
  out.passThroughBegin = out.args.size();
  out.args.insert(out.args.end(), passThrough.begin(), passThrough.end());
  return out;
}

}  // namespace ZEBOrb
