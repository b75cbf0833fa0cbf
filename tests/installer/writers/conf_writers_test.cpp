// The configuration writers and install steps one behaviour at a time: optional record
// fields, languages, ACL choices, the server list, the home page, the Java environment,
// input that is refused before anything is written, private files, addConfig's walk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>

#include "child_process.hpp"
#include "conf_writers.h"
#include "held_port.hpp"
#include "install_steps.h"
#include "server_root.hpp"

using insttest::exists;
using insttest::makePath;
using insttest::readFile;
using insttest::ServerRoot;
using insttest::writeFile;

namespace {

// The number becomes text while held is still alive. By the time the caller has the string the
// HeldPort object is gone, so nothing here keeps the port for the caller and it should be used
// soon.
std::string freePort()
{
    insttest::HeldPort held;
    return std::to_string(held.port());
}

// Gives the permission bits of a path. The mask 07777 drops the file type but keeps the sticky,
// setuid and setgid bits, so 0100600 becomes 0600 and a sticky directory can be told from a plain
// 0777 one. A path that cannot be read with stat gives 0, which fails a comparison with 0600 or
// 01777 instead of passing unseen.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// An instance directory with an empty backup tree, as installServer leaves it.
ADM_bkTree* instanceTree(ServerRoot& root, const std::string& id)
{
    std::string inst = root / ("https-" + id);
    // The three directories come first because backups.conf is created inside conf_bk, and the
    // tree is then opened on that file.
    for (const char* sub : {"/config", "/conf_bk", "/logs"})
        makePath(inst + sub);
    instADM_bk_newConfFile((inst + "/conf_bk").c_str(), "backups.conf");
    // The last two arguments are 0 and 1 for a tree that accepts files. FailureMessages passes 1
    // and 0 to get one that refuses them. The caller must end the tree with instADM_bk_done.
    return instADM_bk_initTree(root.path().c_str(), (inst + "/conf_bk/backups.conf").c_str(), 0, 1);
}

// Runs one writer on a new instance directory named after cf->server_id and returns the text of
// the file it left in config. The tree is closed before the file is read. A writer that answers
// with a message is recorded as a failure but does not stop the function, so the caller still gets
// whatever text is there.
std::string writeWith(ServerRoot& root, server_config_s* cf,
                      const char* (*writer)(server_config_s*, ADM_bkTree*), const char* file)
{
    ADM_bkTree* tree = instanceTree(root, cf->server_id);
    EXPECT_EQ(writer(cf, tree), nullptr);
    instADM_bk_done(tree);
    return readFile(root / (std::string("https-") + cf->server_id + "/config/" + file));
}

// One change to a fresh record and what it does to obj.conf. The present texts must occur as
// unbroken substrings, so a text that spans several lines also fixes their order and that nothing
// stands between them. The absent texts must not occur at all.
struct ObjCase {
    const char* title;
    std::function<void(server_config_s*)> set;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// Each row starts from its own server root and record, so a field set by one row cannot reach the
// next.
TEST(ConfWriters, InstanceObjConfFields)
{
    const ObjCase cases[] = {
        {"every optional field null, no Java", [](server_config_s*) {},
         {"\nInit fn=flex-init access=\"@ROOT@/https-host/logs/access\" format.access=\"%Ses->client.ip% - "
          "%Req->vars.auth-user% [%SYSDATE%] \\\"%Req->reqpb.clf-request%\\\" %Req->srvhdrs.clf-status% "
          "%Req->srvhdrs.content-length%\"\nInit fn=load-types mime-types=mime.types\n\n<Object name=default>\n",
          "NameTrans fn=\"pfx2dir\" from=\"/ol-icons\" dir=\"@ROOT@/ol-icons\" name=\"hs-internal\"\n",
          "NameTrans fn=\"document-root\" root=\"@ROOT@/docs\"\nPathCheck fn=unix-uri-clean\n",
          "Service method=(GET|HEAD|POST) type=*~drevin-internal/* fn=send-file\n"
          "AddLog fn=flex-log name=\"access\"\n</Object>\n\n<Object name=cgi>\n",
          "<Object name=hs-internal>\nPathCheck fn=\"check-acl\" acl=\"hs-internal\"\n</Object>\n\n"},
         {"OLServlet", "iponly", "jsp"}},
        {"Java installed, no JDK", [](server_config_s* cf) { cf->installed[3] = 1; },
         {"shlib=\"@ROOT@/bin/https/lib/libOLServletPlugin.so\"", "shlib_flags=\"(global|now)\"",
          "Init fn=\"OLServletEarlyInit\" EarlyInit=yes\n", "<Object name=ServletByExt>\n",
          "NameTrans fn=\"pfx2dir\" from=\"/servlet\" dir=\"@ROOT@/docs/servlet\" name=\"ServletByExt\"\n"},
         {"drevin-internal/jsp"}},
        {"Java selected with a JDK",
         [](server_config_s* cf) {
             // The servlet rows differ in how far they go: installed[3] alone brings the OLServlet
             // lines but no drevin-internal/jsp, while selected[3] together with jdk_dir also
             // brings the jsp service line.
             cf->selected[3] = 1;
             cf->jdk_dir = "/opt/jdk";
         },
         {"Service type=\"drevin-internal/jsp\" fn=\"OLServletService\"\n"}, {}},
        {"dns nolog", [](server_config_s* cf) { cf->dns = "nolog"; }, {"AddLog fn=flex-log name=\"access\" iponly=1\n"},
         {}},
        {"extra texts as they stand",
         [](server_config_s* cf) {
             // The percent signs show that the extra texts are copied and not used as a printf
             // format. As a format, \"%%\" would shrink to \"%\" and \"%s\" would read an argument
             // that is not there.
             cf->init_extra = "Init fn=\"x\" fmt=\"%s %d %%\"\n";
             cf->trailing_extra = "# end %n\n";
         },
         {"Init fn=\"x\" fmt=\"%s %d %%\"\n\n<Object name=default>", "</Object>\n\n# end %n\n"}, {}},
        {"replacing fields",
         [](server_config_s* cf) {
             // The four fields replace different amounts of text. docroot_line is a whole line
             // with its newline, while find_index, common_log and load_types hold just the
             // parameters, and the writer supplies the directive and function name in front. The
             // absent text ends in a quote so that it matches the default document root but not a
             // path below it, such as docs/servlet.
             cf->docroot_line = "NameTrans fn=\"document-root\" root=\"/srv/www\"\n";
             cf->find_index = "index-names=\"start.html\"";
             cf->common_log = "name=\"access\"";
             cf->load_types = "mime-types=\"m.types\"";
         },
         {"NameTrans fn=\"document-root\" root=\"/srv/www\"\n", "PathCheck fn=\"find-index\" index-names=\"start.html\"\n",
          "AddLog fn=\"common-log\" name=\"access\"\n", "Init fn=\"load-types\" mime-types=\"m.types\"\n"},
         {"flex-log name", "@ROOT@/docs\""}},
    };
    for (const ObjCase& c : cases) {
        SCOPED_TRACE(c.title);
        ServerRoot root;
        server_config_s* cf = root.record("80");
        c.set(cf);
        // The server root differs from run to run, so its path is turned into @ROOT@ before the
        // search and the expected texts can stay constant.
        std::string obj = insttest::replaceAll(writeWith(root, cf, create_obj, "obj.conf"), root.path(), "@ROOT@");
        for (const auto& s : c.present)
            EXPECT_NE(obj.find(s), std::string::npos) << s << "\nin\n" << obj;
        for (const auto& s : c.absent)
            EXPECT_EQ(obj.find(s), std::string::npos) << s;
        // The filter file beside obj.conf has the same content in each row, whatever the record
        // holds.
        EXPECT_EQ(readFile(root / "https-host/config/obj.conf.clfilter"),
                  "#\n# Filter specification for receiving cluster file transfer\n#\n"
                  "FILTER=filterobj %OLDFILE% %NEWFILE%\n");
    }
}

// Covers where drevin.conf gets its four language lines. Settings found in ol-admin.conf come
// first, in the order of that file, and the missing ones follow with their defaults. In the second
// row AdminLanguage fr is found, so it leads, then come ClientLanguage en, DefaultLanguage en and
// AcceptLanguage off. The Port line of that file is not carried over. In the third row the setting
// behind \"# x\" counts as well and gives AcceptLanguage on.
TEST(ConfWriters, InstanceDrevinLanguagesAndDns)
{
    struct Case {
        const char* olAdmin; // null: no ol-admin.conf
        std::string languages;
    } cases[] = {
        {nullptr, "ClientLanguage en\nAdminLanguage en\nDefaultLanguage en\nAcceptLanguage off\n"},
        {"Port 8888\nAdminLanguage fr\n", "AdminLanguage fr\nClientLanguage en\nDefaultLanguage en\nAcceptLanguage off\n"},
        {"ClientLanguage de\n# x AcceptLanguage on\nDefaultLanguage it\nAdminLanguage es\n",
         "ClientLanguage de\nAcceptLanguage on\nDefaultLanguage it\nAdminLanguage es\n"},
    };
    for (const Case& c : cases) {
        ServerRoot root;
        server_config_s* cf = root.record("8080");
        // The value \"nolog\" still has to give \"DNS on\" in drevin.conf. In obj.conf the same
        // value adds iponly=1 to the log line, as InstanceObjConfFields checks.
        cf->dns = "nolog";
        if (c.olAdmin) {
            // ol-admin.conf belongs to the administration server, so its directory has to be made
            // here; writeWith creates just the directories of https-host.
            makePath(root / "https-admserv/config");
            writeFile(root / "https-admserv/config/ol-admin.conf", c.olAdmin);
        }
        std::string drevin = writeWith(root, cf, create_drevin, "drevin.conf");
        std::string acl = root / "httpacl/generated.https-host.acl";
        // The search covers the ACLFile line, the language lines and the two limits as one piece,
        // so an extra or misplaced line between them fails the test.
        EXPECT_NE(drevin.find("ACLFile " + acl + "\n" + c.languages + "RqThrottle 512\nStackSize 131072\n"),
                  std::string::npos)
            << drevin;
        EXPECT_NE(drevin.find("\nDNS on\n"), std::string::npos);
        EXPECT_NE(drevin.find("#ServerRoot " + root.path() + "/https-host\nServerID https-host\n"
                              "ServerName host.example.com\nPort 8080\nLoadObjects obj.conf\nRootObject default\n"),
                  std::string::npos);
        // The ACL text is written twice, as generated and as genwork, and right after creation the
        // two copies must be equal.
        EXPECT_EQ(readFile(acl), readFile(root / "httpacl/genwork.https-host.acl"));
        EXPECT_NE(readFile(acl).find("acl \"hs-internal\";"), std::string::npos);
    }
}

// When the record names an ACL file, both drevin.conf writers must put that path on the ACLFile
// line as it stands. They must also leave out the generated ACLs, which would otherwise go to
// httpacl.
TEST(ConfWriters, GivenAclFileIsNamedAndNothingGenerated)
{
    using Writer = std::function<const char*(ServerRoot&, server_config_s*, ADM_bkTree*)>;
    // The instance and administration writers take different arguments, so each is wrapped to fit
    // one signature.
    const struct {
        const char* dir;
        Writer write;
    } cases[] = {
        {"https-host", [](ServerRoot&, server_config_s* cf, ADM_bkTree* t) { return create_drevin(cf, t); }},
        {"https-admserv",
         [](ServerRoot& r, server_config_s* cf, ADM_bkTree* t) { return create_admin_drevin(r.path().c_str(), cf, t); }},
    };
    for (const auto& c : cases) {
        ServerRoot root;
        server_config_s* cf = root.record("80");
        cf->acl_file = "/etc/site.acl";
        // Cuts off the six characters of \"https-\", since instanceTree puts that prefix back:
        // \"https-admserv\" becomes \"admserv\" and then the directory https-admserv again.
        ADM_bkTree* tree = instanceTree(root, std::string(c.dir).substr(6));
        EXPECT_EQ(c.write(root, cf, tree), nullptr);
        instADM_bk_done(tree);
        EXPECT_NE(readFile(root / (std::string(c.dir) + "/config/drevin.conf")).find("\nACLFile /etc/site.acl\n"),
                  std::string::npos);
        // The whole directory must be absent, which rules out the generated and the genwork copy
        // in one check.
        EXPECT_FALSE(exists(root / "httpacl"));
    }
}

TEST(ConfWriters, ServerList)
{
    ServerRoot root;
    std::string list = root / "https-admserv/config/servers.lst";
    makePath(root / "https-admserv/config");
    // The list does not exist yet, so the first call creates it. The function answers with the key
    // it was given.
    EXPECT_STREQ(update_servers_lst(root.path().c_str(), "https", "Ostrel Halvorn Server"), "https");
    EXPECT_EQ(readFile(list), "https:Ostrel Halvorn Server\n");
    // An entry is found by its full key up to the colon. The line for https is replaced where it
    // stands, while httpsx, which merely begins with the same letters, stays as it was.
    writeFile(list, "other:Other Server\nhttps:Old Name\nhttpsx:Not the key\n");
    update_servers_lst(root.path().c_str(), "https", "Ostrel Halvorn Server");
    EXPECT_EQ(readFile(list), "other:Other Server\nhttps:Ostrel Halvorn Server\nhttpsx:Not the key\n");
    // A key that is not in the list is added at the end, and the entries before it keep their
    // order.
    update_servers_lst(root.path().c_str(), "mail", "Mail Server");
    EXPECT_EQ(readFile(list), "other:Other Server\nhttps:Ostrel Halvorn Server\nhttpsx:Not the key\nmail:Mail Server\n");
}

TEST(ConfWriters, HomePage)
{
    ServerRoot root;
    server_config_s* cf = root.record("80");
    EXPECT_EQ(make_homepage(root.path().c_str(), cf), nullptr);
    EXPECT_EQ(readFile(root / "docs/index.html"), readFile(root.misc() + "/index.html"));
    EXPECT_EQ(readFile(root / "docs/logo.gif"), "GIF89a\n");

    // The second root already has a home page. It must survive unchanged, and the logo must not be
    // copied either, so the step leaves the docs directory as it found it.
    ServerRoot other;
    cf = other.record("80");
    makePath(other / "docs");
    writeFile(other / "docs/index.html", "mine\n");
    EXPECT_EQ(make_homepage(other.path().c_str(), cf), nullptr);
    EXPECT_EQ(readFile(other / "docs/index.html"), "mine\n");
    EXPECT_FALSE(exists(other / "docs/logo.gif"));
}

TEST(ConfWriters, KeyAndCertificateFiles)
{
    ServerRoot root;
    server_config_s* cf = root.record("80");
    // A missing directory is answered with a message and not created by the writer. The same call
    // succeeds once Keys has been made.
    EXPECT_NE(create_keys(root.path().c_str(), cf), nullptr); // no Keys directory
    makePath(root / "Keys");
    makePath(root / "Certs");
    EXPECT_EQ(create_keys(root.path().c_str(), cf), nullptr);
    EXPECT_EQ(create_certs(root.path().c_str(), cf), nullptr);
    EXPECT_TRUE(exists(root / "Keys/keys.conf"));
    EXPECT_EQ(readFile(root / "Certs/certs.conf"), "");
}

TEST(ConfWriters, JavaRuntimeAndClassPathOfAnyLength)
{
    ServerRoot root;
    server_config_s* cf = root.record("80");
    cf->jdk_dir = "/opt/jdk";
    cf->jre_dir = "/opt/jre";
    // The JDK wins when both directories are set, and its runtime is taken from the jre directory
    // below it. An empty jdk_dir counts as not set, so the next call falls back to jre_dir.
    EXPECT_STREQ(get_olhsjre(cf), "/opt/jdk/jre");
    cf->jdk_dir = "";
    EXPECT_STREQ(get_olhsjre(cf), "/opt/jre");
    // With the slash and \"/jre\" the result is 5005 characters long, more than a usual 4096-byte
    // path buffer would hold. The string is kept in a local because the record stores just a
    // pointer into it.
    std::string longJdk = "/" + std::string(5000, 'j');
    cf->jdk_dir = longJdk.c_str();
    EXPECT_EQ(get_olhsjre(cf), longJdk + "/jre");

    // Each of the eight jars repeats the long directory of 701 + 15 = 716 characters, so the class
    // path passes 5700 characters before the jar names are counted. The expected value also fixes
    // the order of the jars and that no colon follows the last one.
    std::string longRoot = "/" + std::string(700, 'r');
    cf->server_root = longRoot.c_str();
    std::string path = get_olhsclasspath(cf);
    std::string jars = longRoot + "/bin/https/jar/";
    EXPECT_EQ(path, jars + "OLServletLayer.jar:" + jars + "OLJavaUtil.jar:" + jars + "servlets.jar:" + jars +
                        "jsp.jar:" + jars + "swingall.jar:" + jars + "TRUV.jar:" + jars + "js14mv30.jar:" + jars +
                        "quenbysdk.jar");
}

TEST(InstallSteps, JavaEnvironmentWithOnlyAJdk)
{
    ServerRoot root;
    server_config_s* cf = root.record("80");
    makePath(root / "https-admserv");
    // With neither a JDK nor a JRE directory in the record the step refuses. Setting jdk_dir alone
    // is then enough, because the runtime path is derived from it as /opt/jdk1.2/jre.
    EXPECT_STREQ(installJC(cf), "JRE directory not specified.");
    cf->jdk_dir = "/opt/jdk1.2";
    cf->selected[INST_COMPONENT_JRE] = 1;
    ASSERT_EQ(installJC(cf), nullptr);
    std::string jars = root.path() + "/bin/https/jar/";
    EXPECT_EQ(readFile(root / "https-admserv/start-jre"),
              "OLHS_JDK=/opt/jdk1.2; export OLHS_JDK\nOLHS_JRE=/opt/jdk1.2/jre; export OLHS_JRE\n"
              "OLHS_CLASSPATH=" + std::string(get_olhsclasspath(cf)) + "; export OLHS_CLASSPATH\n"
              "LD_LIBRARY_PATH=${OLHS_JRE}/lib:${OLHS_JRE}/lib/sparc:${OLHS_JRE}/lib/sparc/native_threads:"
              "${OLHS_JRE}/lib/sparc/classic${LD_LIBRARY_PATH:+:${LD_LIBRARY_PATH}}; export LD_LIBRARY_PATH\n");
    // The file holds one flag per component, each followed by a colon and counted from zero.
    // Selecting the JRE sets the second one.
    EXPECT_EQ(readFile(root / "setup/installed.pkg"), "0:1:0:0:0:0:0:0:");
    EXPECT_EQ(readFile(root / "setup/index.log"), "createIndex -a " + root.path() + "\ncreateIndex -s " + root.path() + "\n");

    // Sourced by a shell, the fragment adds no empty element (the current directory) when
    // the library path was unset or empty.
    std::string lib = "/opt/jdk1.2/jre/lib";
    // The value the fragment gives when there is nothing to append: four directories joined by
    // colons, with none at the end.
    std::string own = lib + ":" + lib + "/sparc:" + lib + "/sparc/native_threads:" + lib + "/sparc/classic";
    // A null env means the variable is unset, an empty string means it is set to nothing. The
    // \":+\" form in start-jre treats both alike and adds the colon and the old value just when
    // there is one, so /usr/local/lib ends up last.
    struct {
        const char* env;
        std::string expected;
    } rows[] = {{nullptr, own}, {"", own}, {"/usr/local/lib", own + ":/usr/local/lib"}};
    for (const auto& row : rows) {
        std::string set = row.env ? std::string("LD_LIBRARY_PATH='") + row.env + "'; export LD_LIBRARY_PATH; "
                                  : "unset LD_LIBRARY_PATH; ";
        // The fragment is sourced with \".\" so that its assignments stay in the shell that prints
        // the variable. printf adds no newline, which lets the output be compared exactly.
        std::string out = insttest::commandOutput(set + ". '" + (root / "https-admserv/start-jre") +
                                                  "' && printf '%s' \"$LD_LIBRARY_PATH\"");
        EXPECT_EQ(out, row.expected) << (row.env ? row.env : "(unset)");
    }
}

// Values that reach shell text (startconsole, start-jre) are refused, with the character
// set zebsetup uses for the ORB directory, before anything is written.
TEST(InstallSteps, ShellMetacharactersRefused)
{
    // One bad value, the step that has to refuse it and the exact answer. The set function also
    // gets the root path, because some rows build a new server root below it.
    struct Case {
        const char* title;
        std::function<void(server_config_s*, const std::string&)> set;
        const char* (*step)(server_config_s*);
        std::string answer;
        const char* unwritten; // relative to the original root
    };
    // The record keeps a pointer to the server root text, so the string must outlive the lambda
    // that builds it. Two rows reuse this one variable, each setting it again before its step
    // runs.
    std::string hold;
    const Case cases[] = {
        {"server root with ';' (admin)",
         [&](server_config_s* cf, const std::string& r) {
             hold = r + "/x;reboot";
             cf->server_root = hold.c_str();
         },
         installAdmin, "The server root holds a character that a shell treats specially (';')", "x;reboot"},
        {"machine name with '$'", [](server_config_s* cf, const std::string&) { cf->machine_name = "h$(id).example"; },
         installAdmin, "The machine name holds a character that a shell treats specially ('$')", "https-admserv"},
        {"machine name with a newline", [](server_config_s* cf, const std::string&) { cf->machine_name = "h\nid"; },
         installAdmin, "The machine name holds a character that a shell treats specially (byte 0x0a)", "alias"},
        {"port with '`' fails the port check first", [](server_config_s* cf, const std::string&) { cf->port = "80`"; },
         installAdmin, "80` is not a valid port.", "alias"},
        {"jdk_dir with a blank", [](server_config_s* cf, const std::string&) { cf->jdk_dir = "/opt/my jdk"; }, installJC,
         "The JDK directory holds a character that a shell treats specially (byte 0x20)", "https-admserv/start-jre"},
        {"jre_dir with '`'", [](server_config_s* cf, const std::string&) { cf->jre_dir = "/opt/`id`"; }, installJC,
         "The JRE directory holds a character that a shell treats specially ('`')", "https-admserv/start-jre"},
        {"server root with ':' (Java environment)",
         [&](server_config_s* cf, const std::string& r) {
             // The class path is a list separated by colons, so a colon in the server root would
             // split each jar path in two. The https-admserv directory is made beforehand, so that
             // a missing start-jre comes from the refusal and not from a missing directory.
             cf->jre_dir = "/opt/jre";
             hold = r + "/a:b";
             makePath(hold + "/https-admserv");
             cf->server_root = hold.c_str();
         },
         installJC, "The server root holds a character that a shell treats specially (':')", "a:b/https-admserv/start-jre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ServerRoot root;
        server_config_s* cf = root.record(freePort());
        makePath(root / "https-admserv");
        // installAdmin must be seen to create nothing, so the empty directory is taken away again
        // for its rows. The installJC rows keep it, as that is where start-jre would go.
        if (c.step == installAdmin)
            rmdir((root / "https-admserv").c_str());
        c.set(cf, root.path());
        const char* answer = c.step(cf);
        // A null answer means success. It is turned into \"(none)\" first because building a
        // std::string from a null pointer is undefined.
        EXPECT_EQ(std::string(answer ? answer : "(none)"), c.answer);
        EXPECT_FALSE(exists(root / c.unwritten));
        EXPECT_FALSE(exists(root / "setup/installed.pkg"));
    }
}

TEST(InstallSteps, AdministratorRequiredBeforeAnythingIsWritten)
{
    const struct {
        const char* uid;
        const char* pwd;
        const char* answer;
    } cases[] = {
        {nullptr, "secret", "Administrator id not specified."},
        {"admin", "", "Administrator password not specified."},
        {"admin", nullptr, "Administrator password not specified."},
    };
    // The id is checked before the password, and a null password gets the same answer as an empty
    // one. After the refusal none of the places installAdmin would fill may exist.
    for (const auto& c : cases) {
        ServerRoot root;
        server_config_s* cf = root.record(freePort());
        cf->admin_uid = c.uid;
        cf->admin_pwd = c.pwd;
        EXPECT_STREQ(installAdmin(cf), c.answer);
        for (const char* rel : {"alias", "https-admserv", "userdb", "setup/installed.pkg"})
            EXPECT_FALSE(exists(root / rel)) << rel;
    }
}

TEST(InstallSteps, SecretsArePrivate)
{
    ServerRoot root;
    server_config_s* cf = root.record(freePort());
    cf->ugdir_url = "ldap://dir.example.com:389";
    cf->ugdir_suffix = "o=Example";
    cf->ugdir_bind_dn = "cn=admin";
    cf->ugdir_bind_pwd = "pw";
    makePath(root / "userdb");
    // dbswitch.conf exists beforehand with mode 0644. The mode given when a file is opened applies
    // just to a newly created one, so this proves that an old file is narrowed to 0600 too.
    insttest::writeMode(root / "userdb/dbswitch.conf", "old\n", 0644);
    ASSERT_EQ(installAdmin(cf), nullptr);
    EXPECT_EQ(modeOf(root / "userdb/dbswitch.conf"), 0600u);
    EXPECT_EQ(modeOf(root / "https-admserv/config/admpw"), 0600u);
    EXPECT_EQ(readFile(root / "https-admserv/config/admpw"), "admin:{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ=");
    // The old content is gone, not added to. The equals sign of the suffix is escaped for the URL,
    // so o=Example is written as o%3DExample.
    EXPECT_EQ(readFile(root / "userdb/dbswitch.conf"),
              "directory default ldap://dir.example.com:389/o%3DExample\ndefault:binddn cn=admin\n"
              "default:encoded bindpw cHc=\n");
}

TEST(InstallSteps, ScriptMakerFailure)
{
    ServerRoot root;
    server_config_s* cf = root.record(freePort());
    // The marker has to be in the server root before installAdmin runs. The answer then names the
    // start script by its full path.
    writeFile(root / "fail-makeScript", "");
    EXPECT_EQ(std::string(installAdmin(cf)), "Problem creating " + root.path() + "/https-admserv/start");
}

TEST(InstallSteps, ServerWithoutCoreWritesNothing)
{
    ServerRoot root;
    server_config_s* cf = root.record(freePort());
    cf->selected[INST_COMPONENT_SVRCORE] = 1;
    EXPECT_STREQ(installServer(cf), "Server core not installed!");
    EXPECT_FALSE(exists(root / "https-host"));
}

TEST(InstallSteps, DummyRegistersOnlyWhatIsNotInstalled)
{
    ServerRoot root;
    server_config_s* cf = root.record("80");
    // Component 6 is already installed, so the step succeeds without writing the package list or
    // the index log.
    cf->installed[6] = 1;
    EXPECT_EQ(installDummy(cf, 6), nullptr);
    EXPECT_FALSE(exists(root / "setup/installed.pkg"));
    EXPECT_FALSE(exists(root / "setup/index.log"));
    // Component 4 is selected but not installed, so this call does write. The list merges both
    // arrays: the flag at 4 comes from the selection and the flag at 6 from what was installed
    // before.
    cf->selected[4] = 1;
    EXPECT_EQ(installDummy(cf, 4), nullptr);
    EXPECT_EQ(readFile(root / "setup/installed.pkg"), "0:0:0:0:1:0:1:0:");
    EXPECT_TRUE(exists(root / "setup/index.log"));
}

TEST(InstallSteps, JavaConfigSetsTheCacheModesAgain)
{
    ServerRoot root;
    server_config_s* cf = root.record("80");
    // The tree is closed at once because just the directories and backups.conf are wanted here;
    // createJavaConfig is not handed a tree.
    instADM_bk_done(instanceTree(root, "host"));
    makePath(root / "https-host/ClassCache");
    // One cache directory exists with a narrower mode and the other does not exist at all. Both
    // must end as 01777. A mode passed to mkdir alone would not do, since it leaves an existing
    // directory alone and is cut by the umask, for example from 0777 to 0755 under 022.
    chmod((root / "https-host/ClassCache").c_str(), 0755);
    ASSERT_EQ(createJavaConfig(cf), nullptr);
    EXPECT_EQ(modeOf(root / "https-host/ClassCache"), 01777u);
    EXPECT_EQ(modeOf(root / "https-host/SessionData"), 01777u);
    // Each file must equal its copy in conf_bk, and the first numbered version must have been kept
    // beside that copy.
    for (const char* f : {"jvm12.conf", "servlets.properties", "rules.properties"}) {
        EXPECT_EQ(readFile(root / (std::string("https-host/config/") + f)),
                  readFile(root / (std::string("https-host/conf_bk/") + f)));
        EXPECT_TRUE(exists(root / (std::string("https-host/conf_bk/") + f + ".1"))) << f;
    }
    EXPECT_NE(readFile(root / "https-host/config/jvm12.conf").find("[JVMConfig]\n"), std::string::npos);
}

TEST(InstallSteps, AddConfigWalksEveryInstance)
{
    ServerRoot root;
    server_config_s* cf = root.record("80");
    makePath(root / "https-admserv/config");
    // An instance, its obj.conf and the document root that addConfig has to read from it. In the
    // first one the line with an address and the line without a root are both passed over, and the
    // third gives /srv/one. The second shows that values without quotes are read as well.
    struct Instance {
        const char* id;
        const char* obj;
        const char* docRoot;
    } instances[] = {
        {"one",
         "NameTrans fn=\"document-root\" address=\"10.0.0.1\" root=\"/srv/virtual\"\n"
         "NameTrans fn=\"document-root\"\n"
         "NameTrans fn=\"document-root\" root=\"/srv/one\"\n",
         "/srv/one"},
        {"two", "NameTrans fn=document-root root=/srv/two\n", "/srv/two"},
    };
    for (const auto& i : instances) {
        instADM_bk_done(instanceTree(root, i.id));
        writeFile(root / (std::string("https-") + i.id + "/config/obj.conf"), i.obj);
    }
    // The walk works on other instances through the same record, so the caller's fields must be
    // back afterwards. The pointers themselves are compared, not the text behind them.
    char* id = cf->server_id;
    char* doc = cf->doc_root;
    ASSERT_EQ(addConfig(cf, INST_COMPONENT_FOLVANE), nullptr);
    EXPECT_EQ(cf->server_id, id);
    EXPECT_EQ(cf->doc_root, doc);
    for (const auto& i : instances) {
        std::string conf = readFile(root / (std::string("https-") + i.id + "/config/folvane.conf"));
        EXPECT_NE(conf.find(std::string("OL-doc-root = ") + i.docRoot + "\n"), std::string::npos) << i.id;
    }
    // https-admserv has the same prefix and a config directory, yet the walk must not treat it as
    // an instance.
    EXPECT_FALSE(exists(root / "https-admserv/config/folvane.conf"));
    EXPECT_STREQ(addConfig(cf, 4), "Package does not have anything that needs to be added.");
    // An instance without an obj.conf makes the walk fail with the path it could not read. The
    // record must be restored on this way out too, as the last check shows.
    makePath(root / "https-three");
    EXPECT_EQ(std::string(addConfig(cf, INST_COMPONENT_JAVA)),
              "Couldn't read " + root.path() + "/https-three/config/obj.conf.");
    EXPECT_EQ(cf->server_id, id);
}

TEST(ConfWriters, AdministrationFiles)
{
    ServerRoot root;
    server_config_s* cf = root.record("8888");
    // Both administration writers share this tree. It is closed before backups.conf is read, so
    // that the records of both are looked for in the finished file.
    ADM_bkTree* tree = instanceTree(root, "admserv");
    ASSERT_EQ(create_admin_drevin(root.path().c_str(), cf, tree), nullptr);
    ASSERT_EQ(create_admin_obj(root.path().c_str(), cf, tree), nullptr);
    instADM_bk_done(tree);
    std::string acl = readFile(root / "httpacl/generated.https-admserv.acl");
    EXPECT_NE(acl.find("allow absolute (all) user = \"admin\";"), std::string::npos);
    EXPECT_NE(acl.find(root.path() + "/httpacl/admin-denymsg.html"), std::string::npos);
    std::string obj = readFile(root / "https-admserv/config/obj.conf");
    EXPECT_NE(obj.find("admpwfile=\"" + root.path() + "/https-admserv/config/admpw\" admdns=\"*\" admip=\"*\""),
              std::string::npos);
    std::string backups = readFile(root / "https-admserv/conf_bk/backups.conf");
    // The leading newline ties each record to the start of a line, and the 1 is the version number
    // of a file registered for the first time.
    for (const char* rec : {"\ndrevin.conf:https-admserv/conf_bk/drevin.conf:1:",
                            "\nobj.conf:https-admserv/conf_bk/obj.conf:1:",
                            "\nhttps-admserv.acl:httpacl/genwork.https-admserv.acl:1:"})
        EXPECT_NE(backups.find(rec), std::string::npos) << rec;

    create_admin_denymsg((root / "deny.html").c_str());
    std::string page = readFile(root / "deny.html");
    EXPECT_NE(page.find("bgcolor=\"#C0C0C0\""), std::string::npos);
    EXPECT_NE(page.find("You do not have permission to access this part of the admin server."), std::string::npos);
    // The closing tag with its newline is eight characters, so this checks that the page ends
    // there and was not cut short.
    EXPECT_EQ(page.substr(page.size() - 8), "</BODY>\n");
}

} // namespace

namespace {

using WriterCall = std::function<const char*(ServerRoot&, server_config_s*, ADM_bkTree*)>;

// One writer and its two ways to fail: the file cannot be opened, or the backup tree does not take
// it.
struct FailureCase {
    const char* dir; // server directory the writer writes to
    WriterCall write;
    const char* openFailure;  // message format with the path and strerror
    const char* addFailure;   // message when the backup tree refuses the file
};

// The messages are compared in full, so their small differences matter. The administration writers
// end most of theirs with a full stop, and the one for jvm12.conf speaks of jvm.conf when the
// backup fails.
const FailureCase failureCases[] = {
    {"https-host", [](ServerRoot&, server_config_s* cf, ADM_bkTree* t) { return create_obj(cf, t); },
     "Cannot write to %s/obj.conf.clfilter (%s)", "Could not add obj.conf to backups"},
    {"https-host", [](ServerRoot&, server_config_s* cf, ADM_bkTree* t) { return create_drevin(cf, t); },
     "Cannot write to %s/drevin.conf.clfilter (%s)", "Could not add drevin.conf to backups"},
    {"https-host", [](ServerRoot& r, server_config_s* cf, ADM_bkTree* t) { return create_jvm(r.path().c_str(), cf, t); },
     "Cannot write to %s/jvm12.conf (%s)", "Could not add jvm.conf to backups"},
    {"https-host", [](ServerRoot& r, server_config_s* cf, ADM_bkTree* t) { return create_servlets(r.path().c_str(), cf, t); },
     "Cannot write to %s/servlets.properties (%s)", "Could not add servlets.properties to backups"},
    {"https-host", [](ServerRoot&, server_config_s* cf, ADM_bkTree* t) { return create_rules(cf, t); },
     "Cannot write to %s/rules.properties (%s)", "Could not add rules.properties to backups"},
    {"https-host",
     [](ServerRoot& r, server_config_s* cf, ADM_bkTree* t) { return create_folvane_conf(r.path().c_str(), cf, t); },
     "Cannot write to %s/folvane.conf.clfilter (%s)", "Could not add folvane.conf to backups"},
    {"https-admserv",
     [](ServerRoot& r, server_config_s* cf, ADM_bkTree* t) { return create_admin_drevin(r.path().c_str(), cf, t); },
     "Cannot write to %s/drevin.conf.clfilter (%s).", "Could not add drevin.conf to backups."},
    {"https-admserv",
     [](ServerRoot& r, server_config_s* cf, ADM_bkTree* t) { return create_admin_obj(r.path().c_str(), cf, t); },
     "Cannot write to %s/obj.conf.clfilter (%s).", "Could not add obj.conf to backups"},
};

TEST(ConfWriters, FailureMessages)
{
    for (const FailureCase& c : failureCases) {
        SCOPED_TRACE(c.addFailure);
        ServerRoot root;
        server_config_s* cf = root.record("80");
        // This directory does not exist yet, so opening a file in it fails with ENOENT. The writer
        // is given a null tree at this stage because it has to return before it registers
        // anything.
        std::string config = root / (std::string(c.dir) + "/config");
        char expected[4096];
        snprintf(expected, sizeof expected, c.openFailure, config.c_str(), strerror(ENOENT));
        const char* answer = c.write(root, cf, nullptr);
        EXPECT_EQ(std::string(answer ? answer : "(none)"), expected);

        // A read-only backup tree refuses the registration.
        ADM_bkTree* writable = instanceTree(root, std::string(c.dir).substr(6));
        // The writable tree was needed just to make the directories and backups.conf. It is closed
        // before the same file is opened again read-only. With the directories in place the second
        // call gets past opening its files and reaches the registration.
        instADM_bk_done(writable);
        std::string conf = root / (std::string(c.dir) + "/conf_bk/backups.conf");
        ADM_bkTree* readOnly = instADM_bk_initTree(root.path().c_str(), conf.c_str(), 1, 0);
        answer = c.write(root, cf, readOnly);
        EXPECT_STREQ(answer, c.addFailure);
        instADM_bk_done(readOnly);
    }
}

} // namespace
