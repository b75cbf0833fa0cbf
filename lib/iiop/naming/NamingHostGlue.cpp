// Server id and log lines of the naming service.
#include "naming/NameSrv.hpp"

#include <olapi.h>

#include <mutex>
#include <string>

namespace zebnaming {

namespace {
std::mutex glueLock;
std::string serverId;
bool serverIdSet = false;
OLNamingLogSink logSink = nullptr;
}  // namespace

void OLNamingSetServerId(const char* id) {
    std::lock_guard<std::mutex> g(glueLock);
    serverId = id ? id : "";
    // A null id returns to the configured one, while an empty string counts as set.
    serverIdSet = id != nullptr;
}

// The result may point into serverId, so it holds only until the next OLNamingSetServerId; copy it
// at once.
const char* OLNamingServerId() {
    std::lock_guard<std::mutex> g(glueLock);
    if (serverIdSet) return serverId.c_str();
    conf_global_vars_s* globals = INTconf_getglobals();
    return globals && globals->Vserver_id ? globals->Vserver_id : "";
}

void OLNamingSetLogSink(OLNamingLogSink sink) {
    std::lock_guard<std::mutex> g(glueLock);
    logSink = sink;
}

void OLNamingLog(int degree, const char* text) {
    OLNamingLogSink sink;
    {
        std::lock_guard<std::mutex> g(glueLock);
        // Copied so the sink runs without the lock; a sink that logs would otherwise block on
        // glueLock.
        sink = logSink;
    }
    if (sink) {
        sink(degree, text);
        return;
    }
    INTlog_ereport(degree, "%s", text);   // the text is data, never a format
}

}  // namespace zebnaming
