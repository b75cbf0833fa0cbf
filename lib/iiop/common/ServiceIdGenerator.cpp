/*
 * Keeps its own heap copy of a name and hands it out as a CORBA octet sequence.
 */
#include "common/ServiceIdGenerator.hpp"

#include <cstring>

namespace {
char* copyName(const char* name) {
  if (!name) return nullptr;
  std::size_t n = std::strlen(name) + 1;
  char* copy = new char[n];
  std::memcpy(copy, name, n);
  return copy;
}
}  // namespace

ServiceIdGenerator::ServiceIdGenerator(const char* name, int applyModifier)
    : _name(copyName(name)), _applyModifier(applyModifier) {}

ServiceIdGenerator::~ServiceIdGenerator() { delete[] _name; }

CORBA::OctetSeq* ServiceIdGenerator::GetServiceId() const {
  if (!_name) return nullptr;
  CORBA::ULong n = static_cast<CORBA::ULong>(std::strlen(_name) + 1);
  CORBA::Octet* buf = CORBA::OctetSeq::allocbuf(n);
  std::memcpy(buf, _name, n);
  // The final 1 gives buf to the sequence, which frees it with itself.
  return new CORBA::OctetSeq(n, n, buf, 1);
}

void ServiceIdGenerator::SetName(const char* name) {
  // Copying before the delete lets name point into the held string.
  char* copy = copyName(name);
  delete[] _name;
  _name = copy;
}
