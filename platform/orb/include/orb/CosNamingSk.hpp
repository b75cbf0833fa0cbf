// Skeleton bases of the CosNaming interfaces served by the gateway's naming
// service. omniORB's own library carries the CosNaming stubs and POA
// skeletons (omniORB4/Naming.hh).
#ifndef ZEB_ORB_COSNAMINGSK_HPP
#define ZEB_ORB_COSNAMINGSK_HPP

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "orb/servant.hpp"

namespace _sk_CosNaming {
class _sk_NamingContext
    : public ZEBOrb::NamedServant<POA_CosNaming::NamingContext, CosNaming::NamingContext> {
 public:
  using NamedServant::NamedServant;
};
class _sk_NamingContextExt
    : public ZEBOrb::NamedServant<POA_CosNaming::NamingContextExt, CosNaming::NamingContextExt> {
 public:
  using NamedServant::NamedServant;
};
class _sk_BindingIterator
    : public ZEBOrb::NamedServant<POA_CosNaming::BindingIterator, CosNaming::BindingIterator> {
 public:
  using NamedServant::NamedServant;
};
}  // namespace _sk_CosNaming

#endif
