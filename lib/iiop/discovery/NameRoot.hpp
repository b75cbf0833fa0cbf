// The root naming context of the in-process naming service.
#ifndef IIOP_NAMEROOT_HPP
#define IIOP_NAMEROOT_HPP

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

// Root context of the naming service this process holds; nil outside the web server,
// and inside it until the plug-in's start-up sets it. Owned by the start-up.
extern CosNaming::NamingContext_ptr NameRoot;

// Answers NameRoot as it is (not duplicated).
extern "C" CosNaming::NamingContext_ptr getNameRoot();

#endif
