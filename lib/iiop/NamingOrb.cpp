// ORB and object adapters of the naming service.
#include "NamingOrb.hpp"

#include <mutex>

namespace zebnaming {

namespace {
// Guards the three cached references below. The mutex is not recursive, so rootPOA calls orb(),
// and namedPOA calls rootPOA(), before taking it; calling them with the lock held would deadlock.
std::mutex orbLock;
CORBA::ORB_ptr theOrb = CORBA::ORB::_nil();
PortableServer::POA_ptr theRoot = PortableServer::POA::_nil();
PortableServer::POA_ptr theNamed = PortableServer::POA::_nil();
const char* const kNamedPOA = "ZEBNaming";
}  // namespace

CORBA::ORB_ptr orb() {
    std::lock_guard<std::mutex> g(orbLock);
    if (CORBA::is_nil(theOrb)) {
        int argc = 0;
        theOrb = CORBA::ORB_init(argc, nullptr);   // answers the ORB already started, if any
    }
    return theOrb;
}

PortableServer::POA_ptr rootPOA() {
    CORBA::ORB_ptr o = orb();
    std::lock_guard<std::mutex> g(orbLock);
    if (CORBA::is_nil(theRoot)) {
        CORBA::Object_var obj = o->resolve_initial_references("RootPOA");
        theRoot = PortableServer::POA::_narrow(obj);
        PortableServer::POAManager_var mgr = theRoot->the_POAManager();
        // A new POA manager starts out holding requests; they are dispatched only once it is
        // activated.
        mgr->activate();
    }
    return theRoot;
}

PortableServer::POA_ptr namedPOA() {
    PortableServer::POA_ptr root = rootPOA();
    std::lock_guard<std::mutex> g(orbLock);
    if (CORBA::is_nil(theNamed)) {
        try {
            // With false, find_POA does not ask an adapter activator to create the adapter; a
            // missing one raises AdapterNonExistent, and the handler creates it.
            theNamed = root->find_POA(kNamedPOA, false);
        } catch (const PortableServer::POA::AdapterNonExistent&) {
            CORBA::PolicyList policies;
            policies.length(2);
            policies[0] = root->create_lifespan_policy(PortableServer::PERSISTENT);
            policies[1] = root->create_id_assignment_policy(PortableServer::USER_ID);
            // Sharing the root's manager, already activated by rootPOA, makes the new adapter
            // active without a call of its own.
            PortableServer::POAManager_var mgr = root->the_POAManager();
            theNamed = root->create_POA(kNamedPOA, mgr, policies);
            // create_POA copies the policies, so these originals can be destroyed once it returns.
            for (CORBA::ULong i = 0; i < policies.length(); ++i) policies[i]->destroy();
        }
    }
    return theNamed;
}

std::string stringify(CORBA::Object_ptr obj) {
    // orb() is inside the try as well, so a system exception while starting the ORB also gives an
    // empty text.
    try {
        CORBA::String_var text = orb()->object_to_string(obj);
        return text.in() ? std::string(text.in()) : std::string();
    } catch (const CORBA::SystemException&) {
        return std::string();
    }
}

}  // namespace zebnaming
