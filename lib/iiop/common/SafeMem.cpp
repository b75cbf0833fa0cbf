/*
 * Owns one CORBA string, freed on destruction or when another replaces it.
 */
#include "iiop/SafeMem.hpp"

#include <omniORB4/CORBA.h>

SafeMem::~SafeMem() {
  if (_val) CORBA::string_free(_val);
}

SafeMem& SafeMem::operator=(char* s) {
  if (_val && _val != s) CORBA::string_free(_val);
  _val = s;
  return *this;
}
