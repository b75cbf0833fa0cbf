// IIOPinit and IIOPdtor: start-up and restart hook of the gateway plug-in.
#include "plugin/ULMplugin.h"

#include "plugin/ConnectionTimer.hpp"
#include "servants/IiopContext.hpp"
#include "plugin/InitParameters.hpp"
#include "plugin/OwnConnection.hpp"
#include "plugin/NameServiceIOR.hpp"
#include "plugin/OrbArguments.hpp"
#include "plugin/PluginState.hpp"
#include "plugin/SPConnList.hpp"
#include "plugin/SPRequestQueue.hpp"
#include "discovery/NameRoot.hpp"
#include "naming/NameSrv.hpp"
#include "iiop/orbinit.hpp"

#include <olapi.h>
#include <orb/allowed_clients.hpp>
#include <orb/orb.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <cstring>

namespace {

CORBA::ORB_ptr orb = CORBA::ORB::_nil();
ZEBOrb::BOA_ptr boa = nullptr;

void logOrbLine(const char* line)
{
    INTlog_ereport(LOG_DEGREE_INFORM, "%s", line);
}

// The server's name: its server id, else the machine's host name, else none.
const char* serverName(char (&hostName)[1024])
{
    conf_global_vars_s* globals = INTconf_getglobals();
    if (globals != nullptr && globals->Vserver_id != nullptr)
        return globals->Vserver_id;
    if (gethostname(hostName, sizeof hostName) == 0) {
        hostName[sizeof hostName - 1] = '\0';
        return hostName;
    }
    return nullptr;
}

// Steps that may raise: ORB, adapter, context servant, connection table, naming service,
// IOR file, timer thread.
void startOrbAndServices(pblock* pb)
{
    gateway::OrbArguments args([pb](const char* name) -> const char* {
        return INTpblock_findval(name, pb);
    });
    int count = args.count();
    ZEBOrb::setLogSink(logOrbLine);
    orb = orbinit(count, args.vector());
    count = args.count();
    boa = ZEBOrb::BOA_init(orb, count, args.vector(), nullptr);
    boa->scope(ZEBOrb::SCOPE_LOCAL);
    // A service host that went silent must not hold a request for the TCP connect's
    // minutes of retries.
    ZEBOrb::setConnectTimeout(gateway::connectTimeoutMillis(gateway::CallTimeout.load()));
    // Calls on references that carry no limit of their own (the type check of a service
    // reference looked up by name) end within the call limit too.
    ZEBOrb::setDefaultCallTimeout(gateway::callTimeoutMillis());

    char hostName[1024];
    const char* name = serverName(hostName);

    if (ThisContext == nullptr) {
        ThisContext = new IiopContext(name);
        boa->obj_is_ready(ThisContext);
    }

    gateway::ConnList = new SPConnList();

    // Naming service: restored from its store, or a new root holding the context "WAS".
    if (CORBA::is_nil(NameRoot)) {
        NameRoot = zebnaming::OLNamingRestoreOrCreate(name, ZEBNameContext);
        if (CORBA::is_nil(NameRoot))
            INTlog_ereport(LOG_DEGREE_FAILURE, "%s", "IIOPinit could not initialize name service");
        boa->scope(ZEBOrb::SCOPE_LOCAL);
    }

    WriteNameServiceIORtoFile();

    boa->scope(ZEBOrb::SCOPE_LOCAL);
    if (!gateway::startConnectionTimer(&gateway::ConnList))
        throw CORBA::NO_RESOURCES(0, CORBA::COMPLETED_NO);
}

int settingValue(const char* name, int fallback, bool* present = nullptr)
{
    const char* text = conf_findGlobal(name);
    if (present != nullptr)
        *present = text != nullptr;
    return text != nullptr ? std::atoi(text) : fallback;
}

}  // namespace

extern "C" void IIOPdtor(void*)
{
    gateway::NotExiting = 0;
    // The timer thread walks the connection table: it leaves before the table goes.
    gateway::stopConnectionTimer();
    delete gateway::RequestQueue;
    gateway::RequestQueue = nullptr;
    delete gateway::ConnList;
    gateway::ConnList = nullptr;
    gateway::closeOwnConnections();
}

extern "C" int IIOPinit(pblock* pb, Session*, Request*)
{
    INTlog_ereport(LOG_DEGREE_INFORM, "%s", "IIOPinit - starting initialization.");
    if (daemonIsMultiProcess("ZEB") != 0)
        return REQ_ABORTED;
    INTdaemon_atrestart(IIOPdtor, nullptr);
    gateway::NotExiting = 1;
    gateway::readInitParameters(pb);
    // One list decides who may write the naming service over HTTP and who may connect
    // to the ORB at all; a gateway that cannot apply it does not start.
    if (!gateway::readNamingWriters(pb))
        return REQ_ABORTED;
    if (!ZEBOrb::setAllowedClients(gateway::NamingWriters.masks())) {
        INTlog_ereport(LOG_DEGREE_FAILURE, "%s",
                       "IIOPinit - the ORB was started before IIOPinit, so ZEBNamingWriters "
                       "cannot limit its connections; the gateway does not start.");
        return REQ_ABORTED;
    }

    try {
        startOrbAndServices(pb);
    } catch (...) {
        INTlog_ereport(LOG_DEGREE_FAILURE, "%s", "IIOPinit initialization failed.");
    }
    std::string otherRule;
    if (!ZEBOrb::allowedClientsInForce(otherRule)) {
        INTlog_ereport(LOG_DEGREE_FAILURE,
                       "IIOPinit - omniORB applies the connection rule \"%s\" (from its "
                       "configuration file or the environment) beside ZEBNamingWriters; the "
                       "gateway does not start.",
                       otherRule.c_str());
        return REQ_ABORTED;
    }

    try {
        bool present = false;
        int throttle = settingValue("ZEBThrottle", gateway::ZEBThrottle, &present);
        if (present) {
            gateway::ZEBThrottle = throttle;
            INTlog_ereport(LOG_DEGREE_INFORM, "ZEBThrottle set to %d\n", throttle);
        }
        const char* serverId = INTconf_getglobals() ? INTconf_getglobals()->Vserver_id : nullptr;
        gateway::RequestQueue = new SPRequestQueue(gateway::ZEBThrottle, serverId);
        CONNECTION_TIMEOUT = settingValue("ZEBConnTimeout", CONNECTION_TIMEOUT);
    } catch (...) {
        // Without the request pool IIOPexec answers 500; the server still starts.
        INTlog_ereport(LOG_DEGREE_FAILURE, "%s", "IIOPinit initialization failed.");
    }

    INTlog_ereport(LOG_DEGREE_INFORM, "%s", "IIOPinit - initialization complete.");
    return REQ_PROCEED;
}
