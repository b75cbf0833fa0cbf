// The classes behind the procedural interface's handles (library-internal).
#ifndef ZEB_IIOPWEBAPPSERVICE_HPP
#define ZEB_IIOPWEBAPPSERVICE_HPP

#include "iiop/ULMSrvPI.hpp"
#include "iiop/ULMiiop.h"

// A service whose Run calls a C run function; IIOPWebAppService_t points to one.
class IIOPWebAppService : public ZEBWebApplicationService {
public:
    explicit IIOPWebAppService(const char* object_name = nullptr);
    IIOPWebAppService(const char* object_name, ZEBRunFunction func);
    IIOPWebAppService(const char* object_name, ZEBRunFunction func, int argc, char** argv);

    // "ZEB IIOPWebAppService ver 1.0"
    char* getServiceInfo() override;
    // The run function's answer; -1 without a run function or when an exception
    // leaves it.
    long Run(ZEBServerRequest* request) override;

private:
    ZEBRunFunction _func;
};

// One request being served; ServerSession_t points to one.
class IIOPWebAppSession {
public:
    explicit IIOPWebAppSession(ZEBServerRequest* session) : _Session(session) {}
    ZEBServerRequest* request() const { return _Session; }
    ZEBServerContext* getContext() const { return _Session->getContext(); }

private:
    ZEBServerRequest* _Session;
};

#endif // ZEB_IIOPWEBAPPSERVICE_HPP
