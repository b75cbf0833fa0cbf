// The request reference as services get it: the bytes written from the template are the
// ORB's own marshalled reference for that key, and Run made with them reaches a service
// in another process or in this one, whose callbacks reach the bound request servant.
#include "plugin/RequestIor.hpp"
#include "plugin/SPRequestQueue.hpp"

#include "servants/IiopRequest.hpp"

#include <gtest/gtest.h>
#include <orb/orb.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The ORB's own reference for key.
ostrel::ZEB::HttpServerRequest_ptr orbsOwn(const std::string& key)
{
    PortableServer::ObjectId oid;
    oid.length(static_cast<CORBA::ULong>(key.size()));
    for (std::size_t i = 0; i < key.size(); ++i)
        oid[static_cast<CORBA::ULong>(i)] = static_cast<CORBA::Octet>(key[i]);
    CORBA::Object_var obj = ZEBOrb::theBOA()->namedPOA()->create_reference_with_id(
        oid, ostrel::ZEB::HttpServerRequest::_PD_repoId);
    return ostrel::ZEB::HttpServerRequest::_narrow(obj.in());
}

std::string keyOf(CORBA::Object_ptr ref)
{
    PortableServer::ObjectId_var oid = ZEBOrb::theBOA()->namedPOA()->reference_to_id(ref);
    return std::string(reinterpret_cast<const char*>(oid->get_buffer()), oid->length());
}

// Calls back on the reference Run gets; answers 42 when the callback was served.
class CallingBack : public POA_ostrel::ZEB::WebApplicationBasicService {
public:
    char* getServiceInfo() override { return CORBA::string_dup("calls back"); }
    CORBA::Long Run(ostrel::ZEB::HttpServerRequest_ptr request) override
    {
        CORBA::ULong length = 0;
        request->getResponseContentLength(length);
        return 42;
    }
};

}  // namespace

TEST(RequestIor, TheTemplateWritesTheOrbsOwnReferenceForEveryKey)
{
    const std::string poolKey =
        SPRequestQueue::newKey(SPRequestQueue::objectName("srv-t", 12, 1700000000).c_str());
    const std::string anotherOfTheSameLength =
        SPRequestQueue::newKey(SPRequestQueue::objectName("srv-u", 99, 1700000001).c_str());
    const std::string octets("\0\xff\x01key\0\xfe", 9);
    const struct {
        const char* what;
        std::string key;
    } rows[] = {
        {"a pool key", poolKey},
        {"another key of that length", anotherOfTheSameLength},
        {"a short key of any octets", octets},
        {"a pool key again, after another length", poolKey},
        {"one octet", "k"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string bytes = gateway::requestIor(row.key);
        ostrel::ZEB::HttpServerRequest_var theOrbs = orbsOwn(row.key);
        // The ORB's own reference, octet for octet (padding zeroed both ways) ...
        EXPECT_EQ(bytes, gateway::marshalRequestIor(theOrbs.in()));
        // ... and read back, the same object: this key, this address, this type.
        ostrel::ZEB::HttpServerRequest_var read = gateway::requestReference(bytes);
        EXPECT_EQ(keyOf(read.in()), row.key);
        EXPECT_TRUE(read->_is_equivalent(theOrbs.in()));
        EXPECT_EQ(ZEBOrb::endpointOf(read.in()), ZEBOrb::endpointOf(theOrbs.in()));
        EXPECT_TRUE(read->_is_a(ostrel::ZEB::HttpServerRequest::_PD_repoId));
    }
}

TEST(RequestIor, RunWithTheBytesReachesAServiceInThisProcessAndItsCallbacksTheServant)
{
    SPRequestQueue pool(1, "srv-l");
    gateway::PooledRequest* r = pool.Acquire();
    ASSERT_NE(r, nullptr);
    CallingBack service;
    PortableServer::ObjectId_var id = ZEBOrb::theBOA()->rootPOA()->activate_object(&service);
    CORBA::Object_var obj = ZEBOrb::theBOA()->rootPOA()->id_to_reference(id.in());
    ostrel::ZEB::WebApplicationBasicService_var ref =
        ostrel::ZEB::WebApplicationBasicService::_narrow(obj.in());

    EXPECT_EQ(gateway::callRun(ref.in(), r->ior), 42);
    EXPECT_THROW(gateway::callRun(ostrel::ZEB::WebApplicationBasicService::_nil(), r->ior),
                 CORBA::INV_OBJREF);
    // Once the binding has ended, the same bytes reach nothing.
    const std::string ended = r->ior;
    pool.Release(r);
    EXPECT_THROW(gateway::callRun(ref.in(), ended), CORBA::OBJECT_NOT_EXIST);

    ZEBOrb::theBOA()->rootPOA()->deactivate_object(id.in());
}

// Padding octets in marshalled bytes are whatever the stream's buffer held: a template
// made after the heap was used for other data must still be found and still read back
// as the ORB's own reference.
TEST(RequestIor, ATemplateMadeOnAUsedHeapReadsBackAsTheOrbsOwn)
{
    for (std::size_t n : {3u, 5u, 6u, 7u, 9u, 13u, 70u, 71u}) {
        SCOPED_TRACE(n);
        // Leave freed memory full of a pattern for the next buffers to reuse.
        std::vector<std::unique_ptr<char[]>> dirt;
        for (std::size_t size = 16; size <= 8192; size += 8) {
            dirt.emplace_back(new char[size]);
            std::memset(dirt.back().get(), 0xa5, size);
        }
        dirt.clear();
        const std::string key(n, static_cast<char>('a' + n % 26));
        std::string bytes;
        ASSERT_NO_THROW(bytes = gateway::requestIor(key));
        ostrel::ZEB::HttpServerRequest_var read = gateway::requestReference(bytes);
        ostrel::ZEB::HttpServerRequest_var theOrbs = orbsOwn(key);
        EXPECT_EQ(keyOf(read.in()), key);
        EXPECT_TRUE(read->_is_equivalent(theOrbs.in()));
    }
}
