// Log lines of the ORB layer (dropped options, adapter failures).
#ifndef ZEB_ORB_LOG_HPP
#define ZEB_ORB_LOG_HPP

namespace ZEBOrb {

// Receives one finished line, without a trailing newline. The text is data,
// never a format.
using LogSink = void (*)(const char* line);

// Routes the layer's log lines; nullptr restores the default (standard error,
// prefixed "ORB: "). Set it before the ORB is started.
void setLogSink(LogSink sink);

// Writes one line through the current sink.
void logLine(const char* line);

}  // namespace ZEBOrb

#endif
