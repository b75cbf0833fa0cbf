// Activator that makes a server-context servant on demand for an object name.
#ifndef ZEB_LIB_IIOP_CONTEXTACTIVATOR_HPP
#define ZEB_LIB_IIOP_CONTEXTACTIVATOR_HPP

#include <orb/orb.hpp>

class ContextActivator : public VISEXT_Activator {
public:
    // A new IiopContext named (and with the object id made from) the object name.
    ZEBOrb::ServantIdentity* activate(CORBA_ImplementationDef* impl) override;
    // Deletes the servant the adapter took out of service.
    void deactivate(ZEBOrb::ServantIdentity* obj, CORBA_ImplementationDef* impl) override;
};

#endif
