// ORB calls of the naming service.
#include "naming/NamingOrb.hpp"

#include "iiop/orbinit.hpp"

namespace zebnaming {

CORBA::ORB_ptr orb() { return orbinit(0, nullptr); }

// A system exception becomes an empty string, which bindOne takes to mean that the object has no
// text to store.
std::string stringify(CORBA::Object_ptr obj) {
    try {
        CORBA::String_var text = orb()->object_to_string(obj);
        return text.in() ? std::string(text.in()) : std::string();
    } catch (const CORBA::SystemException&) {
        return std::string();
    }
}

}  // namespace zebnaming
