// The naming store on a disk that fills up or turns read-only, in the real host server
// with the gateway plug-in: no binding that was acknowledged is missing after a restart,
// and every binding that is missing was answered as a failure, over HTTP (500) and over
// CosNaming (a system exception, completed no).
#include "naming_http_fixture.hpp"
#include "root_only.hpp"

#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <set>

using namespace zebtest;
using namingtest::N;

namespace {

struct Outcome {
    std::set<std::string> acknowledged;
    std::set<std::string> refused;
};

}  // namespace

class StoreOnFailingDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        namingtest::testOrb();
        GatewayConfig conf;
        server.setObjConf(gatewayObjConf(conf));
    }
    void TearDown() override
    {
        server.stop();  // before the mount goes
        mount.reset();
        ::chmod(folder().c_str(), 0755);  // so that the server root can be removed
    }
    std::string folder() const { return server.root() + "/zeb/NameService"; }
    void startServer()
    {
        ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();
        ASSERT_TRUE(waitUntil([&] { return get("/NameService").status == 200; }, 15s))
            << server.errorLog();
        rootIor = get("/NameService").body;
        CosNaming::NamingContext_var root = namingtest::contextFrom(rootIor);
        CORBA::Object_var w = root->resolve(N({{"WAS", ""}}));
        was = CosNaming::NamingContext::_narrow(w);
    }
    HttpResponse get(const std::string& target)
    {
        return httpExchange(server.port(),
                            "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    }
    HttpResponse put(const std::string& target, const std::string& body)
    {
        return httpExchange(server.port(), "PUT " + target +
                                               " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                               std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    // Binds count names under WAS, by turns over HTTP PUT and CosNaming bind; a failure
    // must be 500, or the system exception named failure with completed no.
    void bindMany(const std::string& prefix, int count, const char* failure, Outcome& out)
    {
        CosNaming::NamingContext_var root = namingtest::contextFrom(rootIor);
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            bool ok = false;
            if (i % 2 == 0) {
                HttpResponse r = put("/NameService/WAS/" + name, rootIor);
                ok = r.status == 200;
                if (!ok) {
                    EXPECT_EQ(r.status, 500) << name;
                }
            } else {
                try {
                    was->bind(N({{name.c_str(), ""}}), root);
                    ok = true;
                } catch (const CORBA::SystemException& e) {
                    EXPECT_STREQ(e._name(), failure) << name;
                    EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO) << name;
                }
            }
            (ok ? out.acknowledged : out.refused).insert(name);
        }
    }
    // The names bound under WAS after a restart.
    std::set<std::string> namesAfterRestart()
    {
        server.stop();
        startServer();
        CosNaming::BindingList_var bl;
        CosNaming::BindingIterator_var bi;
        was->list(100000, bl, bi);
        std::set<std::string> names;
        for (CORBA::ULong i = 0; i < bl->length(); ++i)
            names.insert(bl[i].binding_name[0].id.in());
        return names;
    }

    ServerRoot server;
    std::unique_ptr<namingtest::TmpfsMount> mount;
    std::string rootIor;
    CosNaming::NamingContext_var was;
};

TEST_F(StoreOnFailingDisk, FullDiskLosesNoAcknowledgedBinding)
{
    const std::string notRoot = namingtest::whyNotRoot();
    if (!notRoot.empty())
        GTEST_SKIP() << "a full disk needs a small tmpfs, mounted by root: " << notRoot;
    mount = std::make_unique<namingtest::TmpfsMount>(folder(), "size=128k,mode=0755");
    if (!mount->mounted())
        GTEST_SKIP() << mount->error();
    startServer();

    Outcome outcome;
    bindMany("n", 300, "NO_RESOURCES", outcome);
    std::cout << "full disk: " << outcome.acknowledged.size() << " acknowledged, "
              << outcome.refused.size() << " refused\n";
    EXPECT_GT(outcome.acknowledged.size(), 10u);
    EXPECT_GT(outcome.refused.size(), 10u);
    EXPECT_NE(server.errorLog().find("No space left on device"), std::string::npos)
        << server.errorLog();

    EXPECT_EQ(namesAfterRestart(), outcome.acknowledged);  // the disk still full

    // Room again: the next change is saved, without the refused ones.
    ASSERT_TRUE(mount->remount("size=4m", false));
    bindMany("after", 2, "", outcome);
    EXPECT_EQ(outcome.acknowledged.count("after0") + outcome.acknowledged.count("after1"), 2u);
    EXPECT_EQ(namesAfterRestart(), outcome.acknowledged);
}

TEST_F(StoreOnFailingDisk, ReadOnlyFolderLosesNoAcknowledgedBinding)
{
    // As root a read-only mount refuses the writes (root passes over file modes); as
    // anyone else the folder's mode does.
    const bool asRoot = namingtest::whyNotRoot().empty();
    if (asRoot) {
        mount = std::make_unique<namingtest::TmpfsMount>(folder(), "size=4m,mode=0755");
        if (!mount->mounted())
            GTEST_SKIP() << mount->error();
    }
    auto readOnly = [&](bool on) {
        if (asRoot)
            return mount->remount("size=4m", on);
        return ::chmod(folder().c_str(), on ? 0555 : 0755) == 0;
    };
    startServer();

    Outcome outcome;
    bindMany("before", 10, "", outcome);
    ASSERT_EQ(outcome.acknowledged.size(), 10u);
    ASSERT_TRUE(readOnly(true));
    Outcome during;
    bindMany("ro", 10, "PERSIST_STORE", during);
    EXPECT_TRUE(during.acknowledged.empty());
    EXPECT_EQ(during.refused.size(), 10u);
    EXPECT_NE(server.errorLog().find("Failed to create objectWAS/ro0\n"), std::string::npos);
    ASSERT_TRUE(readOnly(false));
    bindMany("after", 2, "", outcome);
    EXPECT_EQ(outcome.acknowledged.size(), 12u);
    EXPECT_EQ(namesAfterRestart(), outcome.acknowledged);
}
