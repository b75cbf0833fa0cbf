// Log lines of the ORB layer (dropped options, adapter failures).
#ifndef ZEB_ORB_LOG_HPP
#define ZEB_ORB_LOG_HPP

// Public interface: exported from libULMiiop10, which hides everything else.
#pragma GCC visibility push(default)

namespace ZEBOrb {

// Receives one finished line, without a trailing newline. The text is data,
// never a format.
using LogSink = void (*)(const char* line);

// Routes the layer's log lines; nullptr restores the default (standard error,
// prefixed "ORB: "). Set it before the ORB is started.
void setLogSink(LogSink sink);

// How much a line matters. Debug lines tell what only helps to follow the setup (a
// vendor option dropped because it has no equivalent) and are left out unless debug
// lines are switched on.
enum class LogLevel { Debug, Notice };

// Writes one line through the current sink (a Notice).
void logLine(const char* line);
// Writes one line of that level; a Debug line only while debug lines are on.
void logLine(LogLevel level, const char* line);

// Switches debug lines on or off. Until it is called they are on exactly when the
// environment variable ZEB_ORB_DEBUG is set to a non-empty value other than "0".
void setLogDebug(bool on);

}  // namespace ZEBOrb

#pragma GCC visibility pop

#endif
