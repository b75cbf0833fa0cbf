// A service built outside the source tree, only from the installed headers, library and
// pkg-config file (cmake --install into a temporary prefix), registers and answers.
#include "ServiceHarness.hpp"
#include "TestRequestServant.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OutOfTree, ServicesBuiltFromTheInstalledFilesRegisterAndAnswer)
{
    zebtest::TempDir prefix("appapi-install");
    // With sh -c the arguments after the script become $0 and $1, here the build directory and the
    // prefix. Quoting them there keeps paths with spaces whole.
    auto inst = zebtest::runProgram("/bin/sh", {"-c", "cmake --install \"$0\" --prefix \"$1\" >/dev/null",
                                                ZEB_BUILD_DIR, prefix.path()},
                                    {}, std::chrono::seconds(60));
    ASSERT_EQ(inst.exitCode, 0) << inst.err;

    // Exactly what a user types; the sanitizer build adds its runtime to match the library.
    const std::string build =
        "export PKG_CONFIG_PATH=\"$0/lib/pkgconfig\"; cd \"$0\" && "
        "cc " ZEB_EXTRA_FLAGS " -o hello_oot \"$1/hello.c\" $(pkg-config --cflags --libs ULMiiop10) && "
        "c++ -std=c++17 " ZEB_EXTRA_FLAGS " -o formecho_oot \"$1/formecho.cpp\" "
        "$(pkg-config --cflags --libs ULMiiop10)";
    // In this script $0 is the install prefix and $1 the directory of the example sources.
    auto cc = zebtest::runProgram("/bin/sh", {"-c", build, prefix.path(), ZEB_EXAMPLES_DIR}, {},
                                  std::chrono::seconds(120));
    ASSERT_EQ(cc.exitCode, 0) << cc.err;

    // Declared before the two Process objects, so it is destroyed after them.
    NamingHarness h;
    ASSERT_TRUE(h.ok());
    zebtest::Process hello = h.startService(prefix.file("hello_oot"), {"hello"});
    zebtest::Process form = h.startService(prefix.file("formecho_oot"), {"formecho"});

    CORBA::Object_var o1 = h.resolve("hello");
    CORBA::Object_var o2 = h.resolve("formecho");
    auto s1 = ostrel::ZEB::WebApplicationBasicService::_narrow(o1.in());
    auto s2 = ostrel::ZEB::WebApplicationBasicService::_narrow(o2.in());
    // The _var objects take over the references that _narrow returned and release them at the end
    // of the test; s1 and s2 remain usable as borrowed pointers until then.
    ostrel::ZEB::WebApplicationBasicService_var v1 = s1, v2 = s2;
    ASSERT_FALSE(CORBA::is_nil(s1)) << h.serviceLog("hello_oot");
    ASSERT_FALSE(CORBA::is_nil(s2)) << h.serviceLog("formecho_oot");

    TestServer web;
    TestRequestServant& req = web.req;
    ostrel::ZEB::HttpServerRequest_var rq = web.ref();
    req.vars["REQUEST_METHOD"] = "GET";
    req.vars["URI"] = "/iiop/hello";
    req.vars["QUERY_STRING"] = "who=out+of+tree";
    EXPECT_EQ(s1->Run(rq.in()), 0);
    EXPECT_EQ(s2->Run(rq.in()), 0);
    // Both runs write to the same request, so the text accumulates in call order: the first line
    // comes from hello, the second is formecho's "name: value" line for the query, with each '+'
    // decoded to a space.
    EXPECT_EQ(req.written, "Hello from C: GET /iiop/hello (served through TestServer/1.0)\n"
                           "who: out of tree\n");
}

} // namespace
