/*
 * Gives the plug-in's process-wide state the values it holds from load until start-up code changes
 * them.
 */
#include "plugin/PluginState.hpp"

extern "C" {
const char* ZEBNameContext = "WAS";
const char* IORArchivePath = "../../zeb/NameService";
}

namespace {

gateway::AddressList listOf(const char* text)
{
    gateway::AddressList list;
    std::string bad;
    // What lands in bad is dropped: the only caller passes the built-in default.
    list.parse(text, bad);
    return list;
}

}  // namespace

namespace gateway {

SPConnList* ConnList = nullptr;
SPRequestQueue* RequestQueue = nullptr;
std::atomic<int> NotExiting{1};
int ZEBThrottle = 128;
std::atomic<unsigned> CurrentName{0};
std::atomic<int> CallTimeout{60};
std::atomic<int> ServiceMaxCalls{0};
const char* const kDefaultNamingWriters = "127.0.0.1 ::1";
// Filled during static initialization; the pointer above is a constant, so it is set by then.
AddressList NamingWriters = listOf(kDefaultNamingWriters);

}  // namespace gateway
