// Servant of the web server's context (HttpServerContext): facts about the server,
// answered from the host's configuration. One per web server process.
#ifndef IIOP_IIOPCONTEXT_HPP
#define IIOP_IIOPCONTEXT_HPP

#include "iiop/HttpServer.hpp"

class IiopContext final : public _sk_ostrel::_sk_ZEB::_sk_HttpServerContext {
public:
    // A servant named objectName (the plug-in gives the server id); make it ready with
    // the object adapter before handing out references.
    explicit IiopContext(const char* objectName);
    ~IiopContext() override;

    // GATEWAY_INTERFACE, SERVER_SOFTWARE, SERVER_NAME, SERVER_ID, SERVER_PORT, HTTPS:
    // Success with the text; any other name: "" and Failure.
    ostrel::ZEB::HttpServerReturnType getInfo(const char* name, CORBA::String_out value) override;
    char* getHost() override;             // Vserver_hostname, or ""
    char* getName() override;             // Vserver_id, or ""
    CORBA::Long getPort() override;       // Vport
    CORBA::Boolean isSecure() override;   // Vsecurity_active != 0
    char* getServerSoftware() override;   // the host's version text, or ""
};

// The process's context servant; null until the plug-in's start-up sets it.
extern IiopContext* ThisContext;

// A new reference to ThisContext (the caller releases it); nil while it is null.
ostrel::ZEB::HttpServerContext_ptr getContext();

#endif
