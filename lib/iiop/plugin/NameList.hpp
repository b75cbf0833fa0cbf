// Service name lists: one Service directive spreads its requests over the services
// registered as <name>0 .. <name>(n-1), chosen by a per-request counter.
#ifndef ZEB_LIB_IIOP_NAMELIST_HPP
#define ZEB_LIB_IIOP_NAMELIST_HPP

#include <string>

namespace gateway {

// Size of the name list from the directive's "namelistmax" text: -1 (no list) when the
// text is null, not a whole decimal number, 0 or negative.
int parseNameListMax(const char* text);

}  // namespace gateway

// Writes into NameListName the name to look up: empty when base_name is null; base_name
// itself when nameListMax is negative; otherwise base_name followed by the decimal
// counter modulo nameListMax, and the counter moves on by one. Answers 0.
int getNameListName(unsigned& CurrentName, int nameListMax, const char* base_name,
                    std::string& NameListName);

#endif
