// Context servant: facts about the web server from the host's configuration.
#include "servants/IiopContext.hpp"
#include "iiop/CorbaStrDup.h"

#include "olapi.h"

#include <cstring>
#include <string>

using ostrel::ZEB::Failure;
using ostrel::ZEB::HttpServerReturnType;
using ostrel::ZEB::Success;

IiopContext* ThisContext = nullptr;

ostrel::ZEB::HttpServerContext_ptr getContext() {
    if (ThisContext == nullptr) return ostrel::ZEB::HttpServerContext::_nil();
    return ThisContext->_this();
}

namespace {

// May answer null, so each reader below tests it and falls back to "", 0 or false.
const conf_global_vars_s* globals() { return INTconf_getglobals(); }

const char* orEmpty(const char* s) { return s ? s : ""; }

const char* hostName() { return globals() ? orEmpty(globals()->Vserver_hostname) : ""; }
const char* serverId() { return globals() ? orEmpty(globals()->Vserver_id) : ""; }
const char* version() { return orEmpty(INTsystem_version()); }

} // namespace

IiopContext::IiopContext(const char* objectName)
    : _sk_ostrel::_sk_ZEB::_sk_HttpServerContext(objectName) {}

// Out of service here, while the overrides still stand; once the base destructor runs, a call
// could no longer reach them.
IiopContext::~IiopContext()
{
    retire();
}

// Names match exactly, case included: with port 8080, "SERVER_PORT" gives "8080" and Success,
// while "server_port" gives "" and Failure. A null name is tested first because strcmp must not
// see it.
HttpServerReturnType IiopContext::getInfo(const char* name, CORBA::String_out value) {
    std::string text;
    bool known = true;
    if (name == nullptr)
        known = false;
    else if (std::strcmp(name, "GATEWAY_INTERFACE") == 0)
        text = "CGI/1.1";
    else if (std::strcmp(name, "SERVER_SOFTWARE") == 0)
        text = version();
    else if (std::strcmp(name, "SERVER_NAME") == 0)
        text = hostName();
    else if (std::strcmp(name, "SERVER_ID") == 0)
        text = serverId();
    else if (std::strcmp(name, "SERVER_PORT") == 0)
        text = std::to_string(getPort());
    else if (std::strcmp(name, "HTTPS") == 0)
        text = isSecure() ? "ON" : "OFF";
    else
        known = false;
    // Set on every path, so a failed lookup still hands out a valid string. It is a copy because
    // text ends with this call.
    value = _CorbaStrDup(text.c_str());
    return known ? Success : Failure;
}

// The caller frees a CORBA string result, so it gets a copy and never the configuration's own
// text.
char* IiopContext::getHost() { return _CorbaStrDup(hostName()); }

char* IiopContext::getName() { return _CorbaStrDup(serverId()); }

CORBA::Long IiopContext::getPort() { return globals() ? globals()->Vport : 0; }

CORBA::Boolean IiopContext::isSecure() { return globals() != nullptr && globals()->Vsecurity_active != 0; }

char* IiopContext::getServerSoftware() { return _CorbaStrDup(version()); }
