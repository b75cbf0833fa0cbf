// Host charset <-> UTF-8 conversion of an NVPair's texts.
#include "NVPair.hpp"

#include "host_charset.h"

void NVPair::toUTF8(const char* name)
{
    ADM_pi_convertEncoding(tree_, name, 1);
}

void NVPair::toLocal(const char* name)
{
    ADM_pi_convertEncoding(tree_, name, 0);
}
