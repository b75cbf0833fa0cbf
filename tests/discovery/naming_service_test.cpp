// The naming library against a real, independent CosNaming server (omniNames), found
// in-process, over HTTP, or through the IOR file under the server root.
#include "iiop/NameLib.hpp"

#include "discovery/NameRoot.hpp"

#include "python_server.hpp"
#include "scripted_server.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using servantstest::ScriptedServer;

// Returns the rest of the line after the mark, or an empty string while the mark is absent, which
// the start-up wait relies on. For "Root context is IOR:01\n" the text begins at 16 and the line
// ends at 22, so 6 characters are returned. Without a line end the length is huge and substr stops
// at the end of the log.
std::string rootIorFrom(const std::string& log) {
    const std::string mark = "Root context is ";
    const std::string::size_type at = log.find(mark);
    if (at == std::string::npos) return std::string();
    const std::string::size_type begin = at + mark.size();
    return log.substr(begin, log.find_first_of("\r\n", begin) - begin);
}

// One omniNames for the suite, on a loopback port, with a fresh log folder. Its root
// reference is written where getRootNaming reads it:
// <OL_SERVER_ROOT>/zeb/NameService/<OL_SERVER_ID>.IOR.
class NamingService : public ::testing::Test {
protected:
    // Runs once before the first test, so the tests share one server and one tree of names, and
    // bindings made by one test are still there for the next. If it fails, ior_ stays null and
    // SetUp stops each test.
    static void SetUpTestSuite() {
        dir_ = new zebtest::TempDir("naminglib");
        zebtest::makeDirs(dir_->file("logs"));
        zebtest::makeDirs(dir_->file("root/zeb/NameService"));
        // A port picked free may be taken by another process before omniNames binds it:
        // then omniNames ends without a root, and it is started again on a new port.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int port = zebtest::freePort();
            // The -start option begins a new log, so whatever a failed attempt left in the folder
            // is removed first.
            zebtest::removeTree(dir_->file("logs"));
            zebtest::makeDirs(dir_->file("logs"));
            zebtest::Process::Options options;
            options.stdoutPath = dir_->file("omninames.out");
            options.stderrPath = dir_->file("omninames.err");
            const std::string endpoint = "giop:tcp:127.0.0.1:" + std::to_string(port);
            names_ = new zebtest::Process(zebtest::Process::spawn(
                "/usr/bin/omniNames",
                {"-start", std::to_string(port), "-logdir", dir_->file("logs"), "-ORBendPoint", endpoint}, options));
            // The wait ends on either outcome, an exited process or a printed root, so a true
            // result alone does not mean the server is up.
            const bool up = zebtest::waitUntil([] {
                return !names_->running() ||
                       !rootIorFrom(zebtest::readFile(dir_->file("omninames.err"))).empty();
            });
            // The process must still be running and its port must accept connections before the
            // loop keeps it.
            if (up && names_->running() && zebtest::waitForPort(port)) break;
            names_->stop();
            delete names_;
            // Null marks a failed attempt. After five of them the assertion below sees it and ends
            // the set-up.
            names_ = nullptr;
        }
        ASSERT_NE(nullptr, names_) << zebtest::readFile(dir_->file("omninames.err"));
        ior_ = new std::string(rootIorFrom(zebtest::readFile(dir_->file("omninames.err"))));
        // The file name must match the OL_SERVER_ID that SetUp sets, or no test finds the root
        // through the file.
        zebtest::writeFile(dir_->file("root/zeb/NameService/naming-test.IOR"), *ior_);
    }
    // Also copes with a set-up that ended early, when some pointers are still null. The server is
    // stopped before the folder holding its logs goes away.
    static void TearDownTestSuite() {
        if (names_) names_->stop();
        delete names_;
        delete ior_;
        delete dir_;
        names_ = nullptr;
        ior_ = nullptr;
        dir_ = nullptr;
    }
    // The environment is set again before each test, because some tests remove OL_SERVER_ID or
    // point it at a missing file.
    void SetUp() override {
        ASSERT_NE(nullptr, ior_);
        setenv("OL_SERVER_ROOT", dir_->file("root").c_str(), 1);
        setenv("OL_SERVER_ID", "naming-test", 1);
        unsetenv("OL_NAMESERVICE_PREFIX");
        // Nothing answers HTTP here, so the root comes from the IOR file.
        host_ = "127.0.0.1:" + std::to_string(zebtest::freePort());
    }

    // Static because the suite-level functions run without a fixture object; host_ is chosen anew
    // for each test.
    static zebtest::TempDir* dir_;
    static zebtest::Process* names_;
    static std::string* ior_;
    std::string host_;
};

