// The library's assertion line: printed for internal inconsistencies, after which the
// caller carries on with the status it documents.
#include "NLSStatus.h"

#include <cstdio>

extern "C" void NLSAssertLine(int line, const char* unit)
{
    std::fprintf(stderr, "assert: line %d, file %s%c\n", line, unit ? unit : "", 7);
}
