// Placeholder until the generated lookup indexes exist: every table is searched itself.
#include "UTableIndex.h"

const UTableIndex* FindUTableIndex(const unsigned short*)
{
    return nullptr;
}
