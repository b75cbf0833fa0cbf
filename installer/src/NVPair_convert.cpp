// Host charset <-> UTF-8 conversion of an NVPair's texts. Needs the Unicode and encoding
// library (ADM_pi_convertEncoding); not built until that library exists.
#include "NVPair.hpp"

void ADM_pi_convertEncoding(ADM_piTree* tree, const char* name, int direction);

void NVPair::toUTF8(const char* name)
{
    ADM_pi_convertEncoding(tree_, name, 1);
}

void NVPair::toLocal(const char* name)
{
    ADM_pi_convertEncoding(tree_, name, 0);
}
