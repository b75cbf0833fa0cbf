#include "plugin/RequestIor.hpp"

#include "common/SystemRandom.hpp"

#include <omniORB4/callDescriptor.h>
#include <orb/orb.hpp>

#include <memory>
#include <mutex>
#include <vector>

namespace gateway {
namespace {

// A marshalled reference and where its key stands in it.
struct Template {
    std::string key;
    std::string bytes;
    std::vector<std::size_t> at;
};

std::mutex g_templateMutex;
std::shared_ptr<const Template> g_template;  // under g_templateMutex

// A reference marshalled into a zeroed buffer: the padding octets are zero, not whatever
// the heap held there before (which would reach services and make two marshallings of
// one reference differ).
std::string marshalled(CORBA::Object_ptr ref)
{
    cdrMemoryStream s(8192, 1);
    CORBA::Object::_marshalObjRef(ref, s);
    return std::string(static_cast<const char*>(s.bufPtr()), s.bufSize());
}

// A marshalled reference under key.
std::string marshalledUnder(const std::string& key)
{
    PortableServer::ObjectId oid;
    oid.length(static_cast<CORBA::ULong>(key.size()));
    for (std::size_t i = 0; i < key.size(); ++i)
        oid[static_cast<CORBA::ULong>(i)] = static_cast<CORBA::Octet>(key[i]);
    CORBA::Object_var ref = ZEBOrb::theBOA()->namedPOA()->create_reference_with_id(
        oid, ostrel::ZEB::HttpServerRequest::_PD_repoId);
    return marshalled(ref.in());
}

// A template for keys of n octets: a reference under a random key of that length,
// marshalled once. A short key may also occur by chance elsewhere in the bytes, so the
// key's places are those where a second reference, under a key that differs in every
// octet, differs; the two must be the same everywhere else.
std::shared_ptr<const Template> makeTemplate(std::size_t n)
{
    auto t = std::make_shared<Template>();
    t->key.resize(n);
    systemRandom(reinterpret_cast<unsigned char*>(&t->key[0]), n);
    std::string other = t->key;
    for (char& c : other)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ 0xff);
    t->bytes = marshalledUnder(t->key);
    const std::string check = marshalledUnder(other);
    if (check.size() != t->bytes.size())
        throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
    std::string rewritten = t->bytes;
    for (std::size_t p = t->bytes.find(t->key); p != std::string::npos;
         p = t->bytes.find(t->key, p + 1)) {
        if (check.compare(p, n, other) != 0)
            continue;  // the key's octets by chance: the other reference has them too
        t->at.push_back(p);
        rewritten.replace(p, n, other);
    }
    if (t->at.empty() || rewritten != check)
        throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);  // the key is not where it seemed
    return t;
}

std::shared_ptr<const Template> templateFor(std::size_t n)
{
    // Each thread keeps the one it used last: no shared lock per request.
    thread_local std::shared_ptr<const Template> t_template;
    if (t_template && t_template->key.size() == n)
        return t_template;
    std::lock_guard<std::mutex> hold(g_templateMutex);
    if (!g_template || g_template->key.size() != n)
        g_template = makeTemplate(n);
    t_template = g_template;
    return t_template;
}

// Run's call with the request reference's bytes as the argument.
class RunCall : public omniCallDescriptor {
public:
    explicit RunCall(const std::string& ior)
        : omniCallDescriptor(&RunCall::local, "Run", 4, 0, nullptr, 0, 0), _ior(ior)
    {
    }

    void marshalArguments(cdrStream& s) override
    {
        if (s.marshal_byte_swap()) {
            // A stream in the other byte order: marshal a real reference.
            ostrel::ZEB::HttpServerRequest_var ref = requestReference(_ior);
            ostrel::ZEB::HttpServerRequest::_marshalObjRef(ref.in(), s);
            return;
        }
        s.put_octet_array(reinterpret_cast<const CORBA::Octet*>(_ior.data()),
                          static_cast<int>(_ior.size()), omni::ALIGN_4);
    }

    void unmarshalReturnedValues(cdrStream& s) override { result <<= s; }

    // A service in this process is called directly, with a real reference.
    static void local(omniCallDescriptor* cd, omniServant* servant)
    {
        RunCall* call = static_cast<RunCall*>(cd);
        auto* impl = static_cast<ostrel::ZEB::_impl_WebApplicationBasicService*>(
            servant->_ptrToInterface(ostrel::ZEB::WebApplicationBasicService::_PD_repoId));
        ostrel::ZEB::HttpServerRequest_var ref = requestReference(call->_ior);
        call->result = impl->Run(ref.in());
    }

    CORBA::Long result = 0;

private:
    const std::string& _ior;
};

}  // namespace

std::string requestIor(const std::string& key)
{
    std::shared_ptr<const Template> t = templateFor(key.size());
    std::string bytes = t->bytes;
    for (std::size_t p : t->at)
        bytes.replace(p, key.size(), key);
    return bytes;
}

std::string marshalRequestIor(ostrel::ZEB::HttpServerRequest_ptr reference)
{
    return marshalled(reference);
}

ostrel::ZEB::HttpServerRequest_ptr requestReference(const std::string& ior)
{
    // Read only: the stream never writes to a buffer it was given.
    cdrMemoryStream s(const_cast<char*>(ior.data()), ior.size());
    return ostrel::ZEB::HttpServerRequest::_unmarshalObjRef(s);
}

CORBA::Long callRun(ostrel::ZEB::WebApplicationBasicService_ptr service, const std::string& ior)
{
    if (CORBA::is_nil(service))
        throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_NO);
    RunCall call(ior);
    service->_invoke(call);
    return call.result;
}

}  // namespace gateway
