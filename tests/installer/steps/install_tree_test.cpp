// A whole installation on a temporary server root: the administration server, an instance
// with Java and web publishing, compared with the golden tree; what a rerun answers and
// keeps; zebadmin switching the gateway of the installed instance; zebsetup equipping it.
//
// ZEB_UPDATE_GOLDEN=1 in the environment rewrites the golden tree from this run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>

#include "conf_writers.h"
#include "held_port.hpp"
#include "install_steps.h"
#include "objconf.hpp"
#include "server_root.hpp"
#include "testsupport.hpp"

using insttest::readFile;
using insttest::ServerRoot;
using insttest::Snapshot;
using insttest::writeFile;

namespace {

// Folder with modes.txt and tree/, the layout that readGolden reads and writeGolden rewrites.
const std::string GOLDEN = std::string(ZEB_INSTALLER_FIXTURES) + "/install-tree";

std::string freePort()
{
    // The holder is destroyed on return, so the caller gets only a number as text and no hold on
    // the port.
    insttest::HeldPort held;
    return std::to_string(held.port());
}

// What a setup program of the server family does for a new installation with the server
// core, the Java runtime and servlets and web publishing.
server_config_s* installAll(ServerRoot& root, const std::string& port)
{
    // The record lives inside root, so the returned pointer is valid only as long as root is. A
    // second call of record() on the same root would wipe it.
    server_config_s* cf = root.record(port);
    for (int c : {INST_COMPONENT_SVRCORE, INST_COMPONENT_JRE, INST_COMPONENT_JAVA, INST_COMPONENT_FOLVANE})
        cf->selected[c] = 1;
    // Literals are fine for these fields: ServerRoot frees only server_id and doc_root.
    cf->jdk_dir = "/opt/jdk1.2";
    cf->ugdir_url = "ldap://ldap.example.com:389";
    cf->ugdir_suffix = "o=Example Corp, c=US";
    cf->ugdir_bind_dn = "cn=Directory Manager";
    cf->ugdir_bind_pwd = "bind secret";
    // A step answers nullptr for success and a message otherwise. EXPECT is used because ASSERT
    // needs a function returning void; after a failed step the later ones still run and the caller
    // still gets the record.
    EXPECT_EQ(installAdmin(cf), nullptr);
    EXPECT_EQ(installServer(cf), nullptr);
    EXPECT_EQ(installJC(cf), nullptr);
    EXPECT_EQ(installJava(cf), nullptr);
    EXPECT_EQ(installFolvane(cf), nullptr);
    return cf;
}

std::string currentUser(server_config_s* cf)
{
    return cf->user;
}

// Reports every difference in one run, since none of the checks here is fatal. The first loop
// finds missing and differing entries, the second the surplus ones, which a walk over want alone
// would never see.
void expectSameTree(const Snapshot& want, const Snapshot& got)
{
    for (const auto& [rel, e] : want) {
        auto it = got.find(rel);
        if (it == got.end()) {
            ADD_FAILURE() << "missing: " << rel;
            // There is no entry to compare with, and reading through the end iterator would be
            // undefined.
            continue;
        }
        EXPECT_EQ(e.kind, it->second.kind) << rel;
        EXPECT_EQ(e.content, it->second.content) << rel;
    }
    for (const auto& [rel, e] : got)
        if (!want.count(rel))
            ADD_FAILURE() << "not in the golden tree: " << rel;
}

TEST(InstallTree, MatchesTheGoldenTree)
{
    // The snapshot records modes, so the mask must not depend on who runs the test: a file created
    // with 0666 comes out as 0644, a folder created with 0777 as 0755.
    umask(022);
    ServerRoot root;
    std::string port = freePort();
    server_config_s* cf = installAll(root, port);
    // Port and user vary from run to run; the snapshot needs both to turn a line such as "Port
    // 8080" into "Port @PORT@".
    Snapshot got = insttest::snapshot(root.path(), port, currentUser(cf));
    if (getenv("ZEB_UPDATE_GOLDEN")) {
        // writeGolden only adds and overwrites, so without this the contents of files no longer
        // installed would stay under tree/.
        zebtest::removeTree(GOLDEN);
        insttest::writeGolden(GOLDEN, got);
    }
    // Also runs after an update, and then proves that what was written reads back the same. A path
    // with a space would fail here, as readGolden ends the path at the first space.
    expectSameTree(insttest::readGolden(GOLDEN), got);
}

// Every line of the instance's object configuration is one the administration library
// understands, so its edits find the objects and directives.
TEST(InstallTree, ObjectConfigurationReadsInTheAdministrationFormat)
{
    umask(022);
    ServerRoot root;
    installAll(root, freePort());
    vorpalix::ObjConf conf(readFile(root / "https-host/config/obj.conf"));
    for (const auto& line : conf.lines())
        EXPECT_NE(line.kind, vorpalix::ConfLine::Kind::Other) << line.text;
    EXPECT_EQ(conf.objects_named("default").size(), 1u);
    // Asks for the one document-root directive whose root parameter is this installation's docs
    // folder; a second one, or another folder, fails.
    EXPECT_EQ(conf.find_directives("default", "NameTrans", "document-root", "root",
                                   (root.path() + "/docs").c_str()).size(), 1u);
}

// One step repeated on a complete installation, with what it must answer and leave behind. Paths
// are relative to the server root.
struct Rerun {
    const char* title;
    std::function<const char*(ServerRoot&, server_config_s*)> step;
    // The exact message expected, or nullptr when the step must succeed.
    const char* answer;
    std::vector<std::string> kept;       // files whose local change survives
    std::vector<std::string> rewritten;  // files written anew
    // Compares the whole tree before and after the step. It must be false when rewritten has
    // entries, because the mark put into those files is part of the earlier snapshot and has to
    // vanish.
    bool treeUnchanged;
};

// Each step gets a root and record of its own from the test's loop, so it may change flags in the
// record without affecting the next case.
std::vector<Rerun> reruns()
{
    return {
        {"administration server installed already", [](ServerRoot&, server_config_s* cf) { return installAdmin(cf); },
         nullptr, {}, {}, true},
        {"an existing server id is refused", [](ServerRoot&, server_config_s* cf) { return installServer(cf); },
         "Server root identifier already exists.", {}, {}, true},
        {"Java installed already", [](ServerRoot&, server_config_s* cf) { return installJava(cf); }, nullptr, {}, {},
         true},
        {"web publishing installed already", [](ServerRoot&, server_config_s* cf) { return installFolvane(cf); },
         nullptr, {}, {}, true},
        {"server core set up again keeps startconsole and the generated ACL",
         [](ServerRoot&, server_config_s* cf) {
             // With the record left as it is, the first case expects the same call to change
             // nothing; clearing the flag makes the step do its work again.
             cf->installed[INST_COMPONENT_SVRCORE] = 0;
             return installAdmin(cf);
         },
         nullptr, {"startconsole", "httpacl/generated.https-admserv.acl", "httpacl/genwork.https-admserv.acl"},
         {"https-admserv/config/obj.conf"}, false},
        {"instance drevin.conf written again keeps the generated ACL",
         [](ServerRoot&, server_config_s* cf) {
             // The writer is called directly because installServer refuses an existing id. It
             // needs an open backup tree, which is closed only after the writer is done with it.
             ADM_bkTree* tree = getBackupTree(cf);
             const char* msg = create_drevin(cf, tree);
             instADM_bk_done(tree);
             return msg;
         },
         nullptr, {"httpacl/generated.https-host.acl", "httpacl/genwork.https-host.acl"},
         {"https-host/config/drevin.conf"}, false},
        {"the home page keeps an existing index.html",
         [](ServerRoot& r, server_config_s* cf) { return make_homepage(r.path().c_str(), cf); }, nullptr,
         {"docs/index.html"}, {}, false},
        {"Java for the instance again rewrites the Java files",
         [](ServerRoot&, server_config_s* cf) {
             // This flag makes the difference to the earlier Java case, where the same call leaves
             // the tree alone.
             cf->instance_only = 1;
             return installJava(cf);
         },
         nullptr, {}, {"https-host/config/jvm12.conf", "https-host/config/servlets.properties",
                       "https-host/config/rules.properties"}, false},
        {"web publishing for the instance again keeps language.conf and dblist.ini",
         [](ServerRoot&, server_config_s* cf) {
             cf->instance_only = 1;
             return installFolvane(cf);
         },
         nullptr, {"plugins/search/admin/language.conf", "https-host/search/admin/dblist.ini"},
         {"https-host/config/folvane.conf"}, false},
    };
}

TEST(InstallTree, RerunAnswersAndKeeps)
{
    umask(022);
    // Appended to a file before the step: found afterwards, the file was kept; gone, it was
    // written anew.
    const std::string mark = "# changed here\n";
    for (const Rerun& r : reruns()) {
        SCOPED_TRACE(r.title);
        ServerRoot root;
        std::string port = freePort();
        server_config_s* cf = installAll(root, port);
        for (const auto& rel : r.kept)
            writeFile(root / rel, readFile(root / rel) + mark);
        for (const auto& rel : r.rewritten)
            writeFile(root / rel, readFile(root / rel) + mark);
        // Taken after the marks are in, so that a difference can only come from the step.
        Snapshot before = insttest::snapshot(root.path(), port, cf->user);
        const char* answer = r.step(root, cf);
        // The message part of EXPECT_EQ is evaluated only on failure, when answer is not null and
        // can be printed.
        if (r.answer)
            EXPECT_STREQ(answer, r.answer);
        else
            EXPECT_EQ(answer, nullptr) << answer;
        if (r.treeUnchanged)
            expectSameTree(before, insttest::snapshot(root.path(), port, cf->user));
        for (const auto& rel : r.kept)
            EXPECT_NE(readFile(root / rel).find(mark), std::string::npos) << rel;
        for (const auto& rel : r.rewritten) {
            // Checked separately, since a file the step deleted could otherwise pass for one
            // without the mark.
            EXPECT_TRUE(insttest::exists(root / rel)) << rel;
            EXPECT_EQ(readFile(root / rel).find(mark), std::string::npos) << rel;
        }
    }
}

// zebadmin run as the host server's CGI runs it, on the installed instance.
zebtest::RunResult runZebadmin(ServerRoot& root, const char* method, const std::string& body)
{
    zebtest::Process::Options o;
    // CONTENT_LENGTH must match the body sent on standard input: 12 for "ZEBEnabled=1", 0 for the
    // GET with its empty body.
    o.env = {"ADM_SERVER_ROOT=" + root.path(), "ADM_SERVER_ID=host", "PELLMAR_ROOT=" + root.path(),
             std::string("ADM_TEMPLATE_DIR=") + ZEB_ADMIN_TEMPLATES, "REQUEST_METHOD=" + std::string(method),
             "CONTENT_LENGTH=" + std::to_string(body.size()), "SCRIPT_NAME=/admin/zebadmin"};
    o.stdinText = body;
    o.feedStdin = true;
    return zebtest::runProgram(zebtest::programPath("zebadmin"), {}, o, std::chrono::seconds(20));
}

TEST(InstallTree, ZebadminSwitchesTheGatewayOfTheInstalledInstance)
{
    umask(022);
    ServerRoot root;
    installAll(root, freePort());
    const std::string objPath = root / "https-host/config/obj.conf";
    // Kept as the exact text that switching on and off again must restore.
    const std::string installed = readFile(objPath);

    auto on = runZebadmin(root, "POST", "ZEBEnabled=1");
    ASSERT_EQ(on.exitCode, 0) << on.err;
    EXPECT_NE(on.out.find("obj.conf successfully modified"), std::string::npos);
    vorpalix::ObjConf conf(readFile(objPath));
    EXPECT_EQ(conf.objects_named("iiopexec").size(), 1u);
    EXPECT_EQ(conf.objects_named("iiopnameservice").size(), 1u);
    auto exec = conf.find_directives("default", "NameTrans", "pfx2dir", "name", "iiopexec");
    // No parameter is named, so every document-root directive of the object counts, whatever its
    // folder.
    auto docroot = conf.find_directives("default", "NameTrans", "document-root", nullptr, nullptr);
    // Fatal, because the comparison below takes the first element of both results.
    ASSERT_EQ(exec.size(), 1u);
    ASSERT_EQ(docroot.size(), 1u);
    // Being present is not enough: the gateway's mapping has to stand ahead of document-root.
    EXPECT_LT(exec[0], docroot[0]);
    std::string lib = root.path() + "/zeb/lib/libULMiiop10.so";
    EXPECT_NE(readFile(objPath).find("shlib=\"" + lib + "\""), std::string::npos);
    // The installer's lines are all still there.
    std::string now = readFile(objPath);
    for (const std::string& line : {std::string("<Object name=servlet>"), std::string("AddLog fn=flex-log name=\"access\""),
                                    std::string("Init fn=load-types mime-types=mime.types")})
        EXPECT_NE(now.find(line), std::string::npos) << line;

    // The page must show the state that the POST before it left in obj.conf.
    auto page = runZebadmin(root, "GET", "");
    EXPECT_NE(page.out.find("VALUE=\"1\" checked"), std::string::npos);

    auto off = runZebadmin(root, "POST", "ZEBEnabled=0");
    ASSERT_EQ(off.exitCode, 0) << off.err;
    // Compared as a whole, so even a leftover blank line or a changed order of lines fails.
    EXPECT_EQ(readFile(objPath), installed);
    EXPECT_NE(readFile(root / "https-host/logs/changes").find("obj.conf: ZEB directives deleted"), std::string::npos);
}

TEST(InstallTree, ZebsetupEquipsTheInstallation)
{
    umask(022);
    ServerRoot root;
    server_config_s* cf = installAll(root, freePort());
    // Lies beside the server root, in the temporary folder that holds it, so the script is no part
    // of the installation.
    std::string script = root.path() + "/../install.inf";
    writeFile(script, "ServerRoot " + root.path() + "\nFullMachineName host.example.com\nTavishUserID " +
                          std::string(cf->user) + "\n\n[Halvorn]\nORB_DIR /opt/orb\nComponents zeb\n");
    auto run = zebtest::runProgram(ZEBSETUP_PATH, {"-f", script}, {}, std::chrono::seconds(20));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "OHS ZEB Support installed successfully.\n");
    EXPECT_EQ(readFile(root / "setup/installed.pkg"), "1:1:0:1:0:1:0:1:");
    // With LD_LIBRARY_PATH=/usr/lib the line yields /opt/orb/lib:/usr/lib. When the variable is
    // unset or empty it yields /opt/orb/lib without a trailing colon, which the loader would take
    // as the current folder.
    EXPECT_EQ(readFile(root / "https-admserv/start-zeb"),
              "LD_LIBRARY_PATH=/opt/orb/lib${LD_LIBRARY_PATH:+:${LD_LIBRARY_PATH}}; export LD_LIBRARY_PATH\n");
    if (geteuid() == 0) {
        EXPECT_TRUE(insttest::exists(root / "zeb/NameService/host.example.com"));
    }
    // The other components' files are untouched, and the gateway can be switched on.
    EXPECT_NE(readFile(root / "https-admserv/start-jre").find("OLHS_JRE=/opt/jdk1.2/jre;"), std::string::npos);
    EXPECT_EQ(runZebadmin(root, "POST", "ZEBEnabled=1").exitCode, 0);
}

