// The message convention of the installer's helpers.
#include <cstdarg>
#include <cstdio>

#include "instconf.h"

namespace {
char errorBuffer[8192];
}

const char* formatError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(errorBuffer, sizeof errorBuffer, format, args); // a longer message is cut
    va_end(args);
    return errorBuffer;
}

void printWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

void printError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}
