// libFuzzer target: UCS-2 to every table-driven encoding and ISO-2022-JP.
#include "fuzz_converters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return nlsfuzz::fuzzOneInput(data, size, 1);
}
