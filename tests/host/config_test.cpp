// Reading obj.conf and server.conf.
#include "objconf.hpp"
#include "serverconf.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>

namespace {

using olhttpd::ObjConf;

// One text brings together the forms the parser has to accept: a comment, an empty line, an
// indented directive, a value without quotes, escaped quotes and an empty value.
TEST(ObjConf, ReadsInitsObjectsAndQuotedValues)
{
    ObjConf oc;
    std::string err;
    ASSERT_TRUE(olhttpd::parseObjConf(
        "# the gateway\n"
        "Init fn=\"load-modules\" shlib=\"/abs/libULMiiop10.so\" funcs=\"IIOPinit,IIOPexec,IIOPNameService\"\n"
        "Init fn=\"IIOPinit\" LateInit=\"yes\"\n"
        "\n"
        "<Object name=\"default\">\n"
        "NameTrans fn=\"pfx2dir\" from=\"/iiop\" dir=\"/iiop\" name=\"iiopexec\"\n"
        "NameTrans fn=\"assign-name\" from=\"/NameService*\" name=\"iiopnameservice\" stop=\"\"\n"
        "  Service fn=send-file  odd=\"a \\\"q\\\" \\\\ b\"\n"
        "</Object>\n"
        "<Object name=\"iiopexec\">\n"
        "Service fn=\"IIOPexec\"\n"
        "</Object>\n",
        "obj.conf", oc, err))
        << err;
    // Init lines stand outside the objects and are collected in inits in the order of the file.
    ASSERT_EQ(oc.inits.size(), 2u);
    EXPECT_STREQ(oc.inits[0].fnName(), "load-modules");
    EXPECT_STREQ(INTpblock_findval("funcs", oc.inits[0].params.get()), "IIOPinit,IIOPexec,IIOPNameService");
    EXPECT_STREQ(INTpblock_findval("LateInit", oc.inits[1].params.get()), "yes");
    EXPECT_EQ(oc.inits[1].line, 3);
    const olhttpd::HttpObject *def = oc.find("default");
    // Fatal, because the checks below go through this pointer and index its directives.
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->directives.size(), 3u);
    EXPECT_EQ(def->directives[1].kind, "NameTrans");
    // stop="" is a parameter that is present with an empty value. It must not look like a missing
    // one, for which the lookup would give no string.
    EXPECT_STREQ(INTpblock_findval("stop", def->directives[1].params.get()), "");
    EXPECT_STREQ(def->directives[2].fnName(), "send-file");
    // Inside quotes a backslash escapes a quote or another backslash, so \"q\" is read as "q" and
    // a double backslash as a single one.
    EXPECT_STREQ(INTpblock_findval("odd", def->directives[2].params.get()), "a \"q\" \\ b");
    ASSERT_NE(oc.find("iiopexec"), nullptr);
    EXPECT_EQ(oc.find("nope"), nullptr);
}

TEST(ObjConf, ErrorsNameFileAndLine)
{
    // Each text breaks one rule. The message holds only the start of the expected error, so a row
    // may leave out the rest of the wording.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"<Object name=\"default\">\nService fn=\"a\" x=\"open\n</Object>\n", "f.conf:2: unterminated quoted value of \"x\""},
        {"<Object name=\"default\">\nService fn=\"a\" x\n</Object>\n", "f.conf:2: parameter \"x\" has no value"},
        {"<Object name=\"default\">\nService fn=\"a\"x=\"b\"\n</Object>\n", "f.conf:2: white space expected"},
        {"<Object name=\"default\">\n<Object name=\"b\">\n", "f.conf:2: <Object> inside the object \"default\""},
        {"</Object>\n", "f.conf:1: </Object> without an open object"},
        {"<Object>\n</Object>\n", "f.conf:1: unknown tag"},
        {"<Object ppath=\"/x\">\n</Object>\n", "f.conf:1: <Object> without a name"},
        {"<Object name=\"default\">\nInit fn=\"x\"\n</Object>\n", "f.conf:2: Init inside the object"},
        {"<Object name=\"default\">\n</Object>\n<Object name=\"default\">\n</Object>\n", "f.conf:3: object \"default\" defined twice"},
        {"<Object name=\"other\">\n</Object>\n", "f.conf: no object named \"default\""},
    };
    for (auto &c : cases) {
        // Fresh for each row, so nothing from an earlier failed parse, such as a "default" object,
        // can affect the next one.
        ObjConf oc;
        std::string err;
        EXPECT_FALSE(olhttpd::parseObjConf(c.text, "f.conf", oc, err)) << c.text;
        // Compares the first c.message.size() characters, which also pins the file and line in
        // front. The last row has no line number, because a missing "default" object is known only
        // after the whole text has been read.
        EXPECT_EQ(err.compare(0, c.message.size(), c.message), 0) << err << " / " << c.message;
    }
}

