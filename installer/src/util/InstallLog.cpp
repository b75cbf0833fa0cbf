/*
 * Appends messages to a log file whose path is one static field shared by all objects. The
 * constructor stores the path once the file has opened for appending, and logMessage opens and
 * closes the file again for each message. The destructor clears the path; while none is set,
 * messages are dropped silently.
 */
#include "InstallLog.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

const char* const FATAL = "Fatal";
const char* const START = "Start";
const char* const SUCCESS = "Success";
const char* const WARN = "Warning";
const char* const INFO = "Info";

char* InstallLog::_logFile = nullptr;

InstallLog::InstallLog(const char* path) : valid_(0)
{
    // While a path is already set, a further object leaves it alone and keeps valid_ at 0.
    if (!path || _logFile)
        return;
    FILE* f = fopen(path, "a");
    if (!f)
        return;
    _logFile = strdup(path);
    fputc('\n', f);
    fclose(f);
    valid_ = 1;
}

InstallLog::~InstallLog()
{
    free(_logFile);
    _logFile = nullptr;
}

void InstallLog::logMessage(const char* level, const char* component, const char* format, ...)
{
    if (!_logFile)
        return;
    FILE* f = fopen(_logFile, "a");
    if (!f)
        return;
    char line[1024];
    int used = snprintf(line, sizeof line, "[%s] %s ", component ? component : "", level ? level : "");
    if (used >= 0 && static_cast<size_t>(used) < sizeof line) {
        va_list args;
        va_start(args, format);
        vsnprintf(line + used, sizeof line - static_cast<size_t>(used), format, args);
        va_end(args);
    }
    // A longer line is cut to the buffer.
    fputs(line, f);
    fputc('\n', f);
    fclose(f);
}

void InstallLog::logTime(const char* component)
{
    time_t now = time(nullptr);
    char stamp[64];
    if (!ctime_r(&now, stamp))
        stamp[0] = '\0';
    // ctime_r ends its text with a newline, cut here because logMessage adds its own.
    stamp[strcspn(stamp, "\n")] = '\0';
    logMessage(INFO, component, "Log starts %s", stamp);
}
