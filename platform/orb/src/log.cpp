#include "orb/log.hpp"

#include <atomic>
#include <cstdio>

namespace ZEBOrb {
namespace {
std::atomic<LogSink> g_sink{nullptr};
}

void setLogSink(LogSink sink) { g_sink.store(sink); }

void logLine(const char* line) {
  if (!line) return;
  if (LogSink sink = g_sink.load()) {
    sink(line);
    return;
  }
  std::fprintf(stderr, "ORB: %s\n", line);
}

}  // namespace ZEBOrb
