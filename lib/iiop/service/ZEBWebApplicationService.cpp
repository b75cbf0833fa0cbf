// The application service base class: construction, registration and ORB strings.
#include "iiop/ULMSrvPI.hpp"

#include "iiop/NameLib.hpp"
#include "iiop/CorbaStrDup.h"
#include "iiop/orbinit.hpp"

#include <csignal>
#include <cstring>

namespace {

char* copyName(const char* name)
{
    if (!name)
        return nullptr;
    char* copy = new char[std::strlen(name) + 1];
    std::strcpy(copy, name);
    return copy;
}

} // namespace

ZEBWebApplicationService::ZEBWebApplicationService(const char* object_name)
    : ZEBWebApplicationService(object_name, 0, nullptr, ZEB_TRUE)
{
}

ZEBWebApplicationService::ZEBWebApplicationService(const char* object_name, ZEBBool activateObject)
    : ZEBWebApplicationService(object_name, 0, nullptr, activateObject)
{
}

ZEBWebApplicationService::ZEBWebApplicationService(const char* object_name, int argc, char** argv)
    : ZEBWebApplicationService(object_name, argc, argv, ZEB_TRUE)
{
}

ZEBWebApplicationService::ZEBWebApplicationService(const char* object_name, int argc, char** argv,
                                                   ZEBBool activateObject)
    : _spis(nullptr), _objName(copyName(object_name))
{
    _spis = _WASinit(*this, argc, argv, object_name, activateObject);
}

ZEBWebApplicationService::~ZEBWebApplicationService()
{
    // The servant calls back into this object, so it leaves service with it: a later
    // call gets OBJECT_NOT_EXIST instead of reaching a destroyed object.  Destroy a
    // service only when none of its calls is in progress.
    delete _spis;
    delete[] _objName;
}

ZEBBool ZEBWebApplicationService::RegisterService(const char* host)
{
    // A web server that goes away mid-response must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    ostrel::ZEB::WebApplicationBasicService_var ref = _spis->_this();
    return registerWAS(host, _objName, ref.in());
}

char* ZEBWebApplicationService::StringDup(const char* s) const
{
    return _CorbaStrDup(s);
}

char* ZEBWebApplicationService::StringAlloc(unsigned int size) const
{
    return CORBA::string_alloc(size);
}

void ZEBWebApplicationService::StringDelete(char* s) const
{
    if (s)
        CORBA::string_free(s);
}