// With instance_only a further instance gets its own configuration and the installed Java,
// web-publishing and gateway components.
TEST(InstallTree, FurtherInstanceGetsTheInstalledComponents)
{
    umask(022);
    ServerRoot root;
    server_config_s* cf = installAll(root, freePort());
    // The record owns server_id and ServerRoot frees it at the end, so the old value is freed here
    // and the new one must come from strdup, not be a literal.
    free(cf->server_id);
    cf->server_id = strdup("second");
    cf->instance_only = 1;
    // installAll does not select this component, so it is added here together with the ORB folder.
    cf->selected[INST_COMPONENT_ZEB] = 1;
    cf->orb_dir = "/opt/orb";
    // The only step called for the second instance: the Java, web-publishing and gateway files
    // checked below must all come from it.
    ASSERT_EQ(installServer(cf), nullptr);
    for (const char* rel : {"https-second/config/drevin.conf", "https-second/config/obj.conf",
                            "https-second/config/jvm12.conf", "https-second/config/folvane.conf",
                            "https-second/search/admin/dblist.ini", "https-second/start", "https-admserv/start-zeb"})
        EXPECT_TRUE(insttest::exists(root / rel)) << rel;
    EXPECT_EQ(readFile(root / "setup/installed.pkg"), "1:1:0:1:0:1:0:1:");
    std::string backups = readFile(root / "https-second/conf_bk/backups.conf");
    // The newline in front ties the name to the start of a line, so "obj.conf:" cannot match
    // inside a longer name. A record on the very first line would not be found.
    for (const char* name : {"drevin.conf:", "obj.conf:", "mime.types:", "jvm12.conf:", "folvane.conf:",
                             "https-second.acl:"})
        EXPECT_NE(backups.find(std::string("\n") + name), std::string::npos) << name;
}

} // namespace