zebtest::TempDir* NamingService::dir_ = nullptr;
zebtest::Process* NamingService::names_ = nullptr;
std::string* NamingService::ior_ = nullptr;

// Port 0 keeps the port written in host. The caller owns the result and holds it in a _var, which
// releases it.
CosNaming::NamingContext_ptr root(const std::string& host) { return getRootNaming(host.c_str(), 0); }

TEST_F(NamingService, RootFromTheIorFile) {
    CosNaming::NamingContext_var r = root(host_);
    ASSERT_FALSE(CORBA::is_nil(r));
    CosNaming::BindingList_var list;
    CosNaming::BindingIterator_var it;
    r->list(10, list.out(), it.out());  // a real call reaches omniNames
}

TEST_F(NamingService, IorFileNamedAfterTheHostWithoutServerId) {
    // Without a server id the file is looked up as https-<host>.IOR. The first call finds none and
    // gives nil; the second finds it, so a nil result is not remembered.
    unsetenv("OL_SERVER_ID");
    EXPECT_TRUE(CORBA::is_nil(CosNaming::NamingContext_var(root(host_))));
    zebtest::writeFile(dir_->file("root/zeb/NameService/https-" + host_ + ".IOR"), *ior_);
    EXPECT_FALSE(CORBA::is_nil(CosNaming::NamingContext_var(root(host_))));
}

TEST_F(NamingService, NoRootWithoutFileOrServer) {
    // No IOR file carries this id and nothing answers on host_, so both ways to a root fail.
    // registerWAS can only say false, while the other two name the reason.
    setenv("OL_SERVER_ID", "no-such-server", 1);
    EXPECT_TRUE(CORBA::is_nil(CosNaming::NamingContext_var(root(host_))));
    EXPECT_EQ(ZEB_FALSE, registerWAS(host_.c_str(), "svc", CORBA::Object::_nil()));
    EXPECT_EQ(ZEBSPINonameservice, putContext("WAS"));
    EXPECT_EQ(ZEBSPINonameservice, registerObject(host_.c_str(), "x", CORBA::Object::_nil()));
}

TEST_F(NamingService, RootOverHttpFromTheNamingPrefix) {
    // With no IOR file for this id, a root can only come over HTTP.
    setenv("OL_SERVER_ID", "no-such-server", 1);
    zebtest::TempDir docs("naminglib-http");
    // The document is named after the default prefix, so GET /NameService returns the reference as
    // its body.
    zebtest::writeFile(docs.file("NameService"), *ior_);
    servantstest::PythonHttpServer http(docs.path());
    const int port = http.port();
    ASSERT_NE(0, port);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    EXPECT_FALSE(CORBA::is_nil(CosNaming::NamingContext_var(root(host))));
    // A given port replaces the host's own.
    EXPECT_FALSE(CORBA::is_nil(CosNaming::NamingContext_var(getRootNaming("127.0.0.1:1", port))));

    // A plain _ptr releases nothing by itself, so the reference is released by hand below.
    CORBA::Object_ptr obj = CORBA::Object::_nil();
    EXPECT_EQ(0, resolveURI(host.c_str(), 0, "/NameService", obj));
    EXPECT_FALSE(CORBA::is_nil(obj));
    CORBA::release(obj);
    EXPECT_EQ(2, resolveURI(host.c_str(), 0, nullptr, obj));
    // The pointer released above must not be looked at again, so it is reset before the next call.
    obj = CORBA::Object::_nil();
    // The return value 0 does not mean an object was found; callers must test the reference for
    // nil as well.
    EXPECT_EQ(0, resolveURI(host.c_str(), 0, "/NameService/missing", obj));  // 404: no body
    EXPECT_TRUE(CORBA::is_nil(obj));
}

