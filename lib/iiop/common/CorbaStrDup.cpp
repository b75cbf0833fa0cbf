/*
 * Copies text with the CORBA allocator; null stays null.
 */
#include "iiop/CorbaStrDup.h"

#include <omniORB4/CORBA.h>

extern "C" char* _CorbaStrDup(const char* text) {
  return text ? CORBA::string_dup(text) : nullptr;
}
