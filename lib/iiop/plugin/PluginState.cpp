#include "plugin/PluginState.hpp"

extern "C" {
const char* ZEBNameContext = "WAS";
const char* IORArchivePath = "../../zeb/NameService";
}

namespace gateway {

SPConnList* ConnList = nullptr;
SPRequestQueue* RequestQueue = nullptr;
std::atomic<int> NotExiting{1};
int ZEBThrottle = 128;
std::atomic<unsigned> CurrentName{0};
std::atomic<int> CallTimeout{60};
std::atomic<int> ServiceMaxCalls{0};

}  // namespace gateway