TEST_F(NamingService, ResolveUriBuildsTheUrl) {
    struct Case {
        std::string host;
        int port;
        const char* path;
        const char* line;
    };
    // A scripted server takes one connection only, so each of the three calls needs its own.
    ScriptedServer a("HTTP/1.0 404 Not Found\r\n\r\n");
    ScriptedServer b("HTTP/1.0 404 Not Found\r\n\r\n");
    ScriptedServer c("HTTP/1.0 404 Not Found\r\n\r\n");
    const std::string ha = "127.0.0.1:" + std::to_string(a.port());
    CORBA::Object_ptr obj = CORBA::Object::_nil();
    // A path that already starts with the prefix is sent as it is; the two below get it put in
    // front, with a slash added for "WAS".
    EXPECT_EQ(0, resolveURI(ha.c_str(), 0, "/NameService", obj));
    // received() joins the server's thread, so the request is complete when it is compared.
    EXPECT_EQ("GET /NameService HTTP/1.0\n\n", a.received());
    // The port argument wins over the 9 in the host text; otherwise the request would never reach
    // b.
    EXPECT_EQ(0, resolveURI("127.0.0.1:9", b.port(), "/WAS/svc", obj));
    EXPECT_EQ("GET /NameService/WAS/svc HTTP/1.0\n\n", b.received());
    EXPECT_EQ(0, resolveURI("127.0.0.1", c.port(), "WAS", obj));
    EXPECT_EQ("GET /NameService/WAS HTTP/1.0\n\n", c.received());
    EXPECT_TRUE(CORBA::is_nil(obj));
}

TEST_F(NamingService, PrefixAnsweringNoReferenceFallsBackToTheIorFile) {
    // Whatever the naming prefix answers, when it is no reference the IOR file is read.
    const char* const answers[] = {
        "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html><body><h1>Not Found</h1></body></html>\n",
        "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nService temporarily unavailable\n",
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>Welcome</body></html>\n",
        "HTTP/1.0 200 OK\r\n\r\nIOR:not-a-reference",
        "HTTP/1.0 500 Internal Server Error\r\n\r\nerror\n",
    };
    putContext("/WAS", ZEB_TRUE);   // may exist already
    // The temporary _var releases the root once the call is done. The new context is bound nowhere
    // yet and serves as an object to recognise later.
    CosNaming::NamingContext_var target = CosNaming::NamingContext_var(root(host_))->new_context();
    int n = 0;
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        ScriptedServer prefix(answer);
        const std::string host = "127.0.0.1:" + std::to_string(prefix.port());
        // Each answer gets its own name, fallback0, fallback1 and so on. The target is the same
        // each time, so a repeated name could be satisfied by an earlier round's binding.
        const std::string service = "fallback" + std::to_string(n++);
        EXPECT_EQ(ZEB_TRUE, registerWAS(host.c_str(), service.c_str(), target));
        EXPECT_TRUE(prefix.connected());   // the HTTP step was tried first
        // The check goes through host_ and the IOR file, since the scripted server has used up its
        // one connection.
        CosNaming::NamingContext_var r = root(host_);
        std::unique_ptr<CosNaming::Name> name(NameFromString(("WAS/" + service).c_str(), '/'));
        CORBA::Object_var found = r->resolve(*name);
        // Two references to one object can be different pointers, so they are compared with
        // _is_equivalent.
        EXPECT_TRUE(found->_is_equivalent(target));
    }
}

TEST_F(NamingService, InProcessRootWithoutHttp) {
    CosNaming::NamingContext_var fromFile = root(host_);
    ASSERT_FALSE(CORBA::is_nil(fromFile));
    ScriptedServer server("HTTP/1.0 404 Not Found\r\n\r\n");
    NameRoot = fromFile.in();
    CosNaming::NamingContext_var inProcess = getRootNaming(("127.0.0.1:" + std::to_string(server.port())).c_str());
    // NameRoot outlives the test and only borrows the reference held by fromFile. It is set back
    // before any check, so that later tests look for a root over HTTP and in the file again.
    NameRoot = CosNaming::NamingContext::_nil();
    EXPECT_TRUE(inProcess->_is_equivalent(fromFile));
    // No connection at all shows that the in-process root is taken before HTTP is tried.
    EXPECT_FALSE(server.connected());
}

