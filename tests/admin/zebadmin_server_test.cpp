// zebadmin run by the real host server as CGI, and the server started again on the
// obj.conf it wrote.
#include "admin_server.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const std::string kSuccess = "obj.conf successfully modified";

TEST(ZebadminServer, SwitchesTheGatewayThroughTheServersCgi)
{
    admintest::AdminServer server;
    ASSERT_TRUE(server.start()) << server.root().serverOutput() << server.root().errorLog();
    const std::string initial = server.objConf();

    auto form = server.get("/admin/zebadmin");
    ASSERT_EQ(form.status, 200) << form.raw;
    EXPECT_NE(form.header("content-type").find("text/html"), std::string::npos);
    EXPECT_NE(form.body.find("VALUE=\"0\" checked>"), std::string::npos) << form.body;

    auto on = server.post("ZEBEnabled=1");
    ASSERT_EQ(on.status, 200) << on.raw;
    EXPECT_NE(on.body.find(kSuccess), std::string::npos) << on.body;
    EXPECT_NE(on.body.find("HREF=\"/admin/zebadmin\""), std::string::npos) << on.body;
    std::string conf = server.objConf();
    EXPECT_NE(conf.find("Init fn=\"load-modules\" funcs=\"IIOPinit,IIOPexec,IIOPNameService\" shlib=\"" +
                        server.root().root() + "/zeb/lib/libULMiiop10.so\"\n"),
              std::string::npos)
        << conf;
    EXPECT_NE(conf.find("NameTrans fn=\"pfx2dir\" from=\"/iiop\" dir=\"/iiop\" name=\"iiopexec\"\n"
                        "NameTrans fn=\"assign-name\" from=\"/NameService*\" name=\"iiopnameservice\" stop=\"\"\n"
                        "NameTrans fn=\"document-root\""),
              std::string::npos)
        << conf;
    EXPECT_NE(zebtest::readFile(server.root().logsDir() + "/changes").find("obj.conf: ZEB directives added"),
              std::string::npos);

    form = server.get("/admin/zebadmin");
    EXPECT_NE(form.body.find("VALUE=\"1\" checked>"), std::string::npos) << form.body;
    // The check loads the library the Init line names.
    ASSERT_TRUE(server.provideGatewayLibrary());
    auto check = zebtest::runProgram(zebtest::programPath("olhttpd"), {"-t", "-d", server.root().configDir()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    auto off = server.post("ZEBEnabled=0");
    ASSERT_EQ(off.status, 200) << off.raw;
    EXPECT_NE(off.body.find(kSuccess), std::string::npos);
    EXPECT_EQ(server.objConf(), initial);
}

// The server reads a root with quotes and backslashes as zebadmin escaped it.
TEST(ZebadminServer, EscapedValuesAreSoundToTheServer)
{
    admintest::AdminServer server;
    server.root().writeConfig();
    zebtest::Process::Options o;
    o.env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=12", "SERVER_ID=" + server.root().serverId(),
             "ADM_SERVER_ROOT=" + server.root().root()};
    o.stdinText = "ZEBEnabled=1";
    o.feedStdin = true;
    // A root the check can load the library from (the temporary folder's name holds no
    // quote or backslash of its own).
    const std::string odd = server.root().root() + "/\"quoted\" \\back\\";
    ASSERT_TRUE(admintest::linkLibraryFolder(odd));
    o.env.push_back("PELLMAR_ROOT=" + odd);
    auto r = zebtest::runProgram(zebtest::programPath("zebadmin"), {}, o);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(server.objConf().find("shlib=\"" + server.root().root() +
                                    "/\\\"quoted\\\" \\\\back\\\\/zeb/lib/libULMiiop10.so\""),
              std::string::npos)
        << server.objConf();
    auto check = zebtest::runProgram(zebtest::programPath("olhttpd"), {"-t", "-d", server.root().configDir()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

// The root's zeb/lib holds no gateway library, so the restarted server refuses the Init
// line that names it there, which shows that it read the directives zebadmin wrote.
TEST(ZebadminServer, RestartedServerLoadsTheWrittenInitLine)
{
    admintest::AdminServer server;
    ASSERT_TRUE(server.start()) << server.root().serverOutput();
    ASSERT_EQ(server.post("ZEBEnabled=1").status, 200);
    EXPECT_FALSE(server.restart());
    std::string said = server.root().serverOutput() + server.root().errorLog();
    EXPECT_NE(said.find("libULMiiop10.so"), std::string::npos) << said;

    // Switched off by hand (the form cannot run while the server is down): it starts again.
    zebtest::writeFile(server.objConfPath(), admintest::AdminServer::initialObjConf());
    server.root().setObjConf(admintest::AdminServer::initialObjConf());
    ASSERT_TRUE(server.root().start()) << server.root().serverOutput();
    EXPECT_EQ(server.get("/index.html").status, 200);
}

// The gateway's forwarding in libULMiiop10, switched on and off through the form.
TEST(ZebadminServer, GatewayForwardsAfterRestart)
{
    admintest::AdminServer server;
    // The root's library folder is the build's, so the gateway finds its sibling libraries.
    ASSERT_TRUE(server.provideGatewayLibrary());
    // A static file under /iiop: served from the document root only while the gateway
    // does not take the prefix (no application service is registered under that name).
    server.root().addDocument("iiop/probe.html", "static probe\n");
    ASSERT_TRUE(server.start()) << server.root().serverOutput();
    EXPECT_EQ(server.get("/NameService").status, 404);
    EXPECT_EQ(server.get("/iiop/probe.html").body, "static probe\n");

    ASSERT_EQ(server.post("ZEBEnabled=1").status, 200);
    ASSERT_TRUE(server.restart()) << server.root().serverOutput() << server.root().errorLog();
    auto naming = server.get("/NameService");
    EXPECT_EQ(naming.status, 200) << naming.raw;
    EXPECT_EQ(naming.body.compare(0, 4, "IOR:"), 0) << naming.body;
    auto forwarded = server.get("/iiop/probe.html");
    EXPECT_NE(forwarded.status, 200) << forwarded.raw;
    EXPECT_NE(forwarded.body, "static probe\n");

    ASSERT_EQ(server.post("ZEBEnabled=0").status, 200);
    ASSERT_TRUE(server.restart()) << server.root().serverOutput();
    EXPECT_EQ(server.get("/NameService").status, 404);
    EXPECT_EQ(server.get("/iiop/probe.html").body, "static probe\n");
}

} // namespace
