#include "servants/ContextActivator.hpp"

#include "servants/IiopContext.hpp"
#include "common/ServiceIdGenerator.hpp"

ZEBOrb::ServantIdentity* ContextActivator::activate(CORBA_ImplementationDef* impl)
{
    const char* name = impl != nullptr ? impl->object_name() : nullptr;
    // The servant's object id is its name (the adapter derives it the same way).
    ServiceIdGenerator id(name, 0);
    return new IiopContext(name);
}

void ContextActivator::deactivate(ZEBOrb::ServantIdentity* obj, CORBA_ImplementationDef*)
{
    delete obj;
}