TEST_F(NamingService, RegisterResolveDeleteServices) {
    CosNaming::NamingContext_var r = root(host_);
    ASSERT_FALSE(CORBA::is_nil(r));
    // Two separate contexts stand in for services, so that a rebind can be told from the first
    // binding.
    CosNaming::NamingContext_var target = r->new_context();
    CosNaming::NamingContext_var other = r->new_context();

    EXPECT_EQ(ZEBSPISuccess, putContext("/WAS", ZEB_TRUE));
    EXPECT_EQ(ZEBSPIFailure, putContext("WAS"));  // already bound

    EXPECT_EQ(ZEB_FALSE, registerWAS(host_.c_str(), nullptr, target));
    EXPECT_EQ(ZEB_TRUE, registerWAS(host_.c_str(), "svc", target));
    CORBA::Object_var found = resolveWAS("svc");
    ASSERT_FALSE(CORBA::is_nil(found));
    EXPECT_TRUE(found->_is_equivalent(target));

    EXPECT_EQ(ZEB_TRUE, registerWAS(host_.c_str(), "svc", other));  // bound again: rebinds
    found = resolveWAS("svc");
    EXPECT_TRUE(found->_is_equivalent(other));

    EXPECT_TRUE(CORBA::is_nil(CORBA::Object_var(resolveWAS("/svc"))));  // WAS, "", svc
    EXPECT_TRUE(CORBA::is_nil(CORBA::Object_var(resolveWAS(nullptr))));

    EXPECT_EQ(ZEB_TRUE, deleteWAS(host_.c_str(), "svc"));
    // A missing name gives nil rather than an exception, and deleting it a second time answers
    // false.
    EXPECT_TRUE(CORBA::is_nil(CORBA::Object_var(resolveWAS("svc"))));
    EXPECT_EQ(ZEB_FALSE, deleteWAS(host_.c_str(), "svc"));
    EXPECT_EQ(ZEB_FALSE, deleteWAS(host_.c_str(), nullptr));
}

TEST_F(NamingService, ContextsAndObjectsAlongPaths) {
    CosNaming::NamingContext_var r = root(host_);
    ASSERT_FALSE(CORBA::is_nil(r));
    CosNaming::NamingContext_var obj = r->new_context();

    EXPECT_EQ(ZEBSPIBadparam, putContext(nullptr, ZEB_TRUE));
    // A path without segments succeeds and creates nothing, unlike a null path, which is a bad
    // parameter.
    EXPECT_EQ(ZEBSPISuccess, putContext("/", ZEB_TRUE));  // no segment
    // Without the create flag the last segment is still made, as long as its parent exists; here
    // the parent is the root.
    EXPECT_EQ(ZEBSPISuccess, putContext("ctx-a"));
    // a exists already: the walk goes on and answers the creation of a/b.
    EXPECT_EQ(ZEBSPISuccess, putContext("/ctx-a/b", ZEB_TRUE));
    // Now both segments exist, so the answer for the last one is a failure even with the create
    // flag.
    EXPECT_EQ(ZEBSPIFailure, putContext("/ctx-a/b", ZEB_TRUE));
    EXPECT_EQ(ZEBSPIFailure, putContext("ctx-missing/x"));  // no create: parent missing

    EXPECT_EQ(ZEBSPIBadparam, registerObject(host_.c_str(), nullptr, obj));
    EXPECT_EQ(ZEBSPISuccess, registerObject(host_.c_str(), "ctx-a/b/o1", obj));
    EXPECT_EQ(ZEBSPISuccess, registerObject(host_.c_str(), "ctx-a/b/o1", obj));  // rebinds
    // A missing context gives the same code as a missing root, so callers cannot tell the two
    // apart by it.
    EXPECT_EQ(ZEBSPINonameservice, registerObject(host_.c_str(), "ctx-none/o", obj));

    EXPECT_EQ(ZEBSPIBadparam, putObject(nullptr, obj));
    EXPECT_EQ(ZEBSPINonameservice, putObject("ctx-p/q/o2", obj));
    // With the flag set, ctx-p and ctx-p/q are created on the way and o2 is bound in the inner
    // one; the call above, without it, was refused.
    EXPECT_EQ(ZEBSPISuccess, putObject("ctx-p/q/o2", obj, ZEB_TRUE));
    std::unique_ptr<CosNaming::Name> name(NameFromString("ctx-p/q/o2", '/'));
    // Resolving all three components from the root shows that the object sits at the full path.
    CORBA::Object_var back = r->resolve(*name);
    EXPECT_TRUE(back->_is_equivalent(obj));
}

} // namespace