TEST(ServerConf, ReadsKeysDefaultsAndSettings)
{
    zebtest::TempDir dir;
    // The folder names matter, because several defaults come from the path: https-web1 yields the
    // server id "web1", and the folder above it becomes the server root.
    std::string config = dir.path() + "/https-web1/config";
    zebtest::makeDirs(config);
    // The zebConnTimeout line has extra spaces before and after its value to show that they are
    // dropped.
    zebtest::writeFile(config + "/server.conf",
                       "# comment\nPort 8081\nZEBThrottle 64\nzebConnTimeout   300  \nMaxThreads 8\n"
                       "RequestTimeout 5\n");
    olhttpd::ServerConf conf;
    std::string err;
    ASSERT_TRUE(olhttpd::readServerConf(config + "/server.conf", config, conf, err)) << err;
    EXPECT_EQ(conf.port, 8081);
    EXPECT_EQ(conf.maxThreads, 8);
    EXPECT_EQ(conf.requestTimeout, 5);
    // From here on the values are ones the file does not set: fixed defaults first, then paths
    // built from the server root and the config folder.
    EXPECT_EQ(conf.sendTimeout, 60);
    EXPECT_EQ(conf.readTimeout, 30);
    EXPECT_EQ(conf.address, "127.0.0.1");
    EXPECT_EQ(conf.serverId, "web1");
    EXPECT_EQ(conf.serverRoot, dir.path());
    EXPECT_EQ(conf.documentRoot, dir.path() + "/docs");
    EXPECT_EQ(conf.errorLog, dir.path() + "/https-web1/logs/errors");
    EXPECT_EQ(conf.mimeTypes, config + "/mime.types");
    // The path is the default one and no such file was created here. The flag tells that the name
    // was not asked for, so its absence can be accepted.
    EXPECT_TRUE(conf.mimeTypesOptional);
    // Every line but the comment is kept in order, whether or not it also fills a field of its
    // own: Port, ZEBThrottle, zebConnTimeout, MaxThreads and RequestTimeout.
    ASSERT_EQ(conf.settings.size(), 5u);
    EXPECT_EQ(conf.settings[1].first, "ZEBThrottle");
    EXPECT_EQ(conf.settings[2].second, "300");
}

TEST(ServerConf, BadLinesNameFileAndLine)
{
    struct Case {
        std::string text, message;
    } cases[] = {
        {"Port 80\nPort\n", "server.conf:2: setting \"Port\" has no value"},
        {"\n\nPort 99999\n", "server.conf:3: bad value \"99999\" for Port"},
        {"MaxThreads x\n", "server.conf:1: bad value \"x\" for MaxThreads"},
        {"Port 1\nport 2\n", "server.conf:2: port is set twice"},
        {"RequestTimeout 0\n", "server.conf:1: bad value \"0\" for RequestTimeout"},
        {"SendTimeout soon\n", "server.conf:1: bad value \"soon\" for SendTimeout"},
    };
    for (auto &c : cases) {
        zebtest::TempDir dir;
        // Unlike parseObjConf, this reader takes a path, so each row needs a real file in a folder
        // of its own.
        zebtest::writeFile(dir.file("server.conf"), c.text);
        olhttpd::ServerConf conf;
        std::string err;
        EXPECT_FALSE(olhttpd::readServerConf(dir.file("server.conf"), dir.path(), conf, err));
        // Searched for anywhere in the error, so a folder path in front of "server.conf" does not
        // matter.
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

} // namespace
