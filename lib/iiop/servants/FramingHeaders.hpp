// Response headers that decide how the web server frames a body (content-length,
// transfer-encoding, connection) are matched without regard to case, as the web server
// matches them; every other header lookup stays exact.
#ifndef IIOP_FRAMING_HEADERS_HPP
#define IIOP_FRAMING_HEADERS_HPP

#include "olapi.h"

#include <strings.h>

namespace gateway {

// The value of the first entry of that name in any case, or null.
inline const char* findFramingHeader(const pblock* pb, const char* name)
{
    for (const pb_entry* e = pb != nullptr ? pb->head : nullptr; e != nullptr; e = e->next)
        if (strcasecmp(e->param->name, name) == 0)
            return e->param->value;
    return nullptr;
}

// Removes every entry of that name in any case.
inline void removeFramingHeaders(pblock* pb, const char* name)
{
    for (;;) {
        const pb_entry* e = pb != nullptr ? pb->head : nullptr;
        while (e != nullptr && strcasecmp(e->param->name, name) != 0)
            e = e->next;
        if (e == nullptr)
            return;
        // The first entry in any case is the first of its exact name as well.
        INTparam_free(INTpblock_fr(e->param->name, pb, 1));
    }
}

}  // namespace gateway

#endif
