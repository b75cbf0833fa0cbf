/*
 * Passes log lines to the installed sink, or to stderr when there is none; lines of level Debug
 * are dropped first unless setLogDebug or, until that is called, the environment turns them on.
 */
#include "orb/log.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZEBOrb {
namespace {
std::atomic<LogSink> g_sink{nullptr};
// -1: decided by the environment; 0 off; 1 on.
std::atomic<int> g_debug{-1};

bool debugOn() {
  int set = g_debug.load();
  if (set >= 0) return set == 1;
  const char* env = std::getenv("ZEB_ORB_DEBUG");
  // Unset, empty and "0" mean off; other values, even "00", mean on.
  return env && *env && std::strcmp(env, "0") != 0;
}
}  // namespace

void setLogSink(LogSink sink) { g_sink.store(sink); }

void setLogDebug(bool on) { g_debug.store(on ? 1 : 0); }

void logLine(LogLevel level, const char* line) {
  if (level == LogLevel::Debug && !debugOn()) return;
  logLine(line);
}

void logLine(const char* line) {
  if (!line) return;
  if (LogSink sink = g_sink.load()) {
    sink(line);
    return;
  }
  std::fprintf(stderr, "ORB: %s\n", line);
}

}  // namespace ZEBOrb
