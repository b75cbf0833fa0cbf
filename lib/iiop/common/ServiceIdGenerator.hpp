// Turns a name into an object id (the name's octets with its terminating NUL).
#ifndef ZEB_IIOP_SERVICEIDGENERATOR_HPP
#define ZEB_IIOP_SERVICEIDGENERATOR_HPP

#include <omniORB4/CORBA.h>

class ServiceIdGenerator {
 public:
  // Copies `name` (null stays null); `applyModifier` is kept, nothing reads it.
  ServiceIdGenerator(const char* name, int applyModifier);
  ~ServiceIdGenerator();
  ServiceIdGenerator(const ServiceIdGenerator&) = delete;
  ServiceIdGenerator& operator=(const ServiceIdGenerator&) = delete;

  // A new octet sequence (the caller deletes it) holding the name and its
  // NUL, maximum = length = strlen(name) + 1; null when no name is held.
  CORBA::OctetSeq* GetServiceId() const;

  // Frees the held copy, then copies `name` (null stays null).
  void SetName(const char* name);

 private:
  char* _name = nullptr;
  int _applyModifier;
};

#endif
