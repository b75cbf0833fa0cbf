// Start of an application service's servant: ORB options, ORB and adapter, the servant,
// and its activation.
#include "iiop/ULMSrvPI.hpp"

#include "service/WASargs.hpp"
#include "iiop/orbinit.hpp"

#include <cstring>
#include <vector>

namespace {

// Written by every _WASinit (all answer the process's one ORB and adapter) and read
// by ActivateWAS.
CORBA::ORB_ptr the_orb = nullptr;
ZEBOrb::BOA* the_boa = nullptr;

// Sets the adapter's registration scope to local for its lifetime.
class LocalScope {
public:
    explicit LocalScope(ZEBOrb::BOA* boa) : _boa(boa), _saved(boa->scope())
    {
        _boa->scope(ZEBOrb::SCOPE_LOCAL);
    }
    ~LocalScope() { _boa->scope(_saved); }
    LocalScope(const LocalScope&) = delete;
    LocalScope& operator=(const LocalScope&) = delete;

private:
    ZEBOrb::BOA* _boa;
    ZEBOrb::RegistrationScope _saved;
};

} // namespace

std::vector<char*> gateway::buildWASArgs(int argc, char** argv)
{
    static char optIpaddr[] = "-OAipaddr";
    static char optLoopback[] = "127.0.0.1";
    static char optShm[] = "-OAshm";
    static char optAgent[] = "-ORBagent";
    static char optZero[] = "0";
    static char optBackCompat[] = "-ORBbackCompat";
    static char optOne[] = "1";

    std::vector<char*> args;
    args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0) + 8);
    int ipaddr = 0;
    for (int i = 0; i < argc && argv; ++i) {
        args.push_back(argv[i]);
        if (argv[i] && std::strcmp(argv[i], optIpaddr) == 0)
            ++ipaddr;
    }
    if (ipaddr == 0) {
        args.push_back(optIpaddr);
        args.push_back(optLoopback);
    }
    for (char* opt : {optShm, optAgent, optZero, optBackCompat, optOne})
        args.push_back(opt);
    args.push_back(nullptr);
    return args;
}

WebApplicationServiceSkeleton* _WASinit(ZEBWebApplicationService& was, int argc, char** argv,
                                        const char* object_name, ZEBBool activateObject)
{
    std::vector<char*> args = gateway::buildWASArgs(argc, argv);
    int count = static_cast<int>(args.size()) - 1;   // without the null entry

    the_orb = orbinit(count, args.data());
    the_boa = ZEBOrb::BOA_init(the_orb, count, args.data());

    LocalScope scope(the_boa);
    auto* servant = new WebApplicationServiceSkeleton(was, object_name);
    if (activateObject == ZEB_TRUE)
        the_boa->obj_is_ready(servant);
    return servant;
}

void ZEBWebApplicationService::ActivateWAS()
{
    ZEBOrb::BOA* boa = the_boa ? the_boa : ZEBOrb::theBOA();
    LocalScope scope(boa);
    boa->obj_is_ready(_spis);
    if (_objName)
        boa->impl_is_ready(_objName, new ZEBBasicActivator, 0);
}
