// The request pool: servants made at start-up, numbered by the watermark, taken last in
// first out, grown on demand; and the restart hook's end state.
#include "plugin/PluginState.hpp"
#include "plugin/RequestIor.hpp"
#include "plugin/SPConnList.hpp"
#include "plugin/SPRequestQueue.hpp"
#include "plugin/ULMplugin.h"

#include "servants/IiopRequest.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

TEST(RequestPool, ObjectNameIsServerIdNumberAndTimeInFixedColumns)
{
    EXPECT_EQ(SPRequestQueue::objectName("srv-a", 0, 1700000000),
              std::string("srv-a") + "         0" + "    1700000000");
    EXPECT_EQ(SPRequestQueue::objectName(nullptr, 128, 5).size(), 24u);
}

TEST(RequestPool, MadeAtStartThenGrowsOnDemand)
{
    SPRequestQueue pool(3, "srv-a");
    EXPECT_EQ(pool.entries(), 3u);
    EXPECT_EQ(pool.watermark(), 3u);
    gateway::PooledRequest* a = pool.Acquire();
    gateway::PooledRequest* b = pool.Acquire();
    gateway::PooledRequest* c = pool.Acquire();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->number + b->number + c->number, 0u + 1u + 2u);
    gateway::PooledRequest* d = pool.Acquire();  // pool empty: a new one, never blocks
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->number, 3u);
    EXPECT_FALSE(d->ior.empty());
    EXPECT_EQ(std::string(d->servant->_object_name()).rfind("srv-a         3", 0), 0u);
    pool.Release(c);
    pool.Release(d);
    EXPECT_EQ(pool.Acquire(), d);  // last in, first out
    pool.Release(d);
    pool.Release(nullptr);  // ignored
    EXPECT_EQ(pool.entries(), 2u);
    delete a;  // taken out when the pool goes: the pool does not delete them
    delete b;
}

TEST(RequestPool, NoneMadeForZeroOrNegativeSize)
{
    for (int n : {0, -5}) {
        SPRequestQueue pool(n, "srv-a");
        EXPECT_EQ(pool.entries(), 0u);
        gateway::PooledRequest* r = pool.Acquire();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->number, 0u);
        pool.Release(r);
    }
}

TEST(RequestPool, SafeReqGivesServantBackWithResultReset)
{
    SPRequestQueue pool(1, "srv-b");
    IiopRequest* seen = nullptr;
    {
        SafeReq req(pool);
        ASSERT_TRUE(req.taken());
        seen = req();
        seen->setRequestRC(-1);
        EXPECT_EQ(pool.entries(), 0u);
    }
    EXPECT_EQ(pool.entries(), 1u);
    EXPECT_EQ(seen->getRequestRC(), 0);
}

TEST(RequestPool, RetiredServantIsDeletedAndItsObjectGone)
{
    SPRequestQueue pool(1, "srv-r");
    ostrel::ZEB::HttpServerRequest_var kept;
    {
        SafeReq req(pool);
        ASSERT_TRUE(req.taken());
        kept = ostrel::ZEB::HttpServerRequest::_duplicate(req.reference());
        req.retire();
    }
    EXPECT_EQ(pool.entries(), 0u);  // never back in the pool
    // A late callback on the old reference reaches no servant.
    CORBA::ULong length = 0;
    EXPECT_THROW(kept->getResponseContentLength(length), CORBA::OBJECT_NOT_EXIST);
    gateway::PooledRequest* next = pool.Acquire();  // the next request gets a new servant
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->number, 1u);
    pool.Release(next);
}

TEST(RequestPool, KeyIsTheObjectNameAnd128RandomBits)
{
    const std::string name = SPRequestQueue::objectName("srv-k", 7, 1700000000);
    const std::string a = SPRequestQueue::newKey(name.c_str());
    const std::string b = SPRequestQueue::newKey(name.c_str());
    ASSERT_EQ(a.size(), name.size() + 32);
    EXPECT_EQ(a.compare(0, name.size(), name), 0);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef", name.size()), std::string::npos) << a;
    EXPECT_NE(a, b);
}

namespace {

// The reference a service gets for the servant's current binding.
ostrel::ZEB::HttpServerRequest_ptr referenceOf(const gateway::PooledRequest* r)
{
    return gateway::requestReference(r->ior);
}

}  // namespace

// Each time a servant is taken it serves under a key of its own: a reference handed out
// for an earlier request reaches nothing while the same servant serves the next, and
// nothing at all while it waits in the pool.
TEST(RequestPool, EachBindingOfAServantHasAKeyOfItsOwn)
{
    SPRequestQueue pool(1, "srv-g");
    gateway::PooledRequest* first = pool.Acquire();
    ASSERT_NE(first, nullptr);
    ostrel::ZEB::HttpServerRequest_var earlier = referenceOf(first);
    CORBA::ULong length = 0;
    EXPECT_NO_THROW(earlier->getResponseContentLength(length));  // in service while taken
    pool.Release(first);
    EXPECT_THROW(earlier->getResponseContentLength(length), CORBA::OBJECT_NOT_EXIST);  // pooled

    gateway::PooledRequest* second = pool.Acquire();
    ASSERT_EQ(second, first);  // the same servant
    ostrel::ZEB::HttpServerRequest_var now = referenceOf(second);
    EXPECT_FALSE(now->_is_equivalent(earlier.in()));
    EXPECT_THROW(earlier->getResponseContentLength(length), CORBA::OBJECT_NOT_EXIST);
    EXPECT_NO_THROW(now->getResponseContentLength(length));

    // A renewed binding (a call tried again) drops the key of the try before.
    ASSERT_TRUE(SPRequestQueue::renew(second));
    EXPECT_THROW(now->getResponseContentLength(length), CORBA::OBJECT_NOT_EXIST);
    ostrel::ZEB::HttpServerRequest_var renewed = referenceOf(second);
    EXPECT_NO_THROW(renewed->getResponseContentLength(length));
    pool.Release(second);
}

TEST(RestartHook, FreesPoolsAndStopsTimer)
{
    gateway::RequestQueue = new SPRequestQueue(2, "srv-c");
    gateway::ConnList = new SPConnList();
    IIOPdtor(nullptr);
    EXPECT_EQ(gateway::RequestQueue, nullptr);
    EXPECT_EQ(gateway::ConnList, nullptr);
    EXPECT_EQ(gateway::NotExiting.load(), 0);
    gateway::NotExiting = 1;
}
